#include "ouverture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "bundle.hpp"
#include "outils.hpp"
#include "processus.hpp"

namespace fs = std::filesystem;

namespace plateforme::ouverture {
namespace {

// Starts the program detached from us: a new session, the null device for its
// standard streams, "/" as its folder, none of our descriptors. The system's
// error code when it cannot be started.
int demarrer(const std::string& programme, const std::vector<std::string>& arguments) {
  processus::Demarrage d;
  d.nouvelle_session = true;
  d.dossier = "/";
  const auto r = processus::demarrer(programme, arguments, d);
  return r ? 0 : r.erreur();
}

int echec_lancement(const fs::path& chemin, int numero, const std::string& detail) {
  erreur("LSOpenURLsWithRole() failed with error " + std::to_string(numero) + " for the file " + chemin.string() +
         (detail.empty() ? "." : " (" + detail + ")."));
  return 1;
}

int lancer_app(const fs::path& b, bool nouvelle_instance) {
  const auto info = bundle::lire_info(b);
  if (!info || !info->executable || !bundle::nom_executable_valide(*info->executable)) {
    return echec_lancement(b, -10827, "no executable in Info.plist");
  }
  const fs::path executable = b / "Contents" / "MacOS" / *info->executable;
  struct stat st;
  if (::stat(executable.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(executable.c_str(), X_OK) != 0) {
    return echec_lancement(b, -10827, "executable missing or not executable");
  }
  if (!nouvelle_instance) {
    std::error_code ec;
    const fs::path canonique = fs::canonical(b, ec);
    const auto en_cours = bundle::processus_de([&](const fs::path& autre) {
      std::error_code ec_autre;
      return !ec && fs::weakly_canonical(autre, ec_autre) == canonique && !ec_autre;
    });
    // As on the Mac, an app that already runs is brought forward, not started again.
    if (!en_cours.empty()) return 0;
  }
  if (const int code = demarrer(executable.string(), {}); code != 0) {
    return echec_lancement(b, -10810, texte_errno(code));
  }
  return 0;
}

}  // namespace

int principal(const Arguments& a) {
  bool nouvelle_instance = false;
  std::optional<std::string> chemin;
  for (const auto& x : a) {
    if (x == "-n") {
      nouvelle_instance = true;
    } else if (!x.empty() && x.front() != '-' && !chemin) {
      chemin = x;
    } else {
      erreur("Usage: open [-n] <file>");
      return 1;
    }
  }
  if (!chemin) {
    erreur("Usage: open [-n] <file>");
    return 1;
  }
  std::error_code ec;
  fs::path p = fs::absolute(*chemin, ec);
  if (ec) {
    erreur("The file " + *chemin + " does not exist.");
    return 1;
  }
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    erreur("The file " + p.string() + " does not exist.");
    return 1;
  }
  if (S_ISDIR(st.st_mode) && bundle::a_nom_de_bundle(p)) return lancer_app(p, nouvelle_instance);
  // A folder or a document: the desktop's own opener. Without one nothing
  // opens it, and the caller hears why, as from the Mac's tool when no
  // application claims the file.
  const std::string ouvreur = outils::table().xdg_open;
  if (const int code = demarrer(ouvreur, {p.string()}); code != 0) {
    return echec_lancement(p, -10814, ouvreur + ": " + texte_errno(code));
  }
  return 0;
}

}  // namespace plateforme::ouverture
