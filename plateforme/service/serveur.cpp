#include "serveur.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "transport_tls.hpp"

// This layer calls cpp-httplib's protected request parser and reads its
// protected settings, and the framing in front of it matches that parser's
// reading: the header it is compiled against must be the one version it was
// written for (cmake/httplib.cmake checks the package).
static_assert(std::string_view(CPPHTTPLIB_VERSION) == VELMORA_HTTPLIB_VERSION,
              "cpp-httplib: not the version the service's connection layer was written against");

namespace service {
namespace {

// The request of a connection as the parser reads it, and its answer as the
// parser writes it, gathered in the connection.
class FluxRequete final : public httplib::Stream {
 public:
  explicit FluxRequete(Connexion& c) : c_(c) {}

  bool is_readable() const override { return !c_.en_defaut(); }
  bool is_writable() const override { return !c_.en_defaut(); }
  ssize_t read(char* ptr, std::size_t size) override { return static_cast<ssize_t>(c_.lire_requete(ptr, size)); }
  ssize_t write(const char* ptr, std::size_t size) override {
    return c_.ecrire_reponse(ptr, size) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { c_.transport().adresse_client(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { c_.transport().adresse_locale(ip, port); }
  socket_t socket() const override { return c_.descripteur(); }

 private:
  Connexion& c_;
};

}  // namespace

Serveur::Serveur(ContexteTls contexte, const Reglages& reglages)
    : contexte_(std::move(contexte)),
      boucle_(
          reglages, [ctx = contexte_.get()](int fd) -> std::unique_ptr<Transport> { return TransportTls::ouvrir(ctx, fd); },
          [this](Connexion& c) { traiter(c); },
          // A sign-in, the one route that posts, hashes a password and
          // writes the token file: it may take long.
          [](const Connexion& c) { return c.requete().starts_with("POST "); }) {}

Resultat<int, std::string> Serveur::lier(const std::string& adresse, int port) {
  (void)Boucle::relever_limite_fichiers();
  const std::string ou = adresse + ":" + std::to_string(port);
  addrinfo indices{};
  indices.ai_family = AF_UNSPEC;
  indices.ai_socktype = SOCK_STREAM;
  indices.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* adresses = nullptr;
  if (::getaddrinfo(adresse.c_str(), std::to_string(port).c_str(), &indices, &adresses) != 0 || adresses == nullptr) {
    return Echec{"adresse inconnue : " + adresse};
  }
  int erreur = 0;
  for (const addrinfo* a = adresses; a != nullptr; a = a->ai_next) {
    fichier::Descripteur s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
    const int oui = 1;
    if (s.fd >= 0 && ::setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui) == 0 &&
        ::bind(s.fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(s.fd, SOMAXCONN) == 0) {
      std::swap(ecoute_.fd, s.fd);
      break;
    }
    erreur = errno;
  }
  ::freeaddrinfo(adresses);
  if (ecoute_.fd < 0) return Echec{"impossible d'écouter sur " + ou + " : " + std::strerror(erreur)};
  sockaddr_storage liee{};
  socklen_t l = sizeof liee;
  if (::getsockname(ecoute_.fd, reinterpret_cast<sockaddr*>(&liee), &l) != 0) {
    return Echec{"impossible d'écouter sur " + ou};
  }
  return static_cast<int>(ntohs(liee.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(liee).sin6_port
                                                           : reinterpret_cast<sockaddr_in&>(liee).sin_port));
}

Resultat<void, std::string> Serveur::servir() {
  if (ecoute_.fd < 0) return Echec{std::string("le service n'écoute sur aucune adresse")};
  return boucle_.tourner(ecoute_.fd, limites());
}

LimitesRequete Serveur::limites() const {
  // The parser's own caps on a line are the framing's, so that it never
  // refuses a head the framing accepted.
  LimitesRequete l;
  l.ligne = std::min<std::size_t>(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH, CPPHTTPLIB_HEADER_MAX_LENGTH);
  l.corps = payload_max_length_;
  return l;
}

void Serveur::traiter(Connexion& c) {
  FluxRequete flux(c);
  const bool derniere = c.servies() >= keep_alive_max_count_;
  bool fermee_par_le_client = false;
  bool analysee = false;
  bool repondu = false;
  {
    const Connexion::Portee portee(c);
    repondu = process_request(flux, derniere, fermee_par_le_client, [&](httplib::Request&) { analysee = true; });
  }
  c.traitee(analysee, repondu, derniere || fermee_par_le_client, std::chrono::steady_clock::now());
}

}  // namespace service
