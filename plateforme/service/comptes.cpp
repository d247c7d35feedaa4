/*
 * Reads and writes the accounts file of a data folder. charger keeps the last parsed list, with
 * the file's device, inode, size and modification time, under m_, and parses again only when a
 * stat shows one of these changed; lire and trouver work from that shared list. ajouter and
 * retirer take the folder's lock, read the list again, change it and write the whole file back. An
 * account read without an identity gets one derived from its hash, so the next write keeps it.
 */
#include "comptes.hpp"

#include <fcntl.h>
#include <sodium.h>

#include <cerrno>

#include "donnees.hpp"
#include "json_donnees.hpp"
#include "mot_de_passe.hpp"
#include "sha256.hpp"
#include "texte.hpp"

namespace service {
namespace fs = std::filesystem;
using json_strict::Json;
using json_strict::membre;

namespace {

Ordonne compte_json(const Compte& c) {
  Ordonne j;
  j["email"] = c.email;
  j["nom"] = c.nom;
  j["label"] = c.label;
  j["photo"] = c.photo;
  j["equipe"] = c.equipe;
  j["beta"] = c.beta;
  j["hachage"] = c.hachage;
  j["identite"] = c.identite;
  return j;
}

// The identity of an account written before accounts kept one. Its hash's
// random salt makes it the account's own: making the account again gives it
// another hash, and then a drawn identity, never this one.
std::string identite_d_avant(std::string_view hachage) {
  // Appended rather than "h" + text: GCC 12 at -O2 and above warns of an
  // overlapping copy in that operator, which it cannot have.
  std::string identite = "h";
  // "h" followed by the first 32 characters of the digest text of the hash: 33 bytes in all.
  identite.append(sha256::de_texte(hachage), 0, 32);
  return identite;
}

// 128 random bits.
Resultat<std::string, std::string> nouvelle_identite() {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  unsigned char octets[16];
  randombytes_buf(octets, sizeof octets);
  // Hex text has no "h", so a drawn identity can never equal one derived by identite_d_avant.
  return sha256::hex(octets, sizeof octets);
}

Resultat<void, std::string> ecrire_comptes(const fs::path& dossier, const std::vector<Compte>& comptes) {
  Ordonne liste = Ordonne::array();
  for (const auto& c : comptes) liste.push_back(compte_json(c));
  Ordonne doc;
  // The whole list is rewritten each time, indented two spaces and ending with a newline.
  doc["format"] = 1;
  doc["comptes"] = std::move(liste);
  return ecrire_donnees(dossier / "comptes.json", texte_json(doc, 2) + "\n");
}

}  // namespace

bool session_du_compte(const Compte& c, std::string_view identite) {
  // An empty identity matches only while the account still holds the identity derived from its
  // hash; once ajouter draws a new one, those sessions no longer match.
  if (identite.empty()) return c.identite == identite_d_avant(c.hachage);
  return identite == c.identite;
}

std::string normaliser_email(std::string_view email) { return texte::minuscules_ascii(texte::rogner(email)); }

bool email_valide(std::string_view email) {
  if (email.size() < 3 || email.size() > 254 || !texte::utf8_valide(email)) return false;
  if (texte::contient_si(email, [](char32_t c) { return texte::est_controle(c) || texte::est_espace(c); })) {
    return false;
  }
  const std::size_t a = email.find('@');
  // Exactly one "@", neither first nor last: "a@b" passes, while "@b", "a@" and "a@b@c" fail.
  return a != std::string_view::npos && a > 0 && a + 1 < email.size() && email.find('@', a + 1) == std::string_view::npos;
}

namespace {

Resultat<std::vector<Compte>, std::string> analyser(const fs::path& p, const std::string& texte) {
  std::vector<Compte> r;
  auto j = json_strict::lire(texte);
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
    c.identite = chaine(o, "identite");
    // One entry without an address or a hash fails the whole file instead of being skipped.
    if (c.email.empty() || c.hachage.empty()) return Echec{p.string() + " : compte incomplet"};
    if (c.identite.empty()) c.identite = identite_d_avant(c.hachage);
    r.push_back(std::move(c));
  }
  return r;
}

bool meme_fichier(const struct stat& st, dev_t dev, ino_t ino, off_t taille, const timespec& modifie) {
  return st.st_dev == dev && st.st_ino == ino && st.st_size == taille && st.st_mtim.tv_sec == modifie.tv_sec &&
         st.st_mtim.tv_nsec == modifie.tv_nsec;
}

}  // namespace

