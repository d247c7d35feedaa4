#include "connexion/ecriture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fichier.hpp"
#include "nom_temporaire.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;

namespace connexion {
namespace {

// ".{name}.{pid}-{nanoseconds}.tmp": hidden, beside the target, and apart
// from any other writer's (another process, or the same one a moment later).
std::string nom_du_temporaire(const fs::path& nom) {
  return "." + texte::utf8_avec_remplacement(nom.native()) + "." + nom_temporaire::horodatage() + ".tmp";
}

// Makes the rename itself durable; the bytes are already in place, so a
// failure here changes nothing for the caller.
void vider_dossier(const fs::path& dossier) {
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (::fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

bool ecrire_atomique(const fs::path& cible, std::string_view octets) {
  const fs::path nom = cible.filename();
  if (nom.empty() || nom == "." || nom == "..") return false;
  const fs::path dossier = cible.has_parent_path() ? cible.parent_path() : fs::path(".");

  std::error_code ec;
  fs::create_directories(dossier, ec);  // a failure shows at the creation below

  const fs::path temporaire = dossier / nom_du_temporaire(nom);
  const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;

  bool ok = !fichier::ecrire_tout(fd, octets.data(), octets.size()) && !fichier::vider(fd);
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporaire.c_str(), cible.c_str()) == 0;
  if (!ok) {
    ::unlink(temporaire.c_str());
    return false;
  }
  vider_dossier(dossier);
  return true;
}

}  // namespace connexion
