#include "fichier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace fichier {

std::error_code code_errno(int code) { return {code, std::generic_category()}; }

std::string texte_errno(int code) { return code_errno(code).message(); }

Descripteur::~Descripteur() {
  if (fd >= 0) ::close(fd);
}

std::error_code Descripteur::fermer() {
  const int f = fd;
  fd = -1;
  if (f >= 0 && ::close(f) != 0 && errno != EINTR) return code_errno();
  return {};
}

Garde::Garde(Garde&& autre) noexcept
    : chemin_(std::exchange(autre.chemin_, {})), genre_(autre.genre_), arme_(std::exchange(autre.arme_, false)) {}

Garde::~Garde() {
  if (!arme_ || chemin_.empty()) return;
  if (genre_ == Genre::Fichier) {
    ::unlink(chemin_.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(chemin_, ec);
  }
}

std::error_code ecrire_tout(int fd, const void* donnees, std::size_t taille) {
  const char* p = static_cast<const char*>(donnees);
  while (taille > 0) {
    const ssize_t n = ::write(fd, p, taille);
    if (n < 0) {
      if (errno == EINTR) continue;
      return code_errno();
    }
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    p += n;
    taille -= static_cast<std::size_t>(n);
  }
  return {};
}

Resultat<std::string, std::error_code> lire_plafonne(int fd, std::size_t plafond, AuDela au_dela) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Echec{code_errno()};
  if (!S_ISREG(st.st_mode)) return Echec{std::make_error_code(std::errc::invalid_argument)};
  const bool couper = au_dela == AuDela::Couper;
  if (!couper && static_cast<std::uint64_t>(st.st_size) > plafond) {
    return Echec{std::make_error_code(std::errc::file_too_large)};
  }
  std::string contenu;
  contenu.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), plafond)) + 1);
  char tampon[16384];
  // One byte past the cap tells a file that grew while it was read; a cut
  // read stops at the cap itself.
  const std::size_t limite = plafond + (couper ? 0 : 1);
  while (contenu.size() < limite) {
    const ssize_t n = ::pread(fd, tampon, std::min(sizeof tampon, limite - contenu.size()),
                              static_cast<off_t>(contenu.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Echec{code_errno()};
    if (n == 0) return contenu;
    contenu.append(tampon, static_cast<std::size_t>(n));
  }
  if (couper) return contenu;
  return Echec{std::make_error_code(std::errc::file_too_large)};
}

Resultat<std::string, std::error_code> lire_plafonne(const std::filesystem::path& chemin, std::size_t plafond,
                                                    Liens liens, AuDela au_dela) {
  const int drapeaux = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (liens == Liens::Refuser ? O_NOFOLLOW : 0);
  Descripteur f(::open(chemin.c_str(), drapeaux));
  if (f.fd < 0) return Echec{code_errno()};
  return lire_plafonne(f.fd, plafond, au_dela);
}

std::error_code vider(int fd) {
#ifdef F_FULLFSYNC
  while (true) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
    if (errno != EINTR) break;
  }
#endif
  while (true) {
    if (::fsync(fd) == 0) return {};
    if (errno != EINTR) return code_errno();
  }
}

}  // namespace fichier
