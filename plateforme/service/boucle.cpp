#include "boucle.hpp"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Descriptors kept aside from connections: the data files, the loop's own.
constexpr rlim_t reserve_descripteurs = 64;
// When the system has no descriptor or memory left for a new connection, or
// every connection is being handled, accepting pauses this long.
constexpr auto pause_ecoute = 100ms;
// Past this many connections open at once, memory is given back to the
// system once they have mostly gone.
constexpr std::size_t foule_a_rendre = 64;

// The epoll marks of the descriptors that are not connections.
char marque_ecoute;
char marque_arret;
char marque_minuterie;

}  // namespace

// One connection and its bookkeeping (under m_). A thread that an event of
// its socket reaches holds it alone until it puts it back; only a place that
// no thread holds is in the lists of idle and timed connections, so only
// such a place is ever condemned, and only the thread that holds a place
// closes and destroys it.
struct Boucle::Place {
  std::unique_ptr<Connexion> c;
  std::list<Place>::iterator soi;
  bool ajoutee = false;    // in epoll's set (it stays there until it is closed)
  bool condamnee = false;  // its socket shut, to be closed by the thread its next event reaches
  bool expiree = false;    // condemned by its limit rather than to make room
  bool inactive = false;   // in inactives_
  Instant activite{};
  bool minutee = false;    // in minuteries_
  Instant echeance{};
  // Held while its socket is put back in epoll's set, and taken once more
  // before the socket closes: the thread that put it back may still be in
  // that call when the next one, woken by its event, comes to close it.
  std::mutex armement;
};

rlim_t Boucle::relever_limite_fichiers() {
  rlimit l{};
  if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return 1024;
  if (l.rlim_cur < l.rlim_max) {
    rlimit haute = l;
    haute.rlim_cur = l.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &haute) == 0) l = haute;
  }
  return l.rlim_cur;
}

