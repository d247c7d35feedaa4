/*
 * Moves items into the Trash. jeter normalizes the path, checks that something is there with
 * lstat, creates the Trash folders, then tries numbered names. Each try reserves a name by
 * creating its info file exclusively, backs out when the files entry is already taken, and moves
 * the item by rename, or by copy and removal across file systems. encoder_chemin and date_locale
 * build the info file's Path and DeletionDate lines.
 */
#include "corbeille.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "arbre.hpp"
#include "chemins.hpp"
#include "commun.hpp"

namespace fs = std::filesystem;

namespace plateforme::corbeille {
namespace {

// The number of numbered names tried before giving up.
constexpr int max_essais = 10000;

std::string raison(const fs::path& p, int code) { return p.string() + ": " + texte_errno(code); }

std::string date_locale() {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  localtime_r(&maintenant, &local);
  char texte[32];
  // Local time with no zone offset, in the form YYYY-MM-DDThh:mm:ss: 19 characters, well within
  // 32.
  std::strftime(texte, sizeof texte, "%Y-%m-%dT%H:%M:%S", &local);
  return texte;
}

// "Velmora Kellis.app" -> "Velmora Kellis 2.app"; a leading dot is no extension.
std::string nom_numero(const std::string& nom, int n) {
  if (n == 1) return nom;
  const auto point = nom.rfind('.');
  // No dot, or only a leading one, appends the number: "notes" with 3 gives "notes 3", and
  // ".hidden" gives ".hidden 3".
  if (point == std::string::npos || point == 0) return nom + " " + std::to_string(n);
  // The last dot is the split point, so "a.tar.gz" with 2 gives "a.tar 2.gz".
  return nom.substr(0, point) + " " + std::to_string(n) + nom.substr(point);
}

// EEXIST counts as success so that existing Trash folders are reused; errno is left for the
// caller's message.
bool creer_dossier(const fs::path& p) { return ::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST; }

}  // namespace

Resultat<fs::path, std::string> dossier() {
  const char* donnees = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored.
  if (donnees && donnees[0] == '/') return fs::path(donnees) / "Trash";
  const auto maison = chemins::maison();
  if (!maison) return Echec{maison.erreur()};
  return *maison / ".local" / "share" / "Trash";
}

// Each byte is encoded on its own, so a multi-byte UTF-8 character becomes several %XX groups; "/a
// b" gives "/a%20b", in upper-case hexadecimal.
std::string encoder_chemin(std::string_view chemin) {
  static constexpr char chiffres[] = "0123456789ABCDEF";
  std::string s;
  for (const char c : chemin) {
    const auto o = static_cast<unsigned char>(c);
    const bool garde = (o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z') || (o >= '0' && o <= '9') || o == '-' ||
                       o == '.' || o == '_' || o == '~' || o == '/';
    if (garde) {
      s += c;
    } else {
      s += '%';
      s += chiffres[o >> 4];
      s += chiffres[o & 0xF];
    }
  }
  return s;
}

Resultat<std::string, Refus> jeter(const fs::path& element) {
  fs::path origine = fs::absolute(element).lexically_normal();
  // A path ending in "/" has an empty filename after normalizing, so "/x/y/" becomes "/x/y".
  if (!origine.has_filename()) origine = origine.parent_path();
  if (origine == origine.root_path()) return Echec{Refus{false, "the root folder cannot go to the Trash"}};
  struct stat st;
  if (::lstat(origine.c_str(), &st) != 0) {
    const int code = errno;
    // introuvable is set only for ENOENT and ENOTDIR, which lets callers tell a missing item from
    // other failures.
    return Echec{Refus{code == ENOENT || code == ENOTDIR, raison(origine, code)}};
  }
  const auto corbeille = dossier();
  if (!corbeille) return Echec{Refus{false, "no home folder for the Trash: " + corbeille.erreur()}};
  std::error_code ec;
  // Any error here is ignored; creer_dossier reports it below, against the Trash path.
  fs::create_directories(corbeille->parent_path(), ec);
  const fs::path fichiers = *corbeille / "files", infos = *corbeille / "info";
  if (!creer_dossier(*corbeille) || !creer_dossier(fichiers) || !creer_dossier(infos)) {
    return Echec{Refus{false, raison(*corbeille, errno)}};
  }

  const std::string nom = origine.filename().string();
  const std::string info_texte =
      "[Trash Info]\nPath=" + encoder_chemin(origine.string()) + "\nDeletionDate=" + date_locale() + "\n";
  for (int n = 1; n <= max_essais; ++n) {
    const std::string candidat = nom_numero(nom, n);
    const fs::path info = infos / (candidat + ".trashinfo");
    const fs::path dans_corbeille = fichiers / candidat;
    // The info file is made first and exclusively: it reserves the name.
    const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // EEXIST means another info file holds this name, so the next number is tried.
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return Echec{Refus{false, raison(info, errno)}};
    }
    const bool ecrit = ecrire_tout(fd, info_texte.data(), info_texte.size());
    // errno is saved before close, which could change it.
    const int code_ecriture = errno;
    ::close(fd);
    struct stat occupe;
    // A successful lstat means the files entry is taken, so the reservation is dropped.
    if (!ecrit || ::lstat(dans_corbeille.c_str(), &occupe) == 0) {
      ::unlink(info.c_str());
      if (!ecrit) return Echec{Refus{false, raison(info, code_ecriture)}};
      continue;  // an item left without its info file holds the name
    }
    // rename moves the item itself within one file system, including a link rather than its
    // target.
    if (::rename(origine.c_str(), dans_corbeille.c_str()) == 0) return candidat;
    // For any failure other than a cross-device move, the reservation is undone and the failure
    // returned.
    if (errno != EXDEV) {
      const int code = errno;
      ::unlink(info.c_str());
      return Echec{Refus{false, raison(origine, code)}};
    }
    // Another file system: copy into the Trash, then remove the original.
    if (auto r = arbre::copier(origine, dans_corbeille); !r) {
      // A partial copy and its reservation are both removed.
      arbre::supprimer(dans_corbeille);
      ::unlink(info.c_str());
      return Echec{Refus{false, r.erreur()}};
    }
    // If the original cannot be removed, the copy and its info file stay in the Trash.
    if (!arbre::supprimer(origine)) return Echec{Refus{false, origine.string() + ": could not be removed after its copy"}};
    return candidat;
  }
  return Echec{Refus{false, "no free name in the Trash for " + nom}};
}

}  // namespace plateforme::corbeille
