#include "boucle.hpp"

#include <malloc.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "plafond.hpp"

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Descriptors kept aside from connections: the data files, the loops' own.
constexpr rlim_t reserve_descripteurs = 64;
// When the system has no descriptor or memory left for a new connection, or
// every connection is being handled, a loop stops accepting this long.
constexpr auto pause_ecoute = 100ms;
// Connections a loop accepts on one wake, so that those it has keep their turn.
constexpr int acceptations_par_reveil = 16;
// At the cap, a connection that made room for a new one and whose client was
// active more recently than this shows a crowd reconnecting as fast as its
// connections are closed: each would close the next newcomer before it sent
// its first request. The loop then takes no more new connections for a
// moment, so that the loops together take a few hundred a second at most.
constexpr auto recemment_active = 1s;
constexpr auto pause_foule = 50ms;
// Past this many connections open at once, memory is given back to the
// system once they have mostly gone.
constexpr std::size_t foule_a_rendre = 64;
// A request waiting for a worker watches its socket for this only: the
// client's leaving (its closing, or a reset), once.
constexpr std::uint32_t veille_depart = EPOLLRDHUP | EPOLLONESHOT;
// At the cap, the clients holding an answer back that one look at the
// kernel's count finds active again: each then counts as just active, and
// the next idlest is looked at, this many at most for one connection to close.
constexpr int regards_par_place = 64;
// At the cap, each loop offers its idlest few connections of a class, of
// which the cap's choice (plafond) closes one.
constexpr std::size_t candidats_par_fil = 4;

// What the kernel's count grew by (none when it could not say this time).
std::uint64_t croissance(std::uint64_t avant, std::uint64_t apres) { return apres > avant ? apres - avant : 0; }

// What closing a connection to make room costs its client, least first: one
// already answered and only closing, nothing; one with no request under way
// (a handshake, a keep-alive), a connection to make again; one in the middle
// of a request or of its answer, that request.
enum class Classe : std::uint8_t { Finissante, Libre, Occupee };
constexpr std::size_t classes = 3;

// The epoll marks of the descriptors that are not connections.
char marque_ecoute;
char marque_arret;
char marque_arrivees;

using plafond::Candidat;
using plafond::debit_recent;

}  // namespace

// A connection in its loop; its long request, while it waits for a worker
// or a worker has it, as the queue holds it.
struct Boucle::Place : FileDAttente::Demande {
  Fil* fil = nullptr;
  std::unique_ptr<Connexion> c;  // none once closed
  std::list<Place>::iterator soi;
  std::uint32_t interet = 0;  // the events watched
  bool minutee = false;       // in its loop's timers
  Instant echeance{};
  // Waiting for a worker or held by one: its events only say whether its
  // client left, its timer when it has waited too long.
  bool chez_ouvrier = false;
  // Under its loop's m_.
  bool inactive = false;  // in one of the loop's sets of connections that wait on their client, that of its class
  Classe classe = Classe::Libre;
  Instant activite{};
  // Holding an answer back, what the kernel saw its client acknowledge
  // when it was last looked at, then, and the bytes a second its client
  // took lately as of then.
  bool ecrit = false;
  std::uint64_t pris = 0;
  Instant vu{};
  double debit = 0;
  bool condamnee = false;  // its socket shut to make room: it ends on its next event
};

// One event loop and its thread. Its connections are its own: only its
// thread moves them on, times them and closes them. The other loops only
// hand it the connections they accepted for it, and look at its connections
// that wait on their clients, under m_, to close the idlest at the cap: they
// shut its socket, and this loop closes it on the event that follows (or
// close at once one handed to it that it has not taken in yet).
class Boucle::Fil {
 public:
  explicit Fil(Boucle& boucle) : b_(boucle) {}
  ~Fil() {
    places_.clear();  // closes every connection left
    for (const auto& a : arrivees_) ::close(a.first);
    if (arrivees_fd_ >= 0) ::close(arrivees_fd_);
    if (epoll_ >= 0) ::close(epoll_);
  }
  Fil(const Fil&) = delete;
  Fil& operator=(const Fil&) = delete;

