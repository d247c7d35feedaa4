#include "bundle.hpp"

#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "fichier.hpp"

namespace fs = std::filesystem;

namespace plateforme::bundle {
namespace {

constexpr std::size_t max_info_plist = 1 << 20;

std::optional<std::string> texte_de(plist_t dict, const char* cle) {
  plist_t noeud = plist_dict_get_item(dict, cle);
  if (!noeud || plist_get_node_type(noeud) != PLIST_STRING) return std::nullopt;
  char* valeur = nullptr;
  plist_get_string_val(noeud, &valeur);
  if (!valeur) return std::nullopt;
  std::string s(valeur);
  std::free(valeur);
  return s;
}

}  // namespace

std::optional<Info> lire_info(const fs::path& bundle) {
  const fs::path p = bundle / "Contents" / "Info.plist";
  const auto contenu = fichier::lire_plafonne(p, max_info_plist);
  if (!contenu || contenu->empty()) return std::nullopt;
  plist_t racine = nullptr;
  plist_from_memory(contenu->data(), static_cast<uint32_t>(contenu->size()), &racine);
  if (!racine) return std::nullopt;
  std::unique_ptr<void, decltype(&plist_free)> garde(racine, plist_free);
  if (plist_get_node_type(racine) != PLIST_DICT) return std::nullopt;
  return Info{texte_de(racine, "CFBundleIdentifier"), texte_de(racine, "CFBundleExecutable")};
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

std::vector<pid_t> processus_de(const std::function<bool(const fs::path& bundle)>& retenir) {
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
        trouves.push_back(pid);
        break;
      }
    }
  }
  return trouves;
}

}  // namespace plateforme::bundle
