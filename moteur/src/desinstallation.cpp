/*
 * Moves a known app's bundle to the Trash through the Finder, driven by osascript, and can then
 * delete the app's data. desinstaller refuses when it cannot tell whether the app runs or it does
 * run, then when raison_de_refus finds a reason in the path, name, location or identifier. Every
 * data deletion goes through emplacement, which resolves links in the parent folders and requires
 * the result to stay strictly inside its base; deletion errors are ignored.
 */
#include "desinstallation.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "chemins.hpp"
#include "module_catalogue.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;
using erreur::Erreur;

namespace desinstallation {
namespace {

// Cap on the Finder's error text quoted in the message.
constexpr std::size_t max_caracteres_finder = 300;

// Where a deletable path really is: the path with every link of its folders
// resolved, and its components below the resolved base.
struct Emplacement {
  fs::path resolu;
  std::vector<std::string> sous_base;
};

bool commence_par(const std::vector<std::string>& c, const std::vector<std::string>& debut) {
  // Strictly longer: the base itself is not inside the base. Example: base "/", "Users" against
  // the same two components gives false.
  return c.size() > debut.size() && std::equal(debut.begin(), debut.end(), c.begin());
}

std::optional<Emplacement> emplacement(const fs::path& base, const fs::path& chemin) {
  const auto b = chemins::composants(base);
  const auto c = chemins::composants(chemin);
  // The base itself is never a deletable entry.
  if (detection::meme_dossier(base, chemin)) return std::nullopt;
  // A relative path starting with "." or any ".." is refused before any file system access.
  if (c.empty() || c.front() == "." || std::find(c.begin(), c.end(), "..") != c.end()) return std::nullopt;
  if (!commence_par(c, b)) return std::nullopt;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(chemin, ec))) return std::nullopt;
  // Lying inside the base as text is not enough: a link planted in any folder
  // along the way would lead the deletion somewhere else. Both sides are
  // resolved in every component; only the last one, refused as a link
  // above, stays as it is so that the entry itself is what gets deleted.
  const fs::path base_resolue = fs::weakly_canonical(base, ec);
  if (ec) return std::nullopt;
  const fs::path lexical = chemins::depuis_composants(c);
  const fs::path parent = fs::weakly_canonical(lexical.parent_path(), ec);
  if (ec) return std::nullopt;
  // Example: base /U/Library and /U/Library/Caches/X where Caches is a link to /tmp: the parent
  // resolves to /tmp, so /tmp/X is not under the base and is refused.
  fs::path resolu = parent / lexical.filename();
  const auto br = chemins::composants(base_resolue), cr = chemins::composants(resolu);
  if (!commence_par(cr, br)) return std::nullopt;
  // sous_base holds the resolved components below the resolved base, e.g. "Caches", "X".
  return Emplacement{std::move(resolu), std::vector<std::string>(cr.begin() + static_cast<std::ptrdiff_t>(br.size()), cr.end())};
}

bool dossier_velmora(const std::string& nom) {
  // The name alone, or followed by a space and more; a name that merely begins with the same
  // letters without the space is refused.
  return texte::utf8_valide(nom) && (nom == "Velmora" || nom.starts_with("Velmora "));
}

bool sous_velmora(const std::vector<std::string>& sous_base) {
  // At least two components: something inside such a folder, never the folder itself.
  return sous_base.size() >= 2 && dossier_velmora(sous_base.front());
}

Erreur refus(std::string_view raison, const fs::path& bundle) {
  return Erreur::desinstallation_refusee(std::string(raison) + " : " + bundle.string());
}

// The first reason why this bundle may not be removed, if any.
std::optional<std::string_view> raison_de_refus(const detection::Installed& app, const catalogue::KnownApp& ligne) {
  if (app.key == catalogue::AppKey::Vorn) return "app sans version de bureau";
  // Text checks on the path come before any file system access.
  const auto c = chemins::composants(app.path);
  if (!app.path.is_absolute() || std::find(c.begin(), c.end(), "..") != c.end()) return "chemin non direct";
  const std::string nom_bundle = std::string(ligne.display_name) + ".app";
  // The last component must be the row's display name followed by .app, below at least one folder.
  if (c.size() < 2 || c.back() != nom_bundle || !texte::utf8_valide(c.back())) return "nom inattendu";

  const fs::path bundle = chemins::depuis_composants(c);
  const fs::path parent = bundle.parent_path();
  std::error_code ec;
  // When the parent cannot be resolved, its lexical form stands in for the canonical one.
  fs::path canonique = fs::canonical(parent, ec);
  if (ec) canonique = parent;
  if (!parent_dans_racines(detection::default_roots(), parent, canonique)) return "hors de Applications";

  // symlink_status keeps a link named like the bundle from passing as an app.
  if (!fs::is_directory(fs::symlink_status(bundle, ec))) return "ce n'est pas une app";
  const auto lu = detection::read_bundle(bundle);
  // The identifier read from the bundle itself must be one the row accepts.
  if (!lu || !ligne.accepts_bundle_id(lu->bundle_id)) return "identifiant inattendu";
  return std::nullopt;
}

}  // namespace

