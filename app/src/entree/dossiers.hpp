// Where the hub keeps its files: the macOS layout under the home folder
// (chemins::maison).
#pragma once

#include <filesystem>
#include <optional>

namespace entree {

// <home>/Library/Application Support/Velmora-Suite; none without a home folder.
std::optional<std::filesystem::path> dossier_stockage(const std::optional<std::filesystem::path>& accueil);
// <home>/Library/Caches/fr.velmorastudio.suite; none without a home folder.
std::optional<std::filesystem::path> dossier_cache(const std::optional<std::filesystem::path>& accueil);

}  // namespace entree
