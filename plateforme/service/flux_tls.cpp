#include "flux_tls.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace service {
namespace {

using Horloge = std::chrono::steady_clock;

// How long and how much a closing connection keeps reading what the client still sends.
constexpr auto duree_fin = std::chrono::seconds(1);
constexpr std::size_t max_fin = 1u << 20;
// The socket's receive and send timeout: how often a waiting stream looks at
// its deadline and at the stop.
constexpr auto tranche_attente = std::chrono::milliseconds(200);

void adresse(const sockaddr_storage& a, std::string& ip, int& port) {
  char texte[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, texte, sizeof texte);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, texte, sizeof texte);
    port = ntohs(v6.sin6_port);
  }
  ip = texte;
}

}  // namespace

bool FluxTls::regler_socket(int fd) {
  const timeval tranche{0, static_cast<suseconds_t>(std::chrono::microseconds(tranche_attente).count())};
  const int oui = 1;
  return ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tranche, sizeof tranche) == 0 &&
         ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tranche, sizeof tranche) == 0 &&
         ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof oui) == 0;
}

FluxTls::FluxTls(SSL* ssl, int fd, const std::atomic<bool>& arret, std::chrono::milliseconds ecriture)
    : Flux(arret, ecriture), ssl_(ssl), fd_(fd) {
  // Every request asks for both addresses: they are looked up once.
  sockaddr_storage a{};
  socklen_t l = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresse(a, ip_client_, port_client_);
  l = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresse(a, ip_locale_, port_local_);
}

bool FluxTls::poignee(Instant limite) {
  for (;;) {
    ERR_clear_error();
    const int r = SSL_accept(ssl_);
    if (r == 1) {
      etablie_ = true;
      return true;
    }
    const int e = SSL_get_error(ssl_, r);
    if ((e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) || !encore(limite)) {
      mettre_en_defaut();
      return false;
    }
  }
}

Flux::Reception FluxTls::recevoir(std::string& entree) {
  char tampon[16u << 10];
  ERR_clear_error();
  const int n = SSL_read(ssl_, tampon, sizeof tampon);
  if (n > 0) {
    entree.append(tampon, static_cast<std::size_t>(n));
    return Reception::Recu;
  }
  const int e = SSL_get_error(ssl_, n);
  return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE ? Reception::Rien : Reception::Fin;
}

std::optional<Flux::Envoi> FluxTls::envoyer(std::string_view octets) {
  // SSL_write reports a write only once all of it is sent, and a write left
  // waiting must be tried again with the same bytes; what the socket took
  // meanwhile is what the client took.
  BIO* socket = SSL_get_wbio(ssl_);
  const std::uint64_t avant = BIO_number_written(socket);
  ERR_clear_error();
  const int n = SSL_write(ssl_, octets.data(), static_cast<int>(std::min<std::size_t>(octets.size(), INT_MAX)));
  const bool progres = BIO_number_written(socket) != avant;
  if (n > 0) return Envoi{static_cast<std::size_t>(n), true};
  const int e = SSL_get_error(ssl_, n);
  if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) return Envoi{0, progres};
  return std::nullopt;
}

void FluxTls::interrompre() { ::shutdown(fd_, SHUT_RDWR); }

void FluxTls::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = ip_client_;
  port = port_client_;
}

void FluxTls::get_local_ip_and_port(std::string& ip, int& port) const {
  ip = ip_locale_;
  port = port_local_;
}

void FluxTls::fermer(bool laisser_finir) {
  if (etablie_ && !en_defaut() && vider()) {
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);  // our closure only; the client's is not waited for
  }
  if (!laisser_finir) return;
  ::shutdown(fd_, SHUT_WR);
  const Instant fin = Horloge::now() + duree_fin;
  char tampon[4096];
  for (std::size_t lus = 0; lus < max_fin && encore(fin);) {
    const ssize_t n = ::recv(fd_, tampon, sizeof tampon, 0);
    if (n > 0) {
      lus += static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      break;
    }
  }
}

}  // namespace service
