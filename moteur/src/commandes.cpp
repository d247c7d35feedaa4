#include "commandes.hpp"

#include "fils.hpp"
#include "outils.hpp"
#include "processus.hpp"

namespace commandes {

void open_folder(const std::filesystem::path& dossier) {
  // A thread that cannot start only means the folder is not shown.
  (void)fils::lancer("velmora-suite-dossier", [chemin = dossier.string()] {
    (void)processus::executer(outils::table().open, {chemin}, {.plafond_sortie = 0, .delai = {}});
  });
}

}  // namespace commandes
