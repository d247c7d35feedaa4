/*
 * Opens an installed app's bundle with the system's opening tool, and turns a missing bundle or
 * any failure of the tool into an error.
 */
#include "lancement.hpp"

#include <filesystem>
#include <string>

#include "outils.hpp"
#include "processus.hpp"
#include "texte.hpp"

namespace lancement {

Resultat<void, erreur::Erreur> launch(const detection::Installed& app) {
  std::error_code ec;
  if (!std::filesystem::exists(app.path, ec)) {
    return Echec{erreur::Erreur::non_installee(std::string(catalogue::app(app.key).display_name))};
  }
  auto sortie = processus::executer(outils::table().open, {app.path.string()});
  if (!sortie) return Echec{erreur::Erreur::ouverture(sortie.erreur().detail)};
  if (!sortie->reussi()) {
    // Only the first 300 characters of the tool's error text go into the error.
    return Echec{erreur::Erreur::ouverture(std::string(texte::premiers_caracteres(processus::texte_erreurs(*sortie), 300)))};
  }
  return {};
}

}  // namespace lancement