  // Its epoll set, with the stop and the listening socket; false when it cannot be made.
  bool preparer();
  void tourner();

  // From another loop: a connection it accepted, for this loop to serve.
  void confier(int fd, Instant ouverture);

  // Adds its idlest few connections of the class (with no request under
  // way: also one handed to it not yet taken in) to those the cap chooses
  // from, and to `places` each as filed: the place (none for one handed
  // over) and the activity it is filed with. A client holding an answer
  // back that took bytes since its activity was set counts as active
  // `maintenant`.
  void candidats(Classe classe, Instant maintenant, std::vector<Candidat>& candidats,
                 std::vector<std::pair<Place*, Instant>>& places);
  // Condemns that connection, filed with that activity; false when it is no
  // longer filed so.
  bool condamner(Classe classe, Place* p, Instant activite);

  // On a worker: handles the long request of one of its connections, taken
  // from the queue.
  void traiter_longue(Place& p);
  // From the worker: the connection, its request handled.
  void rendre(Place& p);

 private:
  void accepter(Instant maintenant);
  // Serves a connection accepted for this loop.
  void accueillir(int fd, Instant ouverture);
  void servir(Place& p, Instant maintenant);
  // Hands the connection to a worker for the long request it holds, through
  // the queue; refuses the request when the queue is full.
  void deleguer(Place& p, Instant maintenant);
  // An event or the timer of a connection waiting for a worker.
  void attente_interrompue(Place& p, bool depart, Instant maintenant);
  // Files the connection by its phase: waiting on its client, or closed.
  void classer(Place& p, Instant maintenant);
  void expirer(Instant maintenant);
  void fermer(Place& p);
  void minuter(Place& p, Instant echeance);
  void oter_minuterie(Place& p);
  // Watches the connection's socket for `evenements` alone; false when the
  // epoll set refuses it.
  bool surveiller(Place& p, std::uint32_t evenements);
  void suspendre_ecoute(Instant jusqua);

  Boucle& b_;
  int epoll_ = -1;
  std::list<Place> places_;
  std::vector<Place*> fermees_;  // closed in this round, destroyed at its end
  std::set<std::pair<Instant, Place*>> minuteries_;
  bool ecoute_suspendue_ = false;
  Instant reprise_ecoute_ = Instant::max();

  int arrivees_fd_ = -1;  // an eventfd, readable while arrivees_ holds connections