Resultat<void, Erreur> desinstaller(const detection::Installed& app, bool avec_donnees,
                                    const std::vector<fs::path>& modules) {
  const catalogue::KnownApp& ligne = catalogue::app(app.key);
  // "Could not tell" is no licence to move a running app to the Trash.
  const auto tourne = detection::en_cours(app);
  if (!tourne) {
    return Echec{Erreur::desinstallation_refusee("impossible de savoir si l'app est ouverte : " + tourne.erreur())};
  }
  if (tourne.valeur()) return Echec{Erreur::fermer_pour_desinstaller(std::string(ligne.display_name))};
  if (const auto raison = raison_de_refus(app, ligne)) return Echec{refus(*raison, app.path)};

  // The path checked above, made again from its components, is the one the
  // Finder is handed.
  const fs::path bundle = chemins::depuis_composants(chemins::composants(app.path));
  // The path reaches the script as argv, not inside the script text, so quotes or other characters
  // in it cannot alter the script.
  auto sortie = processus::executer(outils::table().osascript, arguments_corbeille(bundle));
  if (!sortie) return Echec{Erreur::desinstallation_echouee("osascript : " + sortie.erreur().detail)};
  if (!sortie->reussi()) {
    const std::string erreurs = processus::texte_erreurs(*sortie);
    return Echec{Erreur::desinstallation_echouee(
        "Finder : " + std::string(texte::premiers_caracteres(erreurs, max_caracteres_finder)))};
  }
  std::error_code ec;
  // The script's success is confirmed on disk; an error while checking counts as gone, as exists
  // then answers false.
  if (fs::exists(bundle, ec)) {
    return Echec{Erreur::desinstallation_echouee("l'app est toujours là après la mise à la Corbeille")};
  }
  if (!avec_donnees) return {};

  // Without a home or a data folder that part is skipped; deletions report nothing.
  if (const auto maison = chemins::maison()) supprimer_dans(*maison / "Library", donnees_mac(ligne, *maison));
  if (const auto donnees = modules::data_dir()) supprimer_dans(*donnees, dossiers_modules(modules, *donnees));
  return {};
}

std::vector<std::string> arguments_corbeille(const fs::path& chemin) {
  return {"-e", "on run argv",
          "-e", "tell application \"Finder\" to delete (POSIX file (item 1 of argv) as alias)",
          "-e", "end run",
          chemin.string()};
}

std::vector<fs::path> donnees_mac(const catalogue::KnownApp& app, const fs::path& maison) {
  const fs::path bibliotheque = maison / "Library";
  const std::string nom(app.display_name);
  // Candidates only: supprimer_dans keeps those that lie inside Library once resolved and exist.
  std::vector<fs::path> r{bibliotheque / "Application Support" / nom, bibliotheque / "Caches" / nom,
                          bibliotheque / "Logs" / nom};
  for (const std::string& id : app.bundle_ids()) {
    r.push_back(bibliotheque / "Application Support" / id);
    r.push_back(bibliotheque / "Caches" / id);
    r.push_back(bibliotheque / "Preferences" / (id + ".plist"));
    r.push_back(bibliotheque / "Saved Application State" / (id + ".savedState"));
    r.push_back(bibliotheque / "HTTPStorages" / id);
  }
  return r;
}

bool dans_dossier(const fs::path& base, const fs::path& chemin) { return emplacement(base, chemin).has_value(); }

bool module_autorise(const fs::path& donnees, const fs::path& dossier) {
  const auto e = emplacement(donnees, dossier);
  // Both the resolved and the lexical components below the base must lie in such a folder, so
  // neither a link nor a different spelling passes.
  if (!e || !sous_velmora(e->sous_base)) return false;
  const auto b = chemins::composants(donnees), c = chemins::composants(dossier);
  return sous_velmora(std::vector<std::string>(c.begin() + static_cast<std::ptrdiff_t>(b.size()), c.end()));
}

std::vector<fs::path> dossiers_modules(const std::vector<fs::path>& dossiers, const fs::path& donnees) {
  std::vector<fs::path> r;
  std::copy_if(dossiers.begin(), dossiers.end(), std::back_inserter(r),
               [&](const fs::path& d) { return module_autorise(donnees, d); });
  return r;
}

void supprimer_dans(const fs::path& base, const std::vector<fs::path>& chemins) {
  for (const fs::path& chemin : chemins) {
    const auto e = emplacement(base, chemin);
    if (!e) continue;
    // The resolved path, the place that was checked, is the one removed.
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(e->resolu, ec);
    if (ec || !fs::exists(st)) continue;
    // A folder goes with its whole content; any other entry, a link included, is removed itself.
    if (fs::is_directory(st)) {
      fs::remove_all(e->resolu, ec);
    } else {
      fs::remove(e->resolu, ec);
    }
  }
}

bool parent_dans_racines(const std::vector<fs::path>& racines, const fs::path& parent, const fs::path& parent_canonique) {
  // Each root matches either as given or once both sides are canonical; a root that cannot be
  // resolved is compared as given.
  for (const fs::path& racine : racines) {
    if (detection::meme_dossier(racine, parent)) return true;
    std::error_code ec;
    fs::path canonique = fs::canonical(racine, ec);
    if (ec) canonique = racine;
    if (detection::meme_dossier(canonique, parent_canonique)) return true;
  }
  return false;
}

}  // namespace desinstallation
