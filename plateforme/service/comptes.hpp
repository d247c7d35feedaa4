// The accounts of the service's data folder (DATA/comptes.json), passwords
// kept as hashes only.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"

namespace service {

struct Compte {
  std::string email;  // lower case, trimmed
  std::string nom;
  std::string label;
  std::string photo;  // the photo's https address, or empty
  bool equipe = false;
  bool beta = false;
  std::string hachage;  // crypto_pwhash_str output
  // Given when the account is made, and anew each time it is made again
  // (which also sets its password): a session belongs to the account it was
  // issued for, not to a later one at the same address.
  std::string identite;
};

// Whether a session issued for the account identity `identite` belongs to
// the account as it is. One issued before sessions kept an identity (empty)
// does while the account is still as it was before accounts kept one.
bool session_du_compte(const Compte& c, std::string_view identite);

// The e-mail address as accounts are keyed: trimmed, ASCII letters lower-cased.
std::string normaliser_email(std::string_view email);

// A plausible address: 3 to 254 bytes, one "@" with text on both sides, no
// white space or control character.
bool email_valide(std::string_view email);

// The accounts file of a data folder. Every call looks at the file, so that
// accounts added or removed from the command line while the service runs
// count at once; it is parsed again only when it changed (another file, size
// or time). An account read without an identity (written before accounts
// kept one) gets one drawn from its password hash, the same in every process,
// which the next write keeps. Writes are atomic (a new file renamed into place, mode 0600) and
// serialised between processes by a lock file.
class Comptes {
 public:
  explicit Comptes(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}

  Resultat<std::vector<Compte>, std::string> lire() const;
  Resultat<std::optional<Compte>, std::string> trouver(std::string_view email) const;
  // Adds or replaces the account with this address, under a new identity
  // (the one given is not used): the sessions of the account it replaces end.
  Resultat<void, std::string> ajouter(const Compte& c) const;
  // True when an account was removed.
  Resultat<bool, std::string> retirer(std::string_view email) const;

 private:
  using Liste = std::shared_ptr<const std::vector<Compte>>;
  Resultat<Liste, std::string> charger() const;

  std::filesystem::path dossier_;
  // The last file read: what identifies it, and its accounts.
  struct Lu {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t taille = -1;
    timespec modifie{};
    Liste comptes;
  };
  mutable std::mutex m_;
  mutable Lu lu_;
};

}  // namespace service