  std::mutex m_;
  // Waiting on their clients, by class, the idlest first (by the last time
  // their client sent or took anything).
  std::set<std::pair<Instant, Place*>> attentes_[classes];
  std::vector<std::pair<int, Instant>> arrivees_;  // accepted for it by other loops, with their opening
  std::vector<Place*> rendues_;                    // given back by workers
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

Boucle::Boucle(const Reglages& reglages, Ouvrir ouvrir, Traiter traiter, Longue longue)
    : reglages_(reglages),
      ouvrir_(std::move(ouvrir)),
      traiter_(std::move(traiter)),
      longue_(std::move(longue)),
      file_({.places = reglages.places,
             .file = reglages.file,
             .attente_visee = reglages.attente_visee,
             .duree_etape = reglages.duree_etape,
             .en_ligne = reglages.en_ligne}) {
  arret_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Boucle::~Boucle() {
  ouvriers_.arreter();
  fils_.clear();
  if (arret_fd_ >= 0) ::close(arret_fd_);
}

void Boucle::arreter() {
  arret_ = true;
  const std::uint64_t un = 1;
  if (arret_fd_ >= 0) (void)!::write(arret_fd_, &un, sizeof un);
  // A turn waiting for a place gives up: the workers end with the loops.
  file_.arreter();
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
  if (arret_fd_ < 0) return Echec{std::string("eventfd : ") + std::strerror(errno)};
  // Every loop exists before any runs: the cap looks at all of them.
  for (std::size_t i = 0; i < std::max<std::size_t>(1, reglages_.fils); ++i) {
    auto f = std::make_unique<Fil>(*this);
    if (!f->preparer()) break;
    fils_.push_back(std::move(f));
  }
  if (fils_.empty()) return Echec{std::string("epoll : ") + std::strerror(errno)};
  // Without a worker, a long request is handled where it is.
  file_.borner(ouvriers_.demarrer(reglages_.ouvriers), max_);
  // The loops start together once it is known how many have a thread: new
  // connections are handed only to those.
  std::mutex m;
  std::condition_variable partir;
  bool depart = false;
  std::vector<std::thread> fils;
  for (std::size_t i = 1; i < fils_.size(); ++i) {
    try {
      fils.emplace_back([&, f = fils_[i].get()] {
        {
          std::unique_lock verrou(m);
          partir.wait(verrou, [&] { return depart; });
        }
        f->tourner();
      });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the service runs with the loops it has
    }
  }
  actifs_ = fils.size() + 1;
  {
    std::lock_guard verrou(m);
    depart = true;
  }
  partir.notify_all();
  fils_.front()->tourner();
  for (auto& f : fils) f.join();
  // The workers give back what they hold before the loops' connections close.
  ouvriers_.arreter();
  fils_.clear();
  return {};
}

bool Boucle::faire_place(Instant* activite) {
  std::vector<Candidat> candidats;
  std::vector<std::pair<Place*, Instant>> places;
  std::vector<Fil*> fils;
  for (const Classe classe : {Classe::Finissante, Classe::Libre, Classe::Occupee}) {
    // The one chosen may have been taken up by its loop meanwhile: the
    // choice is made again, a few times.
    for (int essai = 0; essai < 4; ++essai) {
      const Instant maintenant = Horloge::now();
      candidats.clear();
      places.clear();
      fils.clear();
      for (auto& f : fils_) {
        f->candidats(classe, maintenant, candidats, places);
        fils.resize(places.size(), f.get());
      }
      if (candidats.empty()) break;
      const std::size_t i = plafond::a_fermer(candidats);
      if (fils[i]->condamner(classe, places[i].first, places[i].second)) {
        // One only closing had nothing more to do with its client.
        if (activite != nullptr) *activite = classe == Classe::Finissante ? Instant::min() : candidats[i].activite;
        return true;
      }
    }
  }
  return false;
}

bool Boucle::mettre_en_file(Place& p) {
  if (!file_.mettre(p)) return false;
  // One task per request queued: each takes whichever is first then.
  ouvriers_.confier([this] { servir_la_file(); });
  return true;
}

void Boucle::servir_la_file() {
  const FileDAttente::Servie s = file_.servir([](FileDAttente::Demande& d) {
    auto& p = static_cast<Place&>(d);
    p.fil->traiter_longue(p);
  });
  if (s.demande == nullptr) return;
  auto& p = static_cast<Place&>(*s.demande);
  // Its place came too late: it learns to come back later, as one that
  // waited too long in the queue, whatever its handler answered; or there
  // is no one to answer.
  if (s.partie) {
    p.c->rompre();
  } else if (s.renvoyee && p.c->phase() == Connexion::Phase::Ecriture) {
    p.c->renvoyer_plus_tard(Horloge::now());
  }
  p.fil->rendre(p);  // p is its loop's again
}

void Boucle::une_de_moins() {
  const std::size_t ouvertes = --ouvertes_;
  // A crowd gone leaves its memory in the allocator's free lists: it goes
  // back to the system.
  std::size_t foule = foule_.load();
  if (foule >= foule_a_rendre && ouvertes <= foule / 4 && foule_.compare_exchange_strong(foule, ouvertes)) {
    ::malloc_trim(0);
  }
}

bool Boucle::Fil::preparer() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_ < 0) return false;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.ptr = &marque_arret;
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, b_.arret_fd_, &e) != 0) return false;
  arrivees_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  e.data.ptr = &marque_arrivees;
  if (arrivees_fd_ < 0 || ::epoll_ctl(epoll_, EPOLL_CTL_ADD, arrivees_fd_, &e) != 0) return false;
  // A new connection wakes one loop that waits, not all of them.
  e.events = EPOLLIN | EPOLLEXCLUSIVE;
  e.data.ptr = &marque_ecoute;
  return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, b_.ecoute_, &e) == 0;
}

