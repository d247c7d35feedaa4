#include "mot_de_passe.hpp"

#include <sodium.h>

#include <cstddef>

namespace service {
namespace {

struct Limites {
  unsigned long long operations;
  std::size_t memoire;
};

Limites limites(CoutHachage cout) {
  if (cout == CoutHachage::Minimal) return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

}  // namespace

bool sodium_pret() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

Resultat<std::string, std::string> hacher_mot_de_passe(std::string_view mot_de_passe, CoutHachage cout) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  const Limites l = limites(cout);
  char hachage[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hachage, mot_de_passe.data(), mot_de_passe.size(), l.operations, l.memoire) != 0) {
    return Echec{std::string("mémoire insuffisante pour le hachage")};
  }
  return std::string(hachage);
}

bool au_cout(const std::string& hachage, CoutHachage cout) {
  if (!sodium_pret()) return false;
  const Limites l = limites(cout);
  return crypto_pwhash_str_needs_rehash(hachage.c_str(), l.operations, l.memoire) == 0;
}

bool verifier_mot_de_passe(const std::string& hachage, std::string_view mot_de_passe) {
  if (!sodium_pret()) return false;
  return crypto_pwhash_str_verify(hachage.c_str(), mot_de_passe.data(), mot_de_passe.size()) == 0;
}

}  // namespace service
