// The service's event loops: a set of threads, each running a loop of its
// own over an epoll set of non-blocking sockets. A connection belongs to the
// loop that accepted it: that loop's thread moves it on whenever its socket
// is ready (TLS handshake, reads, writes) as far as its client allows, and
// handles a request that came whole right there, unless it may take long
// (a sign-in hashes a password and writes the token file): that one goes to
// a worker, so that the loop's other connections never wait for it, and the
// worker gives the connection back once it is answered. So a connection that
// waits on its client (its handshake, an idle keep-alive, a request's head or
// body, an answer the client has not taken yet) holds no thread, only its
// socket and buffers, and a quick request is never handed from one thread to
// another. The listening socket is in every set, a new connection waking one
// loop that waits (EPOLLEXCLUSIVE); that loop hands it to the loops in turn,
// so that connections opened together are served side by side.
//
// Every wait of a connection has its limit (Delais). Connections open at
// once are capped: by the settings, and by the open-file limit (each may hold
// two descriptors: its socket and a file it sends). When the cap is reached,
// a connection is closed to make room, in whichever loop: first one already
// answered that is only closing, then one with no request under way (its
// handshake, or kept alive between requests), then one in the middle of a
// request or of its answer, each time the one whose client has been idle
// longest (sent or taken nothing for the longest time: what a client holding
// an answer took is what the kernel saw it acknowledge, from before the
// answer's first writes, looked at again when it would be the one closed),
// one whose client took far more bytes a second lately than another (one in
// the middle of its request taking none) being spared; one that a loop or a
// worker is handling, or that waits for a worker, never.
//
// A long request may have a costly step (a sign-in's hash), which only a
// few take at once: on its worker, it waits for one of those places, which
// go in the order the requests came into the queue.
//
// The requests waiting for a worker are let wait as long as the wait ahead
// of them is short: a new one is refused at once (503, the connection then
// closed) when no worker is idle for it and those before it would keep it
// from its costly step longer than a few seconds, at the time that step took
// lately (and, before any was timed, at the time the service found it takes
// at start), the places freeing one after another; and so is one that has
// waited past its limit, in the queue or for its place. Only the steps
// taken count in that time: a request answered without one (refused, or
// whose client left) moves it nothing. One whose client has gone (closed,
// reset) is dropped before a worker takes it, or before its costly step. A
// worker handles one request at a time: what a client pipelined behind it
// waits its turn in the queue again.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "connexion.hpp"
#include "ouvriers.hpp"
#include "resultat.hpp"

namespace service {

class Boucle {
  // A worker's turn at a request of the queue.
  struct Tour;

 public:
  struct Reglages {
    Delais delais;
    std::size_t fils = 8;            // loops, one thread each
    std::size_t ouvriers = 8;        // requests that may take long handled at once
    // Of those, how many may be in their costly step at once (a sign-in's
    // hash: at the interactive cost, 64 MiB each).
    std::size_t places = 4;
    std::size_t connexions = 10000;  // open at once, at most (the open-file limit may lower it)
    // Long requests that would wait: one more is let wait while the wait
    // before its costly step, at the time one took lately, is within
    // `attente_visee`, and always while it is at most the `file`-th to wait;
    // never more than a quarter of the connections' cap wait. Each may wait
    // `attente_ouvrier` at most, for a worker and its place together.
    std::size_t file = 16;
    std::chrono::milliseconds attente_visee{3000};
    // The time of a costly step until one is timed here (the service's own
    // hash, timed at start); zero: none is thought to cost anything.
    std::chrono::nanoseconds duree_etape{0};
    std::chrono::milliseconds attente_ouvrier{10000};
    // Told on its loop's thread of each connection filed as waiting on its
    // client, once the cap may close it: what a test waits for.
    std::function<void(const Connexion&)> classee = nullptr;
  };
  // The transport of an accepted socket, which it then owns; none when it
  // cannot be made (the socket is then closed).
  using Ouvrir = std::function<std::unique_ptr<Transport>(int fd)>;
  // Handles the request that a connection holds whole.
  using Traiter = std::function<void(Connexion&)>;
  // Whether the request a connection holds whole may take long (it then goes to a worker).
  using Longue = std::function<bool(const Connexion&)>;

  Boucle(const Reglages& reglages, Ouvrir ouvrir, Traiter traiter, Longue longue);
  ~Boucle();
  Boucle(const Boucle&) = delete;
  Boucle& operator=(const Boucle&) = delete;

  // Serves the connections of the listening socket `ecoute` until
  // arreter(), each request framed within `limites`, on this thread and the
  // others it starts; then closes them all. A failure when the loops cannot
  // start; at once when arreter() was already called.
  Resultat<void, std::string> tourner(int ecoute, const LimitesRequete& limites);
  // From any thread, any number of times, before tourner() or during it.
  void arreter();