void Boucle::Fil::tourner() {
  epoll_event evenements[64];
  while (!b_.arret_) {
    Instant prochaine = minuteries_.empty() ? Instant::max() : minuteries_.begin()->first;
    if (ecoute_suspendue_) prochaine = std::min(prochaine, reprise_ecoute_);
    int attente = -1;
    if (prochaine != Instant::max()) {
      const auto reste = std::chrono::ceil<std::chrono::milliseconds>(prochaine - Horloge::now()).count();
      attente = static_cast<int>(std::clamp<decltype(reste)>(reste, 0, 60'000));
    }
    const int n = ::epoll_wait(epoll_, evenements, std::size(evenements), attente);
    if (n < 0 && errno != EINTR) return;
    const Instant maintenant = Horloge::now();
    for (int i = 0; i < n && !b_.arret_; ++i) {
      void* quoi = evenements[i].data.ptr;
      try {
        if (quoi == &marque_ecoute) {
          accepter(maintenant);
        } else if (quoi == &marque_arrivees) {
          std::uint64_t compte;
          (void)!::read(arrivees_fd_, &compte, sizeof compte);
          std::vector<std::pair<int, Instant>> arrivees;
          std::vector<Place*> rendues;
          {
            std::lock_guard verrou(m_);
            arrivees.swap(arrivees_);
            rendues.swap(rendues_);
          }
          for (const auto& [fd, ouverture] : arrivees) accueillir(fd, ouverture);
          for (Place* p : rendues) {
            p->chez_ouvrier = false;
            servir(*p, Horloge::now());
          }
        } else if (quoi != &marque_arret) {
          Place& p = *static_cast<Place*>(quoi);
          if (p.c && p.chez_ouvrier) {
            attente_interrompue(p, true, maintenant);
          } else if (p.c) {
            servir(p, maintenant);
          }
        }
      } catch (...) {
        // Out of memory making a connection: that one is lost, the loop goes on.
      }
    }
    expirer(Horloge::now());
    if (ecoute_suspendue_ && Horloge::now() >= reprise_ecoute_) {
      epoll_event e{};
      e.events = EPOLLIN | EPOLLEXCLUSIVE;
      e.data.ptr = &marque_ecoute;
      if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, b_.ecoute_, &e) == 0) ecoute_suspendue_ = false;
    }
    for (Place* p : fermees_) places_.erase(p->soi);
    fermees_.clear();
  }
}

void Boucle::Fil::accepter(Instant maintenant) {
  for (int i = 0; i < acceptations_par_reveil; ++i) {
    const int fd = ::accept4(b_.ecoute_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const Instant ouverture = Horloge::now();
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors or memory below the cap: the idlest connection
        // makes room, and this loop waits a moment for its socket to close.
        (void)b_.faire_place();
        suspendre_ecoute(maintenant + pause_ecoute);
      }
      return;  // none waits, or it left
    }
    std::size_t ouvertes = b_.ouvertes_.load();
    bool place = false;
    while (!place && ouvertes < b_.max_) place = b_.ouvertes_.compare_exchange_weak(ouvertes, ouvertes + 1);
    Instant fermee = Instant::min();  // the last activity of the connection that made room
    if (!place && b_.faire_place(&fermee)) {
      ++b_.ouvertes_;
      place = true;
    }
    if (!place) {
      // Every connection is being handled: this one is refused.
      ::close(fd);
      suspendre_ecoute(maintenant + pause_ecoute);
      return;
    }
    std::size_t foule = b_.foule_.load();
    while (foule < b_.ouvertes_.load() && !b_.foule_.compare_exchange_weak(foule, b_.ouvertes_.load())) {
    }
    // The loops take new connections in turn, whichever of them woke to
    // accept: the ones a client opens at once are served side by side.
    Fil& suivant = *b_.fils_[b_.tour_++ % b_.actifs_];
    if (&suivant == this) {
      accueillir(fd, ouverture);
    } else {
      suivant.confier(fd, ouverture);
    }
    if (fermee > ouverture - recemment_active) return suspendre_ecoute(maintenant + pause_foule);
  }
}

