#include "commandes.hpp"

#include "outils.hpp"
#include "processus.hpp"

namespace commandes {

Resultat<void, std::string> open_folder(const std::filesystem::path& dossier, std::chrono::milliseconds attente) {
  return processus::confier("velmora-suite-dossier", outils::table().open, dossier.string(), attente);
}

}  // namespace commandes
