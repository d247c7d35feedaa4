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
// A request that may take long waits for a worker in a queue of its own
// (FileDAttente), which bounds the wait ahead of it and gives the places of
// its costly step in turn. A worker handles one request at a time: what a
// client pipelined behind it waits its turn in the queue again.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connexion.hpp"
#include "file_d_attente.hpp"
#include "ouvriers.hpp"
#include "resultat.hpp"

namespace service {

class Boucle {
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
    // hash, timed at start as many at once as take a place together); zero:
    // none is thought to cost anything.
    std::chrono::nanoseconds duree_etape{0};
    std::chrono::milliseconds attente_ouvrier{10000};
    // What a test waits for. Told on its loop's thread of each connection
    // filed as waiting on its client, once the cap may close it; of each
    // long request, by its connection's socket, once it is queued for a
    // worker or turned away at once. Told on a worker's thread each time a
    // long request's costly step begins to wait for its place.
    std::function<void(const Connexion&)> classee = nullptr;
    std::function<void(int)> deleguee = nullptr;
    std::function<void()> en_ligne = nullptr;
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

  // The queue of the long requests, which their costly step waits in.
  FileDAttente& file_d_attente() { return file_; }

  // Raises the process's soft limit of open files to the hard one; the
  // limit in force. The cap follows it, so it is best called at start.
  static rlim_t relever_limite_fichiers();

 private:
  class Fil;
  struct Place;

  // At the cap: closes a connection of any loop, the idlest of those only
  // closing, else of those with no request under way, else of the others
  // (plafond::a_fermer), and gives the last activity of a client it cut
  // short (none for one only closing); false when every connection is
  // being handled.
  bool faire_place(Instant* activite = nullptr);
  // Puts a connection's long request in the queue for a worker; false when
  // the wait ahead of it is too long.
  bool mettre_en_file(Place& p);
  // On a worker: handles the next request of the queue, if any.
  void servir_la_file();
  // A connection closed or condemned: the count, and the memory a crowd left.
  void une_de_moins();

  const Reglages reglages_;
  Ouvrir ouvrir_;
  Traiter traiter_;
  Longue longue_;
  FileDAttente file_;
  Ouvriers ouvriers_;
  LimitesRequete limites_;
  std::size_t max_ = 0;
  int ecoute_ = -1;
  int arret_fd_ = -1;  // an eventfd, readable once the loops are to stop
  std::atomic<bool> arret_{false};
  std::vector<std::unique_ptr<Fil>> fils_;
  std::size_t actifs_ = 1;                // the loops that run, the first ones (set before any runs)
  std::atomic<std::size_t> tour_{0};      // the loop whose turn it is to take a new connection
  std::atomic<std::size_t> ouvertes_{0};  // not closed nor condemned
  std::atomic<std::size_t> foule_{0};     // the most open since memory was last given back
};

}  // namespace service