Boucle::Boucle(const Reglages& reglages, Ouvrir ouvrir, Traiter traiter)
    : reglages_(reglages), ouvrir_(std::move(ouvrir)), traiter_(std::move(traiter)) {
  arret_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Boucle::~Boucle() {
  if (arret_fd_ >= 0) ::close(arret_fd_);
}

void Boucle::arreter() {
  arret_ = true;
  const std::uint64_t un = 1;
  if (arret_fd_ >= 0) (void)!::write(arret_fd_, &un, sizeof un);
}

Resultat<void, std::string> Boucle::tourner(int ecoute, const LimitesRequete& limites) {
  if (arret_) return {};
  limites_ = limites;
  rlimit fichiers{};
  if (::getrlimit(RLIMIT_NOFILE, &fichiers) != 0) fichiers.rlim_cur = 1024;
  max_ = std::max<std::size_t>(
      1, std::min<std::size_t>(reglages_.connexions, fichiers.rlim_cur > reserve_descripteurs
                                                         ? (fichiers.rlim_cur - reserve_descripteurs) / 2
                                                         : 1));
  ecoute_ = ecoute;
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  minuterie_fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  const auto ajouter = [&](int fd, void* marque, std::uint32_t evenements) {
    epoll_event e{};
    e.events = evenements;
    e.data.ptr = marque;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e) == 0;
  };
  // The stop and the listening socket stay ready once they are: every
  // thread that waits sees them.
  if (epoll_ < 0 || minuterie_fd_ < 0 || arret_fd_ < 0 || !ajouter(arret_fd_, &marque_arret, EPOLLIN) ||
      !ajouter(minuterie_fd_, &marque_minuterie, EPOLLIN | EPOLLONESHOT) ||
      !ajouter(ecoute_, &marque_ecoute, EPOLLIN)) {
    const std::string raison = std::string("epoll : ") + std::strerror(errno);
    if (epoll_ >= 0) ::close(epoll_);
    if (minuterie_fd_ >= 0) ::close(minuterie_fd_);
    epoll_ = minuterie_fd_ = -1;
    return Echec{raison};
  }
  std::vector<std::thread> fils;
  for (std::size_t i = 1; i < std::max<std::size_t>(1, reglages_.fils); ++i) {
    try {
      fils.emplace_back([this] { fil(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the service runs with those it has
    }
  }
  fil();
  for (auto& f : fils) f.join();
  tout_fermer();
  ::close(epoll_);
  ::close(minuterie_fd_);
  epoll_ = minuterie_fd_ = -1;
  return {};
}

void Boucle::fil() {
  while (!arret_) {
    // One event at a time: this thread serves it at once (a request may
    // take a while), and the others take the next ones meanwhile.
    epoll_event e{};
    const int n = ::epoll_wait(epoll_, &e, 1, -1);
    if (n < 0 && errno != EINTR) return;
    if (n <= 0 || arret_) continue;
    try {
      if (e.data.ptr == &marque_ecoute) {
        accepter();
      } else if (e.data.ptr == &marque_minuterie) {
        expirer();
      } else if (e.data.ptr != &marque_arret) {
        servir(*static_cast<Place*>(e.data.ptr));
      }
    } catch (...) {
      // Out of memory making a connection: that one is lost, the loop goes on.
    }
  }
}

void Boucle::accepter() {
  const int fd = ::accept4(ecoute_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  const Instant ouverture = Horloge::now();
  if (fd < 0) {
    if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) return;  // none waits, or it left
    // Out of descriptors or memory below the cap: the idlest connection
    // makes room, and accepting waits a moment for its descriptor to close.
  }
  Place* p = nullptr;
  {
    std::lock_guard verrou(m_);
    if (fd >= 0 && ouvertes_ < max_) {
      ++ouvertes_;
    } else if (!inactives_.empty()) {
      condamner(*inactives_.begin()->second, false);
      if (fd >= 0) ++ouvertes_;
    } else if (fd >= 0) {
      // Every connection is being handled: this one is refused.
      ::close(fd);
      return;
    }
    if (fd < 0) {
      // The listening socket rests until then.
      (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, ecoute_, nullptr);
      reprise_ecoute_ = ouverture + pause_ecoute;
      programmer(reprise_ecoute_);
      return;
    }
    foule_ = std::max(foule_, ouvertes_);
  }
  auto transport = ouvrir_(fd);
  {
    std::lock_guard verrou(m_);
    if (!transport) {
      --ouvertes_;
      return;
    }
    p = &places_.emplace_back();
    p->soi = std::prev(places_.end());
  }
  p->c = std::make_unique<Connexion>(std::move(transport), reglages_.delais, limites_, ouverture);
  servir(*p);
}

void Boucle::servir(Place& p) {
  prendre(p);
  Connexion& c = *p.c;
  try {
    // Requests pipelined behind one are handled here too, as long as each
    // comes whole without waiting.
    for (;;) {
      c.avancer(Horloge::now());
      if (c.phase() != Connexion::Phase::Traitement) break;
      if (arret_) {
        c.rompre();
        break;
      }
      traiter_(c);
    }
  } catch (...) {
    // A connection's failure ends that connection only.
    c.rompre();
  }
  relacher(p);
}

void Boucle::prendre(Place& p) {
  bool condamnee, expiree;
  {
    std::lock_guard verrou(m_);
    oter(p);
    condamnee = p.condamnee;
    expiree = p.expiree;
  }
  if (condamnee) expiree ? p.c->expirer() : p.c->rompre();
}

void Boucle::relacher(Place& p) {
  Connexion& c = *p.c;
  if (c.phase() != Connexion::Phase::Close) {
    // What epoll needs is read before the place is let go: from then on
    // another thread may take it, once its client is ready.
    epoll_event e{};
    e.events = (c.attend_ecriture() ? EPOLLOUT : EPOLLIN) | EPOLLONESHOT;
    e.data.ptr = &p;
    const int fd = c.descripteur();
    int operation;
    {
      std::lock_guard verrou(m_);
      operation = p.ajoutee ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
      p.ajoutee = true;
      minuter(p, c.echeance());
      p.activite = c.activite();
      inactives_.emplace(p.activite, &p);
      p.inactive = true;
    }
    {
      std::lock_guard arme(p.armement);
      if (::epoll_ctl(epoll_, operation, fd, &e) == 0) return;
    }
    // Not watched, it would never be served again: it ends here.
    prendre(p);
    c.rompre();
  }
  { std::lock_guard arme(p.armement); }
  std::unique_ptr<Connexion> fin;
  bool rendre_memoire = false;
  {
    std::lock_guard verrou(m_);
    oter(p);
    if (!p.condamnee) --ouvertes_;
    fin = std::move(p.c);
    places_.erase(p.soi);
    // A crowd gone leaves its memory in the allocator's free lists: it goes
    // back to the system.
    if (foule_ >= foule_a_rendre && ouvertes_ <= foule_ / 4) {
      rendre_memoire = true;
      foule_ = ouvertes_;
    }
  }
  fin.reset();  // closes its socket, which leaves epoll's set with it
  if (rendre_memoire) ::malloc_trim(0);
}

void Boucle::condamner(Place& p, bool expiree) {
  oter(p);
  p.condamnee = true;
  p.expiree = expiree;
  --ouvertes_;
  // Its event comes at once, to whichever thread is free.
  ::shutdown(p.c->descripteur(), SHUT_RDWR);
}

void Boucle::expirer() {
  std::uint64_t fois;
  (void)!::read(minuterie_fd_, &fois, sizeof fois);
  bool reprendre = false;
  {
    std::lock_guard verrou(m_);
    const Instant maintenant = Horloge::now();
    while (!minuteries_.empty() && minuteries_.begin()->first <= maintenant) {
      condamner(*minuteries_.begin()->second, true);
    }
    if (reprise_ecoute_ <= maintenant) {
      reprise_ecoute_ = Instant::max();
      reprendre = true;
    }
    programmee_ = Instant::max();
    if (!minuteries_.empty()) programmer(minuteries_.begin()->first);
    programmer(reprise_ecoute_);
  }
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.ptr = &marque_ecoute;
  if (reprendre) (void)::epoll_ctl(epoll_, EPOLL_CTL_ADD, ecoute_, &e);
  e.events = EPOLLIN | EPOLLONESHOT;
  e.data.ptr = &marque_minuterie;
  (void)::epoll_ctl(epoll_, EPOLL_CTL_MOD, minuterie_fd_, &e);
}

void Boucle::minuter(Place& p, Instant echeance) {
  minuteries_.emplace(echeance, &p);
  p.minutee = true;
  p.echeance = echeance;
  programmer(echeance);
}

void Boucle::oter(Place& p) {
  if (p.minutee) minuteries_.erase({p.echeance, &p});
  if (p.inactive) inactives_.erase({p.activite, &p});
  p.minutee = p.inactive = false;
}

void Boucle::programmer(Instant quand) {
  if (quand >= programmee_) return;
  programmee_ = quand;
  const auto depuis_l_origine = std::chrono::duration_cast<std::chrono::nanoseconds>(quand.time_since_epoch());
  itimerspec t{};
  t.it_value.tv_sec = static_cast<time_t>(depuis_l_origine.count() / 1'000'000'000);
  t.it_value.tv_nsec = static_cast<long>(depuis_l_origine.count() % 1'000'000'000);
  // Zero would disarm the timer: the origin itself has long passed.
  if (t.it_value.tv_sec == 0 && t.it_value.tv_nsec == 0) t.it_value.tv_nsec = 1;
  (void)::timerfd_settime(minuterie_fd_, TFD_TIMER_ABSTIME, &t, nullptr);
}

void Boucle::tout_fermer() {
  // Every thread has ended: no connection is held.
  std::lock_guard verrou(m_);
  minuteries_.clear();
  inactives_.clear();
  places_.clear();
  ouvertes_ = 0;
}

}  // namespace service
