/*
 * Reads data files whole under a cap and turns each failure into a message that names the file,
 * writes them atomically with their temporary file locked, and takes the lock on the data folder
 * shared between processes.
 */
#include "donnees.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace service {
namespace fs = std::filesystem;

std::string echec_lecture(const fs::path& p, std::error_code e) {
  if (e == std::errc::invalid_argument) return p.string() + " : pas un fichier";
  if (e == std::errc::file_too_large) return p.string() + " : fichier trop grand";
  return p.string() + " : " + e.message();
}

Resultat<std::optional<std::string>, std::string> lire_donnees(const fs::path& p, std::size_t max) {
  auto lu = fichier::lire_plafonne(p, max);
  if (lu) return std::optional<std::string>{std::move(lu).valeur()};
  // A missing file is not a failure: it gives an empty optional, not an Echec.
  if (lu.erreur() == std::errc::no_such_file_or_directory) return std::optional<std::string>{};
  return Echec{echec_lecture(p, lu.erreur())};
}

Resultat<void, std::string> ecrire_donnees(const fs::path& cible, std::string_view contenu) {
  auto ecrit = fichier::ecrire_atomique(cible, contenu, {.verrou = true});
  if (ecrit) return {};
  const fichier::EchecEcriture& e = ecrit.erreur();
  // The temporary file is named only when its own step failed; any other step names the target.
  const fs::path& chemin = e.etape == fichier::EchecEcriture::Etape::Temporaire ? e.temporaire : cible;
  return Echec{chemin.string() + " : " + e.code.message()};
}

// O_CREAT makes the lock file on first use; when open fails, no lock is taken and ok() is false.
Verrou::Verrou(const fs::path& dossier) : f_(::open((dossier / ".verrou").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (f_.fd >= 0) {
    // flock blocks until another holder releases it, and is retried when a signal interrupts it.
    while (::flock(f_.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace service