Resultat<Comptes::Liste, std::string> Comptes::charger() const {
  const fs::path p = dossier_ / "comptes.json";
  struct stat st {};
  // A missing file reads as no accounts, without the mutex; any other stat failure falls through
  // to open, which reports it.
  if (::stat(p.c_str(), &st) != 0 && errno == ENOENT) return std::make_shared<const std::vector<Compte>>();
  std::lock_guard verrou(m_);
  if (lu_.comptes && meme_fichier(st, lu_.dev, lu_.ino, lu_.taille, lu_.modifie)) return lu_.comptes;
  // O_NONBLOCK keeps the open from waiting when a FIFO stands at this path.
  fichier::Descripteur f(::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (f.fd < 0 && errno == ENOENT) return std::make_shared<const std::vector<Compte>>();
  // fstat on the open descriptor records the file actually read, which may not be the one stat saw
  // if it was replaced in between.
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0) return Echec{p.string() + " : " + fichier::texte_errno(errno)};
  auto texte = fichier::lire_plafonne(f.fd, max_fichier_donnees);
  if (!texte) return Echec{echec_lecture(p, texte.erreur())};
  auto comptes = analyser(p, *texte);
  if (!comptes) return Echec{comptes.erreur()};
  // The cache changes only after a successful parse, so a bad file is read again on the next call.
  lu_ = Lu{st.st_dev, st.st_ino, st.st_size, st.st_mtim, std::make_shared<const std::vector<Compte>>(std::move(*comptes))};
  return lu_.comptes;
}

Resultat<std::vector<Compte>, std::string> Comptes::lire() const {
  auto liste = charger();
  if (!liste) return Echec{liste.erreur()};
  return std::vector<Compte>(**liste);
}

Resultat<std::optional<Compte>, std::string> Comptes::trouver(std::string_view email) const {
  auto liste = charger();
  if (!liste) return Echec{liste.erreur()};
  // Looked up by the normalised address; addresses read from the file are compared as stored.
  const std::string cle = normaliser_email(email);
  for (const auto& c : **liste) {
    if (c.email == cle) return std::optional<Compte>(c);
  }
  return std::optional<Compte>{};
}

Resultat<void, std::string> Comptes::ajouter(const Compte& nouveau) const {
  // The lock covers the read, the change and the write, so two processes adding at once cannot
  // drop each other's account.
  Verrou verrou(dossier_);
  if (!verrou.ok()) return Echec{(dossier_ / ".verrou").string() + " : " + fichier::texte_errno(errno)};
  auto tous = lire();
  if (!tous) return Echec{tous.erreur()};
  auto identite = nouvelle_identite();
  if (!identite) return Echec{identite.erreur()};
  Compte c = nouveau;
  c.email = normaliser_email(c.email);
  c.identite = std::move(*identite);
  // An account at the same address is removed, so its replacement goes to the end of the list.
  std::erase_if(*tous, [&](const Compte& x) { return x.email == c.email; });
  tous->push_back(std::move(c));
  return ecrire_comptes(dossier_, *tous);
}

Resultat<bool, std::string> Comptes::retirer(std::string_view email) const {
  Verrou verrou(dossier_);
  if (!verrou.ok()) return Echec{(dossier_ / ".verrou").string() + " : " + fichier::texte_errno(errno)};
  auto tous = lire();
  if (!tous) return Echec{tous.erreur()};
  const std::string cle = normaliser_email(email);
  const auto retires = std::erase_if(*tous, [&](const Compte& x) { return x.email == cle; });
  // Nothing matched: the file is left unwritten.
  if (retires == 0) return false;
  auto ecrit = ecrire_comptes(dossier_, *tous);
  if (!ecrit) return Echec{ecrit.erreur()};
  return true;
}

}  // namespace service
