// One TLS connection as cpp-httplib's request parser reads and writes it,
// with every wait bounded: the handshake and each request have a deadline,
// each wait for the client to take bytes a limit, and every wait ends soon
// after the server stops. The socket blocks, with a short receive and send
// timeout, so that a read or write is one system call and each timeout is a
// moment to look at the deadline and at the stop. Reads go through a buffer of our own, so that
// requests pipelined in one TLS record stay for the next request, and a
// request never reads past its own bytes (its head, then the body its head
// announces). Answers are gathered and sent in one piece, so that a small
// answer is one TLS record and one TCP segment.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

#include <httplib.h>
#include <openssl/ssl.h>

namespace service {

using Instant = std::chrono::steady_clock::time_point;

// What a request's head says, as far as the connection cares.
struct Tete {
  // Its blank line came before the cap, the end of the stream or the deadline.
  bool complete = false;
  // The body's length is not one plain Content-Length within the limit (a
  // Transfer-Encoding, several lengths, one that is not a number, one past the
  // limit): the request is read within the limit and the connection closes after it.
  bool corps_incertain = false;
};

class FluxTls final : public httplib::Stream {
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
  // Waits for the first byte of the next request; false when none came before
  // the limit, at the end of the stream, on a failure or when the server stops.
  bool attendre_requete(Instant limite);
  // Reads the request's head (at most `plafond` bytes) before the limit and
  // bounds what the request may read: the head, then the body it announces
  // (at most `max_corps` bytes, or none when the head announces more). Range
  // headers are dropped: the service answers whole files only.
  Tete lire_tete(Instant limite, std::size_t plafond, std::size_t max_corps);
  // Sends what the answer has gathered; false when the client does not take it.
  bool vider();
  // A read or write failed, passed its limit, or went past the request's bytes.
  bool en_defaut() const { return defaut_; }
  // Sends what is left and the TLS closure. When the client may still be
  // sending (a request answered before its body was read), its bytes are read
  // and dropped for a moment, so that closing does not reset the connection
  // before the client has read the answer.
  void fermer(bool laisser_finir);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  int socket() const override { return fd_; }

 private:
  // After a timeout: true while the limit has not passed and the server runs.
  bool encore(Instant limite) const;
  // Appends what the client sent to the buffer (after sending what we owe it);
  // false at the end of the stream, on a failure, past the limit or at a stop.
  bool remplir(Instant limite);
  std::size_t disponible() const { return entree_.size() - lu_; }

  SSL* ssl_;
  int fd_;
  const std::atomic<bool>& arret_;
  std::chrono::milliseconds ecriture_;
  std::string entree_;  // received, not yet read from lu_ on
  std::size_t lu_ = 0;
  std::string sortie_;  // the answer gathered so far
  Instant limite_lecture_{};
  std::size_t reste_ = 0;  // bytes the current request may still read
  std::string ip_client_, ip_locale_;
  int port_client_ = 0, port_local_ = 0;
  bool etablie_ = false;
  bool defaut_ = false;
};

}  // namespace service