void Boucle::Fil::confier(int fd, Instant ouverture) {
  bool premiere;
  {
    std::lock_guard verrou(m_);
    premiere = arrivees_.empty() && rendues_.empty();
    arrivees_.emplace_back(fd, ouverture);
  }
  const std::uint64_t un = 1;
  if (premiere) (void)!::write(arrivees_fd_, &un, sizeof un);
}

void Boucle::Fil::rendre(Place& p) {
  bool premiere;
  {
    std::lock_guard verrou(m_);
    premiere = arrivees_.empty() && rendues_.empty();
    rendues_.push_back(&p);
  }
  const std::uint64_t un = 1;
  if (premiere) (void)!::write(arrivees_fd_, &un, sizeof un);
}

void Boucle::Fil::deleguer(Place& p, Instant maintenant) {
  Connexion& c = *p.c;
  // While it waits for a worker and the worker has it, this loop only
  // watches for its client's leaving, once, and times its wait; the
  // request is then the service's to answer.
  if (!surveiller(p, veille_depart)) {
    c.rompre();
    return classer(p, maintenant);
  }
  p.chez_ouvrier = true;
  p.fd = c.descripteur();
  p.limite = maintenant + b_.reglages_.attente_ouvrier;
  const int fd = p.fd;
  if (!b_.mettre_en_file(p)) {
    // Too many wait already: this one learns at once to come back later.
    p.chez_ouvrier = false;
    c.renvoyer_plus_tard(maintenant);
    if (b_.reglages_.deleguee) b_.reglages_.deleguee(fd);
    return servir(p, maintenant);
  }
  minuter(p, p.limite);
  if (b_.reglages_.deleguee) b_.reglages_.deleguee(fd);
}

void Boucle::Fil::attente_interrompue(Place& p, bool depart, Instant maintenant) {
  // Once a worker has it, the worker answers it, whatever came meanwhile.
  if (!b_.file_.retirer(p)) return;
  oter_minuterie(p);
  p.chez_ouvrier = false;
  if (depart) {
    // No one to answer: it is not handled.
    p.c->rompre();
    return classer(p, maintenant);
  }
  p.c->renvoyer_plus_tard(maintenant);
  servir(p, maintenant);
}

void Boucle::Fil::traiter_longue(Place& p) {
  Connexion& c = *p.c;
  try {
    // Its client may have left since the loop last looked: a sign-in is
    // not worth its hash then.
    if (client_parti(c.descripteur())) {
      c.rompre();
    } else if (!b_.arret_) {
      // This request only: its loop sends the answer, and a request the
      // client sent behind it waits its turn in the queue like anyone's.
      b_.traiter_(c);
    }
  } catch (...) {
    c.rompre();
  }
  if (c.phase() == Connexion::Phase::Traitement) c.rompre();
}

void Boucle::Fil::accueillir(int fd, Instant ouverture) {
  auto transport = b_.ouvrir_(fd);
  if (!transport) return b_.une_de_moins();
  Place& p = places_.emplace_back();
  p.fil = this;
  p.soi = std::prev(places_.end());
  p.c = std::make_unique<Connexion>(std::move(transport), b_.reglages_.delais, b_.limites_, ouverture);
  if (!surveiller(p, EPOLLIN)) {
    p.c->rompre();
    return fermer(p);
  }
  servir(p, ouverture);
}

