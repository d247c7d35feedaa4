/*
 * Carries one connection over TLS on a non-blocking socket. ouvrir binds an SSL object to the
 * descriptor, and the object then owns both, freeing the SSL and closing the socket when
 * destroyed. Each SSL call first clears the thread's error queue so that etat_de, through
 * SSL_get_error, judges only that call: want-read gives Lire, want-write gives Ecrire, anything
 * else gives Fin. Both addresses are read once, on first request, and kept.
 */
#include "transport_tls.hpp"

#include <arpa/inet.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

namespace service {
namespace {

// For a family other than IPv4 or IPv6, ip becomes empty and port is left as it was.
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

std::unique_ptr<TransportTls> TransportTls::ouvrir(SSL_CTX* contexte, int fd) {
  const int oui = 1;
  SSL* ssl = nullptr;
  // On any failure the descriptor is closed here, so the caller gives up fd whatever the result;
  // SSL_free also takes the null left when SSL_new fails.
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof oui) != 0 || (ssl = SSL_new(contexte)) == nullptr ||
      SSL_set_fd(ssl, fd) != 1) {
    SSL_free(ssl);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TransportTls>(new TransportTls(ssl, fd));
}

TransportTls::~TransportTls() {
  SSL_free(ssl_);
  ::close(fd_);
}

Transport::Etat TransportTls::etat_de(int r) const {
  switch (SSL_get_error(ssl_, r)) {
    case SSL_ERROR_WANT_READ: return Etat::Lire;
    case SSL_ERROR_WANT_WRITE: return Etat::Ecrire;
    default: return Etat::Fin;
  }
}

Transport::Etat TransportTls::poignee() {
  ERR_clear_error();
  const int r = SSL_accept(ssl_);
  if (r == 1) {
    // Lets clore send a TLS closure only on a session whose handshake ended.
    etablie_ = true;
    return Etat::Fait;
  }
  return etat_de(r);
}

Transport::Etat TransportTls::recevoir(std::string& entree) {
  // 16 KiB is the largest TLS record payload, so one call can hand over a whole record.
  char tampon[16u << 10];
  ERR_clear_error();
  const int n = SSL_read(ssl_, tampon, sizeof tampon);
  if (n > 0) {
    entree.append(tampon, static_cast<std::size_t>(n));
    return Etat::Fait;
  }
  return etat_de(n);
}

Transport::Envoi TransportTls::envoyer(std::string_view octets) {
  // SSL_write reports a write only once all of it is sent; what the socket
  // took meanwhile is what the client took.
  BIO* socket = SSL_get_wbio(ssl_);
  const std::uint64_t avant = BIO_number_written(socket);
  ERR_clear_error();
  // SSL_write takes an int length, so at most INT_MAX bytes go per try and the caller sends the
  // rest later.
  const int n = SSL_write(ssl_, octets.data(), static_cast<int>(std::min<std::size_t>(octets.size(), INT_MAX)));
  // A try that ends in want-write may still have pushed part of a record to the socket, which
  // counts as progress.
  const bool progres = BIO_number_written(socket) != avant;
  if (n > 0) return {Etat::Fait, static_cast<std::size_t>(n), true};
  return {etat_de(n), 0, progres};
}

void TransportTls::clore(bool proprement) {
  if (proprement && etablie_) {
    ERR_clear_error();
    (void)SSL_shutdown(ssl_);  // our closure only; the client's is not waited for
  }
  ::shutdown(fd_, SHUT_WR);
}

Transport::Etat TransportTls::jeter(std::size_t& jetes) {
  char tampon[4096];
  // After clore the socket is read directly, skipping TLS; a closed peer (0) or any other error
  // ends it.
  const ssize_t n = ::recv(fd_, tampon, sizeof tampon, 0);
  if (n > 0) {
    jetes += static_cast<std::size_t>(n);
    return Etat::Fait;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Etat::Lire;
  return Etat::Fin;
}

std::uint64_t octets_acquittes(int fd) {
  tcp_info info{};
  socklen_t l = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &l) != 0 ||
      l < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return 0;
  }
  return info.tcpi_bytes_acked;
}

std::uint64_t TransportTls::pris() const { return octets_acquittes(fd_); }

void TransportTls::adresse_client(std::string& ip, int& port) {
  if (!adresses_lues_) {
    adresses_lues_ = true;
    sockaddr_storage a{};
    socklen_t l = sizeof a;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresse(a, ip_client_, port_client_);
    l = sizeof a;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l) == 0) adresse(a, ip_locale_, port_local_);
  }
  ip = ip_client_;
  port = port_client_;
}

void TransportTls::adresse_locale(std::string& ip, int& port) {
  std::string ignore;
  int p = 0;
  // Goes through adresse_client so that whichever is called first fills both cached ends.
  adresse_client(ignore, p);
  ip = ip_locale_;
  port = port_local_;
}

}  // namespace service
