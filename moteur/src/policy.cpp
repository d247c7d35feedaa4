#include "policy.hpp"

#include <algorithm>

#include "constantes.hpp"
#include "texte.hpp"

namespace policy {
namespace {

constexpr std::string_view securise = "https://";
constexpr std::string_view clair = "http://";

bool ascii_chiffre(char c) { return c >= '0' && c <= '9'; }
bool ascii_lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Autorite {
  std::string hote;  // lower-cased
  std::optional<std::string_view> port;
};

// The host and port of an address after its scheme: up to the first "/", "?"
// or "#", split at the first ":".
Autorite autorite(std::string_view reste) {
  // With no "/", "?" or "#", fin is npos and the whole rest is kept; "h:" yields an empty port,
  // not an absent one.
  const std::size_t fin = reste.find_first_of("/?#");
  const std::string_view a = reste.substr(0, fin);
  Autorite r;
  const std::size_t deux_points = a.find(':');
  r.hote = texte::minuscules_ascii(a.substr(0, deux_points));
  if (deux_points != std::string_view::npos) r.port = a.substr(deux_points + 1);
  return r;
}

}  // namespace

bool caractere_interdit(char32_t c) { return texte::est_espace(c) || texte::est_controle(c) || c == U'\\'; }

bool hote_du_compte(std::string_view host) {
  const std::string_view domaine = constantes::domaine_compte;
  if (host == domaine) return true;
  // A subdomain needs at least one character and a dot before the domain: for a domain "d.tld" (5
  // characters) the shortest accepted host is "x.d.tld" (7).
  if (host.size() < domaine.size() + 2) return false;
  if (!host.ends_with(domaine) || host[host.size() - domaine.size() - 1] != '.') return false;
  const std::string_view tete = host.substr(0, host.size() - domaine.size() - 1);
  std::size_t debut = 0;
  while (true) {
    const std::size_t point = tete.find('.', debut);
    // Each label runs to the next dot or the end; an empty label, as in "a..d.tld" or "..d.tld",
    // rejects the host.
    const std::string_view etiquette = tete.substr(debut, point == std::string_view::npos ? tete.npos : point - debut);
    if (etiquette.empty()) return false;
    for (char c : etiquette) {
      if (!ascii_lettre(c) && !ascii_chiffre(c) && c != '-') return false;
    }
    if (point == std::string_view::npos) return true;
    debut = point + 1;
  }
}

bool hote_supplementaire(Hotes extra, std::string_view host) {
  const std::string bas = texte::minuscules_ascii(host);
  for (std::string_view h : extra) {
    // Sizes are compared first to skip lowering entries that cannot match; both sides are lowered,
    // so case is ignored.
    if (h.size() == host.size() && texte::minuscules_ascii(h) == bas) return true;
  }
  return false;
}

Resultat<void, std::string> verifier_url(Policy p, std::string_view url, Hotes extra) {
  if (url.size() > 2048) return Echec{std::string("adresse trop longue")};
  if (texte::contient_si(url, caractere_interdit)) {
    return Echec{std::string("caractère interdit dans l'adresse")};
  }
  bool est_securise;
  std::string_view reste;
  if (url.starts_with(securise)) {
    est_securise = true;
    reste = url.substr(securise.size());
  } else if (url.starts_with(clair)) {
    est_securise = false;
    reste = url.substr(clair.size());
  } else {
    return Echec{std::string("ni https ni http")};
  }
  // Checked on the raw authority, before the split at ':', so user information ("user@host") and
  // bracketed IPv6 hosts are refused whatever follows.
  const std::string_view brute = reste.substr(0, reste.find_first_of("/?#"));
  if (brute.empty() || brute.find('@') != brute.npos || brute.find('[') != brute.npos) {
    return Echec{std::string("hôte absent ou avec identifiants")};
  }
  const Autorite a = autorite(reste);
  if (est_securise) {
    // Only an absent port or the exact text "443" passes; "h:" (empty) and "h:0443" are refused.
    if (a.port && *a.port != "443") return Echec{"port " + std::string(*a.port) + " non autorisé"};
    if (hote_du_compte(a.hote) || hote_supplementaire(extra, a.hote)) return {};
    return Echec{"hôte " + a.hote + " non autorisé"};
  }
  if (!p.http_local) return Echec{std::string("http refusé : https obligatoire")};
  // One to five ASCII digits, as in "8080"; an absent or empty port fails.
  const bool port_valide = a.port && !a.port->empty() && a.port->size() <= 5 &&
                           std::all_of(a.port->begin(), a.port->end(), ascii_chiffre);
  if ((a.hote == "127.0.0.1" || a.hote == "localhost") && port_valide) return {};
  return Echec{std::string("http seulement vers cet ordinateur, avec un port")};
}

bool Policy::token_allowed(std::string_view url) const {
  if (!verifier_url(*this, url).ok()) return false;
  // A plain-http address admitted by verifier_url is already local, so it passes; an https one
  // also needs the account domain or a subdomain, so an extra host alone never allows the token.
  if (!url.starts_with(securise)) return true;
  return hote_du_compte(autorite(url.substr(securise.size())).hote);
}

}  // namespace policy