void Boucle::Fil::servir(Place& p, Instant maintenant) {
  bool condamnee;
  {
    std::lock_guard verrou(m_);
    if (p.inactive) attentes_[static_cast<std::size_t>(p.classe)].erase({p.activite, &p});
    p.inactive = false;
    condamnee = p.condamnee;
  }
  Connexion& c = *p.c;
  if (condamnee) c.rompre();
  try {
    // Requests pipelined behind one are handled here too, as long as each
    // comes whole without waiting.
    for (;;) {
      c.avancer(maintenant);
      if (c.phase() != Connexion::Phase::Traitement) break;
      if (b_.arret_) {
        c.rompre();
        break;
      }
      if (b_.longue_(c)) return deleguer(p, maintenant);
      b_.traiter_(c);
      maintenant = Horloge::now();
    }
  } catch (...) {
    // A connection's failure ends that connection only.
    c.rompre();
  }
  classer(p, maintenant);
}

void Boucle::Fil::classer(Place& p, Instant maintenant) {
  Connexion& c = *p.c;
  if (c.phase() == Connexion::Phase::Close) return fermer(p);
  // Watched for what it waits for: a keep-alive connection between two
  // requests never changes, and costs no call here.
  const std::uint32_t voulu = c.attend_ecriture() ? EPOLLOUT : EPOLLIN;
  if (voulu != p.interet && !surveiller(p, voulu)) {
    // Not watched, it would never be served again.
    c.rompre();
    return fermer(p);
  }
  minuter(p, c.echeance());
  const Connexion::Phase phase = c.phase();
  const bool ecrit = phase == Connexion::Phase::Ecriture;
  const std::uint64_t pris = ecrit ? c.transport().pris() : 0;
  {
    std::lock_guard verrou(m_);
    p.activite = c.activite();
    // A client that took bytes since the cap last looked at it (its loop
    // counts them only at its own looks) was active since: now, at the latest.
    if (ecrit && p.ecrit && pris != p.pris) p.activite = std::max(p.activite, maintenant);
    p.debit = ecrit && p.ecrit ? debit_recent(p.debit, maintenant - p.vu, croissance(p.pris, pris)) : 0;
    // Just begun holding its answer back: what its client took is counted
    // from before the answer's first writes, whether its end acknowledged
    // them at once (a client reading the answer as it comes) or does so a
    // moment later. Either way the next look sees them taken since, as it
    // sees each later step, which may come only seconds on.
    const std::uint64_t avant = ecrit && !p.ecrit ? c.pris_avant_reponse() : 0;
    p.ecrit = ecrit;
    p.pris = avant != 0 ? avant : pris;
    p.vu = maintenant;
    p.classe = phase == Connexion::Phase::Fin                                         ? Classe::Finissante
               : phase == Connexion::Phase::Poignee || phase == Connexion::Phase::Attente ? Classe::Libre
                                                                                          : Classe::Occupee;
    attentes_[static_cast<std::size_t>(p.classe)].emplace(p.activite, &p);
    p.inactive = true;
  }
  if (b_.reglages_.classee) b_.reglages_.classee(c);
}

void Boucle::Fil::expirer(Instant maintenant) {
  while (!minuteries_.empty() && minuteries_.begin()->first <= maintenant) {
    Place& p = *minuteries_.begin()->second;
    oter_minuterie(p);
    if (p.chez_ouvrier) {
      attente_interrompue(p, false, maintenant);
      continue;
    }
    p.c->expirer(maintenant);
    servir(p, maintenant);
  }
}

void Boucle::Fil::fermer(Place& p) {
  bool condamnee;
  {
    std::lock_guard verrou(m_);
    if (p.inactive) attentes_[static_cast<std::size_t>(p.classe)].erase({p.activite, &p});
    p.inactive = false;
    condamnee = p.condamnee;
  }
  oter_minuterie(p);
  // Out of the set before it closes: a process forked meanwhile (a tool the
  // service starts) may hold the socket a moment longer, and the set would
  // keep it, and name this place, until then.
  if (p.interet != 0) (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, p.c->descripteur(), nullptr);
  p.interet = 0;
  // The socket is closed now, so that its descriptor is free for the next
  // connection; the place stays until the end of the round, for the events
  // of this round that name it.
  p.c.reset();
  fermees_.push_back(&p);
  if (!condamnee) b_.une_de_moins();
}

