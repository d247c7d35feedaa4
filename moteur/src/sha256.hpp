// SHA-256 computed while data streams, for package and module checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace sha256 {

class Calcul {
 public:
  Calcul();
  ~Calcul();
  Calcul(const Calcul&) = delete;
  Calcul& operator=(const Calcul&) = delete;

  void ajouter(const void* donnees, std::size_t taille);
  void ajouter(std::string_view donnees) { ajouter(donnees.data(), donnees.size()); }

  // The digest in lower-case hexadecimal, or an empty text (which matches no
  // digest) when the library failed at any step.
  std::string finir();

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// Lower-case hexadecimal of the bytes.
std::string hex(const unsigned char* octets, std::size_t taille);

// The digest of a whole text, in lower-case hexadecimal.
std::string de_texte(std::string_view donnees);

}  // namespace sha256
