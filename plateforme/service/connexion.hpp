// One connection of the service, as a machine that never waits: the event
// loop moves it on whenever its socket is ready, and it says what it waits
// for next and until when. It waits on its client in its handshake, between
// requests, while a request's head and body come and while the client has
// not taken its answer; it holds a thread only while it moves on, and while
// a request that came whole is handled.
//
// Each request is framed from its bytes before it is parsed (cadrage): its
// head and its whole body are read first, then the parser reads exactly
// those bytes, and what it leaves of them is dropped; a request that cannot
// be framed gets one refusal and the connection ends. Requests pipelined in
// one record stay in the buffer for the next one. An answer is gathered
// while the request is handled, then sent as the client takes it; a file's
// body is not gathered but read as it goes out.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "cadrage.hpp"
#include "fichier.hpp"
#include "transport.hpp"

namespace service {

using Instant = std::chrono::steady_clock::time_point;

// How long a connection may wait on its client in each phase.
struct Delais {
  std::chrono::milliseconds poignee{5000};     // the whole TLS handshake, from the connection's opening
  std::chrono::milliseconds inactivite{5000};  // for a request's first byte, after the handshake or the last answer
  std::chrono::milliseconds requete{10000};    // from a request's first byte to the end of its body
  std::chrono::milliseconds ecriture{30000};   // for the client to take bytes of an answer, from the last it took
  std::chrono::milliseconds fin{1000};         // once answered for the last time, reading and dropping what it still sends
};

class Connexion {
 public:
  Connexion(std::unique_ptr<Transport> transport, const Delais& delais, const LimitesRequete& limites,
            Instant ouverture);

  enum class Phase : std::uint8_t {
    Poignee,     // the handshake
    Attente,     // waiting for the next request's first byte
    Requete,     // a request's head and body coming
    Traitement,  // a request came whole: it is to be handled
    Ecriture,    // an answer going out as the client takes it
    Fin,         // answered last: what the client still sends is dropped for a moment before the end
    Close,       // over: to be closed
  };
  // Why it ended (Close).
  enum class Issue : std::uint8_t {
    Inactive,   // no request came in time, or the client closed
    Coupee,     // the handshake or a request did not come whole in time
    Refusee,    // a request was refused before it was parsed
    Derniere,   // an answer ended the connection (asked by the client, or the last one allowed)
    Defaut,     // an answer could not be sent whole
    Desaccord,  // the parser read a request otherwise than its framing (never expected)
  };

  // Goes on as far as the client allows now, never waiting: returns in a
  // phase that waits on the client, in Traitement or in Close.
  void avancer(Instant maintenant);
  // The limit of the phase has passed (maintenant >= echeance()): it ends,
  // unless it was only time to look at what the client took of an answer
  // (Ecriture), which it took: it then waits again.
  void expirer(Instant maintenant);
  // Ends at once, whatever its phase (a failure, the service stopping).
  void rompre() { fermer(Issue::Defaut); }

  Phase phase() const { return phase_; }
  // In a phase that waits on the client: for the socket to be writable, else readable.
  bool attend_ecriture() const { return attend_ecriture_; }
  // When the wait of the phase ends; none (the far end of time) in Traitement and Close.
  Instant echeance() const;
  // The last time the client sent bytes or took some, or the opening.
  Instant activite() const { return activite_; }
  Issue issue() const { return issue_; }
  int descripteur() const { return transport_->descripteur(); }
  Transport& transport() { return *transport_; }
  // For an answer with a file's body (the one a client may take long):
  // what the kernel had seen its client acknowledge (Transport::pris) when
  // the answer began, before its first writes; 0 for another answer, or
  // when it cannot be known.
  std::uint64_t pris_avant_reponse() const { return pris_avant_reponse_; }
  // Requests read whole so far, the one in Traitement included.
  std::size_t servies() const { return servies_; }

