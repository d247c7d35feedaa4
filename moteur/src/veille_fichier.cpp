#include "veille_fichier.hpp"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>

#include "fils.hpp"
#include "systeme.hpp"

namespace fs = std::filesystem;

namespace veille_fichier {

// What the watcher and its owner share: the descriptor that stops the watcher.
struct Veille::Partage {
  int arret = -1;
  ~Partage() {
    if (arret >= 0) ::close(arret);
  }
};

namespace {

using Horloge = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The pace of the look at the path when the folder cannot be watched.
constexpr auto periode_sans_inotify = 1s;

bool present(const fs::path& chemin) {
  struct stat st {};
  return ::lstat(chemin.c_str(), &st) == 0;
}

// One inotify watch on the folder.
class Inotify {
 public:
  ~Inotify() { fermer(); }
  bool ouvrir(const fs::path& dossier) {
    fd_ = systeme::veille_ouvrir(dossier);
    return fd_ >= 0;
  }
  void fermer() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // What the pending events say about the name, and about the watch itself.
  struct Evenements {
    bool ecrit = false;  // closed after writing, moved in, or events lost: look now
    bool cree = false;   // created, not yet written
    bool perdu = false;  // the folder went away or was moved: watch its path again
  };
  Evenements lire(std::string_view nom) const {
    Evenements e;
    systeme::veille_lire(fd_, [&](const systeme::EvenementDossier& ev) {
      if (ev.perte) e.ecrit = true;
      if (ev.fin) e.perdu = true;
      if (ev.nom.empty() || ev.nom != nom) return;
      if (ev.ecrit || ev.arrive) e.ecrit = true;
      if (ev.cree) e.cree = true;
    });
    return e;
  }

 private:
  int fd_ = -1;
};

int millisecondes(Horloge::duration d) {
  return static_cast<int>(std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(d).count()));
}

void veiller(const std::shared_ptr<Veille::Partage>& partage, const fs::path& dossier, const std::string& nom,
             std::chrono::milliseconds delai_creation, const std::function<void()>& signaler) {
  const fs::path chemin = dossier / nom;
  Inotify inotify;
  bool surveille = false;
  // A creation whose writer has not closed the file yet is signalled at the
  // latest by this time; the far end of time while there is none.
  constexpr Horloge::time_point aucune = Horloge::time_point::max();
  Horloge::time_point echeance = aucune;
  while (true) {
    if (!surveille) {
      surveille = inotify.ouvrir(dossier);
      // What arrived while nobody watched may still be held by its writer:
      // like a creation, it is signalled when closed or once the delay is over.
      // Signalled now as well, it would wake the reader early, and twice.
      if (surveille && present(chemin) && echeance == aucune) echeance = Horloge::now() + delai_creation;
    }
    int delai = -1;
    if (!surveille) {
      delai = millisecondes(periode_sans_inotify);
    } else if (echeance != aucune) {
      delai = millisecondes(echeance - Horloge::now());
    }
    pollfd attentes[2] = {{partage->arret, POLLIN, 0}, {inotify.fd(), POLLIN, 0}};
    const int n = ::poll(attentes, surveille ? 2 : 1, delai);
    if (n < 0 && errno != EINTR) return;
    if ((attentes[0].revents & POLLIN) != 0) return;
    if (!surveille) {
      if (present(chemin)) signaler();
      continue;
    }
    const Inotify::Evenements e = (attentes[1].revents & POLLIN) != 0 ? inotify.lire(nom) : Inotify::Evenements{};
    if (e.ecrit) {
      echeance = aucune;
      signaler();
    } else if (e.cree && echeance == aucune) {
      echeance = Horloge::now() + delai_creation;
    }
    if (echeance != aucune && Horloge::now() >= echeance) {
      echeance = aucune;
      signaler();
    }
    if (e.perdu) {
      inotify.fermer();
      surveille = false;
    }
  }
}

}  // namespace

Veille::Veille(std::shared_ptr<Partage> partage) : partage_(std::move(partage)) {}

Veille::~Veille() { systeme::signal_emettre(partage_->arret); }

std::unique_ptr<Veille> Veille::lancer(const std::string& nom_fil, const fs::path& dossier, const std::string& nom,
                                       std::chrono::milliseconds delai_creation, std::function<void()> signaler) {
  auto partage = std::make_shared<Partage>();
  partage->arret = systeme::signal_creer();
  if (partage->arret < 0) return nullptr;
  const bool lance = fils::lancer(nom_fil, [partage, dossier, nom, delai_creation, signaler = std::move(signaler)] {
    veiller(partage, dossier, nom, delai_creation, signaler);
  });
  if (!lance) return nullptr;
  return std::unique_ptr<Veille>(new Veille(std::move(partage)));
}

}  // namespace veille_fichier
