// The one place where the hub calls what only its operating system offers:
// the C library's allocator and wipe, the kernel's folder watching and event
// counters, the program's own path, thread names, spawning. The hub
// is built and tested on Linux (glibc) only; every other file of ours uses
// portable interfaces (POSIX, the C++ library), so that this pair is what a
// port rewrites. Nothing here throws; failures are values or, where the
// system's own convention is kept, -1.
#pragma once

#include <spawn.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "resultat.hpp"

namespace systeme {

// Overwrites n bytes at p with zeros; the compiler may not drop it as a
// store nobody reads (the block is about to be freed).
void effacer(void* p, std::size_t n);

// Wipes a secret's whole buffer, past its text too (an edited text leaves
// older characters beyond its end), then empties it.
void oublier(std::string& secret);

// The usable size of a block the C library's malloc returned (at least what
// was asked for); 0 for null.
std::size_t taille_bloc(void* bloc);

// Makes the allocator map blocks of at least `seuil` bytes on their own and
// give them back to the system when freed. Best effort.
void rendre_grands_blocs(std::size_t seuil);

// The running program's path; none when the system cannot tell.
std::optional<std::filesystem::path> chemin_executable();

// Names the calling thread, cut to what the system keeps; best effort.
void nommer_fil(const std::string& nom);

// A pipe whose two ends are close-on-exec: {read end, write end}; errno on failure.
Resultat<std::array<int, 2>, int> tube();

// Adds to a spawn's actions the closing of every descriptor from `premier`
// on in the child, whatever a library forgot to mark close-on-exec; 0, or an
// error number.
int fermer_a_partir_de(posix_spawn_file_actions_t* actions, int premier);

// When the entry was last modified.
timespec date_modification(const struct stat& st);

// A counter that wakes a poll: the returned descriptor (close-on-exec,
// non-blocking) polls readable (POLLIN) once `signal_emettre` ran. -1 when
// none can be made.
int signal_creer();
void signal_emettre(int signal);

// What happened in a watched folder, one event at a time.
struct EvenementDossier {
  std::string_view nom;  // the entry's name; empty for the folder itself
  bool ecrit = false;    // the entry was closed after writing
  bool arrive = false;   // the entry was moved into the folder
  bool cree = false;     // the entry was created
  bool fin = false;      // the watch ended: the folder was deleted or moved
  bool perte = false;    // events were lost (the kernel's queue overflowed)
};
// Watches a folder's entries: the returned descriptor (close-on-exec,
// non-blocking, closed with close) polls readable when events are pending.
// -1 when the folder cannot be watched (it does not exist, it is no folder,
// the system is out of watches).
int veille_ouvrir(const std::filesystem::path& dossier);
// Reads every pending event of such a descriptor, in order.
void veille_lire(int veille, const std::function<void(const EvenementDossier&)>& chacun);

}  // namespace systeme
