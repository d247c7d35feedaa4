/*
 * Builds the hub's macOS-style storage and cache folders under the home folder, and gives none
 * when there is no home folder.
 */
#include "entree/dossiers.hpp"

#include <string>

namespace entree {

std::optional<std::filesystem::path> dossier_stockage(const std::optional<std::filesystem::path>& accueil) {
  if (!accueil) return std::nullopt;
  std::string produit = "Velmora Suite";
  // Each whitespace character becomes a hyphen, so "Velmora Suite" gives "Velmora-Suite".
  for (char& c : produit) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') c = '-';
  }
  return *accueil / "Library/Application Support" / produit;
}

std::optional<std::filesystem::path> dossier_cache(const std::optional<std::filesystem::path>& accueil) {
  if (!accueil) return std::nullopt;
  return *accueil / "Library/Caches/fr.velmorastudio.suite";
}

}  // namespace entree