  // Whether a long request that would be the `rang`-th to wait (0: an idle
  // worker takes it at once) is let wait: always while `rang` is within
  // `plancher`, never past `plafond`, and otherwise while `places` taken at
  // once, each held `duree`, would free one for it within `visee`.
  static bool admise(std::size_t rang, std::size_t plancher, std::size_t plafond, std::size_t places,
                     std::chrono::nanoseconds duree, std::chrono::nanoseconds visee);

  // A connection the cap may close to make room: when its client was last
  // active and, for one holding an answer back (`ecrit`), the bytes a
  // second its client took lately.
  struct Candidat {
    Instant activite;
    bool ecrit = false;
    double debit = 0;
  };
  // Which of `candidats` (at least one) the cap closes: the idlest, a client
  // holding an answer back that took far more bytes a second lately than
  // another candidate (one not holding an answer takes none) being spared,
  // whatever its last activity: the acknowledgements of a reader come in
  // steps, between which it may look idler than a crowd sending or taking a
  // little at a time.
  static std::size_t a_fermer(const std::vector<Candidat>& candidats);
  // The bytes a second a client took lately, from `debit` as it was
  // `ecoule` ago and the `octets` it took since: what it took within about
  // the last second.
  static double debit_recent(double debit, std::chrono::nanoseconds ecoule, std::uint64_t octets);

  // The costly step of the long request handled on this thread: made before
  // the step, it waits for a place, in the order the requests came into the
  // queue, until the request's limit there; the place is given back when it
  // ends, and the time it was held is the time the queue counts a step. On
  // a thread that handles no request of the queue, it takes no place. Once
  // per request.
  class Etape {
   public:
    Etape();
    ~Etape();
    Etape(const Etape&) = delete;
    Etape& operator=(const Etape&) = delete;
    // False when the request's limit passed (or the service stopped) before
    // a place came: it is turned away as busy, whatever its handler answers;
    // or when its client left meanwhile: the connection ends unanswered.
    explicit operator bool() const { return tenue_; }
    // The place given back at once, the step not taken (the request was
    // answered without it): its time is not counted.
    void renoncer();

   private:
    Tour* tour_;
    bool tenue_ = false;
    std::chrono::steady_clock::time_point debut_{};
  };

  // The time the queue counts a costly step now.
  std::chrono::nanoseconds duree_etape() const;

  // Raises the process's soft limit of open files to the hard one; the
  // limit in force. The cap follows it, so it is best called at start.
  static rlim_t relever_limite_fichiers();

 private:
  class Fil;
  struct Place;

  // At the cap: closes a connection of any loop, the idlest of those only
  // closing, else of those with no request under way, else of the others
  // (a_fermer), and gives the last activity of a client it cut short (none
  // for one only closing); false when every connection is being handled.
  bool faire_place(Instant* activite = nullptr);
  // Puts a connection's long request in the queue for a worker; false when
  // the wait ahead of it is too long.
  bool mettre_en_file(Place& p);
  // Takes a connection out of the queue; false when it was no longer in it
  // (a worker took it).
  bool retirer_de_la_file(Place& p);
  // On a worker: handles the next request of the queue, if any.
  void servir_la_file();
  // Wakes the turns waiting for a place (one came free, the line moved, or the stop).
  void appeler_la_ligne();
  // A connection closed or condemned: the count, and the memory a crowd left.
  void une_de_moins();

  const Reglages reglages_;
  Ouvrir ouvrir_;
  Traiter traiter_;
  Longue longue_;
  Ouvriers ouvriers_;
  LimitesRequete limites_;
  std::size_t max_ = 0;
  std::size_t plancher_file_ = 0, plafond_file_ = 1;
  std::size_t ouvriers_lances_ = 0;  // worker threads started
  int ecoute_ = -1;
  int arret_fd_ = -1;  // an eventfd, readable once the loops are to stop
  std::atomic<bool> arret_{false};
  std::vector<std::unique_ptr<Fil>> fils_;
  std::size_t actifs_ = 1;                // the loops that run, the first ones (set before any runs)
  std::atomic<std::size_t> tour_{0};      // the loop whose turn it is to take a new connection
  std::atomic<std::size_t> ouvertes_{0};  // not closed nor condemned
  std::atomic<std::size_t> foule_{0};     // the most open since memory was last given back
  mutable std::mutex file_m_;
  // Under file_m_: waiting for a worker, in their order of arrival; the
  // workers handling one, and of those the ones past their costly step (or
  // that gave it up); the turns that may still take a place, in the order
  // of their requests; the places free; how long a step took lately.
  std::list<Place*> file_;
  std::size_t occupes_ = 0;
  std::size_t passes_ = 0;
  std::list<Tour*> ligne_;
  std::size_t places_ = 1, places_libres_ = 1;
  std::chrono::nanoseconds duree_etape_{0};
  std::condition_variable appel_;  // under file_m_: a place came free, the line moved, or the stop
  static thread_local Tour* tour_courant_;  // the turn this thread is at, if any
};

}  // namespace service
