// Passwords as the service keeps them: salted, memory-hard hashes (Argon2id,
// libsodium's interactive limits); the clear text is never stored.
#pragma once

#include <string>
#include <string_view>

#include "resultat.hpp"

namespace service {

// True once libsodium has started (it starts on the first call).
bool sodium_pret();

// The hash of a password (crypto_pwhash_str output), or an error text.
Resultat<std::string, std::string> hacher_mot_de_passe(std::string_view mot_de_passe);
bool verifier_mot_de_passe(const std::string& hachage, std::string_view mot_de_passe);

}  // namespace service
