/*
 * Copies, lists and removes file trees with POSIX calls under std::filesystem, reporting failures
 * as "path: reason". copier_noeud reads each source entry with lstat, so links are recreated
 * rather than followed. Regular files go through copier_fichier, and folders recurse in sorted
 * name order; a folder's own mode and times are set only after its children are in place. liberer
 * clears a non-folder from a destination before a file or link is made there. supprimer and vider
 * call each other: supprimer makes a folder owner-writable, empties it through vider, then removes
 * it.
 */
#include "arbre.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commun.hpp"

namespace fs = std::filesystem;

namespace plateforme::arbre {
namespace {

std::string echec(const fs::path& p, int code) { return p.string() + ": " + texte_errno(code); }

// readlink adds no terminator and truncates without saying so, so a result that fills the whole
// buffer may be cut. The buffer doubles until the result is strictly shorter: a 300-byte target
// fills 256 bytes, then fits in 512, and the string shrinks to 300.
Resultat<std::string, std::string> cible_du_lien(const fs::path& p) {
  std::string cible(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(p.c_str(), cible.data(), cible.size());
    if (n < 0) return Echec{echec(p, errno)};
    if (static_cast<std::size_t>(n) < cible.size()) {
      cible.resize(static_cast<std::size_t>(n));
      return cible;
    }
    cible.resize(cible.size() * 2);
  }
}

// Clears the way for a file or a link at dst: whatever is not a folder goes.
Resultat<void, std::string> liberer(const fs::path& dst) {
  struct stat st;
  // When lstat fails the way counts as free; any real problem then surfaces from the open or
  // symlink that follows.
  if (::lstat(dst.c_str(), &st) != 0) return {};
  // A folder is never removed here, so a file or link cannot replace a folder.
  if (S_ISDIR(st.st_mode)) return Echec{echec(dst, EISDIR)};
  if (::unlink(dst.c_str()) != 0) return Echec{echec(dst, errno)};
  return {};
}

Resultat<void, std::string> copier_fichier(const fs::path& src, const fs::path& dst, const struct stat& st) {
  ESSAYER(liberer(dst));
  // O_NOFOLLOW makes a source that is now a link fail instead of copying its target.
  const int entree = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (entree < 0) return Echec{echec(src, errno)};
  // O_EXCL is possible because liberer cleared the name. Mode 0600 holds only while the file
  // fills; fchmod sets the source's mode afterwards.
  const int sortie = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (sortie < 0) {
    const int code = errno;
    ::close(entree);
    return Echec{echec(dst, code)};
  }
  char tampon[1 << 16];
  std::string probleme;
  // EINTR retries the read. The first failure is kept in probleme and stops the loop, but both
  // descriptors are still closed below.
  for (;;) {
    const ssize_t lu = ::read(entree, tampon, sizeof tampon);
    if (lu == 0) break;
    if (lu < 0) {
      if (errno == EINTR) continue;
      probleme = echec(src, errno);
      break;
    }
    if (!ecrire_tout(sortie, tampon, static_cast<std::size_t>(lu))) {
      probleme = echec(dst, errno);
      break;
    }
  }
  // The source's times are set after the writes, because writing updates the modification time.
  const timespec temps[2] = {st.st_atim, st.st_mtim};
  // The mask keeps the permission bits plus setuid, setgid and sticky.
  if (probleme.empty() && ::fchmod(sortie, st.st_mode & 07777) != 0) probleme = echec(dst, errno);
  if (probleme.empty() && ::futimens(sortie, temps) != 0) probleme = echec(dst, errno);
  // A close error is reported only when nothing failed before it.
  if (::close(sortie) != 0 && probleme.empty()) probleme = echec(dst, errno);
  ::close(entree);
  if (!probleme.empty()) return Echec{probleme};
  return {};
}

Resultat<void, std::string> copier_noeud(const fs::path& src, const fs::path& dst) {
  struct stat st;
  if (::lstat(src.c_str(), &st) != 0) return Echec{echec(src, errno)};
  const timespec temps[2] = {st.st_atim, st.st_mtim};
  if (S_ISLNK(st.st_mode)) {
    auto cible = cible_du_lien(src);
    if (!cible) return Echec{cible.erreur()};
    ESSAYER(liberer(dst));
    if (::symlink(cible->c_str(), dst.c_str()) != 0) return Echec{echec(dst, errno)};
    ::utimensat(AT_FDCWD, dst.c_str(), temps, AT_SYMLINK_NOFOLLOW);
    return {};
  }
  if (S_ISREG(st.st_mode)) return copier_fichier(src, dst, st);
  // Sockets, devices and FIFOs are refused.
  if (!S_ISDIR(st.st_mode)) return Echec{src.string() + ": unsupported file type"};

  struct stat existant;
  // An existing folder at dst is reused, so the contents merge into it; an existing non-folder
  // gives ENOTDIR.
  if (::lstat(dst.c_str(), &existant) != 0) {
    if (errno != ENOENT) return Echec{echec(dst, errno)};
    // Writable while it fills; its own mode comes last.
    if (::mkdir(dst.c_str(), 0700) != 0) return Echec{echec(dst, errno)};
  } else if (!S_ISDIR(existant.st_mode)) {
    return Echec{echec(dst, ENOTDIR)};
  }
  std::error_code ec;
  std::vector<fs::path> noms;
  // Names are collected, then sorted, so the copy order does not depend on the directory's order;
  // the loop stops at the first iteration error.
  for (fs::directory_iterator it(src, ec), fin; !ec && it != fin; it.increment(ec)) noms.push_back(it->path().filename());
  if (ec) return Echec{src.string() + ": " + ec.message()};
  std::sort(noms.begin(), noms.end());
  for (const auto& nom : noms) {
    // The first failing child ends the copy; children already copied stay in place.
    ESSAYER(copier_noeud(src / nom, dst / nom));
  }
  // The mode comes last so that a read-only source folder such as 0555 does not block creating its
  // children. The times come after the children because adding entries changes the folder's
  // modification time.
  if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) return Echec{echec(dst, errno)};
  if (::utimensat(AT_FDCWD, dst.c_str(), temps, 0) != 0) return Echec{echec(dst, errno)};
  return {};
}

}  // namespace

