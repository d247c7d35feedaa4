#include "image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "arbre.hpp"
#include "nom_temporaire.hpp"
#include "tar.hpp"

namespace fs = std::filesystem;

namespace plateforme::image {
namespace {

// The first block of an encrypted image. The real encrypted format starts
// with the same eight bytes.
constexpr char magie_chiffree[] = "encrcdsa";
// Left at the root of a mount point: what detach checks before it removes
// anything, so that it never empties a folder it did not fill.
constexpr const char* marque_montage = ".velmora-image";

int echec(const std::string& verbe, const std::string& raison) {
  erreur("hdiutil: " + verbe + " failed - " + raison);
  return 1;
}

enum class Sorte { Claire, Chiffree, Inconnue };

// What the first block says the image is.
Sorte sorte_de(int fd) {
  char b[tar::taille_bloc];
  ssize_t lu;
  do {
    lu = ::pread(fd, b, sizeof b, 0);
  } while (lu < 0 && errno == EINTR);
  if (lu == static_cast<ssize_t>(sizeof b) && std::memcmp(b, magie_chiffree, 8) == 0) return Sorte::Chiffree;
  const auto index = tar::lire_index(fd, 0);
  if (index || index.erreur().reconnue) return Sorte::Claire;
  return Sorte::Inconnue;
}

int creer(const Arguments& a) {
  std::optional<std::string> source, sortie_image;
  bool chiffrer = false, remplacer = false;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    const bool suivant = i + 1 < a.size();
    if (o == "-srcfolder" && suivant) {
      source = a[++i];
    } else if (o == "-o" && suivant) {
      sortie_image = a[++i];
    } else if (o == "-encryption") {
      chiffrer = true;
      if (suivant && (a[i + 1] == "AES-128" || a[i + 1] == "AES-256")) ++i;
    } else if (o == "-ov") {
      remplacer = true;
    } else if ((o == "-volname" || o == "-format" || o == "-fs") && suivant) {
      ++i;  // a tar image has no volume name, format or file system to choose
    } else if (o == "-quiet") {
    } else if (!o.empty() && o.front() != '-' && !sortie_image) {
      sortie_image = o;
    } else {
      return echec("create", "unknown option " + o);
    }
  }
  if (!source) return echec("create", "-srcfolder is required");
  if (!sortie_image) return echec("create", "no image path given");
  fs::path cible = *sortie_image;
  if (cible.extension() != ".dmg") cible += ".dmg";

  struct stat st;
  if (::stat(source->c_str(), &st) != 0) return echec("create", *source + ": " + texte_errno(errno));
  if (!S_ISDIR(st.st_mode)) return echec("create", *source + ": " + texte_errno(ENOTDIR));
  if (!remplacer && ::lstat(cible.c_str(), &st) == 0) return echec("create", texte_errno(EEXIST));

