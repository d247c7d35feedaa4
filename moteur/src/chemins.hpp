// Paths read the way a person reads them: component by component, so that a
// repeated or trailing separator and "." inside a path change nothing.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace chemins {

// The components of a path, dropping empty ones (repeated or trailing
// separators) and "." anywhere but first. ".." is kept.
std::vector<std::string> composants(const std::filesystem::path& p);

// The path made again from such components.
std::filesystem::path depuis_composants(const std::vector<std::string>& c);

}  // namespace chemins
