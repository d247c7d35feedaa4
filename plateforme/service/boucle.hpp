// The service's event loop: a set of threads that wait together on one
// epoll set of non-blocking sockets. A connection is watched for one event at
// a time (EPOLLONESHOT): the thread that finds it ready moves it on (TLS
// handshake, reads, writes) as far as its client allows, handles a request
// that came whole right there, and puts it back in the set to wait for its
// client. So a connection that waits on its client (its handshake, an idle
// keep-alive, a request's head or body, an answer the client has not taken
// yet) holds no thread, only its socket and buffers, and a request is handed
// from no thread to another on its way.
//
// Every wait of a connection has its limit (Delais). Connections open at
// once are capped: by the settings, and by the open-file limit (each may hold
// two descriptors: its socket and a file it sends). When the cap is reached,
// the connection whose client has been idle longest (sent or taken nothing
// for the longest time) is closed to make room; one that a thread is
// handling never is.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "connexion.hpp"
#include "resultat.hpp"

namespace service {

class Boucle {
 public:
  struct Reglages {
    Delais delais;
    std::size_t fils = 32;           // threads, so requests handled at once
    std::size_t connexions = 10000;  // open at once, at most (the open-file limit may lower it)
  };
  // The transport of an accepted socket, which it then owns; none when it
  // cannot be made (the socket is then closed).
  using Ouvrir = std::function<std::unique_ptr<Transport>(int fd)>;
  // Handles the request that a connection holds whole.
  using Traiter = std::function<void(Connexion&)>;

  Boucle(const Reglages& reglages, Ouvrir ouvrir, Traiter traiter);
  ~Boucle();
  Boucle(const Boucle&) = delete;
  Boucle& operator=(const Boucle&) = delete;

  // Serves the connections of the listening socket `ecoute` until
  // arreter(), each request framed within `limites`, on this thread and the
  // others it starts; then closes them all. A failure when the loop cannot
  // start; at once when arreter() was already called.
  Resultat<void, std::string> tourner(int ecoute, const LimitesRequete& limites);
  // From any thread, any number of times, before tourner() or during it.
  void arreter();

  // Raises the process's soft limit of open files to the hard one; the
  // limit in force. The cap follows it, so it is best called at start.
  static rlim_t relever_limite_fichiers();

 private:
  struct Place;

  void fil();
  void accepter();
  // The connection found ready: the thread holds it until it waits on its client again or ends.
  void servir(Place& p);
  void prendre(Place& p);
  void relacher(Place& p);
  // Ends a connection that no thread holds (its limit passed, or it makes
  // room): its socket is shut, and the thread that its next event reaches
  // closes it.
  void condamner(Place& p, bool expiree);
  void expirer();
  void minuter(Place& p, Instant echeance);
  void oter(Place& p);
  void armer(int fd, void* marque, std::uint32_t evenements, bool nouveau);
  void programmer(Instant quand);
  void tout_fermer();

  const Reglages reglages_;
  Ouvrir ouvrir_;
  Traiter traiter_;
  LimitesRequete limites_;
  std::size_t max_ = 0;
  int epoll_ = -1;
  int arret_fd_ = -1;      // an eventfd, readable once the loop is to stop
  int minuterie_fd_ = -1;  // a timerfd, readable when the earliest limit passes
  int ecoute_ = -1;
  std::atomic<bool> arret_{false};

  std::mutex m_;  // guards everything below
  std::list<Place> places_;
  std::size_t ouvertes_ = 0;     // not ended nor condemned
  // Waiting on their clients, the idlest first: by the last time their
  // client sent or took anything.
  std::set<std::pair<Instant, Place*>> inactives_;
  std::set<std::pair<Instant, Place*>> minuteries_;
  Instant programmee_ = Instant::max();  // what minuterie_fd_ is set to
  Instant reprise_ecoute_ = Instant::max();  // when accepting resumes, paused
  std::size_t foule_ = 0;  // the most open since memory was last given back
};

}  // namespace service
