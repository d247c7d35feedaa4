/*
 * Opens a folder for the user by handing it to the system opener on a background thread.
 */
#include "commandes.hpp"

#include <utility>

#include "outils.hpp"
#include "processus.hpp"

namespace commandes {

void open_folder(const std::filesystem::path& dossier, processus::Issue issue, std::chrono::milliseconds attente) {
  processus::confier("velmora-suite-dossier", outils::table().open, dossier.string(), attente, std::move(issue));
}

}  // namespace commandes
