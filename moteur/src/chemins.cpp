/*
 * Finds the home folder (HOME, else the user database, with a hook for tests) and the temporary
 * folder, and splits paths into components and back.
 */
#include "chemins.hpp"

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace fs = std::filesystem;

namespace chemins {
namespace {

// Atomic so that a test's replacement and a reader on another thread do not race; null means the
// real database.
std::atomic<Annuaire> ANNUAIRE_DE_TEST{nullptr};

// The user database's home folder of this process's user, when it is absolute.
std::optional<fs::path> maison_annuaire() {
  if (const Annuaire a = ANNUAIRE_DE_TEST.load()) return a();
  const long taille = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may answer -1 for no limit; the buffer then falls back to 16384 bytes.
  std::vector<char> tampon(taille > 0 ? static_cast<std::size_t>(taille) : 16384);
  passwd pw{};
  passwd* trouve = nullptr;
  if (::getpwuid_r(::getuid(), &pw, tampon.data(), tampon.size(), &trouve) == 0 && trouve != nullptr &&
      pw.pw_dir != nullptr && pw.pw_dir[0] == '/') {
    return fs::path(pw.pw_dir);
  }
  return std::nullopt;
}

}  // namespace

Resultat<fs::path, std::string> maison_selon(const char* home) {
  if (home != nullptr && home[0] == '/') return fs::path(home);
  if (auto annuaire = maison_annuaire()) return std::move(*annuaire);
  // The message tells apart an unset, an empty and a relative HOME.
  const std::string raison = home == nullptr ? "HOME n'est pas défini"
                             : *home == '\0' ? "HOME est vide"
                                             : "HOME n'est pas un chemin absolu (" + std::string(home) + ")";
  return Echec{"dossier personnel inconnu : " + raison + " et l'annuaire des utilisateurs n'en donne pas pour l'uid " +
               std::to_string(::getuid())};
}

Resultat<fs::path, std::string> maison() { return maison_selon(std::getenv("HOME")); }

void remplacer_annuaire_pour_tests(Annuaire annuaire) { ANNUAIRE_DE_TEST.store(annuaire); }

fs::path dossier_temporaire() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  return (ec || tmp.empty()) ? fs::path("/tmp") : tmp;
}

std::vector<std::string> composants(const fs::path& p) {
  std::vector<std::string> r;
  for (const auto& c : p) {
    std::string s = c.string();
    // Example: "/a//b/./c/" gives "/", "a", "b", "c", while "./a" keeps its leading ".".
    if (s.empty() || (s == "." && !r.empty())) continue;
    r.push_back(std::move(s));
  }
  return r;
}

fs::path depuis_composants(const std::vector<std::string>& c) {
  fs::path p;
  for (const std::string& s : c) p /= s;
  return p;
}

}  // namespace chemins
