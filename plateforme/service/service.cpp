#include "service.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "fichier.hpp"
#include "json_strict.hpp"
#include "nom_temporaire.hpp"
#include "sha256.hpp"
#include "texte.hpp"

namespace service {
namespace fs = std::filesystem;
using json_strict::Json;
using Ordonne = nlohmann::ordered_json;

namespace {

constexpr std::size_t max_fichier_donnees = 8u << 20;
constexpr std::size_t max_catalogue = 1u << 20;
constexpr std::size_t max_corps_requete = 16u << 10;
constexpr std::size_t max_mot_de_passe = 1024;
constexpr std::size_t max_jeton = 256;
constexpr std::size_t max_jetons_par_compte = 20;

bool sodium_pret() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string texte_errno(int code) { return std::strerror(code); }

// The file's bytes; nothing when it does not exist.
Resultat<std::optional<std::string>, std::string> lire_fichier(const fs::path& p, std::size_t max) {
  fichier::Descripteur f{::open(p.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return Echec{p.string() + " : " + texte_errno(errno)};
  }
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return Echec{p.string() + " : pas un fichier"};
  std::string s;
  char tampon[1 << 16];
  for (;;) {
    const ssize_t lu = ::read(f.fd, tampon, sizeof tampon);
    if (lu < 0 && errno == EINTR) continue;
    if (lu < 0) return Echec{p.string() + " : " + texte_errno(errno)};
    if (lu == 0) break;
    s.append(tampon, static_cast<std::size_t>(lu));
    if (s.size() > max) return Echec{p.string() + " : fichier trop grand"};
  }
  return std::optional<std::string>{std::move(s)};
}

// A new file beside the target, flushed, then renamed over it: readers see
// the old content or the new, never half of it. Mode 0600: it holds secrets'
// hashes.
Resultat<void, std::string> ecrire_atomique(const fs::path& cible, std::string_view contenu) {
  const fs::path temporaire = cible.parent_path() / ("." + nom_temporaire::creer(cible.filename().string()));
  fichier::Descripteur f{::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (f.fd < 0) return Echec{temporaire.string() + " : " + texte_errno(errno)};
  std::error_code ec = fichier::ecrire_tout(f.fd, contenu.data(), contenu.size());
  if (!ec) ec = fichier::vider(f.fd);
  if (!ec) ec = f.fermer();
  if (!ec && ::rename(temporaire.c_str(), cible.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
  if (ec) {
    ::unlink(temporaire.c_str());
    return Echec{cible.string() + " : " + ec.message()};
  }
  return {};
}

// An exclusive lock on DATA/.verrou, held while an accounts update reads and
// rewrites the file, so that two command-line calls never lose each other's change.
class Verrou {
 public:
  explicit Verrou(const fs::path& dossier)
      : f_(::open((dossier / ".verrou").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (f_.fd >= 0) {
      while (::flock(f_.fd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  bool ok() const { return f_.fd >= 0; }

 private:
  fichier::Descripteur f_;
};

const Json& membre(const Json& objet, const char* cle) {
  static const Json absent;
  if (!objet.is_object()) return absent;
  const auto it = objet.find(cle);
  return it == objet.end() ? absent : *it;
}

std::string chaine(const Json& objet, const char* cle) {
  const Json& v = membre(objet, cle);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool booleen(const Json& objet, const char* cle) {
  const Json& v = membre(objet, cle);
  return v.is_boolean() && v.get<bool>();
}

Ordonne compte_json(const Compte& c) {
  Ordonne j;
  j["email"] = c.email;
  j["nom"] = c.nom;
  j["label"] = c.label;
  j["photo"] = c.photo;
  j["equipe"] = c.equipe;
  j["beta"] = c.beta;
  j["hachage"] = c.hachage;
  return j;
}

std::int64_t secondes(Horloge::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string dump(const Ordonne& j, int indent = -1) {
  return j.dump(indent, ' ', false, Ordonne::error_handler_t::replace);
}

}  // namespace

// ---- accounts -------------------------------------------------------------------

std::string normaliser_email(std::string_view email) { return texte::minuscules_ascii(texte::rogner(email)); }

bool email_valide(std::string_view email) {
  if (email.size() < 3 || email.size() > 254 || !texte::utf8_valide(email)) return false;
  if (texte::contient_si(email, [](char32_t c) { return texte::est_controle(c) || texte::est_espace(c); })) {
    return false;
  }
  const std::size_t a = email.find('@');
  return a != std::string_view::npos && a > 0 && a + 1 < email.size() && email.find('@', a + 1) == std::string_view::npos;
}

Resultat<std::string, std::string> hacher_mot_de_passe(std::string_view mot_de_passe) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  char hachage[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hachage, mot_de_passe.data(), mot_de_passe.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return Echec{std::string("mémoire insuffisante pour le hachage")};
  }
  return std::string(hachage);
}

bool verifier_mot_de_passe(const std::string& hachage, std::string_view mot_de_passe) {
  if (!sodium_pret()) return false;
  return crypto_pwhash_str_verify(hachage.c_str(), mot_de_passe.data(), mot_de_passe.size()) == 0;
}

Resultat<std::vector<Compte>, std::string> Comptes::lire() const {
  const fs::path p = dossier_ / "comptes.json";
  auto texte = lire_fichier(p, max_fichier_donnees);
  if (!texte) return Echec{texte.erreur()};
  std::vector<Compte> r;
  if (!*texte) return r;
  auto j = json_strict::lire(**texte);
  if (!j || !j->is_object() || !membre(*j, "comptes").is_array()) return Echec{p.string() + " : illisible"};
  for (const Json& o : membre(*j, "comptes")) {
    Compte c;
    c.email = chaine(o, "email");
    c.nom = chaine(o, "nom");
    c.label = chaine(o, "label");
    c.photo = chaine(o, "photo");
    c.equipe = booleen(o, "equipe");
    c.beta = booleen(o, "beta");
    c.hachage = chaine(o, "hachage");
    if (c.email.empty() || c.hachage.empty()) return Echec{p.string() + " : compte incomplet"};
    r.push_back(std::move(c));
  }
  return r;
}

Resultat<std::optional<Compte>, std::string> Comptes::trouver(std::string_view email) const {
  auto tous = lire();
  if (!tous) return Echec{tous.erreur()};
  const std::string cle = normaliser_email(email);
  for (auto& c : *tous) {
    if (c.email == cle) return std::optional<Compte>(std::move(c));
  }
  return std::optional<Compte>{};
}

namespace {

Resultat<void, std::string> ecrire_comptes(const fs::path& dossier, const std::vector<Compte>& comptes) {
  Ordonne liste = Ordonne::array();
  for (const auto& c : comptes) liste.push_back(compte_json(c));
  Ordonne doc;
  doc["format"] = 1;
  doc["comptes"] = std::move(liste);
  return ecrire_atomique(dossier / "comptes.json", dump(doc, 2) + "\n");
}

}  // namespace

Resultat<void, std::string> Comptes::ajouter(const Compte& nouveau) const {
  Verrou verrou(dossier_);
  if (!verrou.ok()) return Echec{(dossier_ / ".verrou").string() + " : " + texte_errno(errno)};
  auto tous = lire();
  if (!tous) return Echec{tous.erreur()};
  Compte c = nouveau;
  c.email = normaliser_email(c.email);
  std::erase_if(*tous, [&](const Compte& x) { return x.email == c.email; });
  tous->push_back(std::move(c));
  return ecrire_comptes(dossier_, *tous);
}

Resultat<bool, std::string> Comptes::retirer(std::string_view email) const {
  Verrou verrou(dossier_);
  if (!verrou.ok()) return Echec{(dossier_ / ".verrou").string() + " : " + texte_errno(errno)};
  auto tous = lire();
  if (!tous) return Echec{tous.erreur()};
  const std::string cle = normaliser_email(email);
  const auto retires = std::erase_if(*tous, [&](const Compte& x) { return x.email == cle; });
  if (retires == 0) return false;
  auto ecrit = ecrire_comptes(dossier_, *tous);
  if (!ecrit) return Echec{ecrit.erreur()};
  return true;
}

// ---- session tokens ----------------------------------------------------------------

Jetons::Jetons(fs::path fichier, std::chrono::seconds duree) : fichier_(std::move(fichier)), duree_(duree) {
  charger();
}

void Jetons::charger() {
  auto texte = lire_fichier(fichier_, max_fichier_donnees);
  if (!texte || !*texte) return;
  auto j = json_strict::lire(**texte);
  if (!j) return;
  const Json& liste = membre(*j, "jetons");
  if (!liste.is_array()) return;
  for (const Json& o : liste) {
    const std::string h = chaine(o, "sha256");
    const auto expire = json_strict::entier_signe(membre(o, "expire"));
    const std::string email = chaine(o, "email");
    if (h.size() == 64 && expire && !email.empty()) entrees_[h] = Entree{email, *expire};
  }
}

void Jetons::purger(std::int64_t maintenant) {
  std::erase_if(entrees_, [&](const auto& e) { return e.second.expire <= maintenant; });
}

Resultat<void, std::string> Jetons::enregistrer() {
  Ordonne liste = Ordonne::array();
  for (const auto& [h, e] : entrees_) {
    Ordonne o;
    o["sha256"] = h;
    o["email"] = e.email;
    o["expire"] = e.expire;
    liste.push_back(std::move(o));
  }
  Ordonne doc;
  doc["format"] = 1;
  doc["jetons"] = std::move(liste);
  return ecrire_atomique(fichier_, dump(doc) + "\n");
}

Resultat<std::string, std::string> Jetons::creer(const std::string& email) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  unsigned char octets[32];
  randombytes_buf(octets, sizeof octets);
  char texte[sodium_base64_ENCODED_LEN(sizeof octets, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(texte, sizeof texte, octets, sizeof octets, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(octets, sizeof octets);
  std::string jeton(texte);
  sodium_memzero(texte, sizeof texte);
  const std::string h = sha256::de_texte(jeton);

  std::lock_guard verrou(m_);
  const std::int64_t maintenant = secondes(Horloge::now());
  purger(maintenant);
  // An account keeps its newest tokens only, so that repeated sign-ins
  // cannot grow the file without end.
  std::vector<std::pair<std::int64_t, std::string>> siens;
  for (const auto& [cle, e] : entrees_) {
    if (e.email == email) siens.emplace_back(e.expire, cle);
  }
  std::sort(siens.begin(), siens.end());
  for (std::size_t i = 0; i + max_jetons_par_compte <= siens.size(); ++i) entrees_.erase(siens[i].second);
  entrees_[h] = Entree{email, maintenant + duree_.count()};
  if (auto ecrit = enregistrer(); !ecrit) {
    entrees_.erase(h);
    return Echec{ecrit.erreur()};
  }
  return jeton;
}

std::optional<std::string> Jetons::valider(std::string_view jeton) {
  if (jeton.empty() || jeton.size() > max_jeton) return std::nullopt;
  const std::string h = sha256::de_texte(jeton);
  std::lock_guard verrou(m_);
  const auto it = entrees_.find(h);
  if (it == entrees_.end()) return std::nullopt;
  if (it->second.expire <= secondes(Horloge::now())) {
    entrees_.erase(it);
    (void)enregistrer();
    return std::nullopt;
  }
  return it->second.email;
}

void Jetons::oublier(const std::string& email) {
  std::lock_guard verrou(m_);
  if (std::erase_if(entrees_, [&](const auto& e) { return e.second.email == email; }) > 0) (void)enregistrer();
}

// ---- failed sign-ins ---------------------------------------------------------------

std::optional<std::uint64_t> Limiteur::attente(const std::string& email, Horloge::time_point maintenant) {
  std::lock_guard verrou(m_);
  const auto it = etats_.find(email);
  if (it == etats_.end() || it->second.bloque_jusqua <= maintenant) return std::nullopt;
  const auto reste = std::chrono::ceil<std::chrono::seconds>(it->second.bloque_jusqua - maintenant).count();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(reste, 1));
}

void Limiteur::echec(const std::string& email, Horloge::time_point maintenant) {
  std::lock_guard verrou(m_);
  if (etats_.size() >= r_.max_adresses && !etats_.contains(email)) {
    // Forget what no longer matters; if every entry still matters, forget the
    // oldest failures first, so the table stays bounded.
    std::erase_if(etats_, [&](const auto& e) {
      return e.second.bloque_jusqua <= maintenant && maintenant - e.second.premier > r_.fenetre;
    });
    while (etats_.size() >= r_.max_adresses) {
      auto plus_ancien = std::min_element(etats_.begin(), etats_.end(), [](const auto& a, const auto& b) {
        return std::max(a.second.premier, a.second.bloque_jusqua) < std::max(b.second.premier, b.second.bloque_jusqua);
      });
      etats_.erase(plus_ancien);
    }
  }
  Etat& e = etats_[email];
  if (e.echecs == 0 || maintenant - e.premier > r_.fenetre) {
    e.echecs = 0;
    e.premier = maintenant;
  }
  if (++e.echecs >= r_.max_echecs) {
    e.echecs = 0;
    e.bloque_jusqua = maintenant + r_.blocage;
  }
}

void Limiteur::succes(const std::string& email) {
  std::lock_guard verrou(m_);
  etats_.erase(email);
}

// ---- the server ------------------------------------------------------------------------

struct Service::Etat {
  Options options;
  std::unique_ptr<httplib::SSLServer> serveur;
  Comptes comptes;
  Jetons jetons;
  Limiteur limiteur;
  std::string hachage_leurre;

  explicit Etat(const Options& o)
      : options(o),
        comptes(o.donnees),
        jetons(o.donnees / "jetons.json", o.duree_jeton),
        limiteur(o.limites) {}
};

namespace {

void repondre(httplib::Response& res, int statut, const Ordonne& corps) {
  res.status = statut;
  res.set_header("Cache-Control", "no-store");
  res.set_content(dump(corps), "application/json; charset=utf-8");
}

void refuser(httplib::Response& res, int statut, std::string_view code, std::string_view detail = {}) {
  Ordonne corps;
  corps["error"] = std::string(code);
  if (!detail.empty()) corps["message"] = std::string(detail);
  repondre(res, statut, corps);
}

// The bearer token of the request: nothing without an Authorization header,
// an empty text for a header that is not a bearer token.
std::optional<std::string> jeton_de(const httplib::Request& req) {
  if (!req.has_header("Authorization")) return std::nullopt;
  const std::string v = req.get_header_value("Authorization");
  constexpr std::string_view prefixe = "Bearer ";
  if (!std::string_view(v).starts_with(prefixe)) return std::string();
  return v.substr(prefixe.size());
}

// The account of a valid token, or the refusal already written into res.
std::optional<Compte> compte_du_jeton(Service::Etat& e, const std::string& jeton, httplib::Response& res) {
  const auto email = e.jetons.valider(jeton);
  if (!email) {
    refuser(res, 401, "SESSION_EXPIRED");
    return std::nullopt;
  }
  auto compte = e.comptes.trouver(*email);
  if (!compte) {
    refuser(res, 500, "SERVER_ERROR");
    return std::nullopt;
  }
  if (!*compte) {
    // The account was removed: its sessions end with it.
    e.jetons.oublier(*email);
    refuser(res, 401, "SESSION_EXPIRED");
    return std::nullopt;
  }
  return std::move(**compte);
}

void connexion(Service::Etat& e, const httplib::Request& req, httplib::Response& res) {
  auto corps = json_strict::lire(req.body);
  if (!corps || !corps->is_object() || json_strict::cle_repetee(*corps) || !membre(*corps, "email").is_string() ||
      !membre(*corps, "password").is_string()) {
    refuser(res, 400, "BAD_REQUEST", "un objet JSON avec \"email\" et \"password\" est attendu");
    return;
  }
  const std::string email = normaliser_email(membre(*corps, "email").get_ref<const std::string&>());
  const std::string& mot_de_passe = membre(*corps, "password").get_ref<const std::string&>();
  if (!email_valide(email) || mot_de_passe.empty() || mot_de_passe.size() > max_mot_de_passe) {
    refuser(res, 400, "BAD_REQUEST", "adresse ou mot de passe invalide");
    return;
  }
  const auto maintenant = Horloge::now();
  if (const auto attente = e.limiteur.attente(email, maintenant)) {
    Ordonne r;
    r["error"] = "TOO_MANY_ATTEMPTS";
    r["retryAfterSeconds"] = *attente;
    res.set_header("Retry-After", std::to_string(*attente));
    repondre(res, 429, r);
    return;
  }
  auto compte = e.comptes.trouver(email);
  if (!compte) {
    refuser(res, 500, "SERVER_ERROR");
    return;
  }
  // An unknown address costs the same hash as a known one, so that the
  // answer's delay does not tell which addresses have an account.
  bool bon = false;
  if (*compte) {
    bon = verifier_mot_de_passe((*compte)->hachage, mot_de_passe);
  } else {
    (void)verifier_mot_de_passe(e.hachage_leurre, mot_de_passe);
  }
  if (!bon) {
    e.limiteur.echec(email, maintenant);
    refuser(res, 401, "INVALID_CREDENTIALS");
    return;
  }
  e.limiteur.succes(email);
  auto jeton = e.jetons.creer(email);
  if (!jeton) {
    refuser(res, 500, "SERVER_ERROR");
    return;
  }
  Ordonne r;
  r["token"] = *jeton;
  repondre(res, 200, r);
}

void acces(Service::Etat& e, const httplib::Request& req, httplib::Response& res) {
  const auto jeton = jeton_de(req);
  if (!jeton) {
    refuser(res, 401, "SESSION_EXPIRED");
    return;
  }
  const auto compte = compte_du_jeton(e, *jeton, res);
  if (!compte) return;
  Ordonne user;
  user["name"] = compte->nom;
  user["email"] = compte->email;
  user["avatar"] = compte->photo;
  user["label"] = compte->label;
  user["team"] = compte->equipe;
  Ordonne r;
  r["access"] = true;
  r["user"] = std::move(user);
  r["betaInvited"] = compte->beta;
  r["team"] = compte->equipe;
  repondre(res, 200, r);
}

void catalogue(Service::Etat& e, const httplib::Request& req, httplib::Response& res) {
  std::optional<Compte> compte;
  if (const auto jeton = jeton_de(req)) {
    compte = compte_du_jeton(e, *jeton, res);
    if (!compte) return;
  }
  auto texte = lire_fichier(e.options.donnees / "catalogue.json", max_catalogue);
  if (!texte || !*texte) {
    refuser(res, 404, "NOT_FOUND");
    return;
  }
  Ordonne doc = Ordonne::parse(**texte, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    refuser(res, 500, "SERVER_ERROR", "catalogue illisible");
    return;
  }
  const bool equipe = compte && compte->equipe;
  const bool beta = compte && compte->beta;
  if (doc.contains("apps") && doc["apps"].is_array()) {
    Ordonne apps = Ordonne::array();
    for (auto& app : doc["apps"]) {
      if (app.is_object()) {
        const auto it = app.find("equipeSeulement");
        const bool reservee = it != app.end() && *it == true;
        if (reservee && !equipe) continue;
        app.erase("equipeSeulement");
        if (!beta && app.contains("releases") && app["releases"].is_object()) app["releases"].erase("beta");
      }
      apps.push_back(std::move(app));
    }
    doc["apps"] = std::move(apps);
  }
  doc["betaInvited"] = beta;
  res.set_header("Vary", "Authorization");
  repondre(res, 200, doc);
}

constexpr const char* page_connexion = R"(<!doctype html>
<html lang="fr"><head><meta charset="utf-8"><title>Brivane (service local)</title></head>
<body>
<h1>Brivane — service local</h1>
<p>Ce service remplace Brivane sur cet ordinateur. Les comptes sont gérés avec
le programme <code>velmora_service</code>.</p>
<h2>Mot de passe oublié</h2>
<p>Pour choisir un nouveau mot de passe, ajoute de nouveau le compte avec la même
adresse ; il remplace l'ancien et demande le mot de passe sans l'afficher :</p>
<pre>velmora_service ajouter-compte --donnees DOSSIER --email ADRESSE --nom NOM</pre>
<p>Pour supprimer un compte :</p>
<pre>velmora_service retirer-compte --donnees DOSSIER --email ADRESSE</pre>
</body></html>
)";

// A host name as it may name a folder of DATA/hotes: lower-case letters,
// digits, "-" and "." between non-empty labels.
std::optional<std::string> hote_de(const httplib::Request& req) {
  std::string h = texte::minuscules_ascii(req.get_header_value("Host"));
  if (const auto deux_points = h.find(':'); deux_points != std::string::npos) h.resize(deux_points);
  if (h.empty() || h.size() > 253 || h.front() == '.' || h.back() == '.' || h.find("..") != std::string::npos) {
    return std::nullopt;
  }
  for (char c : h) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.')) return std::nullopt;
  }
  return h;
}

// The path's components, each safe as a file name: no empty, hidden, "." or
// ".." component, only letters, digits and "._+-~".
std::optional<std::vector<std::string>> composants(const std::string& chemin) {
  if (chemin.empty() || chemin.front() != '/' || chemin.size() > 1024) return std::nullopt;
  std::vector<std::string> r;
  std::size_t debut = 1;
  while (debut <= chemin.size()) {
    std::size_t fin = chemin.find('/', debut);
    if (fin == std::string::npos) fin = chemin.size();
    const std::string partie = chemin.substr(debut, fin - debut);
    if (partie.empty() || partie.front() == '.' || partie.size() > 255) return std::nullopt;
    for (char c : partie) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '+' || c == '-' || c == '~';
      if (!ok) return std::nullopt;
    }
    r.push_back(partie);
    debut = fin + 1;
  }
  if (r.empty() || r.size() > 16) return std::nullopt;
  return r;
}

std::string type_de(const std::string& nom) {
  const auto point = nom.rfind('.');
  const std::string ext = point == std::string::npos ? "" : texte::minuscules_ascii(nom.substr(point + 1));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "json") return "application/json";
  if (ext == "txt" || ext == "md") return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

void fichier_statique(Service::Etat& e, const httplib::Request& req, httplib::Response& res) {
  const auto hote = hote_de(req);
  const auto parties = composants(req.path);
  if (!hote || !parties) {
    refuser(res, 404, "NOT_FOUND");
    return;
  }
  fs::path p = e.options.donnees / "hotes" / *hote;
  for (const auto& partie : *parties) p /= partie;
  auto f = std::make_shared<fichier::Descripteur>(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st;
  if (f->fd < 0 || ::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    refuser(res, 404, "NOT_FOUND");
    return;
  }
  const auto taille = static_cast<std::size_t>(st.st_size);
  res.status = 200;
  res.set_content_provider(taille, type_de(parties->back()),
                           [f, taille](std::size_t debut, std::size_t longueur, httplib::DataSink& sink) {
                             char tampon[1 << 16];
                             const std::size_t n = std::min({longueur, sizeof tampon, taille - debut});
                             ssize_t lu;
                             do {
                               lu = ::pread(f->fd, tampon, n, static_cast<off_t>(debut));
                             } while (lu < 0 && errno == EINTR);
                             if (lu <= 0) return false;
                             return sink.write(tampon, static_cast<std::size_t>(lu));
                           });
}

// Runs a handler so that nothing it throws reaches the server's thread.
template <class F>
httplib::Server::Handler protege(Service::Etat& e, F f) {
  return [&e, f](const httplib::Request& req, httplib::Response& res) {
    try {
      f(e, req, res);
    } catch (...) {
      refuser(res, 500, "SERVER_ERROR");
    }
  };
}

}  // namespace

Service::Service(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
Service::~Service() = default;

Resultat<std::unique_ptr<Service>, std::string> Service::creer(const Options& o) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  std::error_code ec;
  if (!fs::is_directory(o.donnees, ec)) return Echec{o.donnees.string() + " : dossier de données absent"};
  auto etat = std::make_unique<Etat>(o);
  etat->serveur = std::make_unique<httplib::SSLServer>(o.certificat.c_str(), o.cle.c_str());
  if (!etat->serveur->is_valid()) return Echec{std::string("certificat ou clé illisible")};
  unsigned char graine[32];
  randombytes_buf(graine, sizeof graine);
  auto leurre = hacher_mot_de_passe(std::string_view(reinterpret_cast<const char*>(graine), sizeof graine));
  if (!leurre) return Echec{leurre.erreur()};
  etat->hachage_leurre = std::move(*leurre);

  auto& s = *etat->serveur;
  const int fils = std::max(1, o.fils);
  s.new_task_queue = [fils] { return new httplib::ThreadPool(static_cast<std::size_t>(fils)); };
  s.set_payload_max_length(max_corps_requete);
  s.set_read_timeout(10, 0);
  s.set_write_timeout(30, 0);
  s.set_idle_interval(0, 0);
  s.set_keep_alive_max_count(100);
  s.set_keep_alive_timeout(5);
  Etat& e = *etat;
  s.Post("/api/auth/login", protege(e, connexion));
  s.Get("/api/labs/access", protege(e, acces));
  s.Get("/api/labs/suite/catalogue", protege(e, catalogue));
  s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(page_connexion, "text/html; charset=utf-8");
  });
  s.Get(R"(/.*)", protege(e, fichier_statique));
  s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    refuser(res, 500, "SERVER_ERROR");
  });
  s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) {
      const char* code = res.status == 404   ? "NOT_FOUND"
                         : res.status == 413 ? "PAYLOAD_TOO_LARGE"
                         : res.status == 405 ? "METHOD_NOT_ALLOWED"
                         : res.status < 500  ? "BAD_REQUEST"
                                             : "SERVER_ERROR";
      refuser(res, res.status, code);
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  return std::unique_ptr<Service>(new Service(std::move(etat)));
}

Resultat<int, std::string> Service::lier() {
  auto& s = *etat_->serveur;
  const auto& o = etat_->options;
  if (o.port == 0) {
    const int port = s.bind_to_any_port(o.adresse);
    if (port <= 0) return Echec{"impossible d'écouter sur " + o.adresse};
    return port;
  }
  if (!s.bind_to_port(o.adresse, o.port)) return Echec{"impossible d'écouter sur " + o.adresse + ":" + std::to_string(o.port)};
  return o.port;
}

void Service::servir() { etat_->serveur->listen_after_bind(); }

void Service::arreter() { etat_->serveur->stop(); }

}  // namespace service
