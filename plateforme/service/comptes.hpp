// The accounts of the service's data folder (DATA/comptes.json), passwords
// kept as hashes only.
#pragma once

#include <filesystem>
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
};

// The e-mail address as accounts are keyed: trimmed, ASCII letters lower-cased.
std::string normaliser_email(std::string_view email);

// A plausible address: 3 to 254 bytes, one "@" with text on both sides, no
// white space or control character.
bool email_valide(std::string_view email);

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

}  // namespace service
