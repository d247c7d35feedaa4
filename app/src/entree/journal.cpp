#include "entree/journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "fichier.hpp"

namespace entree {
namespace {

const char* nom_niveau(journal::Niveau n) {
  switch (n) {
    case journal::Niveau::Error: return "ERROR";
    case journal::Niveau::Warn: return "WARN";
    case journal::Niveau::Info: break;
  }
  return "INFO";
}

}  // namespace

std::string ligne_journal(std::time_t instant, journal::Niveau niveau, std::string_view cible,
                          std::string_view message) {
  std::tm local{};
  char date[32] = "";
  if (::localtime_r(&instant, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  std::string ligne = date;
  ligne += ' ';
  ligne += nom_niveau(niveau);
  ligne += ' ';
  ligne += cible;
  ligne += ": ";
  ligne += message;
  ligne += '\n';
  return ligne;
}

Journal::~Journal() {
  if (fd_ >= 0) ::close(fd_);
}

int Journal::ouvrir(const std::filesystem::path& stockage) {
  const std::filesystem::path dossier = stockage / "journaux";
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);
  if (ec) return -1;
  const std::filesystem::path chemin = dossier / "velmora-suite.log";
  // Only a regular file of ours is measured and deleted; a link is not followed.
  struct stat st {};
  if (::lstat(chemin.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uintmax_t>(st.st_size) > taille_max_journal) {
    ::unlink(chemin.c_str());
  }
  // Never through a link planted at the path (its target would get the
  // lines), never waiting on a FIFO, and nothing but a regular file.
  fichier::Descripteur fd(
      ::open(chemin.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
  if (fd.fd < 0 || ::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int drapeaux = ::fcntl(fd.fd, F_GETFL);
  if (drapeaux >= 0) (void)::fcntl(fd.fd, F_SETFL, drapeaux & ~O_NONBLOCK);
  return std::exchange(fd.fd, -1);
}

bool Journal::actif(journal::Niveau niveau) {
  return niveau == journal::Niveau::Error || niveau == journal::Niveau::Warn || niveau == journal::Niveau::Info;
}

void Journal::ecrire(journal::Niveau niveau, std::string_view cible, std::string_view message) {
  // Only the hub's own modules: a library's chatter stays out of the log.
  if (!actif(niveau) || !cible.starts_with("velmora")) return;
  const std::string ligne = ligne_journal(std::time(nullptr), niveau, cible, message);
  (void)fichier::ecrire_tout(STDERR_FILENO, ligne.data(), ligne.size());
  const std::lock_guard garde(verrou_);
  if (fd_ >= 0) (void)fichier::ecrire_tout(fd_, ligne.data(), ligne.size());
}

Journal& Journal::installer(int fd) {
  // Never freed: worker threads may still log while the process ends. The
  // static holds it to the end, so the leak check sees it is still the
  // process's own.
  static Journal* const j = new Journal(fd);
  journal::installer([](journal::Niveau n, std::string_view cible, std::string_view message) {
    j->ecrire(n, cible, message);
  });
  return *j;
}

}  // namespace entree
