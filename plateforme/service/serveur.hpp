// The service's HTTPS server: cpp-httplib's routing and request parsing over
// connections of our own (TLS through OpenSSL, one thread each, every wait
// bounded, each request framed before it is parsed), so that slow or idle
// clients hold no more than their own thread and each only for a bounded
// time, and give it up when a new connection waits for one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>

#include <httplib.h>

#include "cadrage.hpp"
#include "fils_connexions.hpp"
#include "flux.hpp"
#include "tls.hpp"

namespace service {

// What one connection may take of the service.
struct Delais {
  std::chrono::milliseconds poignee{5000};     // the whole TLS handshake
  std::chrono::milliseconds inactivite{5000};  // waiting for a request's first byte (also between requests)
  std::chrono::milliseconds requete{10000};    // from a request's first byte to the end of its body
  std::chrono::milliseconds ecriture{30000};   // each wait for the client to take bytes
};

class Serveur final : public httplib::Server {
 public:
  // `connexions`: how many are served at once (one thread each).
  Serveur(ContexteTls contexte, Delais delais, std::size_t connexions);
  ~Serveur() override = default;
  Serveur(const Serveur&) = delete;
  Serveur& operator=(const Serveur&) = delete;

  // After binding: a listen queue long enough for bursts of new connections.
  void allonger_file();
  // Accepts and serves until arreter(); at once false when it was already called.
  bool servir();
  // Ends every connection's wait, then the accepting loop, whether it has
  // started yet or not (from any thread, any number of times).
  void arreter();

  // Why a connection's requests ended.
  enum class Fin {
    Inactive,     // no request came in time, the client closed, or it gave its thread up meanwhile
    Coupee,       // a request did not come whole in time, or it gave its thread up meanwhile
    Refusee,      // a request was refused before it was parsed
    Derniere,     // an answer ended the connection (asked by the client, the last one allowed, or threads short)
    Defaut,       // an answer could not be sent (nor once it gave its thread up)
    Desaccord,    // the parser read a request otherwise than its framing (never expected)
  };
  // Serves the requests of one connection, its TLS (or other transport)
  // established, until one of the ends above; then closes it.
  Fin servir_requetes(Flux& flux);

 private:
  bool process_and_close_socket(socket_t sock) override;
  void servir_connexion(int sock);

  ContexteTls contexte_;
  Delais delais_;
  Occupation occupation_;
  std::atomic<bool> arret_{false};  // every connection's waits end
  std::mutex m_;
  bool arret_demande_ = false;
  bool en_service_ = false;
  std::atomic<bool> fini_{false};
};

}  // namespace service
