// Paths read the way a person reads them: component by component, so that a
// repeated or trailing separator and "." inside a path change nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chemins {

// The system-wide applications folder.
inline constexpr std::string_view applications_systeme = "/Applications";

// The user's home folder: HOME when it is set and not empty.
std::optional<std::filesystem::path> maison();

// The folder for temporary files: the system's (TMPDIR), else "/tmp".
std::filesystem::path dossier_temporaire();

// The components of a path, dropping empty ones (repeated or trailing
// separators) and "." anywhere but first. ".." is kept.
std::vector<std::string> composants(const std::filesystem::path& p);

// The path made again from such components.
std::filesystem::path depuis_composants(const std::vector<std::string>& c);

}  // namespace chemins
