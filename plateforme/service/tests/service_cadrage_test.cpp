// How the service frames a request from its bytes: the head read or refused
// with its status, and chunked bodies read as they come.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cadrage.hpp"

namespace {

using service::LimitesRequete;
using service::Morceaux;
using service::Tete;
using Corps = Tete::Corps;

// Default-built, so every cap case in the tables below depends on these defaults; the chunk test
// passes only the body cap, limites.corps.
const LimitesRequete limites;  // 32 KiB of head, lines of 8 KiB, 100 header lines, 16 KiB of body

// Builds the request line, the header fields, then the empty line that ends the head. Passing
// champs replaces the Host line rather than adding to it, so a head given its own fields has no
// Host line unless they hold one.
std::string tete(const std::string& ligne, const std::string& champs = "Host: brivane.cloud\r\n") {
  return ligne + "\r\n" + champs + "\r\n";
}

// Builds n header lines with distinct names, X-0 to X-(n-1). Given as champs, they replace Host,
// so champs_nombreux(100) yields exactly 100 header lines: the cap itself, and 101 is one past it.
std::string champs_nombreux(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "X-" + std::to_string(i) + ": v\r\n";
  return s;
}

// One expected outcome of analyser_tete. statut is compared on every case, so it stays 0 unless
// the case is refused; corps and longueur are compared only when the head is Prete.
struct CasTete {
  const char* nom;
  std::string octets;
  Tete::Etat etat;
  int statut = 0;                       // Refusee
  Corps corps = Corps::Aucun;           // Prete
  std::size_t longueur = 0;             // Corps::Longueur
};

constexpr auto prete = Tete::Etat::Prete;
constexpr auto refusee = Tete::Etat::Refusee;
constexpr auto incomplete = Tete::Etat::Incomplete;

TEST(Cadrage, UneTeteEstLueOuRefuseeDesSesOctets) {
  // A POST request line, which is refused with 411 when it has neither a length nor chunks; the
  // body-framing cases add their own fields to it.
  const std::string connexion = "POST /api/auth/login HTTP/1.1";
  // The size caps count a line with its CRLF. The accepted 8 KiB request line is 5 + 8176 + 9
  // bytes plus CRLF, exactly 8192, and the accepted header line is 5 + 8185 + 2. The refused cases
  // past 8 KiB carry 8200 bytes of target or value.
  const std::vector<CasTete> cas = {
      {"GET", tete("GET /login HTTP/1.1"), prete},
      {"HTTP/1.0", tete("GET /login HTTP/1.0"), prete},
      {"HEAD", tete("HEAD /paquets/k.dmg HTTP/1.1"), prete},
      {"a target with its query", tete("GET /a?b=c HTTP/1.1"), prete},
      {"not ended", "GET /login HTTP/1.1\r\nHost: brivane.cloud\r\n", incomplete},
      {"request line not ended", "GET /login HT", incomplete},
      {"nothing yet", "", incomplete},
      // Request lines the parser would read otherwise, or not at all.
      {"lower-case method", tete("get /login HTTP/1.1"), refusee, 400},
      {"HTTP/1.2", tete("GET /login HTTP/1.2"), refusee, 400},
      {"HTTP/2.0", tete("GET /login HTTP/2.0"), refusee, 400},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", refusee, 400},
      {"no version", tete("GET /login"), refusee, 400},
      {"a NUL", tete(std::string("GET /lo\0gin HTTP/1.1", 20)), refusee, 400},
      {"unknown method", tete("BREW /login HTTP/1.1", "Host: brivane.cloud\r\nAccept: */*\r\nX-A: b\r\n"), refusee, 400},
      {"two spaces", tete("GET  /login HTTP/1.1"), refusee, 400},
      {"a fourth word", tete("GET /login HTTP/1.1 x"), refusee, 400},
      {"a tab", tete("GET\t/login HTTP/1.1"), refusee, 400},
      {"a byte past ASCII in the target", tete("GET /caf\xc3\xa9 HTTP/1.1"), refusee, 400},
      {"two question marks", tete("GET /a?b?c HTTP/1.1"), refusee, 400},
      {"empty first line", "\r\n" + tete("GET /login HTTP/1.1"), refusee, 400},
      // Line endings: a bare LF could hide a line from the parser.
      {"bare LF everywhere", "GET /login HTTP/1.1\nHost: brivane.cloud\n\n", refusee, 400},
      {"length line ending in a bare LF", tete(connexion, "Host: brivane.cloud\r\nContent-Length: 44\n"), refusee, 400},
      {"bare CR in a value", tete("GET /login HTTP/1.1", "X-A: a\rb\r\n"), refusee, 400},
      {"NUL in a value", tete("GET /login HTTP/1.1", std::string("X-A: a\0b\r\n", 10)), refusee, 400},
      {"DEL in a value", tete("GET /login HTTP/1.1", "X-A: a\x7f\r\n"), refusee, 400},
      {"folded line", tete("GET /login HTTP/1.1", "X-A: a\r\n b\r\n"), refusee, 400},
      {"space before the colon", tete("GET /login HTTP/1.1", "Content-Length : 5\r\n"), refusee, 400},
      {"no colon", tete("GET /login HTTP/1.1", "Host brivane.cloud\r\n"), refusee, 400},
      {"no name", tete("GET /login HTTP/1.1", ": x\r\n"), refusee, 400},
      // Caps.
      {"request line past 8 KiB", tete("GET /" + std::string(8200, 'a') + " HTTP/1.1"), refusee, 414},
      {"request line past 8 KiB, not ended", "GET /" + std::string(9000, 'a'), refusee, 414},
      {"request line of 8 KiB", tete("GET /" + std::string(8192 - 16, 'a') + " HTTP/1.1"), prete},
      {"header line past 8 KiB", tete("GET /login HTTP/1.1", "X-A: " + std::string(8200, 'a') + "\r\n"), refusee, 431},
      {"40 KiB header line, not ended", "GET /login HTTP/1.1\r\nX-A: " + std::string(40 << 10, 'a'), refusee, 431},
      {"header line of 8 KiB", tete("GET /login HTTP/1.1", "X-A: " + std::string(8192 - 7, 'a') + "\r\n"), prete},
      {"100 header lines", tete("GET /login HTTP/1.1", champs_nombreux(100)), prete},
      {"101 header lines", tete("GET /login HTTP/1.1", champs_nombreux(101)), refusee, 431},
      {"head past 32 KiB",
       tete("GET /login HTTP/1.1", [] {
         std::string s;
         // Five lines of 7007 bytes each stay under the 8 KiB line cap and far under 100 lines.
         // With the 21-byte request line and the closing CRLF they make a head of 35058 bytes, so
         // only the 32 KiB head cap (32768) can refuse it, hence 431.
         for (int i = 0; i < 5; ++i) s += "X-" + std::to_string(i) + ": " + std::string(7000, 'a') + "\r\n";
         return s;
       }()),
       refusee, 431},
      // The body's framing.
      {"a length", tete(connexion, "Content-Length: 44\r\n"), prete, 0, Corps::Longueur, 44},
      {"a length on GET", tete("GET /login HTTP/1.1", "Content-Length: 20\r\n"), prete, 0, Corps::Longueur, 20},
      {"no length on GET", tete("GET /login HTTP/1.1"), prete, 0, Corps::Aucun},
      {"a zero length", tete(connexion, "Content-Length: 0\r\n"), prete, 0, Corps::Longueur, 0},
      {"the same length twice", tete(connexion, "Content-Length: 44\r\ncontent-length: 044\r\n"), prete, 0,
       Corps::Longueur, 44},
      {"two lengths that differ", tete(connexion, "Content-Length: 44\r\nContent-Length: 45\r\n"), refusee, 400},
      {"a signed length", tete(connexion, "Content-Length: +44\r\n"), refusee, 400},
      {"a length in hex", tete(connexion, "Content-Length: 0x2c\r\n"), refusee, 400},
      {"a length the parser would decode", tete(connexion, "Content-Length: %34%34\r\n"), refusee, 400},
      {"a list of lengths", tete(connexion, "Content-Length: 44, 44\r\n"), refusee, 400},
      {"an empty length", tete(connexion, "Content-Length:\r\n"), refusee, 400},
      {"a length of 16 KiB", tete(connexion, "Content-Length: 16384\r\n"), prete, 0, Corps::Longueur, 16384},
      {"a length past 16 KiB", tete(connexion, "Content-Length: 16385\r\n"), refusee, 413},
      {"a length of 40 digits", tete(connexion, "Content-Length: " + std::string(40, '9') + "\r\n"), refusee, 413},
      {"chunks", tete(connexion, "Transfer-Encoding: chunked\r\n"), prete, 0, Corps::Morceaux},
      {"chunks, in capitals", tete(connexion, "Transfer-Encoding: CHUNKED\r\n"), prete, 0, Corps::Morceaux},
      {"chunks and a length", tete(connexion, "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n"), refusee, 400},
      {"chunks twice", tete(connexion, "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n"), refusee, 400},
      {"another coding", tete(connexion, "Transfer-Encoding: gzip, chunked\r\n"), refusee, 400},
      {"a deflated body", tete(connexion, "Content-Length: 44\r\nContent-Encoding: deflate\r\n"), refusee, 415},
      {"a body in any coding", tete(connexion, "Content-Length: 44\r\ncontent-encoding: x-br\r\n"), refusee, 415},
      {"POST without a length", tete(connexion), refusee, 411},
      {"PUT without a length", tete("PUT /x HTTP/1.1"), refusee, 411},
      {"DELETE without a length", tete("DELETE /x HTTP/1.1"), refusee, 411},
  };
  for (const CasTete& c : cas) {
    const Tete t = service::analyser_tete(c.octets, limites);
    // ASSERT leaves the whole test at the first state mismatch, since the later checks assume the
    // expected state.
    ASSERT_EQ(t.etat, c.etat) << c.nom;
    EXPECT_EQ(t.statut, c.statut) << c.nom;
    // Refused and incomplete heads have no size or framing to check.
    if (c.etat != prete) continue;
    // taille is the number of bytes the head took, through its empty line.
    EXPECT_EQ(t.taille, c.octets.size()) << c.nom;
    EXPECT_EQ(t.corps, c.corps) << c.nom;
    EXPECT_EQ(t.longueur, c.longueur) << c.nom;
    // What comes after the head is not part of it.
    const Tete suivie = service::analyser_tete(c.octets + tete("GET /suite HTTP/1.1"), limites);
    EXPECT_EQ(suivie.taille, c.octets.size()) << c.nom;
    // No part of an accepted head is refused.
    for (std::size_t n = 0; n < c.octets.size(); n += 1 + n / 64) {
      EXPECT_EQ(service::analyser_tete(std::string_view(c.octets).substr(0, n), limites).etat, incomplete)
          << c.nom << ", first " << n << " bytes";
    }
  }
}

// The head handed on in lignes drops the Range, Expect and Transfer-Encoding lines but keeps the
// rest as sent, spacing in values included. continuer is set only by the expectation 100-continue,
// matched here in mixed case.
TEST(Cadrage, LaTetePourLAnalyseurPerdSesRangeExpectEtTransferEncoding) {
  struct Cas {
    const char* nom;
    std::string champs;
    std::string lignes;
    bool continuer;
  };
  for (const Cas& c : std::vector<Cas>{
           {"kept", "Host: a\r\nX-A:  b \r\n", "GET /f HTTP/1.1\r\nHost: a\r\nX-A:  b \r\n", false},
           {"range", "Host: a\r\nRange: bytes=0-1\r\nX: y\r\n", "GET /f HTTP/1.1\r\nHost: a\r\nX: y\r\n", false},
           {"go-ahead", "Expect: 100-Continue\r\nHost: a\r\n", "GET /f HTTP/1.1\r\nHost: a\r\n", true},
           {"another expectation", "Expect: autre\r\nHost: a\r\n", "GET /f HTTP/1.1\r\nHost: a\r\n", false},
           {"chunks", "Host: a\r\nTransfer-Encoding: chunked\r\n", "GET /f HTTP/1.1\r\nHost: a\r\n", false},
       }) {
    const Tete t = service::analyser_tete(tete("GET /f HTTP/1.1", c.champs), limites);
    ASSERT_EQ(t.etat, prete) << c.nom;
    // lignes holds the request line and the kept header lines, each ending in CRLF, without the
    // head's closing empty line.
    EXPECT_EQ(t.lignes, c.lignes) << c.nom;
    EXPECT_EQ(t.continuer, c.continuer) << c.nom;
  }
}

// Expected outcome of lire_morceaux: statut is compared on every case, contenu only when Complets.
struct CasMorceaux {
  const char* nom;
  std::string octets;
  Morceaux::Etat etat;
  int statut = 0;            // Refuses
  std::string contenu = {};  // Complets
};

// Builds one chunk: its size in lowercase hex, CRLF, n copies of c, then CRLF. For example,
// morceau(16 << 10) starts with 4000, the hex for 16384.
std::string morceau(std::size_t n, char c = 'a') {
  char hex[32];
  std::snprintf(hex, sizeof hex, "%zx", n);
  return hex + std::string("\r\n") + std::string(n, c) + "\r\n";
}

TEST(Cadrage, UnCorpsEnMorceauxEstLuEntierOuRefuse) {
  constexpr auto complets = Morceaux::Etat::Complets;
  constexpr auto refuses = Morceaux::Etat::Refuses;
  constexpr auto incomplets = Morceaux::Etat::Incomplets;
  // In the size cases, 4001 is 16385 in hex, one past the body cap, and it is refused on its size
  // line before any data. The 10 KiB and 7 KiB chunks are each under the cap but are refused
  // without a final chunk, since their sum is what counts. The last case holds only 1500 bytes of
  // content yet expects 413 from its 22500 bytes in all.
  const std::vector<CasMorceaux> cas = {
      {"one chunk", "5\r\nhello\r\n0\r\n\r\n", complets, 0, "hello"},
      {"two chunks", "5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n", complets, 0, "hello!"},
      {"capital hex", "A\r\n0123456789\r\n0\r\n\r\n", complets, 0, "0123456789"},
      {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", complets, 0, "hello"},
      {"extensions", "5;nom=valeur\r\nhello\r\n0;fin\r\n\r\n", complets, 0, "hello"},
      {"trailers", "5\r\nhello\r\n0\r\nX-Somme: 1\r\nX-B: 2\r\n\r\n", complets, 0, "hello"},
      {"empty", "0\r\n\r\n", complets, 0, ""},
      {"16 KiB", morceau(16 << 10) + "0\r\n\r\n", complets, 0, std::string(16 << 10, 'a')},
      {"not ended", "5\r\nhello\r\n", incomplets},
      {"trailers not ended", "5\r\nhello\r\n0\r\nX-A: 1\r\n", incomplets},
      {"data not ended", "5\r\nhel", incomplets},
      {"no size", "\r\nhello\r\n0\r\n\r\n", refuses, 400},
      {"a size that is not hex", "g\r\nhello\r\n", refuses, 400},
      {"a signed size", "-5\r\nhello\r\n", refuses, 400},
      {"data longer than its size", "5\r\nhelloX\r\n0\r\n\r\n", refuses, 400},
      {"a bare LF after the size", "5\nhello\r\n0\r\n\r\n", refuses, 400},
      {"a bare LF at the end", "5\r\nhello\r\n0\r\n\n", refuses, 400},
      {"a control in an extension", std::string("5;a\0\r\nhello\r\n", 13), refuses, 400},
      {"a malformed trailer", "5\r\nhello\r\n0\r\nmal forme\r\n\r\n", refuses, 400},
      {"one chunk past 16 KiB, refused from its size", "4001\r\nabc", refuses, 413},
      {"chunks past 16 KiB", morceau(10 << 10) + morceau(7 << 10), refuses, 413},
      {"a huge size", "ffffffffffffffffffffffff\r\n", refuses, 413},
      {"a size line past 1 KiB", "5;" + std::string(2000, 'x'), refuses, 413},
      {"framing past its room", [] {
         std::string s;
         // Each chunk takes 15 bytes, of which one is content.
         for (int i = 0; i < 1500; ++i) s += "1;" + std::string(8, 'x') + "\r\na\r\n";
         return s;
       }(), refuses, 413},
  };
  for (const CasMorceaux& c : cas) {
    Morceaux m;
    // lire_morceaux is given the bytes from the body's start, the state to fill and the body cap.
    service::lire_morceaux(c.octets, m, limites.corps);
    ASSERT_EQ(m.etat, c.etat) << c.nom;
    EXPECT_EQ(m.statut, c.statut) << c.nom;
    if (c.etat != complets) continue;
    EXPECT_EQ(m.contenu, c.contenu) << c.nom;
    // lus counts every byte of the body, trailers and the final CRLF included.
    EXPECT_EQ(m.lus, c.octets.size()) << c.nom;
    // What follows the body stays for the next request.
    Morceaux suivi;
    service::lire_morceaux(c.octets + "GET / HTTP/1.1\r\n", suivi, limites.corps);
    EXPECT_EQ(suivi.lus, c.octets.size()) << c.nom;
  }
  // The same bytes arriving one at a time end the same way.
  for (const CasMorceaux& c : cas) {
    Morceaux m;
    // The same Morceaux is fed ever longer prefixes, each from the body's first byte, so it must
    // resume from what it kept rather than parse the new byte alone. The loop relies on a fresh
    // Morceaux being Incomplets, and it stops at the first call that settles the state.
    for (std::size_t n = 1; n <= c.octets.size() && m.etat == incomplets; ++n) {
      service::lire_morceaux(std::string_view(c.octets).substr(0, n), m, limites.corps);
    }
    // Cases left incomplete stay Incomplets after their last byte, as in the whole-buffer run.
    EXPECT_EQ(m.etat, c.etat) << c.nom << ", a byte at a time";
    EXPECT_EQ(m.statut, c.statut) << c.nom << ", a byte at a time";
    if (c.etat == complets) {
      EXPECT_EQ(m.contenu, c.contenu) << c.nom << ", a byte at a time";
    }
  }
}

}  // namespace
