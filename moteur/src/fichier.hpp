// Low-level file helpers shared by downloads, module files and the tools.
#pragma once

#include <cstddef>
#include <system_error>

namespace fichier {

// An open file descriptor, closed when it goes out of scope.
struct Descripteur {
  int fd = -1;
  Descripteur() = default;
  explicit Descripteur(int f) : fd(f) {}
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  ~Descripteur();
  // Closes now and reports the close's own failure (a late write error).
  std::error_code fermer();
};

// Writes every byte, resuming after signals and short writes; a write that
// accepts nothing is a failure of its own (no space), never an endless loop.
std::error_code ecrire_tout(int fd, const void* donnees, std::size_t taille);

// Flushes the file to stable storage: through the disk's own cache where the
// system offers it (macOS), else fsync; resumes after signals.
std::error_code vider(int fd);

}  // namespace fichier