Resultat<std::vector<Entree>, std::string> lister(const fs::path& racine) {
  std::vector<Entree> entrees;
  std::error_code ec;
  fs::recursive_directory_iterator it(racine, ec);
  if (ec) return Echec{racine.string() + ": " + ec.message()};
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto etat = it->symlink_status(ec);
    if (ec) break;
    Type type;
    switch (etat.type()) {
      case fs::file_type::directory: type = Type::Dossier; break;
      case fs::file_type::regular: type = Type::Fichier; break;
      case fs::file_type::symlink: type = Type::Lien; break;
      // Any type other than folder, file or link fails the whole listing, including not_found.
      default: return Echec{it->path().string() + ": unsupported file type"};
    }
    entrees.push_back({it->path().lexically_relative(racine).generic_string(), type});
  }
  if (ec) return Echec{racine.string() + ": " + ec.message()};
  // Byte order puts a path before anything it prefixes, so "a" precedes "a/b".
  std::sort(entrees.begin(), entrees.end(), [](const Entree& a, const Entree& b) { return a.relatif < b.relatif; });
  return entrees;
}

Resultat<void, std::string> copier(const fs::path& src, const fs::path& dst) { return copier_noeud(src, dst); }

bool supprimer(const fs::path& chemin) {
  std::error_code ec;
  const auto etat = fs::symlink_status(chemin, ec);
  // When the status cannot be read, the result is true only if the path is absent.
  if (ec) return etat.type() == fs::file_type::not_found;
  if (etat.type() == fs::file_type::directory) {
    // Owner rwx is added so the folder's entries can be listed and unlinked. If that fails,
    // fs::remove reports it.
    fs::permissions(chemin, fs::perms::owner_all, fs::perm_options::add, ec);
    vider(chemin);
  }
  // fs::remove fails on a folder that is not empty, so leftovers from vider make the result false;
  // a link is removed itself, never its target.
  fs::remove(chemin, ec);
  return !ec;
}

bool vider(const fs::path& dossier) {
  std::error_code ec;
  std::vector<fs::path> enfants;
  // The children are gathered before any removal, so the iteration never sees entries disappear.
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) enfants.push_back(it->path());
  bool tout = !ec;
  // supprimer comes first in the expression, so every child is tried even after an earlier
  // failure.
  for (const auto& e : enfants) tout = supprimer(e) && tout;
  return tout;
}

}  // namespace plateforme::arbre
