// Where a request ends on a connection, decided from its bytes alone before
// cpp-httplib's parser reads them: the head (request line and headers) and
// the body it announces. A request is either framed one way only, and then
// the parser reads exactly its bytes, or refused with one status, and the
// connection closes after that answer: nothing of a request is ever left to
// be read as the next one. What this accepts the parser reads the same way;
// what the parser would read otherwise (a line ending in a bare LF, a length
// it would decode, a method whose body it would read to the end of the
// stream) is refused here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

struct LimitesRequete {
  std::size_t tete = 32u << 10;   // the whole head, its blank line included
  std::size_t ligne = 8192;       // one line of the head, its CR LF included (the parser's own cap)
  std::size_t champs = 100;       // header lines
  std::size_t corps = 16u << 10;  // the body (its data, when sent in chunks)
};

// Refusals: 400 (malformed, or framed more than one way), 411 (a body
// without a length), 413 (a body past its cap), 414 (a request line past
// its cap), 415 (a body in a content coding), 431 (a header line, the header count or the head past its cap).
struct Tete {
  enum class Etat { Incomplete, Refusee, Prete };
  enum class Corps { Aucun, Longueur, Morceaux };

  Etat etat = Etat::Incomplete;
  int statut = 0;          // Refusee
  std::size_t taille = 0;  // Prete: the head's bytes as received, its blank line included
  // Prete: the head as the parser is to read it, without its blank line:
  // the Range, Expect and Transfer-Encoding lines are left out (files are
  // served whole; the go-ahead and the chunks are the connection's business).
  std::string lignes;
  Corps corps = Corps::Aucun;
  std::size_t longueur = 0;  // Corps::Longueur
  bool continuer = false;    // "Expect: 100-continue": the client waits for a go-ahead before its body
};

// Reads the head at the start of `recu` (what follows it may be there too).
// Incomplete while the bytes so far could still become an acceptable head;
// refused as soon as a whole line, or the bytes past a cap, cannot.
Tete analyser_tete(std::string_view recu, const LimitesRequete& limites);

// A chunked body, read as its bytes come: each call goes on from `lus`.
struct Morceaux {
  enum class Etat { Incomplets, Refuses, Complets };

  Etat etat = Etat::Incomplets;
  int statut = 0;          // Refuses: 400 or 413
  std::size_t lus = 0;     // bytes of the body as sent read so far (Complets: all of them)
  std::string contenu;     // the data of the chunks read so far
  bool dernier = false;    // the last chunk was read: its trailer lines follow
};

// Goes on reading the chunked body that starts `recu`, from `m.lus`: whole
// chunks are added to `m.contenu`; the last chunk and its trailer lines end
// it (trailers are read and dropped). Refused with 413 once the data passes
// `max_corps`, a framing line passes 1 KiB or the body as sent passes
// `max_corps` and 4 KiB; with 400 when it is malformed.
void lire_morceaux(std::string_view recu, Morceaux& m, std::size_t max_corps);

}  // namespace service
