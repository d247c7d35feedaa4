/*
 * Computes the SHA-256 of a file through sha256::Calcul and an HMAC-SHA-256 through OpenSSL, both
 * as hexadecimal, and compares texts by scanning every byte, wherever they differ.
 */
#include "empreinte.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "fichier.hpp"
#include "sha256.hpp"

namespace plateforme::empreinte {
Resultat<std::string, std::string> sha256_fichier(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // The failure text is the system's reason alone, without the path.
  if (fd < 0) return Echec{fichier::texte_errno(errno)};
  sha256::Calcul calcul;
  unsigned char tampon[1 << 16];
  for (;;) {
    const ssize_t lu = ::read(fd, tampon, sizeof tampon);
    if (lu == 0) break;
    if (lu < 0) {
      // A read interrupted by a signal is retried; any other error closes the file, keeping its
      // errno.
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Echec{fichier::texte_errno(code)};
    }
    calcul.ajouter(tampon, static_cast<std::size_t>(lu));
  }
  ::close(fd);
  std::string hex = calcul.finir();
  // An empty result from finir means no digest could be computed.
  if (hex.empty()) return Echec{std::string("SHA-256 unavailable")};
  return hex;
}

std::string hmac_sha256(std::string_view cle, std::string_view message) {
  unsigned char condense[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), condense, &n);
  return sha256::hex(condense, n);
}

bool egaux_en_temps_constant(std::string_view a, std::string_view b) {
  // Only a difference in length returns early; equal-length texts always scan every byte.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // The differences are ORed together with no early exit, so the loop's length depends only on
  // a.size().
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace plateforme::empreinte
