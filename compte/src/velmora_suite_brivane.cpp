#include "velmora_suite_brivane.hpp"

#include <string>

#include "brivane_agent.hpp"
#include "constantes.hpp"
#include "json_strict.hpp"
#include "policy.hpp"
#include "systeme.hpp"
#include "texte.hpp"

namespace velmora_suite_brivane {
namespace {

using json_strict::Json;
using json_strict::membre;

constexpr std::size_t plafond_json = 256 * 1024;
constexpr std::size_t plafond_photo = 3 * 1024 * 1024;
constexpr std::uint64_t attente_par_defaut = 900;

// The first `n` characters of a string member, else empty.
std::string texte_coupe(const Json& objet, const char* cle, std::size_t n) {
  const Json& v = membre(objet, cle);
  if (!v.is_string()) return {};
  return std::string(texte::premiers_caracteres(v.get_ref<const std::string&>(), n));
}

// The answer's body as JSON: null when it was not read whole, is empty or
// does not parse.
Json read_json(const agent::Reponse& reponse) {
  if (!reponse.corps_lu || reponse.corps.empty()) return nullptr;
  auto lu = json_strict::lire(reponse.corps);
  return lu ? std::move(*lu) : Json(nullptr);
}

// Appends the text as a JSON string, within the capacity the caller reserved
// (at most six bytes per byte of text, plus the quotes): ill-formed UTF-8
// becomes U+FFFD, as the JSON writer would make it.
void ajouter_texte_json(std::string& dest, std::string_view texte_) {
  dest += '"';
  std::size_t pos = 0;
  while (pos < texte_.size()) {
    const char32_t c = texte::suivant(texte_, pos);
    if (c == U'"' || c == U'\\') {
      dest += '\\';
      dest += static_cast<char>(c);
    } else if (c == U'\b' || c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r') {
      dest += '\\';
      dest += "btnfr"[c == U'\b' ? 0 : c == U'\t' ? 1 : c == U'\n' ? 2 : c == U'\f' ? 3 : 4];
    } else if (c < 0x20) {
      constexpr char hex[] = "0123456789abcdef";
      dest += "\\u00";
      dest += hex[c >> 4];
      dest += hex[c & 0xF];
    } else {
      texte::ajouter(dest, c);
    }
  }
  dest += '"';
}

bool vrai(const Json& v) { return v.is_boolean() && v.get<bool>(); }

Account compte_depuis(std::string_view token, const Json& corps) {
  const Json& user = membre(corps, "user");
  Account a;
  a.token = std::string(token);
  a.name = texte_coupe(user, "name", 200);
  a.email = texte_coupe(user, "email", 200);
  a.avatar = texte_coupe(user, "avatar", 1000);
  if (!photo_url_allowed(a.avatar)) a.avatar.clear();
  // Cut first, then clean and trim: the label may end up shorter than 60.
  a.label = std::string(texte::rogner(clean_label(texte_coupe(user, "label", 60))));
  a.beta_invited = vrai(membre(corps, "betaInvited"));
  // The top-level flag wins; otherwise the user's own.
  a.team = vrai(membre(corps, "team")) || vrai(membre(user, "team"));
  return a;
}

}  // namespace

Error map_error(std::uint16_t status, const Json& body) {
  const Json& code = membre(body, "error");
  const std::string_view nom = code.is_string() ? std::string_view(code.get_ref<const std::string&>()) : "";
  if (nom == "ACCOUNT_PENDING") return Error::AccountPending{};
  if (nom == "COMPLIANCE_LOCK") return Error::ComplianceLock{};
  if (nom == "SUITE_DISABLED") return Error::SuiteDisabled{};
  if (nom == "TERMS_REQUIRED") return Error::TermsRequired{};
  if (status == 429 || nom == "TOO_MANY_ATTEMPTS") {
    const auto attente = json_strict::entier_non_signe(membre(body, "retryAfterSeconds"));
    return Error::TooManyAttempts{attente.value_or(attente_par_defaut)};
  }
  if (status == 401) return Error::SessionExpired{};
  if (status == 403) return Error::SuiteDisabled{};
  return Error::Http{status};
}

std::string clean_label(std::string_view label) {
  std::string r;
  r.reserve(label.size());
  std::size_t pos = 0;
  while (pos < label.size()) {
    const char32_t c = texte::suivant(label, pos);
    texte::ajouter(r, texte::est_controle(c) ? U' ' : c);
  }
  return r;
}

Resultat<Account, Error> login(std::string_view base, std::string_view email, std::string_view password,
                               const Transport& transport) {
  const std::string_view courriel = texte::rogner(email);
  if (courriel.empty() || password.empty()) return Echec{Error::BadCredentials{}};

  // The body is written into one buffer sized in advance, never reallocated,
  // and wiped once sent: no copy of the password is left in freed memory.
  agent::Requete requete{std::string(base) + "/api/auth/login",
                         {"X-Client: desktop", "Content-Type: application/json; charset=utf-8"},
                         std::string(),
                         true};
  std::string& corps = *requete.corps;
  corps.reserve(32 + 6 * (courriel.size() + password.size()));
  corps += "{\"email\":";
  ajouter_texte_json(corps, courriel);
  corps += ",\"password\":";
  ajouter_texte_json(corps, password);
  corps += '}';
  auto reponse = agent::envoyer(requete, transport, plafond_json);
  systeme::oublier(corps);
  if (!reponse) return Echec{Error::Network{std::move(reponse.erreur())}};
  const Json lu = read_json(*reponse);

  if (reponse->statut == 400 || reponse->statut == 401) return Echec{Error::BadCredentials{}};
  if (reponse->statut == 200) {
    const std::string token = texte_coupe(lu, "token", 4096);
    // A token with a control character could not travel in a header: the
    // service's answer is as unusable as one without a token.
    if (token.empty() || texte::contient_controle(token)) return Echec{Error::Http{200}};
    return check(base, token, transport);
  }
  return Echec{map_error(reponse->statut, lu)};
}

Resultat<Account, Error> check(std::string_view base, std::string_view token, const Transport& transport) {
  // A control character (a line break above all) would end the Authorization
  // header early and let the token write headers of its own.
  if (token.empty() || texte::contient_controle(token)) return Echec{Error::SessionExpired{}};

  agent::Requete requete{std::string(base) + "/api/labs/access",
                         {"X-Client: desktop", "Authorization: Bearer " + std::string(token)},
                         std::nullopt};
  auto reponse = agent::envoyer(requete, transport, plafond_json);
  if (!reponse) return Echec{Error::Network{std::move(reponse.erreur())}};
  const Json lu = read_json(*reponse);

  if (reponse->statut != 200 || !vrai(membre(lu, "access"))) {
    return Echec{map_error(reponse->statut, lu)};
  }
  return compte_depuis(token, lu);
}

Resultat<std::vector<std::uint8_t>, Error> download_image(std::string_view url, const Transport& transport) {
  if (!photo_url_allowed(url)) return Echec{Error::Http{0}};
  auto reponse = agent::envoyer({std::string(url), {}, std::nullopt}, transport, plafond_photo);
  if (!reponse) return Echec{Error::Network{std::move(reponse.erreur())}};
  if (reponse->statut != 200) return Echec{Error::Http{reponse->statut}};
  if (!reponse->corps_lu) return Echec{Error::Network{std::move(reponse->detail)}};
  return std::vector<std::uint8_t>(reponse->corps.begin(), reponse->corps.end());
}

bool photo_url_allowed(std::string_view url) {
  constexpr std::string_view schema = "https://";
  if (url.size() > 1000) return false;
  if (texte::contient_si(url, policy::caractere_interdit)) return false;
  if (!url.starts_with(schema)) return false;
  const std::string_view reste = url.substr(schema.size());
  const std::string hote = texte::minuscules_ascii(reste.substr(0, reste.find_first_of("/?#")));
  if (hote.empty() || hote.find_first_of("%:@[]") != std::string::npos) return false;
  return policy::hote_du_compte(hote) || hote == constantes::hote_ressources;
}

}  // namespace velmora_suite_brivane
