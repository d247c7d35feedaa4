#include "mot_de_passe.hpp"

#include <sodium.h>

namespace service {

bool sodium_pret() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

Resultat<std::string, std::string> hacher_mot_de_passe(std::string_view mot_de_passe, CoutHachage cout) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  const bool minimal = cout == CoutHachage::Minimal;
  char hachage[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hachage, mot_de_passe.data(), mot_de_passe.size(),
                        minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return Echec{std::string("mémoire insuffisante pour le hachage")};
  }
  return std::string(hachage);
}

bool verifier_mot_de_passe(const std::string& hachage, std::string_view mot_de_passe) {
  if (!sodium_pret()) return false;
  return crypto_pwhash_str_verify(hachage.c_str(), mot_de_passe.data(), mot_de_passe.size()) == 0;
}

}  // namespace service
