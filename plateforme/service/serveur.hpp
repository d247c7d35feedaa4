// The service's HTTPS server: cpp-httplib's routing and request parsing
// over connections of our own, served by an event loop (TLS through
// OpenSSL on non-blocking sockets, every wait bounded, each request framed
// before it is parsed), so that a slow or idle client holds a socket but no
// thread, and a thread handles a request only once it came whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>

#include "boucle.hpp"
#include "connexion.hpp"
#include "fichier.hpp"
#include "resultat.hpp"
#include "tls.hpp"

namespace service {

class Serveur final : public httplib::Server {
 public:
  using Reglages = Boucle::Reglages;

  Serveur(ContexteTls contexte, const Reglages& reglages);
  ~Serveur() override = default;
  Serveur(const Serveur&) = delete;
  Serveur& operator=(const Serveur&) = delete;

  // Listens on the address and port (0: one the system chooses), with a
  // listen queue long enough for bursts of new connections, the soft limit
  // of open files raised first; the port bound.
  Resultat<int, std::string> lier(const std::string& adresse, int port);
  // Serves until arreter(); a failure when it cannot start. At once when
  // arreter() was already called.
  Resultat<void, std::string> servir();
  // From any thread, any number of times, before servir() or during it.
  void arreter() { boucle_.arreter(); }
  // The queue of the sign-ins, which their hash waits in.
  FileDAttente& file_d_attente() { return boucle_.file_d_attente(); }

  // Handles the request that the connection holds whole: the parser reads
  // exactly its bytes, the routes answer, and the answer is gathered in the
  // connection (a file's body to follow as the client takes it).
  void traiter(Connexion& c);
  // The framing's caps on a request, matching the parser's own.
  LimitesRequete limites() const;

 private:
  ContexteTls contexte_;
  fichier::Descripteur ecoute_;
  Boucle boucle_;
};

}  // namespace service
