/*
 * Turns the catalogue's release records into validated Release and Channel values.
 * lire_raw_releases and its helpers only copy fields out of the JSON through an Enregistrement,
 * leaving any fault to the reader. lire_canal passes each present platform slot to lire_release.
 * lire_release checks version, URL, size, digest, free texts and minOs in that order, and returns
 * the first fault as a CatalogueIllisible error whose text begins with the field's path.
 */
#include "release.hpp"

#include "constantes.hpp"
#include "lecture_json.hpp"
#include "texte.hpp"

namespace manifeste {
namespace {

using erreur::Erreur;
using lecture_json::Enregistrement;
using lecture_json::Json;
using lecture_json::Lecteur;
using lecture_json::Null;

// Indexed by the Platform value, so the order must follow the enum: index 1 is macos-x86_64.
constexpr std::array<std::string_view, 3> cles = {"macos-arm64", "macos-x86_64", "windows-x64"};

// Required fields are read as text or integer and the four free texts as optional; nothing is
// validated here beyond what the reader itself checks.
RawRelease lire_raw_release(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawRelease");
  RawRelease r;
  r.version = e.texte("version");
  r.url = e.texte("url");
  r.size = e.entier("size");
  r.sha256 = e.texte("sha256");
  r.date = e.texte_optionnel("date", Null::Absent);
  r.title = e.texte_optionnel("title", Null::Absent);
  r.notes = e.texte_optionnel("notes", Null::Absent);
  r.min_os = e.texte_optionnel("minOs", Null::Absent);
  return r;
}

std::optional<RawChannel> lire_raw_channel(Lecteur& l, Json* v) {
  // A missing channel object gives no channel at all, unlike a present one with every slot empty.
  if (!v) return std::nullopt;
  Enregistrement e(l, *v, "struct RawChannel");
  RawChannel c;
  for (Platform p : toutes_les_plateformes) {
    // A platform whose key is missing leaves its slot empty.
    if (Json* r = e.objet(cle_json(p), Null::Absent)) c.slots[static_cast<std::size_t>(p)] = lire_raw_release(l, *r);
  }
  return c;
}

// An empty text passes, so an absent minOs is accepted. "10.15" passes and "10.15a" does not.
bool chiffres_et_points(std::string_view s) {
  for (char c : s) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string_view cle_json(Platform p) { return cles[static_cast<std::size_t>(p)]; }

std::optional<Platform> plateforme_de_cle(std::string_view cle) {
  for (Platform p : toutes_les_plateformes) {
    if (cle_json(p) == cle) return p;
  }
  return std::nullopt;
}

// The build constant goes through the same exact-key lookup, so any text other than the three keys
// gives none.
std::optional<Platform> plateforme_courante() { return plateforme_de_cle(constantes::plateforme); }

RawReleases lire_raw_releases(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawReleases");
  RawReleases r;
  r.stable = lire_raw_channel(l, e.objet("stable", Null::Absent));
  r.beta = lire_raw_channel(l, e.objet("beta", Null::Absent));
  return r;
}

// Every character is checked before any is lowered, so a refused text is left unchanged.
bool empreinte_acceptee(std::string& sha256) {
  if (sha256.size() != 64) return false;
  for (char c : sha256) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  for (char& c : sha256) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return true;
}

DefautTexte defaut_texte(std::string_view s, std::size_t max, bool multiligne) {
  // A text has at least as many bytes as characters: count only when needed.
  if (s.size() > max && texte::nombre_caracteres(s) > max) return DefautTexte::TropLong;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto octet = static_cast<unsigned char>(s[pos]);
    char32_t c = octet;
    // ASCII bytes are their own character. Other bytes are decoded by texte::suivant, which must
    // advance pos past the sequence for the loop to end.
    if (octet < 0x80) {
      ++pos;
    } else {
      c = texte::suivant(s, pos);
    }
    // Only tab and line feed are let through, and only in multi-line texts; CR and every other
    // control character fail.
    if (texte::est_controle(c) && !(multiligne && (c == U'\t' || c == U'\n'))) return DefautTexte::Controle;
  }
  return DefautTexte::Aucun;
}

std::string texte_du_defaut(std::string_view champ, DefautTexte d, std::size_t max) {
  // With field "kellis.stable.macos-arm64.title" and max 60, this gives
  // "kellis.stable.macos-arm64.title : plus de 60 caractères".
  if (d == DefautTexte::TropLong) return std::string(champ) + " : plus de " + std::to_string(max) + " caractères";
  return std::string(champ) + " : caractère de contrôle";
}

Echec<Erreur> illisible(std::string texte) { return Echec{Erreur::catalogue_illisible(std::move(texte))}; }

std::optional<DefautChamp> prendre_textes(std::span<const ChampTexte> champs) {
  for (const ChampTexte& c : champs) {
    if (!c.valeur->has_value()) {
      c.cible->clear();
      continue;
    }
    if (const DefautTexte d = defaut_texte(**c.valeur, c.max, c.multiligne); d != DefautTexte::Aucun) {
      // On a fault, the targets of earlier fields are already filled and the faulty one is
      // untouched; lire_release then discards the whole release.
      return DefautChamp{&c, d};
    }
    *c.cible = std::move(**c.valeur);
  }
  return std::nullopt;
}

Resultat<std::string, Erreur> verifier_texte(std::string_view champ, std::optional<std::string> valeur,
                                             std::size_t max, bool multiligne) {
  if (!valeur) return std::string();
  if (const DefautTexte d = defaut_texte(*valeur, max, multiligne); d != DefautTexte::Aucun) {
    return illisible(texte_du_defaut(champ, d, max));
  }
  return std::move(*valeur);
}

Resultat<Release, Erreur> lire_release(RawRelease r, Platform plateforme, std::string_view prefixe,
                                       policy::Policy p) {
  std::string chemin;
  chemin.reserve(prefixe.size() + 1 + cle_json(plateforme).size());
  // For example, prefix "kellis.stable" and MacosArm64 give "kellis.stable.macos-arm64".
  chemin.append(prefixe).append(".").append(cle_json(plateforme));

  Release rel;
  auto version = version::Version::parse(r.version);
  if (!version) {
    // Only the first 64 characters of the bad text go into the message, so a huge value cannot
    // swell it.
    return illisible(chemin + ".version : « " + std::string(texte::premiers_caracteres(r.version, 64)) +
                     " » n'est pas une version");
  }
  rel.version = std::move(*version);

  // The policy's reason is prefixed with the field path, and the URL is kept only once accepted.
  ESSAYER_TRADUIT(policy::verifier_url(p, r.url),
                  [&](const std::string& e) { return Erreur::catalogue_illisible(chemin + ".url : " + e); });
  rel.url = std::move(r.url);

  // 0 and 4294967297 are refused; 4294967296 itself, exactly 4 GiB, is accepted.
  if (!taille_acceptee(r.size)) return illisible(chemin + ".size : " + std::to_string(r.size) + " hors de 1 ..= 4 Gio");
  rel.size = r.size;

  if (!empreinte_acceptee(r.sha256)) return illisible(chemin + ".sha256 : 64 caractères hexadécimaux attendus");
  rel.sha256 = std::move(r.sha256);

  // Keys begin with a dot so they append directly to chemin; the limits match those stated on
  // Release.
  const ChampTexte textes[] = {
      {".date", &r.date, 40, false, &rel.date},
      {".title", &r.title, 60, false, &rel.title},
      {".notes", &r.notes, 2000, true, &rel.notes},
      {".minOs", &r.min_os, 16, false, &rel.min_os},
  };
  // The field's path is only spelt out for a fault.
  if (const auto f = prendre_textes(textes)) return illisible(texte_du_defaut(chemin + std::string(f->champ->cle), f->defaut, f->champ->max));
  // Checked after the length and control checks, on the text already moved into rel; an empty
  // minOs passes.
  if (!chiffres_et_points(rel.min_os)) {
    return illisible(chemin + ".minOs : « " + rel.min_os + " » n'est pas un numéro de système");
  }
  return rel;
}

Resultat<Channel, Erreur> lire_canal(std::optional<RawChannel> canal, std::string_view prefixe, policy::Policy p) {
  Channel c;
  // An absent channel gives a Channel with every slot empty.
  if (!canal) return c;
  for (Platform pl : toutes_les_plateformes) {
    auto& brut = canal->slots[static_cast<std::size_t>(pl)];
    if (!brut) continue;
    // The raw slot is moved from. The first failing platform ends the channel, and later slots are
    // not checked.
    auto r = lire_release(std::move(*brut), pl, prefixe, p);
    if (!r) return Echec{std::move(r).erreur()};
    c.slots[static_cast<std::size_t>(pl)] = std::move(*r);
  }
  return c;
}

}  // namespace manifeste
