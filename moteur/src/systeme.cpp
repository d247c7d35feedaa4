/*
 * Implements the hub's Linux and glibc system calls as thin wrappers that report failure as a
 * value, -1 or an errno instead of throwing. The folder watch pairs veille_ouvrir, which makes a
 * non-blocking inotify descriptor, with veille_lire, which drains it into EvenementDossier
 * records; signal_creer and signal_emettre share one eventfd the same way.
 */
#include "systeme.hpp"

#if !defined(__linux__) || !defined(__GLIBC__)
#error "systeme.cpp is written for Linux with the GNU C library; a port writes its own"
#endif

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <string.h>  // explicit_bzero
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace fs = std::filesystem;

namespace systeme {

void effacer(void* p, std::size_t n) {
  if (p != nullptr && n > 0) ::explicit_bzero(p, n);
}

void oublier(std::string& secret) {
  // Growing the text to its capacity brings the bytes past its end into range, so the wipe also
  // covers characters left there by earlier edits.
  secret.resize(secret.capacity());
  effacer(secret.data(), secret.size());
  secret.clear();
}

std::size_t taille_bloc(void* bloc) { return bloc == nullptr ? 0 : ::malloc_usable_size(bloc); }

void rendre_grands_blocs(std::size_t seuil) {
  // By default glibc raises the threshold to the largest block freed so far,
  // so a program at rest would keep such blocks it no longer uses.
  (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(seuil));
}

std::optional<fs::path> chemin_executable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

void nommer_fil(const std::string& nom) {
  // Linux keeps 15 bytes and refuses longer names.
  const std::string court = nom.substr(0, 15);
  (void)::pthread_setname_np(::pthread_self(), court.c_str());
}

Resultat<std::array<int, 2>, int> tube() {
  std::array<int, 2> fds{-1, -1};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) return Echec{errno};
  return fds;
}

int fermer_a_partir_de(posix_spawn_file_actions_t* actions, int premier) {
  return ::posix_spawn_file_actions_addclosefrom_np(actions, premier);
}

timespec date_modification(const struct stat& st) { return st.st_mtim; }

int signal_creer() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void signal_emettre(int signal) {
  // An eventfd takes exactly eight bytes per write; each write adds one to the counter, which
  // keeps the descriptor readable until it is read.
  const std::uint64_t un = 1;
  (void)!::write(signal, &un, sizeof un);
}

int veille_ouvrir(const fs::path& dossier) {
  const int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) return -1;
  constexpr std::uint32_t masque =
      IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
  if (::inotify_add_watch(fd, dossier.c_str(), masque) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void veille_lire(int veille, const std::function<void(const EvenementDossier&)>& chacun) {
  alignas(inotify_event) char tampon[4096];
  while (true) {
    const ssize_t n = ::read(veille, tampon, sizeof tampon);
    // The descriptor is non-blocking, so the loop ends once read finds nothing pending; only an
    // interrupted read is retried.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    for (ssize_t i = 0; i + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(tampon + i);
      // Records vary in size, a header followed by len name bytes, so i skips both; the loop stops
      // when a whole header no longer fits in what was read.
      i += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      EvenementDossier e;
      // The kernel pads the name with zeros up to len.
      if (ev->len > 0) e.nom = std::string_view(ev->name);
      e.ecrit = (ev->mask & IN_CLOSE_WRITE) != 0;
      e.arrive = (ev->mask & IN_MOVED_TO) != 0;
      e.cree = (ev->mask & IN_CREATE) != 0;
      e.fin = (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0;
      e.perte = (ev->mask & IN_Q_OVERFLOW) != 0;
      chacun(e);
    }
  }
}

}  // namespace systeme
