#include "serveur.hpp"

#include <sys/socket.h>

#include <memory>
#include <thread>

#include "fichier.hpp"
#include "fils_connexions.hpp"
#include "flux_tls.hpp"

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;

// The largest request head read (request line and headers).
constexpr std::size_t max_tete = 32u << 10;

struct LibererSsl {
  void operator()(SSL* s) const { SSL_free(s); }
};

}  // namespace

Serveur::Serveur(ContexteTls contexte, Delais delais, std::size_t connexions)
    : contexte_(std::move(contexte)), delais_(delais) {
  new_task_queue = [connexions] { return new FilsDeConnexions(connexions); };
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
  if (!flux.poignee(Horloge::now() + delais_.poignee)) return;

  bool apres_requete = false;
  for (std::size_t n = 0; n < keep_alive_max_count_; ++n) {
    if (!flux.attendre_requete(Horloge::now() + delais_.inactivite)) break;
    const Tete tete = flux.lire_tete(Horloge::now() + delais_.requete, max_tete, payload_max_length_);
    const bool derniere = !tete.complete || tete.corps_incertain || n + 1 == keep_alive_max_count_;
    bool fermee_par_le_client = false;
    const bool repondu = process_request(flux, derniere, fermee_par_le_client, [](httplib::Request&) {});
    const bool envoye = flux.vider();
    apres_requete = true;
    if (!repondu || !envoye || derniere || fermee_par_le_client || flux.en_defaut()) break;
    apres_requete = false;
  }
  flux.fermer(apres_requete);
}

}  // namespace service
