// One TLS connection of the service as a Transport: OpenSSL over a
// non-blocking socket, so that a read, a write or a handshake step that
// cannot go on returns at once and says whether it waits to read or to write.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "transport.hpp"

namespace service {

// The bytes the peer of the TCP socket `fd` has acknowledged so far, as the
// kernel counts them; 0 when it cannot be known.
std::uint64_t octets_acquittes(int fd);

class TransportTls final : public Transport {
 public:
  // Takes the accepted non-blocking socket `fd` (closed with this) and a new
  // session of `contexte` on it; none when the session cannot be made, the
  // socket then closed. Its answers leave at once rather than waiting for
  // the client's acknowledgement of the last one (TCP_NODELAY).
  static std::unique_ptr<TransportTls> ouvrir(SSL_CTX* contexte, int fd);
  ~TransportTls() override;
  TransportTls(const TransportTls&) = delete;
  TransportTls& operator=(const TransportTls&) = delete;

  Etat poignee() override;
  Etat recevoir(std::string& entree) override;
  bool en_reserve() const override { return SSL_has_pending(ssl_) == 1; }
  Envoi envoyer(std::string_view octets) override;
  void clore(bool proprement) override;
  Etat jeter(std::size_t& jetes) override;
  std::uint64_t pris() const override;
  void adresse_client(std::string& ip, int& port) override;
  void adresse_locale(std::string& ip, int& port) override;
  int descripteur() const override { return fd_; }

 private:
  TransportTls(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}
  // What SSL_get_error says of a call that returned r.
  Etat etat_de(int r) const;

  SSL* ssl_;
  int fd_;
  bool etablie_ = false;
  // Looked up once, when a request first asks.
  bool adresses_lues_ = false;
  std::string ip_client_, ip_locale_;
  int port_client_ = 0, port_local_ = 0;
};

}  // namespace service