  // In Traitement: the request's bytes as the parser is to read them.
  std::string_view requete() const { return std::string_view(entree_).substr(lu_, reste_); }
  // While a request is handled (Traitement): the request's bytes as the
  // parser reads them; 0 once they are all read, and then the connection is
  // in fault (the parser asked for more than the request).
  std::size_t lire_requete(char* p, std::size_t n);
  // Gathers bytes of the answer; false once the connection is in fault.
  bool ecrire_reponse(const char* p, std::size_t n);
  // The answer's body follows its head from the file, `taille` bytes from
  // its start, read as the client takes them.
  void joindre_fichier(std::shared_ptr<const fichier::Descripteur> f, std::uint64_t taille);
  bool en_defaut() const { return defaut_; }
  // In Traitement, or handled but none of its answer sent yet: the request
  // is refused, for now (the service is busy), and nothing the client sent
  // behind it is read: the refusal says when to come back, and the
  // connection ends.
  void renvoyer_plus_tard(Instant maintenant);
  // The request is handled: `analysee`, the parser read it; `repondu`, its
  // answer is whole; `derniere`, the connection ends after it. The answer
  // goes out from the next avancer().
  void traitee(bool analysee, bool repondu, bool derniere, Instant maintenant);

  // The connection whose request is being handled on this thread, for a
  // handler to give its answer a file's body; none outside a handler.
  static Connexion* en_traitement();
  class Portee {
   public:
    explicit Portee(Connexion& c);
    ~Portee();
    Portee(const Portee&) = delete;
    Portee& operator=(const Portee&) = delete;
  };

 private:
  enum class Cadre : std::uint8_t { Incomplet, Pret, Refuse };
  // Once the answer is sent: the next request, the end, or the end after
  // what the client still sends.
  enum class Apres : std::uint8_t { Suivante, Clore, LaisserFinir };

  void attendre_requete(Instant maintenant);
  void recevoir_requete(Instant maintenant);
  // Frames the request that starts at lu_ with what came so far; Pret once
  // the parser may read it, Refuse with its refusal gathered.
  Cadre cadrer();
  // The request framed whole: its bytes rewritten for the parser.
  void preparer();
  void ecrire(Instant maintenant);
  // Sends what is gathered; true once all of it is sent, false when it
  // waits on the client or the connection failed. `progres`: the client
  // took bytes.
  bool envoyer(bool& progres);
  // Whether the kernel saw the client acknowledge bytes since pris_ (then
  // kept), or, when it cannot say, true.
  bool a_pris();
  // Reads the next piece of the file's body into the answer; false when it cannot.
  bool remplir_depuis_le_fichier();
  void finir();
  // The answer is to be sent, then `apres`.
  void clore(Issue issue, Apres apres, Instant maintenant);
  void attendre(Transport::Etat e);
  void fermer(Issue issue);
  std::size_t disponible() const { return entree_.size() - lu_; }

  std::unique_ptr<Transport> transport_;
  const Delais& delais_;
  const LimitesRequete& limites_;
  Phase phase_ = Phase::Poignee;
  Issue issue_ = Issue::Inactive;
  Apres apres_ = Apres::Suivante;  // once the answer is sent
  bool attend_ecriture_ = false;
  bool defaut_ = false;
  bool repondu_ = false;  // in Attente right after an answer, nothing read since
  Instant debut_;     // of the phase's wait (the opening, a request's first byte, the last byte taken…)
  Instant activite_;
  // Ecriture: when to look next at what the client took (none while it
  // has held nothing back), and what it had taken when last counted
  // (Transport::pris), at a look or a write.
  Instant regard_;
  std::uint64_t pris_ = 0;
  std::uint64_t pris_avant_reponse_ = 0;
  std::size_t servies_ = 0;

  std::string entree_;     // received, not yet read from lu_ on
  std::size_t lu_ = 0;
  std::size_t reste_ = 0;  // bytes of the request in Traitement the parser has not read
  // The framing of the request that starts at lu_.
  std::size_t examine_ = 0;      // looked at for line ends up to here
  std::size_t debut_ligne_ = 0;  // where its last line starts
  bool tete_lue_ = false;
  Tete tete_;
  Morceaux morceaux_;

  std::string sortie_;           // the answer gathered, sent from envoye_ on
  std::size_t envoye_ = 0;
  std::size_t en_cours_ = 0;     // the length of a write cut short, to be made again as it was
  std::shared_ptr<const fichier::Descripteur> fichier_;
  std::uint64_t fichier_lu_ = 0, fichier_taille_ = 0;
  std::size_t jetes_ = 0;        // dropped in Fin
};

}  // namespace service
