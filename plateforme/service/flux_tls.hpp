// One TLS connection of the service as a Flux: OpenSSL over a socket that
// blocks with a short receive and send timeout, so that a read or write is
// one system call and each timeout is a moment to look at the deadline and
// at the stop.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include <openssl/ssl.h>

#include "flux.hpp"

namespace service {

class FluxTls final : public Flux {
 public:
  // `fd` blocks with the timeouts of regler_socket; `arret` turns true when
  // the server stops; each wait for the client to take bytes lasts at most `ecriture`.
  FluxTls(SSL* ssl, int fd, const std::atomic<bool>& arret, std::chrono::milliseconds ecriture);

  // Sets the socket up for a stream: blocking, with short timeouts, and
  // answers leaving at once instead of waiting for the client's
  // acknowledgement of the last one (TCP_NODELAY).
  static bool regler_socket(int fd);

  // The TLS handshake, whole before the limit; false on a failure, past the
  // limit or when the server stops.
  bool poignee(Instant limite);
  // Sends what is left and the TLS closure, then lets the client finish (see Flux).
  void fermer(bool laisser_finir) override;

  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

 private:
  Reception recevoir(std::string& entree) override;
  std::optional<Envoi> envoyer(std::string_view octets) override;
  // Shuts the socket down both ways: a read or write waiting on it returns
  // at once, and every one after fails.
  void interrompre() override;

  SSL* ssl_;
  int fd_;
  std::string ip_client_, ip_locale_;
  int port_client_ = 0, port_local_ = 0;
  bool etablie_ = false;
};

}  // namespace service
