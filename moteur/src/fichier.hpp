// Low-level file helpers shared by downloads, module files, settings, caches
// and the tools: descriptors, guards, capped reads and the atomic whole-file write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "resultat.hpp"

namespace fichier {

// The error code of an errno value (by default the current one).
std::error_code code_errno(int code = errno);
// The system's text for an errno value ("No such file or directory").
std::string texte_errno(int code);

// An open file descriptor, closed when it goes out of scope.
struct Descripteur {
  int fd = -1;
  Descripteur() = default;
  explicit Descripteur(int f) : fd(f) {}
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur();
  // Closes now and reports the close's own failure (a late write error).
  [[nodiscard]] std::error_code fermer();
};

// A temporary file or folder, removed when the guard is dropped unless it was
// disarmed (kept, or renamed into place). A folder goes with everything in
// it; a symbolic link at its path loses only the link.
class Garde {
 public:
  enum class Genre { Fichier, Dossier };
  Garde(std::filesystem::path chemin, Genre genre) : chemin_(std::move(chemin)), genre_(genre) {}
  Garde(Garde&& autre) noexcept;
  Garde& operator=(Garde&&) = delete;
  Garde(const Garde&) = delete;
  Garde& operator=(const Garde&) = delete;
  ~Garde();
  const std::filesystem::path& chemin() const { return chemin_; }
  void desarmer() { arme_ = false; }

 private:
  std::filesystem::path chemin_;
  Genre genre_;
  bool arme_ = true;
};

// Writes every byte, resuming after signals and short writes; a write that
// accepts nothing is a failure of its own (no space), never an endless loop.
[[nodiscard]] std::error_code ecrire_tout(int fd, const void* donnees, std::size_t taille);

// Writes the text on standard output and closes it, so that a text that
// could not be written whole (a full disk) fails here rather than in the
// flush at exit, which nobody checks: the write's or the close's error.
[[nodiscard]] std::error_code ecrire_sortie(std::string_view texte);

// Whether the folder described (by lstat, or fstat on a descriptor opened
// without following a link) is this user's own: a real folder, owned by the
// effective user. A shared folder may hold one made by someone else, who could
// then swap the files inside.
bool dossier_a_soi(const struct stat& st);
// The failure of preparer_dossier_prive for a path that is a link, not a
// folder, or another user's folder.
std::error_code pas_a_soi();
// Makes the folder ready for files only this user may change: created when
// missing (with its missing parents, new ones mode 0700), then refused
// (pas_a_soi) unless it is this user's own folder reached without a link; the
// group's and others' rights are taken away. Failures: the system's error, or
// pas_a_soi.
[[nodiscard]] std::error_code preparer_dossier_prive(const std::filesystem::path& dossier);

// Takes the exclusive lock (flock) of an open file, waiting for its holder
// and resuming after signals; false when the file system has no such locks.
bool verrouiller(int fd);
// Removes the path while it still names the open file (its device and
// inode: the open descriptor keeps the inode from being reused). Whoever
// removes such a file holds its lock first, so that the name cannot change
// between the check and the removal.
bool retirer_si_meme(const std::filesystem::path& chemin, int fd);

// Flushes the file to stable storage: through the disk's own cache where the
// system offers it (macOS), else fsync; resumes after signals.
[[nodiscard]] std::error_code vider(int fd);

// How the reader treats a link at the path itself.
enum class Liens { Suivre, Refuser };
// What the reader does with a file longer than the cap: refuse it, or keep
// its first bytes up to the cap.
enum class AuDela { Refuser, Couper };

// The content of a regular file of at most `plafond` bytes. Opening never
// waits (a FIFO would block the caller) and reading stops past the cap (a
// link to a device would never end). Failures: the open's own error,
// invalid_argument for anything but a regular file, file_too_large past the
// cap (also for a file that grew while read) unless cut, a read's error.
Resultat<std::string, std::error_code> lire_plafonne(const std::filesystem::path& chemin, std::size_t plafond,
                                                    Liens liens = Liens::Suivre, AuDela au_dela = AuDela::Refuser);
// The same from an open descriptor, read from its start.
Resultat<std::string, std::error_code> lire_plafonne(int fd, std::size_t plafond, AuDela au_dela = AuDela::Refuser);

// How a whole file is written.
struct Ecriture {
  mode_t mode = 0600;           // of the new file, before the process's umask
  bool creer_dossiers = false;  // missing parent folders are made first
  // The file flushed to stable storage before the rename, and its folder
  // after; a cache that checks itself when read can do without.
  bool durable = true;
  // False: an existing target stays and the write fails with EEXIST at
  // Placement, so that of concurrent first writers one wins and the others
  // read its file.
  bool remplacer = true;
  // The temporary file's name beside the target; empty:
  // ".{name}.{pid}-{nanoseconds}.tmp" (hidden, apart from any other writer's).
  std::string temporaire = {};
  // The temporary file held under an exclusive lock (flock) from before
  // anyone may take it for abandoned until it is in place or removed, so that
  // retirer_temporaires_abandonnes tells a writer at work from a dead one.
  bool verrou = false;
};

// Where a whole-file write stopped: making the temporary file (or the
// target's name was refused: no file name, "." or ".."), writing, flushing or
// closing it, or putting it in place. `temporaire` names it (empty for a
// refused name); it is gone either way.
struct EchecEcriture {
  enum class Etape { Temporaire, Contenu, Placement };
  Etape etape = Etape::Temporaire;
  std::error_code code;
  std::filesystem::path temporaire;
};

// Writes the bytes to a new file beside the target (created exclusively,
// never through a link) and renames it over the target, so that a reader sees
// the old content or the new, never half of one.
Resultat<void, EchecEcriture> ecrire_atomique(const std::filesystem::path& cible, std::string_view octets,
                                              const Ecriture& ecriture = {});

// Removes the temporary files of locked writes (Ecriture::verrou, default
// names) that writers left beside the target when they died mid-write: the
// ones no writer holds locked. A locked one is tried again a few times over
// half a second, never waited for: a writer at work soon finishes (the file
// is then in place or gone), and the kernel drops a killed writer's locks as
// it ends it (the file then goes); one still locked after that (its writer
// stopped or frozen) stays, as does a file that cannot be locked (a file
// system without locks).
void retirer_temporaires_abandonnes(const std::filesystem::path& cible);

}  // namespace fichier
