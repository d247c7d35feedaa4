// The account service as the access gate sees it: four blocking operations
// whose failures are reduced to three kinds, each with its French message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"
#include "velmora_suite_brivane.hpp"

namespace connexion {

// Why a sign-in or an access check failed, and what to tell the user.
struct EchecBackend {
  enum Genre : std::uint8_t {
    Invalide = 0,    // the credentials or the session are not valid: sign in again
    Refuse = 1,      // the service refuses this account's access
    Temporaire = 2,  // the service cannot be reached or asks to wait
  };
  Genre genre = Invalide;
  std::string message;

  bool operator==(const EchecBackend&) const = default;
};

// Implementations hold no mutable state: one shared handle serves the
// interface thread and every worker at once.
class Backend {
 public:
  virtual ~Backend() = default;

  // The service's base address, without a trailing "/".
  virtual std::string_view server() const = 0;
  virtual Resultat<velmora_suite_brivane::Account, EchecBackend> login(std::string_view email,
                                                                       std::string_view password) const = 0;
  virtual Resultat<velmora_suite_brivane::Account, EchecBackend> check(std::string_view token) const = 0;
  // The photo's bytes, or nothing whatever went wrong.
  virtual std::optional<std::vector<std::uint8_t>> download(std::string_view url) const = 0;
};

using BackendPartage = std::shared_ptr<const Backend>;

}  // namespace connexion
