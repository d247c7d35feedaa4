#include "bundle.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "chemins.hpp"
#include "detection.hpp"
#include "fichier.hpp"

namespace fs = std::filesystem;

namespace plateforme::bundle {

std::optional<Info> lire_info(const fs::path& bundle) {
  auto infos = detection::lire_info_plist(bundle / "Contents" / "Info.plist");
  if (!infos) return std::nullopt;
  return Info{std::move(infos->bundle_identifier), std::move(infos->executable)};
}

bool nom_executable_valide(const std::string& nom) {
  return !nom.empty() && nom != "." && nom != ".." && nom.find('/') == std::string::npos &&
         nom.find('\0') == std::string::npos;
}

bool a_nom_de_bundle(const fs::path& chemin) {
  const std::string nom = chemin.filename().string();
  return nom.size() > 4 && nom.ends_with(".app");
}

std::optional<fs::path> bundle_contenant(const fs::path& chemin) {
  if (!chemin.is_absolute()) return std::nullopt;
  const fs::path normal = chemin.lexically_normal();
  std::vector<fs::path> parties(normal.begin(), normal.end());
  // Innermost first: a helper app nested in another bundle is its own app.
  for (std::size_t i = parties.size(); i-- > 1;) {
    if (i + 2 >= parties.size() || parties[i + 1] != "Contents" || !a_nom_de_bundle(parties[i])) continue;
    fs::path b;
    for (std::size_t j = 0; j <= i; ++j) b /= parties[j];
    return b;
  }
  return std::nullopt;
}

namespace {

// The HOME a process was started with; none when it had none or its
// environment cannot be read.
std::optional<std::string> maison_de(const fs::path& processus) {
  const auto lu = fichier::lire_plafonne(processus / "environ", 1 << 20, fichier::Liens::Suivre, fichier::AuDela::Couper);
  if (!lu) return std::nullopt;
  const std::string& environnement = *lu;
  for (std::size_t debut = 0; debut < environnement.size();) {
    const std::size_t fin = std::min(environnement.find('\0', debut), environnement.size());
    const std::string_view entree(environnement.data() + debut, fin - debut);
    if (entree.starts_with("HOME=")) return std::string(entree.substr(5));
    debut = fin + 1;
  }
  return std::nullopt;
}

// A home folder by the hub's one rule (the processes compared are all this
// user's); none when it has none.
std::optional<fs::path> maison_selon(const char* home) {
  auto maison = chemins::maison_selon(home);
  if (!maison) return std::nullopt;
  return std::move(*maison);
}

}  // namespace

std::vector<pid_t> processus_de(const std::function<bool(const fs::path& bundle)>& retenir) {
  // A user here is a uid and a home folder: as a Mac script reaches the apps of
  // its own session only, processes started under another HOME (another
  // session; each test program has its own) are not this user's.
  const std::optional<fs::path> notre_maison = maison_selon(std::getenv("HOME"));
  std::vector<pid_t> trouves;
  std::map<fs::path, bool> decisions;
  const auto decider = [&](const fs::path& b) {
    auto it = decisions.find(b);
    if (it == decisions.end()) it = decisions.emplace(b, retenir(b)).first;
    return it->second;
  };
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(nom));
    if (pid == ::getpid()) continue;
    struct stat st;
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;

    std::vector<fs::path> candidats;
    std::error_code ec_lien;
    std::string exe = fs::read_symlink(it->path() / "exe", ec_lien).string();
    if (!ec_lien) {
      if (exe.ends_with(" (deleted)")) exe.resize(exe.size() - 10);
      candidats.emplace_back(exe);
    }
    const auto lu = fichier::lire_plafonne(it->path() / "cmdline", 1 << 16, fichier::Liens::Suivre,
                                           fichier::AuDela::Couper);
    const std::string ligne = lu ? *lu : std::string();
    const std::string argument0 = ligne.substr(0, ligne.find('\0'));
    if (!argument0.empty() && argument0.front() == '/') candidats.emplace_back(argument0);

    for (const auto& c : candidats) {
      const auto b = bundle_contenant(c);
      if (b && decider(*b)) {
        // The home folder last: its environment is the dearest thing to read.
        const std::optional<std::string> sa_maison = maison_de(it->path());
        if (maison_selon(sa_maison ? sa_maison->c_str() : nullptr) == notre_maison) trouves.push_back(pid);
        break;
      }
    }
  }
  return trouves;
}

}  // namespace plateforme::bundle