void Boucle::Fil::minuter(Place& p, Instant echeance) {
  if (p.minutee && p.echeance == echeance) return;
  oter_minuterie(p);
  minuteries_.emplace(echeance, &p);
  p.minutee = true;
  p.echeance = echeance;
}

void Boucle::Fil::oter_minuterie(Place& p) {
  if (p.minutee) minuteries_.erase({p.echeance, &p});
  p.minutee = false;
}

bool Boucle::Fil::surveiller(Place& p, std::uint32_t evenements) {
  epoll_event e{};
  e.events = evenements;
  e.data.ptr = &p;
  if (::epoll_ctl(epoll_, p.interet == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, p.c->descripteur(), &e) != 0) return false;
  p.interet = evenements;
  return true;
}

void Boucle::Fil::suspendre_ecoute(Instant jusqua) {
  if (!ecoute_suspendue_) (void)::epoll_ctl(epoll_, EPOLL_CTL_DEL, b_.ecoute_, nullptr);
  ecoute_suspendue_ = true;
  reprise_ecoute_ = jusqua;
}

void Boucle::Fil::candidats(Classe classe, Instant maintenant, std::vector<Candidat>& candidats,
                            std::vector<std::pair<Place*, Instant>>& places) {
  std::lock_guard verrou(m_);
  auto& ensemble = attentes_[static_cast<std::size_t>(classe)];
  // A client holding an answer back is active as long as it takes bytes,
  // though its loop hears of it only once a good part of the socket's buffer
  // has gone: the kernel's count says whether it took any since.
  const auto regarder = [&](Place& p) {
    const std::uint64_t pris = p.c->transport().pris();
    if (pris == 0 || pris == p.pris) return false;  // 0: it could not say
    p.debit = debit_recent(p.debit, maintenant - p.vu, croissance(p.pris, pris));
    p.pris = pris;
    p.vu = maintenant;
    return true;
  };
  for (int regards = 0; regards < regards_par_place && !ensemble.empty(); ++regards) {
    Place& p = *ensemble.begin()->second;
    if (!p.ecrit || ensemble.begin()->first >= maintenant || !regarder(p)) break;
    ensemble.erase(ensemble.begin());
    p.activite = maintenant;
    ensemble.emplace(p.activite, &p);
  }
  // The idlest few; the ones after the first holding an answer back are
  // looked at too, without moving them (they count as active now when
  // they took bytes since).
  std::size_t n = 0;
  for (auto i = ensemble.begin(); i != ensemble.end() && n < candidats_par_fil; ++i, ++n) {
    Place& p = *i->second;
    Candidat c{i->first, p.ecrit, 0};
    if (p.ecrit) {
      const std::uint64_t pris = n == 0 ? p.pris : p.c->transport().pris();
      if (pris != 0 && pris != p.pris) c.activite = maintenant;
      c.debit = debit_recent(p.debit, maintenant - p.vu, croissance(p.pris, pris));
    }
    candidats.push_back(c);
    places.emplace_back(&p, i->first);
  }
  // A connection handed over but not yet taken in has begun nothing.
  if (classe == Classe::Libre && !arrivees_.empty()) {
    candidats.push_back({arrivees_.front().second, false, 0});
    places.emplace_back(nullptr, arrivees_.front().second);
  }
}

bool Boucle::Fil::condamner(Classe classe, Place* p, Instant activite) {
  {
    std::lock_guard verrou(m_);
    if (p == nullptr) {
      if (arrivees_.empty() || arrivees_.front().second != activite) return false;
      ::close(arrivees_.front().first);
      arrivees_.erase(arrivees_.begin());
    } else {
      auto& ensemble = attentes_[static_cast<std::size_t>(classe)];
      // Filed still as it was chosen, else taken up meanwhile (or gone).
      const auto i = ensemble.find({activite, p});
      if (i == ensemble.end()) return false;
      ensemble.erase(i);
      p->inactive = false;
      p->condamnee = true;
      // Its loop closes it on the event this brings, whatever it waits for.
      ::shutdown(p->c->descripteur(), SHUT_RDWR);
    }
  }
  b_.une_de_moins();
  return true;
}

}  // namespace service
