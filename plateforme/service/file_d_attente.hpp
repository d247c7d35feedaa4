// The queue of the requests that may take long (a sign-in hashes a password
// and writes the token file), between the event loops that read them and
// the workers that handle them, and the line for the places of their costly
// step (a sign-in's hash: at the interactive cost, 64 MiB each), which only a
// few take at once, in the order the requests came into the queue.
//
// The requests are let wait as long as the wait ahead of them is short: a
// new one is refused at once when no worker is idle for it and those before
// it not yet past their costly step (queued, or on a worker) would keep it
// from its own longer than a few seconds, the places freeing one after
// another, each step counted at the time one took lately (and, before any
// was timed, at the time the service found at start for as many running
// together as take a place at once). A queued request's step is not known
// before a worker handles it (a sign-in's account), so every step is counted
// at one cost, the service's own (that of an unknown address's hash), and
// only a step at that cost teaches the queue its time: one that costs
// otherwise (an account hashed at another cost), and a request answered
// without its step (refused, held back, or whose client left), move it
// nothing. A request always waits while it is at most the `file`-th to
// wait, and never past a quarter of the connections' cap. On a worker, a
// request's step waits for a place until the request's limit; one whose
// client has gone (closed, reset) meanwhile is not worth its step and gives
// its turn up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "connexion.hpp"

namespace service {

class FileDAttente {
  // A worker's turn at a request of the queue.
  struct Tour;

 public:
  struct Reglages {
    // Steps taken at once at most.
    std::size_t places = 4;
    // A request is let wait while the wait before its step is within
    // `attente_visee`, and always while it is at most the `file`-th to wait.
    std::size_t file = 16;
    std::chrono::milliseconds attente_visee{3000};
    // The time of a step until one is timed here; zero: none is thought to cost anything.
    std::chrono::nanoseconds duree_etape{0};
    // Told on a worker's thread each time a request's step begins to wait
    // for its place (it may find one free at once): what a test waits for.
    std::function<void()> en_ligne = nullptr;
  };

  // A request waiting for a worker, as the loop that read it holds it.
  struct Demande {
    int fd = -1;       // its connection's socket: whether its client left
    Instant limite{};  // when its wait, for a worker and then for its place, ends
    // The queue's, under its lock.
    bool en_file = false;
    std::list<Demande*>::iterator dans_file{};
  };

  explicit FileDAttente(const Reglages& reglages);
  FileDAttente(const FileDAttente&) = delete;
  FileDAttente& operator=(const FileDAttente&) = delete;

  // Before any request comes: the workers that handle them (none: each is
  // handled where it is read), and the connections open at once at most.
  void borner(std::size_t ouvriers, std::size_t connexions);

  // Puts a request in the queue for a worker; false when the wait ahead of
  // it is too long. The caller then has a worker serve the queue once.
  bool mettre(Demande& d);
  // Takes a request out of the queue; false when it was no longer in it (a
  // worker took it).
  bool retirer(Demande& d);

  // What came of a request a worker served: none when the queue was empty
  // (a loop took it out meanwhile). `renvoyee`: its limit passed before a
  // place came, so it is to be turned away as busy, whatever its handler
  // answered; `partie`: its client left before its place came, so no one is
  // to be answered.
  struct Servie {
    Demande* demande = nullptr;
    bool renvoyee = false;
    bool partie = false;
  };
  // On a worker: has `traiter` (which throws nothing) handle the first
  // request waiting, its step taken in its turn; returns once its worker
  // counts as idle again, before the request's client may hear of it.
  Servie servir(const std::function<void(Demande&)>& traiter);

  // The turns waiting for a place give up; from any thread.
  void arreter();

  // The time the queue counts a step now.
  std::chrono::nanoseconds duree_etape() const;

  // Whether a request that would be the `rang`-th to wait (0: an idle
  // worker takes it at once) is let wait: always while `rang` is within
  // `plancher`, never past `plafond`, and otherwise while `places` taken at
  // once, each held `duree`, would free one for it within `visee`.
  static bool admise(std::size_t rang, std::size_t plancher, std::size_t plafond, std::size_t places,
                     std::chrono::nanoseconds duree, std::chrono::nanoseconds visee);

  // Whether a step costs what the queue counts every step at (a sign-in's
  // hash at the service's own cost): only such a step's time is learnt.
  enum class Cout : std::uint8_t { Courant, Autre };

  // The costly step, at `cout`, of the request a worker of `file` handles on
  // this thread: made before the step, it waits for a place, in the order
  // the requests came into the queue, until the request's limit there; the
  // place is given back when it ends. With no queue, or on a thread that
  // handles no request of it, it takes no place. Once per request.
  class Etape {
   public:
    Etape(FileDAttente* file, Cout cout);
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
    FileDAttente* file_ = nullptr;
    Tour* tour_ = nullptr;
    Cout cout_;
    bool tenue_ = false;
    std::chrono::steady_clock::time_point debut_{};
  };

 private:
  const Reglages reglages_;
  mutable std::mutex m_;
  // Under m_: waiting for a worker, in their order of arrival; the workers
  // started, and of those the ones handling a request, and of those the
  // ones past their step (or that gave it up); the turns that may still
  // take a place, in the order of their requests; the places free; how long
  // a step took lately; the most that may wait, and the fewest let wait
  // whatever the time; the stop.
  std::list<Demande*> file_;
  std::size_t ouvriers_ = 0, occupes_ = 0, passes_ = 0;
  std::list<Tour*> ligne_;
  std::size_t places_ = 1, places_libres_ = 1;
  std::chrono::nanoseconds duree_etape_{0};
  std::size_t plancher_ = 0, plafond_ = 1;
  bool arret_ = false;
  std::condition_variable appel_;  // under m_: a place came free, the line moved, or the stop
  // The turn this thread is at, if any: cpp-httplib hands a route only its
  // request, so a route's step finds its turn here.
  static thread_local Tour* tour_courant_;
};

// Whether the client of the connection on socket `fd` has closed its side or reset it.
bool client_parti(int fd);

}  // namespace service
