// The engine's HTTP agent for the catalogue and for app and hub packages:
// the process's transport (reseau), no redirect followed, every status handed back as an
// answer, bodies streamed to the caller, and three time limits (connect,
// response head, whole body).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resultat.hpp"

namespace telechargement {

struct EnTetes {
  std::uint16_t statut = 0;
  std::optional<std::uint64_t> longueur;                  // Content-Length, when announced and well-formed
  std::vector<std::pair<std::string, std::string>> liste;  // names lower-cased, values trimmed
  const std::string* valeur(std::string_view nom) const;   // last value of a header, by lower-case name
};

struct EchecTransfert {
  enum class Raison : std::uint8_t {
    Reseau,        // connection, TLS or read failure
    DelaiEnTete,   // no status and headers within the limit
    DelaiCorps,    // the body did not arrive within the limit
    Interrompu,    // the caller's callback asked to stop
  };
  Raison raison = Raison::Reseau;
  std::string detail;  // technical text for the log; never holds a header value
};

struct Requete {
  std::string url;
  std::vector<std::pair<std::string, std::string>> en_tetes;  // extra request headers
  // Asked about once a second, even while no byte arrives: true stops the
  // transfer (a cancel or a watchdog's abort must not wait for data).
  std::function<bool()> arreter = nullptr;
};

// Called once the status and headers are in; returning false stops the transfer.
using SurEnTetes = std::function<bool(const EnTetes&)>;
// Called with each piece of the body, in order; returning false stops the transfer.
using SurCorps = std::function<bool(std::string_view)>;

class AgentHttp {
 public:
  struct Delais {
    std::chrono::seconds connexion{15};
    std::chrono::seconds en_tete{30};
    std::chrono::seconds corps{60};
  };

  explicit AgentHttp(Delais d) : delais_(d) {}

  // A GET request. The answer's status, whatever it is, comes back as a value;
  // a failure is only a transfer that could not complete.
  Resultat<EnTetes, EchecTransfert> get(const Requete& requete, const SurEnTetes& sur_en_tetes,
                                        const SurCorps& sur_corps) const;

  const Delais& delais() const { return delais_; }

 private:
  Delais delais_;
};

// The agent with the standard limits and the given body limit in whole seconds.
AgentHttp agent_http(std::uint64_t delai_corps_secondes);

}  // namespace telechargement
