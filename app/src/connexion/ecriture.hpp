// Whole-file writes that a reader never sees half done.
#pragma once

#include <filesystem>
#include <string_view>

namespace connexion {

// Writes `octets` through the engine's atomic write (`fichier::ecrire_atomique`:
// a hidden temporary file beside `cible`, mode 0600, created exclusively,
// flushed to stable storage, renamed over the target); missing parent folders
// are created. True when the bytes are in place; false leaves the target as it
// was and no temporary file behind.
bool ecrire_atomique(const std::filesystem::path& cible, std::string_view octets);

}  // namespace connexion
