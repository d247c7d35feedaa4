// Digests for the signature stand-in: SHA-256 of a file read in chunks, and
// the keyed seal that makes a team signature impossible to forge elsewhere.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "resultat.hpp"

namespace plateforme::empreinte {

// Lower-case hexadecimal SHA-256 of the file's bytes (a final symbolic link is
// not followed); the system's reason when it cannot be read.
Resultat<std::string, std::string> sha256_fichier(const std::filesystem::path& chemin);

// Lower-case hexadecimal HMAC-SHA-256 of the message under the key.
std::string hmac_sha256(std::string_view cle, std::string_view message);

// Comparison whose duration does not depend on where the texts differ.
bool egaux_en_temps_constant(std::string_view a, std::string_view b);

}  // namespace plateforme::empreinte
