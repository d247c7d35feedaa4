/*
 * Reads the catalogue's hub object into raw records, then validates them into a HubRelease, and
 * turns one platform's package back into an ordinary release. lire_raw_hub only takes fields by
 * name through the JSON record reader. parse checks the version, the three texts and each
 * package's URL, size and digest, stops at the first fault and sorts the packages by platform key.
 * Package keys that name no known platform are skipped rather than refused.
 */
#include "hub_release.hpp"

#include <algorithm>

#include "lecture_json.hpp"

namespace autoupdate {
namespace {

using erreur::Erreur;
using lecture_json::Enregistrement;
using lecture_json::Json;
using lecture_json::Lecteur;
using lecture_json::Null;

using manifeste::illisible;

// The three fields are taken by name through the record; a missing or mistyped one is the reader's
// fault, not this function's.
RawHubPackage lire_raw_package(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawHubPackage");
  RawHubPackage r;
  r.url = e.texte("url");
  r.size = e.entier("size");
  r.sha256 = e.texte("sha256");
  return r;
}

}  // namespace

std::optional<manifeste::Release> HubRelease::release(manifeste::Platform p) const {
  // A linear search: the first package of the platform is returned, with the hub's version, date,
  // title and notes copied beside it.
  for (const auto& [plateforme, paquet] : packages) {
    if (plateforme != p) continue;
    manifeste::Release r;
    r.version = version;
    r.url = paquet.url;
    r.size = paquet.size;
    r.sha256 = paquet.sha256;
    r.date = date;
    r.title = title;
    r.notes = notes;
    return r;
  }
  return std::nullopt;
}

RawHub lire_raw_hub(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawHub");
  RawHub r;
  r.version = e.texte("version");
  r.title = e.texte_optionnel("title", Null::Absent);
  r.notes = e.texte_optionnel("notes", Null::Absent);
  r.date = e.texte_optionnel("date", Null::Absent);
  // An absent "packages" key leaves the optional empty; a present one always gives a map, even
  // when it has no entries.
  if (Json* paquets = e.objet("packages", Null::Refuse)) {
    auto& carte = r.packages.emplace();
    lecture_json::lire_carte(l, *paquets, "map", [&](const std::string& cle, Json& p) {
      // insert_or_assign: a key given twice keeps the package read last.
      carte.insert_or_assign(cle, lire_raw_package(l, p));
    });
  }
  return r;
}

Resultat<std::string, Erreur> verifier_texte(std::string_view champ, std::optional<std::string> valeur,
                                             std::size_t max, bool multiligne) {
  if (!valeur) return std::string();
  // Any fault other than Aucun (too long, control character, line break where not allowed) refuses
  // the field by its name.
  if (manifeste::defaut_texte(*valeur, max, multiligne) != manifeste::DefautTexte::Aucun) {
    return illisible("hub." + std::string(champ));
  }
  return std::move(*valeur);
}

Resultat<HubRelease, Erreur> parse(RawHub brut, policy::Policy p) {
  HubRelease hub;
  auto version = version::Version::parse(brut.version);
  if (!version) return illisible("hub.version");
  hub.version = std::move(*version);

  const manifeste::ChampTexte textes[] = {
      {"title", &brut.title, 60, false, &hub.title},
      {"notes", &brut.notes, 2000, true, &hub.notes},
      {"date", &brut.date, 40, false, &hub.date},
  };
  if (const auto f = manifeste::prendre_textes(textes)) return illisible("hub." + std::string(f->champ->cle));

  if (brut.packages) {
    // For a version that formats as 1.2.3, every package URL must contain "/velmora-suite/1.2.3/".
    const std::string versionnee = "/velmora-suite/" + hub.version.fmt() + "/";
    for (auto& [cle, paquet] : *brut.packages) {
      const auto plateforme = manifeste::plateforme_de_cle(cle);
      // A key that names no known platform is dropped, not refused.
      if (!plateforme) continue;
      const std::string chemin = "hub.packages." + cle;
      // A URL refused by the policy becomes CatalogueIllisible with the package's path before the
      // policy's text.
      ESSAYER_TRADUIT(policy::verifier_url(p, paquet.url),
                      [&](const std::string& e) { return Erreur::catalogue_illisible(chemin + ".url : " + e); });
      if (paquet.url.find(versionnee) == std::string::npos) return illisible(chemin + ".url : adresse non versionnée");
      if (!manifeste::taille_acceptee(paquet.size)) return illisible(chemin + ".size");
      if (!manifeste::empreinte_acceptee(paquet.sha256)) return illisible(chemin + ".sha256");
      hub.packages.emplace_back(*plateforme, HubPackage{std::move(paquet.url), paquet.size, std::move(paquet.sha256)});
    }
  }
  // Ordered by the platforms' key texts, compared byte by byte.
  std::stable_sort(hub.packages.begin(), hub.packages.end(), [](const auto& a, const auto& b) {
    return manifeste::cle_json(a.first) < manifeste::cle_json(b.first);
  });
  return hub;
}

}  // namespace autoupdate
