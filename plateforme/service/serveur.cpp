#include "serveur.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <thread>

#include "fichier.hpp"
#include "fils_connexions.hpp"
#include "flux_tls.hpp"

// This layer overrides a private virtual function of cpp-httplib and reads
// its protected members: the header it is compiled against must be the one
// version it was written for (cmake/httplib.cmake checks the package).
static_assert(std::string_view(CPPHTTPLIB_VERSION) == VELMORA_HTTPLIB_VERSION,
              "cpp-httplib: not the version the service's connection layer was written against");

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;

struct LibererSsl {
  void operator()(SSL* s) const { SSL_free(s); }
};

}  // namespace

Serveur::Serveur(ContexteTls contexte, Delais delais, std::size_t connexions)
    : contexte_(std::move(contexte)), delais_(delais) {
  new_task_queue = [this, connexions] { return new FilsDeConnexions(connexions, occupation_); };
}

void Serveur::allonger_file() {
  const int sock = svr_sock_;
  if (sock >= 0) ::listen(sock, SOMAXCONN);
}

bool Serveur::servir() {
  {
    std::lock_guard verrou(m_);
    if (arret_demande_) return false;
    en_service_ = true;
  }
  const bool ok = listen_after_bind();
  fini_ = true;
  return ok;
}

void Serveur::arreter() {
  arret_ = true;
  {
    std::lock_guard verrou(m_);
    if (arret_demande_) return;
    arret_demande_ = true;
    if (!en_service_) return;
  }
  // stop() ends a running accepting loop only: wait for it to run.
  while (!is_running() && !fini_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!fini_) stop();
}

bool Serveur::process_and_close_socket(socket_t sock) {
  fichier::Descripteur garde(sock);
  try {
    servir_connexion(sock);
  } catch (...) {
    // A connection's failure ends that connection only.
  }
  ::shutdown(sock, SHUT_RDWR);
  return true;
}

void Serveur::servir_connexion(int sock) {
  if (!FluxTls::regler_socket(sock)) return;
  std::unique_ptr<SSL, LibererSsl> ssl(SSL_new(contexte_.get()));
  if (!ssl || SSL_set_fd(ssl.get(), sock) != 1) return;
  FluxTls flux(ssl.get(), sock, arret_, delais_.ecriture);
  const Occupation::Inscription inscription(occupation_, flux);
  if (!flux.poignee(Horloge::now() + delais_.poignee)) return;
  (void)servir_requetes(flux);
}

Serveur::Fin Serveur::servir_requetes(Flux& flux) {
  // The parser's own caps on a line are the framing's, so that it never
  // refuses a head the framing accepted.
  LimitesRequete limites;
  limites.ligne = std::min<std::size_t>(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH, CPPHTTPLIB_HEADER_MAX_LENGTH);
  limites.corps = payload_max_length_;
  Fin fin = Fin::Inactive;
  for (std::size_t n = 0; n < keep_alive_max_count_; ++n) {
    if (!flux.attendre_requete(Horloge::now() + delais_.inactivite)) break;
    const Flux::Requete requete = flux.lire_requete(Horloge::now() + delais_.requete, limites);
    if (requete.lecture == Flux::Lecture::Coupee) {
      fin = Fin::Coupee;
      break;
    }
    if (requete.lecture == Flux::Lecture::Refusee) {
      flux.refuser(requete.statut);
      fin = Fin::Refusee;
      break;
    }
    // While a new connection waits for a thread, none is kept for another request.
    const bool derniere = n + 1 == keep_alive_max_count_ || occupation_.place_demandee;
    bool fermee_par_le_client = false;
    bool analysee = false;
    const bool repondu = process_request(flux, derniere, fermee_par_le_client,
                                         [&](httplib::Request&) { analysee = true; });
    if (!flux.finir_requete() || !analysee) {
      fin = Fin::Desaccord;
      break;
    }
    if (!repondu || !flux.vider() || flux.en_defaut()) {
      fin = Fin::Defaut;
      break;
    }
    if (derniere || fermee_par_le_client) {
      fin = Fin::Derniere;
      break;
    }
  }
  // A client answered may still be sending: it is let finish, so that it
  // reads its answer before the connection resets.
  flux.fermer(fin == Fin::Refusee || fin == Fin::Derniere || fin == Fin::Desaccord);
  return fin;
}

}  // namespace service
