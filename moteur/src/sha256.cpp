/*
 * Wraps OpenSSL's EVP digest interface: the constructor starts a SHA-256 context, ajouter feeds it
 * piece by piece, and finir closes it into hexadecimal, with ok_ carrying any library failure
 * through to an empty result.
 */
#include "sha256.hpp"

#include <openssl/evp.h>

namespace sha256 {

Calcul::Calcul() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1; }

Calcul::~Calcul() { EVP_MD_CTX_free(ctx_); }

void Calcul::ajouter(const void* donnees, std::size_t taille) {
  if (ok_) ok_ = EVP_DigestUpdate(ctx_, donnees, taille) == 1;
}

std::string Calcul::finir() {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // ok_ is cleared after one digest, so a second finir returns an empty text instead of reusing a
  // finished context.
  if (!ok_ || EVP_DigestFinal_ex(ctx_, d, &n) != 1 || n != 32) return {};
  ok_ = false;
  return hex(d, n);
}

std::string hex(const unsigned char* octets, std::size_t taille) {
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string r;
  r.reserve(taille * 2);
  for (std::size_t i = 0; i < taille; ++i) {
    r += chiffres[octets[i] >> 4];
    r += chiffres[octets[i] & 0x0F];
  }
  return r;
}

std::string de_texte(std::string_view donnees) {
  Calcul c;
  c.ajouter(donnees);
  return c.finir();
}

}  // namespace sha256
