// Session tokens: 256 random bits each; only their SHA-256 is kept, with the
// account's address and identity (Compte::identite), the expiry and the order
// of issue, in memory and in DATA/jetons.json.
//
// Access checks read the tokens in memory under a lock that is never held
// while the file is written: a change is made in memory, then written by one
// writer at a time outside that lock, several changes sharing one write. A
// sign-in returns once the file holds its token (the token is on disk before
// it is given); what a check forgets (an expired token, the sessions of an
// account that ended) is written by a thread of the tokens' own right after,
// so that a check never waits for the disk: it runs on an event loop that
// serves many connections. A failed write takes a sign-in's token back and
// gives back the tokens the cap forgot for it, and is logged on standard
// error (the file's path and the system's reason).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "donnees.hpp"
#include "ouvriers.hpp"
#include "resultat.hpp"

namespace service {

// What a valid token stands for.
struct Session {
  std::string email;
  // The identity of the account it was issued for; empty for a token from a
  // file written before tokens kept it.
  std::string compte;
};

class Jetons {
 public:
  // How the file is written: whole, in place (ecrire_donnees); a test may
  // hold a write back to see what waits for it.
  using Ecriture = std::function<Resultat<void, std::string>(const std::filesystem::path&, std::string_view)>;

  // Loads the file, after removing the temporary files that writers killed
  // mid-write left beside it. A locked one is never waited for longer than
  // half a second: its writer may be stopped or frozen, and the file then
  // stays until a later start.
  Jetons(std::filesystem::path fichier, std::chrono::seconds duree, Ecriture ecrire = ecrire_donnees);
  // Once the writes that no call waited for are made.
  ~Jetons();
  Jetons(const Jetons&) = delete;
  Jetons& operator=(const Jetons&) = delete;

  // A new token for the account of this address and identity (the clear text
  // is returned once, never stored); the address's oldest tokens beyond its
  // cap are forgotten.
  Resultat<std::string, std::string> creer(const std::string& email, const std::string& compte);
  // What a valid, unexpired token stands for. An expired one is forgotten.
  std::optional<Session> valider(std::string_view jeton);
  // Forgets the address's tokens whose account identity `garder` refuses.
  // Neither waits for the file to be written.
  void oublier(const std::string& email, const std::function<bool(std::string_view compte)>& garder);

 private:
  struct Entree {
    std::string email;
    std::string compte;
    std::int64_t expire = 0;  // seconds since the epoch
    // Counts up from 1 with each token issued; 0 for a token read from a file
    // written before tokens kept it, older than any other.
    std::uint64_t ordre = 0;
  };
  // What a sign-in undoes when the write that should hold its token fails.
  struct Retour {
    std::string jeton;                                // its token's hash, forgotten
    std::vector<std::pair<std::string, Entree>> cap;  // the tokens the cap forgot for it, given back
  };
  void charger();
  // Returns once the file holds the tokens as they were at `version` or
  // later, writing them unless another writer already did. When the write
  // fails, `retour` (if any) is undone before any other writer can write.
  Resultat<void, std::string> persister(std::uint64_t version, const Retour* retour = nullptr);
  // Has the file written as of `version` on the tokens' own thread.
  void persister_plus_tard(std::uint64_t version);
  void purger(std::int64_t maintenant);

  std::filesystem::path fichier_;
  std::chrono::seconds duree_;
  Ecriture ecrire_;

  // The checks' lock: held to read or change the tokens, never during a write.
  std::mutex m_;
  std::map<std::string, Entree> entrees_;  // by the token's hash
  std::uint64_t version_ = 0;              // one more at each change of entrees_
  std::uint64_t prochain_ordre_ = 1;

  // One writer at a time; taken before m_, never while m_ is held.
  std::mutex ecriture_;
  std::uint64_t version_ecrite_ = 0;  // the version the file holds

  // The writes no call waits for; started at the first. Last, so that it
  // ends before what its writes use.
  Ouvriers fond_;
};

}  // namespace service
