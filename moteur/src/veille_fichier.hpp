// Watching one name in a folder without waking anyone for nothing: a thread
// of its own sleeps in the kernel (inotify) until something is written or
// moved in under that name, then calls back. Where the folder cannot be
// watched (it does not exist yet, inotify is out of watches), the thread looks
// at the path once a second instead, and goes back to inotify once it can.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace veille_fichier {

class Veille {
 public:
  // Starts the thread `nom_fil`. `signaler` runs on it (it must be callable
  // from any thread) when a file was closed after writing or moved in under
  // `nom`; `delai_creation` after anything else was created there, or was
  // found there when the watch began, unless it was closed after writing by
  // then (the time its writer is given to close it); and, while the thread
  // looks once a second, each time something is at the path. None when the
  // thread cannot start.
  static std::unique_ptr<Veille> lancer(const std::string& nom_fil, const std::filesystem::path& dossier,
                                        const std::string& nom, std::chrono::milliseconds delai_creation,
                                        std::function<void()> signaler);

  // Stops the thread; it ends at once, without being waited for.
  ~Veille();
  Veille(const Veille&) = delete;
  Veille& operator=(const Veille&) = delete;

  struct Partage;

 private:
  explicit Veille(std::shared_ptr<Partage> partage);
  std::shared_ptr<Partage> partage_;
};

}  // namespace veille_fichier