  // Written beside the target under a temporary name, then put in place whole.
  const fs::path partiel = cible.parent_path() / ('.' + nom_temporaire::creer(cible.filename().string()));
  Descripteur f{::open(partiel.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
  if (f.fd < 0) return echec("create", partiel.string() + ": " + texte_errno(errno));
  std::string probleme;
  if (chiffrer) {
    char b[tar::taille_bloc] = {};
    std::memcpy(b, magie_chiffree, 8);
    if (!ecrire_tout(f.fd, b, sizeof b)) probleme = texte_errno(errno);
  }
  if (probleme.empty()) {
    if (auto r = tar::ecrire(*source, f.fd); !r) probleme = r.erreur();
  }
  if (probleme.empty() && ::fsync(f.fd) != 0) probleme = texte_errno(errno);
  if (probleme.empty()) {
    const int r = remplacer ? ::rename(partiel.c_str(), cible.c_str()) : ::link(partiel.c_str(), cible.c_str());
    if (r != 0) probleme = cible.string() + ": " + texte_errno(errno);
  }
  ::unlink(partiel.c_str());
  if (!probleme.empty()) return echec("create", probleme);
  sortie("created: " + fs::absolute(cible).string());
  return 0;
}

int est_chiffree(const Arguments& a) {
  if (a.size() != 2) return echec("isencrypted", "usage: hdiutil isencrypted IMAGE");
  Descripteur f{::open(a[1].c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return echec("isencrypted", texte_errno(errno));
  switch (sorte_de(f.fd)) {
    case Sorte::Chiffree: sortie("encrypted: yes"); return 0;
    case Sorte::Claire: sortie("encrypted: no"); return 0;
    case Sorte::Inconnue: break;
  }
  return echec("isencrypted", "image not recognized");
}

int attacher(const Arguments& a) {
  std::optional<std::string> point, chemin_image;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    if (o == "-mountpoint" && i + 1 < a.size()) {
      point = a[++i];
    } else if (o == "-readonly" || o == "-nobrowse" || o == "-noautoopen" || o == "-quiet" || o == "-noverify") {
      // A stand-in image is always attached read-only and never shown.
    } else if (!o.empty() && o.front() != '-' && !chemin_image) {
      chemin_image = o;
    } else {
      return echec("attach", "unknown option " + o);
    }
  }
  if (!chemin_image) return echec("attach", "no image given");
  if (!point) return echec("attach", "-mountpoint is required");

  Descripteur f{::open(chemin_image->c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return echec("attach", texte_errno(errno));
  if (sorte_de(f.fd) == Sorte::Chiffree) return echec("attach", "Authentication error");
  auto index = tar::lire_index(f.fd, 0);
  if (!index) {
    if (!index.erreur().reconnue) return echec("attach", "image not recognized");
    return echec("attach", "corrupt image (" + index.erreur().raison + ")");
  }

  const fs::path mp = *point;
  bool cree = false;
  struct stat st;
  if (::lstat(mp.c_str(), &st) != 0) {
    if (errno != ENOENT) return echec("attach", mp.string() + ": " + texte_errno(errno));
    if (::mkdir(mp.c_str(), 0755) != 0) return echec("attach", mp.string() + ": " + texte_errno(errno));
    cree = true;
  } else if (!S_ISDIR(st.st_mode)) {
    return echec("attach", mp.string() + ": " + texte_errno(ENOTDIR));
  } else {
    std::error_code ec;
    if (!fs::is_empty(mp, ec) || ec) return echec("attach", mp.string() + ": " + texte_errno(EBUSY));
  }

  std::string probleme;
  // On a Mac the read-only flag belongs to the mounted volume, not to the
  // files: a bundle copied out of it keeps its own modes and can then be moved
  // between folders. So the members keep their archived modes and only the
  // volume's root refuses new entries.
  if (auto r = tar::extraire(f.fd, *index, mp); !r) probleme = r.erreur();
  if (probleme.empty()) {
    const fs::path marque = mp / marque_montage;
    Descripteur m{::open(marque.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0444)};
    const std::string contenu = cree ? "created\n" : "existing\n";
    if (m.fd < 0 || !ecrire_tout(m.fd, contenu.data(), contenu.size())) {
      probleme = marque.string() + ": " + texte_errno(errno);
    } else if (::chmod(mp.c_str(), 0555) != 0) {
      probleme = mp.string() + ": " + texte_errno(errno);
    }
  }
  if (!probleme.empty()) {
    // Nothing stays behind: the mount point is as it was before.
    if (cree) {
      arbre::supprimer(mp);
    } else {
      arbre::vider(mp);
    }
    return echec("attach", probleme);
  }
  sortie("/dev/disk-velmora\tApple_HFS\t" + mp.string());
  return 0;
}

int detacher(const Arguments& a) {
  std::optional<std::string> point;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const std::string& o = a[i];
    if (o == "-force" || o == "-quiet") {
      // Nothing can hold a stand-in image busy: forced or not, it goes.
    } else if (!o.empty() && o.front() != '-' && !point) {
      point = o;
    } else {
      return echec("detach", "unknown option " + o);
    }
  }
  if (!point) return echec("detach", "no mount point given");
  const fs::path mp = *point;
  struct stat st;
  if (::lstat(mp.c_str(), &st) != 0) return echec("detach", texte_errno(errno));
  const fs::path marque = mp / marque_montage;
  Descripteur m{::open(marque.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
  if (!S_ISDIR(st.st_mode) || m.fd < 0) return echec("detach", mp.string() + " is not a mounted image");
  char contenu[16] = {};
  const bool cree = ::read(m.fd, contenu, sizeof contenu - 1) > 0 && std::strncmp(contenu, "created", 7) == 0;
  const bool fait = cree ? arbre::supprimer(mp) : arbre::vider(mp);
  if (!fait) return echec("detach", mp.string() + ": " + texte_errno(EBUSY));
  sortie('"' + mp.filename().string() + "\" ejected.");
  return 0;
}

}  // namespace

int principal(const Arguments& a) {
  if (a.empty()) {
    erreur("Usage: hdiutil <verb> <options>\n  verbs: create, isencrypted, attach, detach");
    return 1;
  }
  const std::string& verbe = a[0];
  if (verbe == "create") return creer(a);
  if (verbe == "isencrypted") return est_chiffree(a);
  if (verbe == "attach") return attacher(a);
  if (verbe == "detach") return detacher(a);
  erreur("hdiutil: unknown verb \"" + verbe + "\"");
  return 1;
}

}  // namespace plateforme::image
