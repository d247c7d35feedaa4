/*
 * Turns a catalogue document into a Manifest in fixed stages: a size cap, a strict JSON parse, a
 * probe of the top-level shape, a check that "format" is 1, a reader pass into raw records, then
 * validation. The raw readers never return early; each fault is recorded in the shared Lecteur,
 * and parse checks `ok()` once after the whole pass. Validation then stops at the first failing
 * ESSAYER. fetch runs an HTTP GET that keeps the body only for a 200 answer under the size cap,
 * then hands that body to parse.
 */
#include "manifeste.hpp"

#include <algorithm>
#include <array>

#include "agent_http.hpp"
#include "constantes.hpp"
#include "json_strict.hpp"
#include "lecture_json.hpp"
#include "texte.hpp"

namespace manifeste {
namespace {

using erreur::Erreur;
using lecture_json::Enregistrement;
using lecture_json::Json;
using lecture_json::Lecteur;
using lecture_json::Null;

// Counts every object in "apps", including those of unknown apps, because parse checks the size
// before skipping unknown keys.
constexpr std::size_t max_apps = 64;
// Upper bound on the code after the prefix. With a prefix of length P, only links of length P+1 to
// P+32 pass the length test.
constexpr std::size_t max_code_testflight = 32;

struct RawEntry {
  std::string app;
  std::string status;
  std::optional<std::string> tagline;
  std::optional<std::string> description;
  std::optional<std::string> testflight;
  std::optional<RawReleases> releases;
};

struct RawManifest {
  std::optional<std::string> generated;
  std::vector<RawEntry> apps;
  bool beta_invited = false;
  std::vector<modules::RawModule> modules;
  std::optional<autoupdate::RawHub> hub;
};

// Missing or mistyped fields are recorded in `l`, not returned, so a partly filled record can come
// back; only the caller's later `l.ok()` check tells whether it is usable.
RawEntry lire_raw_entry(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawEntry");
  RawEntry r;
  r.app = e.texte("app");
  r.status = e.texte("status");
  r.tagline = e.texte_optionnel("tagline", Null::Absent);
  r.description = e.texte_optionnel("description", Null::Absent);
  r.testflight = e.texte_optionnel("testflight", Null::Absent);
  if (Json* releases = e.objet("releases", Null::Absent)) r.releases = lire_raw_releases(l, *releases);
  return r;
}

// The whole document, every app included (known or not) and every channel
// (validated or not): a fault of the reader anywhere refuses the catalogue.
RawManifest lire_raw_manifest(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawManifest");
  RawManifest r;
  // The value is discarded: parse has already read and checked "format" before this pass.
  e.entier("format");
  r.generated = e.texte_optionnel("generated", Null::Absent);
  if (Json* apps = e.tableau("apps", true)) {
    r.apps.reserve(apps->size());
    lecture_json::lire_tableau(l, *apps, [&](Json& a) { r.apps.push_back(lire_raw_entry(l, a)); });
  }
  r.beta_invited = e.booleen("betaInvited");
  if (Json* mods = e.tableau("modules", false)) {
    r.modules.reserve(mods->size());
    lecture_json::lire_tableau(l, *mods, [&](Json& m) { r.modules.push_back(modules::lire_raw_module(l, m)); });
  }
  if (Json* hub = e.objet("hub", Null::Absent)) r.hub = autoupdate::lire_raw_hub(l, *hub);
  return r;
}

// The format probe: the document must be one JSON object whose "format" (of
// any JSON type at this stage) stands at most once.
Resultat<void, std::string> sonder_format(const Json& doc) {
  // The message names the JSON type actually found, so a top-level array or string is refused with
  // a readable reason.
  if (!doc.is_object()) {
    return Echec{"type invalide : " + std::string(json_strict::nom_du_type(doc)) + ", struct OnlyFormat attendu"};
  }
  // Checked here because `doc.find("format")` in parse would see only one of the repeated keys.
  if (json_strict::cle_repetee(doc, "format")) return Echec{std::string("champ `format` en double (struct OnlyFormat)")};
  return {};
}

// An unknown status is quoted cut to its first 20 characters, so a huge value cannot swell the
// error text. The text is prefixed with the app's printed key, as in "<key>.status".
Resultat<Status, Erreur> lire_statut(const std::string& s, std::string_view id) {
  if (s == "available") return Status::Available;
  if (s == "soon") return Status::Soon;
  if (s == "mobile") return Status::Mobile;
  return illisible(std::string(id) + ".status : « " + std::string(texte::premiers_caracteres(s, 20)) + " » inconnu");
}

// Texts are moved out of `brut`, so `brut` must not be read again. The tagline is capped at 120
// characters on one line; the description at 600, with its last flag set to true.
Resultat<Entry, Erreur> valider_entree(RawEntry& brut, catalogue::AppKey cle, bool beta_invited, policy::Policy p) {
  const std::string id(catalogue::fmt(cle));
  Entry e;
  e.key = cle;
  e.status = ESSAYER(lire_statut(brut.status, id));

  e.tagline = ESSAYER(verifier_texte(id + ".tagline", std::move(brut.tagline), 120, false));

  e.description = ESSAYER(verifier_texte(id + ".description", std::move(brut.description), 600, true));

  // An absent link leaves `e.testflight` empty. A present but malformed one refuses the whole
  // catalogue instead of dropping just the link.
  if (brut.testflight) {
    if (!testflight_link(*brut.testflight)) {
      return illisible(id + ".testflight : lien " + constantes::prefixe_testflight + "<code> attendu");
    }
    e.testflight = std::move(brut.testflight);
  }

  // Without "releases", both `stable` and `beta` keep their default, empty Channel.
  if (brut.releases) {
    e.stable = ESSAYER(lire_canal(std::move(brut.releases->stable), id + ".stable", p));
    // Beta releases are neither offered nor checked for an account that is not invited.
    if (beta_invited) {
      e.beta = ESSAYER(lire_canal(std::move(brut.releases->beta), id + ".beta", p));
    }
  }
  return e;
}

}  // namespace

// The length is tested first, then the prefix, then each code character. For example,
// prefix+"Ab12" passes, the prefix alone fails on length, and prefix+"a-b" fails on the '-'.
bool testflight_link(std::string_view lien) {
  const std::string_view prefixe = constantes::prefixe_testflight;
  if (lien.size() < prefixe.size() + 1 || lien.size() > prefixe.size() + max_code_testflight) return false;
  if (!lien.starts_with(prefixe)) return false;
  const std::string_view code = lien.substr(prefixe.size());
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

Resultat<Manifest, Erreur> Manifest::parse(std::string_view document, policy::Policy p) {
  // Measured on the raw bytes before any parsing. A document of exactly taille_max_document bytes
  // is accepted.
  if (document.size() > taille_max_document) return illisible("plus de 1 Mo");

  auto lu = json_strict::lire(document);
  if (!lu) return illisible("JSON : " + lu.erreur());
  Json& doc = *lu;
  // Runs before "format" is read, so a non-object document or a repeated "format" is refused as
  // unreadable rather than as an unknown format.
  ESSAYER_TRADUIT(sonder_format(doc), [](const std::string& e) { return Erreur::catalogue_illisible("JSON : " + e); });

  // The format is looked at before anything else, so that a future format
  // may change everything else and still be recognised as unknown.
  const auto it = doc.find("format");
  // An absent "format", or one that is not an unsigned integer, is unreadable. A "format" of 2
  // gives format_inconnu(2), even if the rest of the document would not parse.
  const auto lu_format = it == doc.end() ? std::nullopt : json_strict::entier_non_signe(*it);
  if (!lu_format) return illisible("format absent ou non numérique");
  if (const std::uint64_t format = *lu_format; format != 1) return Echec{Erreur::format_inconnu(format)};

  Lecteur lecteur;
  RawManifest brut = lire_raw_manifest(lecteur, doc);
  // The single check of every fault the raw pass recorded.
  if (!lecteur.ok()) return illisible("JSON : " + lecteur.erreur());

  // Applied after the full raw pass, so an oversized array is still read completely before being
  // refused.
  if (brut.apps.size() > max_apps) return illisible("plus de " + std::to_string(max_apps) + " apps");

  Manifest m;
  m.beta_invited = brut.beta_invited;
  m.generated = ESSAYER(verifier_texte("generated", std::move(brut.generated), 40, false));

  // One flag per known app, indexed by its AppKey. It catches a known app listed twice; repeated
  // unknown apps are skipped before it is consulted.
  std::array<bool, catalogue::nombre_apps> vues{};
  for (RawEntry& e : brut.apps) {
    // An object of an app this hub does not know leaves no trace.
    const auto cle = catalogue::parse(e.app);
    if (!cle) continue;
    bool& vue = vues[static_cast<std::size_t>(*cle)];
    if (vue) return illisible("app « " + std::string(catalogue::fmt(*cle)) + " » en double");
    vue = true;
    // beta_invited is passed along so that beta channels are validated only for invited accounts.
    m.apps.push_back(ESSAYER(valider_entree(e, *cle, m.beta_invited, p)));
  }

  m.modules = ESSAYER(modules::valider_modules(std::move(brut.modules), p));

  // The hub's own checks only drop the hub release; the catalogue stands.
  if (brut.hub) {
    // A failing hub parse leaves `m.hub` empty without any error.
    if (auto hub = autoupdate::parse(std::move(*brut.hub), p)) m.hub = std::move(*hub);
  }
  return m;
}

Resultat<Manifest, Erreur> Manifest::fetch(std::string_view url, std::optional<std::string_view> token,
                                           policy::Policy p) {
  // The URL is refused by policy before any network activity.
  ESSAYER_TRADUIT(policy::verifier_url(p, url), Erreur::adresse_refusee);

  telechargement::Requete requete{std::string(url), {{"X-Client", "desktop"}, {"Accept", "application/json"}}};
  // The token is added only when it is non-empty and the policy allows tokens for this exact URL.
  // Otherwise the request goes out anonymously.
  if (token && !token->empty() && p.token_allowed(url)) {
    // A token with a control character would forge request headers: such a
    // session cannot be used, whatever the server would say.
    if (texte::contient_controle(*token)) return Echec{Erreur::session_expiree()};
    requete.en_tetes.emplace_back("Authorization", "Bearer " + std::string(*token));
  }

  std::optional<std::uint16_t> statut;
  bool trop_gros = false;
  std::string corps;
  const auto agent = telechargement::agent_http(60);
  auto reponse = agent.get(
      requete,
      [&](const telechargement::EnTetes& t) {
        statut = t.statut;
        // Nothing of the body is read unless the answer is a success.
        if (t.statut != 200) return false;
        // A declared length over the cap ends the transfer early. Without a length header, the
        // body callback below enforces the cap instead.
        if (t.longueur && *t.longueur > taille_max_document) {
          trop_gros = true;
          return false;
        }
        return true;
      },
      [&](std::string_view morceau) {
        // The test is on the running total, so a body of exactly taille_max_document bytes still
        // passes.
        if (corps.size() + morceau.size() > taille_max_document) {
          trop_gros = true;
          return false;
        }
        corps.append(morceau);
        return true;
      });

  // The status is tested before `trop_gros` and before the network error. A non-200 answer, whose
  // transfer the header callback stopped, is therefore reported as its HTTP error and not as a
  // network failure.
  if (statut && *statut != 200) {
    if (*statut == 401) return Echec{Erreur::session_expiree()};
    if (*statut == 403) return Echec{Erreur::acces_inactif()};
    return Echec{Erreur::http(*statut)};
  }
  if (trop_gros) return illisible("plus de 1 Mo");
  // Reached only with a 200 status or no status at all.
  if (!reponse) return Echec{Erreur::reseau(std::move(reponse).erreur().detail)};
  // parse checks the size again, independently of the limits applied during the download.
  return parse(corps, p);
}

}  // namespace manifeste
