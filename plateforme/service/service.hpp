// A local stand-in of Brivane, the maker's account service, for demos and
// end-to-end tests: sign-in, access check, the catalogue (following the
// account's beta invitation and team membership), and the static files of
// the service's and the maker's hosts (packages, photos, module files), all
// over HTTPS from one data folder:
//   DATA/comptes.json      accounts, passwords as Argon2id hashes
//   DATA/jetons.json       session tokens, as SHA-256 hashes with their expiry
//   DATA/catalogue.json    the catalogue; an app marked "equipeSeulement" is
//                          served to team members only, and beta channels to
//                          invited accounts only
//   DATA/hotes/HOST/PATH   the file served for https://HOST/PATH
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"

namespace service {

using Horloge = std::chrono::system_clock;

// ---- accounts -------------------------------------------------------------------

struct Compte {
  std::string email;  // lower case, trimmed
  std::string nom;
  std::string label;
  std::string photo;  // the photo's https address, or empty
  bool equipe = false;
  bool beta = false;
  std::string hachage;  // crypto_pwhash_str output
};

// The e-mail address as accounts are keyed: trimmed, ASCII letters lower-cased.
std::string normaliser_email(std::string_view email);

// A plausible address: 3 to 254 bytes, one "@" with text on both sides, no
// white space or control character.
bool email_valide(std::string_view email);

// The salted, memory-hard hash of a password (Argon2id, libsodium's
// interactive limits), or an error text.
Resultat<std::string, std::string> hacher_mot_de_passe(std::string_view mot_de_passe);
bool verifier_mot_de_passe(const std::string& hachage, std::string_view mot_de_passe);

// The accounts file of a data folder. Every call reads or rewrites the file,
// so that accounts added or removed from the command line while the service
// runs count at once; writes are atomic (a new file renamed into place, mode
// 0600) and serialised between processes by a lock file.
class Comptes {
 public:
  explicit Comptes(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}

  Resultat<std::vector<Compte>, std::string> lire() const;
  Resultat<std::optional<Compte>, std::string> trouver(std::string_view email) const;
  // Adds or replaces the account with this address.
  Resultat<void, std::string> ajouter(const Compte& c) const;
  // True when an account was removed.
  Resultat<bool, std::string> retirer(std::string_view email) const;

 private:
  std::filesystem::path dossier_;
};

// ---- session tokens ----------------------------------------------------------------

// Tokens are 256 random bits; only their SHA-256 is kept, with the account's
// address and the expiry, in memory and in DATA/jetons.json.
class Jetons {
 public:
  Jetons(std::filesystem::path fichier, std::chrono::seconds duree);

  // A new token for the account (the clear text is returned once, never stored).
  Resultat<std::string, std::string> creer(const std::string& email);
  // The account's address of a valid, unexpired token.
  std::optional<std::string> valider(std::string_view jeton);
  // Forgets every token of an account.
  void oublier(const std::string& email);

 private:
  struct Entree {
    std::string email;
    std::int64_t expire = 0;  // seconds since the epoch
  };
  void charger();
  Resultat<void, std::string> enregistrer();
  void purger(std::int64_t maintenant);

  std::filesystem::path fichier_;
  std::chrono::seconds duree_;
  std::mutex m_;
  std::map<std::string, Entree> entrees_;  // by the token's hash
};

// ---- failed sign-ins ---------------------------------------------------------------

// After `max_echecs` failed sign-ins for one address within `fenetre`, the
// address is refused for `blocage`, whatever the password.
class Limiteur {
 public:
  struct Reglages {
    unsigned max_echecs = 5;
    std::chrono::seconds fenetre{15 * 60};
    std::chrono::seconds blocage{15 * 60};
    std::size_t max_adresses = 10'000;
  };
  explicit Limiteur(Reglages r) : r_(r) {}

  // Seconds still to wait (at least 1), or nothing when a try is allowed.
  std::optional<std::uint64_t> attente(const std::string& email, Horloge::time_point maintenant);
  void echec(const std::string& email, Horloge::time_point maintenant);
  void succes(const std::string& email);

 private:
  struct Etat {
    unsigned echecs = 0;
    Horloge::time_point premier{};
    Horloge::time_point bloque_jusqua{};
  };
  Reglages r_;
  std::mutex m_;
  std::map<std::string, Etat> etats_;
};

// ---- the server ------------------------------------------------------------------------

struct Options {
  std::filesystem::path donnees;
  std::filesystem::path certificat;  // PEM chain of the server
  std::filesystem::path cle;         // PEM private key
  std::string adresse = "127.0.0.1";
  int port = 0;  // 0: a free port chosen by the system
  Limiteur::Reglages limites;
  std::chrono::seconds duree_jeton{30 * 24 * 3600};
  int fils = 8;  // worker threads
};

class Service {
 public:
  // Loads the certificate and key and prepares the routes; nothing listens yet.
  static Resultat<std::unique_ptr<Service>, std::string> creer(const Options& o);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the address and port; returns the port bound.
  Resultat<int, std::string> lier();
  // Serves until arreter() is called (from another thread or a signal watcher).
  void servir();
  void arreter();

  struct Etat;

 private:
  explicit Service(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

}  // namespace service
