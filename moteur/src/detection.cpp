#include "detection.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <string_view>

#include "chemins.hpp"
#include "fichier.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;

namespace detection {
namespace {

struct LiberePlist {
  void operator()(plist_t p) const { plist_free(p); }
};

std::optional<std::string> chaine(plist_t dict, const char* cle) {
  plist_t n = plist_dict_get_item(dict, cle);
  if (!n || plist_get_node_type(n) != PLIST_STRING) return std::nullopt;
  char* v = nullptr;
  plist_get_string_val(n, &v);
  if (!v) return std::nullopt;
  std::string r(v);
  std::free(v);
  return r;
}

// Each character with a meaning in an extended regular expression gets a backslash.
std::string echapper_ere(std::string_view s) {
  constexpr std::string_view speciaux = "\\^$.|?*+()[]{}";
  std::string r;
  r.reserve(s.size() * 2);
  for (char c : s) {
    if (speciaux.find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

}  // namespace

bool meme_dossier(const fs::path& a, const fs::path& b) {
  return a.native() == b.native() || chemins::composants(a) == chemins::composants(b);
}

Location location_de(const fs::path& racine) {
  if (meme_dossier(racine, chemins::applications_systeme)) return Location::Systeme;
  const auto racines = default_roots();
  if (racines.size() > 1 && meme_dossier(racine, racines[1])) return Location::Utilisateur;
  return Location::Autre;
}

std::vector<fs::path> default_roots() {
  std::vector<fs::path> r{fs::path(chemins::applications_systeme)};
  if (const auto maison = chemins::maison()) r.push_back(*maison / "Applications");
  return r;
}

std::vector<Installed> detect_all() { return detect_in(default_roots()); }

std::vector<Installed> detect_in(const std::vector<fs::path>& racines) {
  std::vector<Installed> r;
  for (const catalogue::KnownApp& app : catalogue::table()) {
    if (!app.macos_bundle_id) continue;
    std::optional<Installed> garde;
    for (const fs::path& racine : racines) {
      fs::path chemin = racine / (std::string(app.display_name) + ".app");
      auto bundle = read_bundle(chemin);
      if (!bundle || !app.accepts_bundle_id(bundle->bundle_id)) continue;
      // Between equal versions the earlier root wins; a copy without a
      // version never displaces another.
      const bool remplace = !garde || (bundle->version && (!garde->version || *bundle->version > *garde->version));
      if (!remplace) continue;
      garde = Installed{std::move(chemin), std::move(bundle->bundle_id), std::move(bundle->version),
                        location_de(racine), app.key};
    }
    if (garde) r.push_back(std::move(*garde));
  }
  return r;
}

std::optional<Bundle> read_bundle(const fs::path& bundle) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) return std::nullopt;
  auto infos = lire_info_plist(bundle / "Contents" / "Info.plist");
  if (!infos || !infos->bundle_identifier) return std::nullopt;
  Bundle b{std::move(*infos->bundle_identifier), std::nullopt};
  if (infos->short_version) b.version = version::Version::parse(*infos->short_version);
  return b;
}

std::optional<InfoPlist> lire_info_plist(const fs::path& chemin) {
  // Opening never waits (a FIFO would block the watcher) and reading stops
  // past the cap (a link to a device would never end).
  const auto contenu = fichier::lire_plafonne(chemin, taille_max_info_plist);
  if (!contenu || contenu->empty()) return std::nullopt;
  plist_t racine = nullptr;
  plist_from_memory(contenu->data(), static_cast<std::uint32_t>(contenu->size()), &racine);
  if (!racine) return std::nullopt;
  std::unique_ptr<void, LiberePlist> garde(racine);
  if (plist_get_node_type(racine) != PLIST_DICT) return std::nullopt;
  return InfoPlist{chaine(racine, "CFBundleIdentifier"), chaine(racine, "CFBundleShortVersionString"),
                   chaine(racine, "CFBundleVersion"), chaine(racine, "CFBundleExecutable")};
}

Resultat<bool, std::string> en_cours(const Installed& app) {
  // A bundle without a readable executable name has nothing that could run.
  const auto infos = lire_info_plist(app.path / "Contents" / "Info.plist");
  if (!infos || !infos->executable) return false;
  const std::string& executable = *infos->executable;
  if (executable.empty() || executable.find('/') != std::string::npos) return false;
  const fs::path chemin = app.path / "Contents" / "MacOS" / executable;
  // Anchored at the start only: a companion whose name begins the same way,
  // or the executable followed by its arguments, counts as running.
  const std::string motif = '^' + echapper_ere(texte::utf8_avec_remplacement(chemin.native()));
  auto sortie = processus::executer(outils::table().pgrep, {"-f", motif}, {.plafond_sortie = 4096, .delai = {}});
  if (!sortie) return Echec{"pgrep : " + sortie.erreur().detail};
  // pgrep: 0 when a process matched, 1 when none did; anything else is its own failure.
  if (sortie->signal == 0 && sortie->statut == 0) return true;
  if (sortie->signal == 0 && sortie->statut == 1) return false;
  return Echec{"pgrep : " + processus::decrire_statut(*sortie)};
}

bool is_running(const Installed& app) {
  const auto r = en_cours(app);
  return r.ok() && r.valeur();
}

Resultat<void, erreur::Erreur> request_quit(const Installed& app) {
  const catalogue::KnownApp& ligne = catalogue::app(app.key);
  // Only a known bundle id reaches the script, so nothing of the record can
  // change what the script says.
  if (!ligne.accepts_bundle_id(app.bundle_id)) {
    return Echec{erreur::Erreur::non_installee(std::string(ligne.display_name))};
  }
  const std::string script = "quit app id \"" + app.bundle_id + "\"";
  auto sortie = processus::executer(outils::table().osascript, {"-e", script}, {.plafond_sortie = 4096, .delai = {}});
  if (!sortie) return Echec{erreur::Erreur::ouverture("osascript : " + sortie.erreur().detail)};
  if (!sortie->reussi()) return Echec{erreur::Erreur::ouverture("osascript : " + processus::decrire_statut(*sortie))};
  return {};
}

}  // namespace detection
