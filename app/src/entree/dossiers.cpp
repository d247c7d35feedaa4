#include "entree/dossiers.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace entree {

std::optional<std::filesystem::path> dossier_accueil() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  long taille = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> tampon(taille > 0 ? static_cast<std::size_t>(taille) : 16384);
  passwd pw{};
  passwd* trouve = nullptr;
  if (::getpwuid_r(::getuid(), &pw, tampon.data(), tampon.size(), &trouve) == 0 && trouve != nullptr &&
      pw.pw_dir != nullptr && pw.pw_dir[0] == '/') {
    return std::filesystem::path(pw.pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> dossier_stockage(const std::optional<std::filesystem::path>& accueil) {
  if (!accueil) return std::nullopt;
  std::string produit = "Velmora Suite";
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
