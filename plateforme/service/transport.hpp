// What one connection's bytes pass through (TLS for the service, memory for
// the fuzz target), used without ever waiting: each call does what it can
// now and says what it would wait for, so that the connection goes back to
// the event loop instead of holding a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace service {

class Transport {
 public:
  virtual ~Transport() = default;

  enum class Etat : std::uint8_t {
    Fait,    // done (bytes came, were sent, or the handshake ended)
    Lire,    // nothing more now: it waits for the socket to be readable
    Ecrire,  // nothing more now: it waits for the socket to be writable
    Fin,     // the end of the stream, or a failure: the connection is over
  };

  // One step of the handshake.
  virtual Etat poignee() = 0;
  // Appends to `entree` what the client sent, some of it at least when Fait.
  virtual Etat recevoir(std::string& entree) = 0;
  // Whether bytes of the client's may be there to read without waiting for
  // the socket (read from it already, not yet given by recevoir).
  virtual bool en_reserve() const = 0;
  // One try at sending `octets`: how many of them are sent (a try cut short
  // must be made again with the same bytes, moved or not), and whether the
  // client took bytes meanwhile, perhaps only part of what a transport sends
  // whole (a TLS record).
  struct Envoi {
    Etat etat = Etat::Fin;
    std::size_t envoyes = 0;
    bool progres = false;
  };
  virtual Envoi envoyer(std::string_view octets) = 0;
  // Ends our side: the closure of the session if `proprement` (everything
  // sent so far is whole), then no more writes. Best effort.
  virtual void clore(bool proprement) = 0;
  // After clore: reads and drops what the client still sends; Fait with
  // the bytes dropped added to `jetes`.
  virtual Etat jeter(std::size_t& jetes) = 0;

  // The bytes the client's end has acknowledged so far, as the kernel counts
  // them: what the client took, whatever the socket's readiness says. It
  // only grows; 0 when it cannot be known.
  virtual std::uint64_t pris() const { return 0; }

  // The two ends' addresses, as the request parser reports them.
  virtual void adresse_client(std::string& ip, int& port) = 0;
  virtual void adresse_locale(std::string& ip, int& port) = 0;
  // The socket; -1 for none.
  virtual int descripteur() const = 0;
};

}  // namespace service
