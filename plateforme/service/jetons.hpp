// Session tokens: 256 random bits each; only their SHA-256 is kept, with the
// account's address, the expiry and the order of issue, in memory and in
// DATA/jetons.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "resultat.hpp"

namespace service {

class Jetons {
 public:
  // Loads the file, after removing the temporary files that a killed
  // writer left beside it.
  Jetons(std::filesystem::path fichier, std::chrono::seconds duree);

  // A new token for the account (the clear text is returned once, never
  // stored); the account's oldest tokens beyond its cap are forgotten.
  Resultat<std::string, std::string> creer(const std::string& email);
  // The account's address of a valid, unexpired token.
  std::optional<std::string> valider(std::string_view jeton);
  // Forgets every token of an account.
  void oublier(const std::string& email);

 private:
  struct Entree {
    std::string email;
    std::int64_t expire = 0;  // seconds since the epoch
    // Counts up from 1 with each token issued; 0 for a token read from a file
    // written before tokens kept it, older than any other.
    std::uint64_t ordre = 0;
  };
  void charger();
  Resultat<void, std::string> enregistrer();
  void purger(std::int64_t maintenant);

  std::filesystem::path fichier_;
  std::chrono::seconds duree_;
  std::mutex m_;
  std::map<std::string, Entree> entrees_;  // by the token's hash
  std::uint64_t prochain_ordre_ = 1;
};

}  // namespace service
