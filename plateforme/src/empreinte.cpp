#include "empreinte.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace plateforme::empreinte {
namespace {

std::string hexa(const unsigned char* octets, std::size_t n) {
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(chiffres[octets[i] >> 4]);
    s.push_back(chiffres[octets[i] & 0xF]);
  }
  return s;
}

}  // namespace

Resultat<std::string, std::string> sha256_fichier(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Echec{std::string(std::strerror(errno))};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return Echec{std::string("SHA-256 unavailable")};
  }
  unsigned char tampon[1 << 16];
  for (;;) {
    const ssize_t lu = ::read(fd, tampon, sizeof tampon);
    if (lu == 0) break;
    if (lu < 0) {
      if (errno == EINTR) continue;
      const int code = errno;
      ::close(fd);
      return Echec{std::string(std::strerror(code))};
    }
    EVP_DigestUpdate(ctx.get(), tampon, static_cast<std::size_t>(lu));
  }
  ::close(fd);
  unsigned char condense[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), condense, &n);
  return hexa(condense, n);
}

std::string hmac_sha256(std::string_view cle, std::string_view message) {
  unsigned char condense[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), cle.data(), static_cast<int>(cle.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), condense, &n);
  return hexa(condense, n);
}

bool egaux_en_temps_constant(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace plateforme::empreinte
