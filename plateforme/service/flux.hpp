// One connection's requests as cpp-httplib's request parser reads them and
// its answers as the parser writes them, over a transport given by a
// subclass (TLS for the service, memory for the fuzz target), with every wait
// bounded: each request has a deadline, each wait for the client to take
// bytes a limit, and every wait ends soon after the server stops. Reads go
// through a buffer of our own, so that requests pipelined in one record stay
// for the next request. Each request is framed before the parser sees it
// (cadrage): its head and its whole body are read first, then the parser
// reads exactly those bytes, and what it leaves of them is dropped; a request
// that cannot be framed gets one refusal and its connection ends. Answers are
// gathered and sent in one piece, so that a small answer is one record.
// What the connection waits for, and since when, is shown to other threads,
// which may ask it to end its waits at once and give its thread up.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <httplib.h>

#include "cadrage.hpp"

namespace service {

using Instant = std::chrono::steady_clock::time_point;

class Flux : public httplib::Stream {
 public:
  // `arret` turns true when the server stops; each wait for the client to
  // take bytes lasts at most `ecriture`.
  Flux(const std::atomic<bool>& arret, std::chrono::milliseconds ecriture);

  // What the connection waits for.
  enum class Attente : std::uint8_t {
    Aucune,   // nothing: the service works for it
    Requete,  // the next request, after an answer
    Client,   // the client: the handshake and the first request since the
              // connection opened, a request's head and body since its first
              // byte, a write since the last byte the client took
  };
  struct EtatAttente {
    Attente attente = Attente::Aucune;
    Instant depuis{};
  };
  // Read from any thread; a moment old once read.
  EtatAttente attente() const;
  // From any thread: every wait of the connection ends at once, failing, and
  // so do those to come.
  void ceder();
  bool cedee() const { return cedee_; }

  // Waits for the first byte of the next request; false when none came before
  // the limit, at the end of the stream, on a failure, when the server stops
  // or when the connection gave its thread up.
  bool attendre_requete(Instant limite);

  enum class Lecture { Prete, Refusee, Coupee };
  struct Requete {
    Lecture lecture = Lecture::Coupee;
    int statut = 0;  // Refusee
  };
  // Reads the next request whole before the limit: Prete, and the parser may
  // read exactly its bytes; Refusee, with the status to answer; Coupee at
  // the limit, the end of the stream, a failure or a stop. A client that
  // asks for a go-ahead before its body gets it once its head is accepted.
  Requete lire_requete(Instant limite, const LimitesRequete& limites);
  // After the parser: what it left unread of the request is dropped. False
  // when it asked for more than the request's bytes.
  bool finir_requete();
  // Sends the refusal of the request; the connection is to end after it.
  void refuser(int statut);
  // Sends what the answer has gathered; false when the client does not take it.
  bool vider();
  // A read or write failed or passed its limit, or the parser asked for more
  // than the request's bytes.
  bool en_defaut() const { return defaut_; }
  // Ends the connection. When the client may still be sending (a request
  // answered, or refused, before it stopped), its bytes are read and dropped
  // for a moment, so that closing does not reset the connection before the
  // client has read the answer.
  virtual void fermer(bool laisser_finir) = 0;

  bool is_readable() const override { return !defaut_; }
  bool is_writable() const override { return !defaut_; }
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;

 protected:
  enum class Reception { Recu, Rien, Fin };
  // One wait for the client's bytes, at most a short one: appends what came
  // to `entree`; Rien when nothing came yet, Fin at the end of the stream or
  // on a failure.
  virtual Reception recevoir(std::string& entree) = 0;
  // One try at sending `octets`, waiting at most a short while: nothing on a
  // failure; else how many of them are sent (the next try starts past them)
  // and whether the client took bytes meanwhile, perhaps only part of what
  // a transport sends whole (a TLS record).
  struct Envoi {
    std::size_t envoyes = 0;
    bool progres = false;
  };
  virtual std::optional<Envoi> envoyer(std::string_view octets) = 0;
  // Ends a wait of the transport in progress, from another thread.
  virtual void interrompre() {}
  // After a short wait: true while the limit has not passed, the server runs
  // and the connection keeps its thread.
  bool encore(Instant limite) const;
  void mettre_en_defaut() { defaut_ = true; }

 private:
  // Shows what the connection waits for (Aucune: nothing).
  void montrer(Attente attente, Instant depuis = {});
  // Appends what the client sent to the buffer (after sending what we owe
  // it), shown meanwhile as waiting for `attente` since `depuis`; false at
  // the end of the stream, on a failure, past the limit or at a stop.
  bool remplir(Instant limite, Attente attente, Instant depuis);
  std::size_t disponible() const { return entree_.size() - lu_; }
  // The head of the request that starts at lu_ (whose reading began at
  // `debut`), read before the limit.
  Tete lire_tete(Instant limite, Instant debut, const LimitesRequete& limites);

  const std::atomic<bool>& arret_;
  std::chrono::milliseconds ecriture_;
  const Instant ouverture_;
  std::atomic<Attente> attente_{Attente::Aucune};
  std::atomic<Instant::rep> depuis_{0};
  std::atomic<bool> cedee_{false};
  std::size_t servies_ = 0;  // requests read whole on this connection
  std::string entree_;  // received, not yet read from lu_ on
  std::size_t lu_ = 0;
  std::string sortie_;  // the answer gathered so far
  std::size_t reste_ = 0;  // bytes of the current request the parser has not read
  bool defaut_ = false;
};

}  // namespace service
