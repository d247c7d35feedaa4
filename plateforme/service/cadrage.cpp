#include "cadrage.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace service {
namespace {

// The chunks' own framing: each of its lines, and all of it beside the data.
constexpr std::size_t max_ligne_morceau = 1u << 10;
constexpr std::size_t marge_morceaux = 4u << 10;

// The methods cpp-httplib's parser knows; it refuses any other.
constexpr std::array<std::string_view, 10> methodes{"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                    "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
// Those it reads a body for, to the end of the stream when no length is given.
constexpr std::array<std::string_view, 5> methodes_avec_corps{"POST", "PUT", "PATCH", "PRI", "DELETE"};

bool parmi(std::string_view s, const auto& liste) { return std::find(liste.begin(), liste.end(), s) != liste.end(); }

bool est_tchar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Within a header value: visible characters, spaces, tabs and bytes past
// ASCII; never a control character (a NUL, a lone CR, DEL).
bool est_octet_de_valeur(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

std::string_view sans_blancs(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

bool egal_sans_casse(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return bas(x) == bas(y);
         });
}

// A plain decimal length, or nothing for anything else (empty, signs,
// spaces, escapes the parser would decode). Past 18 digits it is held as the
// largest length: past every cap.
std::optional<std::uint64_t> longueur(std::string_view v) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (v.size() > 18) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t n = 0;
  for (char c : v) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

// METHOD SP TARGET SP VERSION, as the parser reads it and nothing looser:
// one space each, a method it knows, HTTP/1.1 or 1.0, a target of visible
// ASCII characters that it splits at '?' into at most two parts.
bool ligne_de_requete(std::string_view ligne, std::string_view& methode) {
  const std::size_t a = ligne.find(' ');
  if (a == std::string_view::npos) return false;
  const std::size_t b = ligne.find(' ', a + 1);
  if (b == std::string_view::npos) return false;
  methode = ligne.substr(0, a);
  const std::string_view cible = ligne.substr(a + 1, b - a - 1);
  const std::string_view version = ligne.substr(b + 1);
  return parmi(methode, methodes) && (version == "HTTP/1.1" || version == "HTTP/1.0") && !cible.empty() &&
         std::all_of(cible.begin(), cible.end(), [](char c) { return c > 0x20 && c < 0x7f; }) &&
         std::count(cible.begin(), cible.end(), '?') <= 1;
}

// NAME ":" VALUE: a name of token characters (so no space before the colon
// and no folded line), a value without control characters.
bool champ(std::string_view ligne, std::string_view& nom, std::string_view& valeur) {
  const std::size_t deux_points = ligne.find(':');
  if (deux_points == 0 || deux_points == std::string_view::npos) return false;
  nom = ligne.substr(0, deux_points);
  valeur = sans_blancs(ligne.substr(deux_points + 1));
  const auto octet = [](char c) { return static_cast<unsigned char>(c); };
  return std::all_of(nom.begin(), nom.end(), [&](char c) { return est_tchar(octet(c)); }) &&
         std::all_of(valeur.begin(), valeur.end(), [&](char c) { return est_octet_de_valeur(octet(c)); });
}

Tete refus(int statut) {
  Tete t;
  t.etat = Tete::Etat::Refusee;
  t.statut = statut;
  return t;
}

}  // namespace

Tete analyser_tete(std::string_view recu, const LimitesRequete& limites) {
  Tete t;
  t.lignes.reserve(std::min(recu.size(), limites.tete));
  std::string_view methode;
  std::optional<std::uint64_t> longueur_annoncee;
  bool morceaux = false;
  std::size_t champs = 0;
  std::size_t pos = 0;
  for (bool premiere = true;; premiere = false) {
    const std::size_t nl = recu.find('\n', pos);
    // The caps first: bytes past them are refused whatever they hold. A
    // line not ended yet is at least one byte longer than what came.
    const std::size_t fin = nl == std::string_view::npos ? recu.size() + 1 : nl + 1;
    if (fin - pos > limites.ligne) return refus(premiere ? 414 : 431);
    if (fin > limites.tete) return refus(431);
    if (nl == std::string_view::npos) return t;

    std::string_view ligne = recu.substr(pos, nl - pos);
    pos = nl + 1;
    // Lines end with CR LF: the parser skips a header line that ends with a
    // bare LF, so such a line could hide a length from it.
    if (ligne.empty() || ligne.back() != '\r') return refus(400);
    ligne.remove_suffix(1);
    if (premiere) {
      if (!ligne_de_requete(ligne, methode)) return refus(400);
      t.lignes.append(ligne).append("\r\n");
      continue;
    }
    if (ligne.empty()) break;
    if (++champs > limites.champs) return refus(431);
    std::string_view nom, valeur;
    if (!champ(ligne, nom, valeur)) return refus(400);
    if (egal_sans_casse(nom, "Content-Length")) {
      // Repeated, a length must say the same each time.
      const auto n = longueur(valeur);
      if (!n || (longueur_annoncee && *longueur_annoncee != *n)) return refus(400);
      longueur_annoncee = n;
    } else if (egal_sans_casse(nom, "Transfer-Encoding")) {
      // Chunks alone, said once: any other coding is one we cannot undo.
      if (morceaux || !egal_sans_casse(valeur, "chunked")) return refus(400);
      morceaux = true;
      continue;
    } else if (egal_sans_casse(nom, "Content-Encoding")) {
      // The parser would inflate such a body into memory without a cap: a
      // few KiB of deflate become megabytes. The hub sends none.
      return refus(415);
    } else if (egal_sans_casse(nom, "Expect")) {
      t.continuer = t.continuer || egal_sans_casse(valeur, "100-continue");
      continue;
    } else if (egal_sans_casse(nom, "Range")) {
      continue;
    }
    t.lignes.append(ligne).append("\r\n");
  }

  t.taille = pos;
  if (morceaux) {
    if (longueur_annoncee) return refus(400);  // two framings: which one the client meant is unknown
    t.corps = Tete::Corps::Morceaux;
  } else if (longueur_annoncee) {
    if (*longueur_annoncee > limites.corps) return refus(413);
    t.corps = Tete::Corps::Longueur;
    t.longueur = static_cast<std::size_t>(*longueur_annoncee);
  } else if (parmi(methode, methodes_avec_corps)) {
    return refus(411);
  }
  t.etat = Tete::Etat::Prete;
  return t;
}

void lire_morceaux(std::string_view recu, Morceaux& m, std::size_t max_corps) {
  const auto refuser = [&](int statut) {
    m.etat = Morceaux::Etat::Refuses;
    m.statut = statut;
  };
  const std::size_t max_brut = max_corps + marge_morceaux;
  while (m.etat == Morceaux::Etat::Incomplets) {
    // A size line or a trailer line, whole and within its cap.
    const std::size_t nl = recu.find('\n', m.lus);
    const std::size_t fin = nl == std::string_view::npos ? recu.size() + 1 : nl + 1;
    if (fin - m.lus > max_ligne_morceau || fin > max_brut) return refuser(413);
    if (nl == std::string_view::npos) return;
    std::string_view ligne = recu.substr(m.lus, nl - m.lus);
    if (ligne.empty() || ligne.back() != '\r') return refuser(400);
    ligne.remove_suffix(1);

    if (m.dernier) {
      // Trailer lines, dropped, up to an empty one.
      std::string_view nom, valeur;
      if (!ligne.empty() && !champ(ligne, nom, valeur)) return refuser(400);
      m.lus = fin;
      if (ligne.empty()) m.etat = Morceaux::Etat::Complets;
      continue;
    }

    // HEX-SIZE, then extensions (";name=value"), which mean nothing here.
    const std::size_t chiffres = std::min(ligne.find_first_not_of("0123456789abcdefABCDEF"), ligne.size());
    const std::string_view extensions = ligne.substr(chiffres);
    if (chiffres == 0 ||
        (!extensions.empty() && extensions.front() != ';' && extensions.front() != ' ' && extensions.front() != '\t') ||
        !std::all_of(extensions.begin(), extensions.end(),
                     [](char c) { return est_octet_de_valeur(static_cast<unsigned char>(c)); })) {
      return refuser(400);
    }
    std::string_view hex = ligne.substr(0, chiffres);
    while (hex.size() > 1 && hex.front() == '0') hex.remove_prefix(1);
    std::uint64_t taille = 0;
    if (hex.size() > 15) {
      taille = std::numeric_limits<std::uint64_t>::max();
    } else {
      for (char c : hex) {
        taille = taille * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
    }
    if (taille == 0) {
      m.dernier = true;
      m.lus = fin;
      continue;
    }
    if (taille > max_corps - m.contenu.size()) return refuser(413);
    const std::size_t apres = fin + static_cast<std::size_t>(taille) + 2;
    if (apres > max_brut) return refuser(413);
    if (recu.size() < apres) return;
    if (recu.substr(apres - 2, 2) != "\r\n") return refuser(400);
    m.contenu.append(recu.substr(fin, static_cast<std::size_t>(taille)));
    m.lus = apres;
  }
}

}  // namespace service
