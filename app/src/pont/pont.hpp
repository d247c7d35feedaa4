// The bridge between the interface and the engine: the only implementation of
// modele::Moteur. It keeps the installed apps, the loaded catalogue, the
// running jobs, the errors and the one pending message in one record behind
// one mutex; long engine work runs on named, detached worker threads that
// store their outcome there and then wake the window. Nothing here fails by
// exception: engine failures become French texts in the snapshot or in the
// message, with their technical detail in the log.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "modele/modele.hpp"
#include "modules.hpp"
#include "policy.hpp"
#include "telechargement_job.hpp"

namespace pont {

struct Interne;

// The service's catalogue: the account service's origin followed by
// "/api/labs/suite/catalogue".
std::string adresse_catalogue_du_service();

// How a bridge reaches the engine. The defaults are the running hub's; tests
// point it at their own servers and folders.
struct Options {
  // None: no catalogue is ever fetched.
  std::optional<std::string> adresse_catalogue = adresse_catalogue_du_service();
  // Plain http to this computer stays refused in the hub.
  policy::Policy politique{};
  // Handed to every app job and to the hub's download (its cache folder);
  // every field unset gives the engine's defaults.
  telechargement::JobOptions job{};
  // Where module files come from; none: the HTTPS source with the system's trust store.
  std::function<std::shared_ptr<modules::Source>()> source_modules = nullptr;
  // The bundle the hub runs from; none: the engine's own finding.
  std::function<std::optional<std::filesystem::path>()> bundle_courant = nullptr;
};

class Pont final : public modele::Moteur {
 public:
  // The running hub's bridge: the service's catalogue, then the running-apps
  // watcher "velmora-suite-surveillance" and the start-up clean-up
  // "velmora-suite-menage", in that order.
  Pont();
  explicit Pont(Options options);
  ~Pont() override;
  Pont(const Pont&) = delete;
  Pont& operator=(const Pont&) = delete;

  modele::Instantane instantane() override;
  void verifier(modele::Contexte ctx) override;
  void regler_jeton(std::optional<std::string> jeton) override;
  void regler_equipe(bool equipe) override;
  void installer(modele::VelmoraApp app, modele::Canal canal, modele::Contexte ctx) override;
  void annuler(modele::VelmoraApp app) override;
  modele::Resultat ouvrir(modele::VelmoraApp app) override;
  std::optional<std::string> prendre_message() override;
  void demander_fermeture(modele::VelmoraApp app) override;
  void preparer_hub(modele::Contexte ctx) override;
  modele::Resultat appliquer_hub(std::optional<std::filesystem::path> note_echec) override;
  void installer_module(const std::string& id, modele::Contexte ctx) override;
  void annuler_module(const std::string& id) override;
  void desinstaller_module(const std::string& id) override;
  void desinstaller(modele::VelmoraApp app, bool avec_donnees, modele::Contexte ctx) override;

 private:
  std::shared_ptr<Interne> interne_;
};

}  // namespace pont
