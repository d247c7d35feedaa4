// The program's logger: every line of the hub's own modules (targets that
// begin with "velmora") at levels Error, Warn and Info goes to standard error
// and, when it could be opened, to the log file of the storage folder.
#pragma once

#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "services/journal.hpp"

namespace entree {

// Above this size the old log is deleted at start.
inline constexpr std::uintmax_t taille_max_journal = 2'097'152;

// "2024-05-01 09:30:00 WARN velmora_suite::barre: message\n", local time.
std::string ligne_journal(std::time_t instant, journal::Niveau niveau, std::string_view cible,
                          std::string_view message);

class Journal {
 public:
  // The file descriptor to append to, or -1 for standard error only.
  explicit Journal(int fd) : fd_(fd) {}
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal();

  // <storage>/journaux/velmora-suite.log, opened for appending after an old
  // file above 2 MiB was deleted; -1 when the folder or the file fails, and
  // when the path holds anything but a regular file (a link, a FIFO).
  static int ouvrir(const std::filesystem::path& stockage);

  // Error, Warn and Info; never Debug (4) or Trace (5).
  static bool actif(journal::Niveau niveau);
  // Writes the line when the level and the target pass; failures are ignored.
  void ecrire(journal::Niveau niveau, std::string_view cible, std::string_view message);
  void vider() {}

  // Makes the process's one journal (on the first call; fd is used then
  // only), which lives until the process ends, and puts it behind the
  // logging facade.
  static Journal& installer(int fd);

 private:
  std::mutex verrou_;
  int fd_;
};

}  // namespace entree
