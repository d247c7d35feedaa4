#include "fichier.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace fichier {

Descripteur::~Descripteur() {
  if (fd >= 0) ::close(fd);
}

std::error_code Descripteur::fermer() {
  const int f = fd;
  fd = -1;
  if (f >= 0 && ::close(f) != 0 && errno != EINTR) return {errno, std::generic_category()};
  return {};
}

std::error_code ecrire_tout(int fd, const void* donnees, std::size_t taille) {
  const char* p = static_cast<const char*>(donnees);
  while (taille > 0) {
    const ssize_t n = ::write(fd, p, taille);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    p += n;
    taille -= static_cast<std::size_t>(n);
  }
  return {};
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
    if (errno != EINTR) return {errno, std::generic_category()};
  }
}

}  // namespace fichier
