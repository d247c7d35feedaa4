// Add-on module downloads in the background: the HTTPS source of module files
// and the job that runs an installation on a thread of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "erreur.hpp"
#include "module_catalogue.hpp"
#include "modules.hpp"
#include "resultat.hpp"

namespace modules {

// Fetches module files over HTTPS only (redirects included), with no header of
// the program's own: no client tag, no account token.
class Https : public Source {
 public:
  struct Reglages {
    std::chrono::milliseconds total{1'800'000};    // from connecting to the body's last byte
    std::chrono::milliseconds connexion{15'000};   // establishing the connection
    std::chrono::milliseconds en_tete{30'000};     // status line and headers, from the request
    std::chrono::milliseconds lecture{30'000};     // any single wait for data
    long redirections = 5;
    // A PEM file of authorities trusted instead of the system's store; empty
    // (the product's setting) trusts the operating system's store.
    std::filesystem::path autorites;
  };

  // The product's agent: the limits above and the system's trust store.
  Https();
  explicit Https(Reglages agent);

  // One GET of the file's address, never retried. Reseau for a failure before
  // an answer (time limits and plain-HTTP targets included), Http for any
  // status other than 200; else a reader of at most the size plus one byte of
  // the body, whose read failures carry their text.
  Resultat<std::unique_ptr<Lecteur>, erreur::Erreur> open(const ModuleFile& fichier) override;

  const Reglages& agent() const { return agent_; }

 private:
  Reglages agent_;
};

// A module installation running on its own thread, polled by the caller. The
// handle may be dropped at any time: the thread keeps its own references and
// runs to its end.
struct ModuleJob {
  using Issue = Resultat<void, erreur::Erreur>;
  struct Emplacement {
    std::mutex verrou;
    std::optional<Issue> valeur;  // empty while the job runs
  };

  std::shared_ptr<Avancement> avancement;
  std::shared_ptr<Emplacement> resultat;

  // Starts installing the module into the folder from the source on a thread
  // named "velmora-suite-module" and returns at once. When no thread can be
  // started, the result is already InstallationEchouee.
  static ModuleJob start(Module module, std::filesystem::path dossier, std::shared_ptr<Source> source);

  // None while the job runs; afterwards its result, the same on every call.
  std::optional<Issue> result() const;
};

}  // namespace modules
