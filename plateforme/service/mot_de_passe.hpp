// Passwords as the service keeps them: salted, memory-hard hashes (Argon2id);
// the clear text is never stored.
#pragma once

#include <string>
#include <string_view>

#include "resultat.hpp"

namespace service {

// The cost of a new hash: libsodium's interactive limits (64 MiB, 2 passes),
// or the smallest it accepts (for tests and throw-away data, never for real
// accounts). A stored hash keeps its own limits, so verifying works either way.
enum class CoutHachage { Interactif, Minimal };

// True once libsodium has started (it starts on the first call).
bool sodium_pret();

// The hash of a password (crypto_pwhash_str output), or an error text.
Resultat<std::string, std::string> hacher_mot_de_passe(std::string_view mot_de_passe,
                                                      CoutHachage cout = CoutHachage::Interactif);
// Whether a stored hash was made at that cost (its limits are the cost's).
bool au_cout(const std::string& hachage, CoutHachage cout);
// Checks a password against its hash. It takes the memory its hash asks
// for (64 MiB at the interactive cost): the service runs only a few at once,
// whatever the number of connections (FileDAttente::Etape).
bool verifier_mot_de_passe(const std::string& hachage, std::string_view mot_de_passe);

}  // namespace service
