// The bridge's record: everything it knows, behind its one mutex, and the
// helpers that its operations, its snapshot and its threads share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.hpp"
#include "detection.hpp"
#include "manifeste.hpp"
#include "module_job.hpp"
#include "modules.hpp"
#include "pont/pont.hpp"
#include "telechargement_job.hpp"

namespace pont {

// A staged hub update: the new bundle beside the running one, and the running one.
struct MajHubPrete {
  std::filesystem::path prepare;
  std::filesystem::path courant;
};

// One app job and the channel it installs.
struct JobApp {
  telechargement::Job job;
  modele::Canal canal;
};

struct EtatPont {
  std::vector<detection::Installed> installees;
  std::optional<manifeste::Manifest> manifeste;
  std::optional<std::string> erreur_catalogue;
  std::optional<std::string> message;  // one slot: a new message replaces an unread one
  std::optional<std::string> jeton;
  std::optional<std::string> erreur_hub;
  std::optional<MajHubPrete> maj_hub_prete;
  std::optional<std::chrono::system_clock::time_point> derniere_verification;
  std::map<catalogue::AppKey, JobApp> jobs;  // finished ones stay until a snapshot takes them in
  std::map<catalogue::AppKey, std::string> erreurs;
  std::set<catalogue::AppKey> desinstallations;
  std::set<catalogue::AppKey> ouvertes;
  // Changes of `ouvertes` by a launch or an uninstall: the watcher drops what
  // it saw while one came, which is older than it.
  std::uint64_t changements_ouvertes = 0;
  std::map<catalogue::AppKey, int> lancements;  // launches under way, by app
  std::map<std::string, std::optional<modules::ModuleState>> etats_modules;
  std::map<std::string, modules::ModuleJob> jobs_modules;
  std::map<std::string, std::string> erreurs_modules;
  modele::Contexte contexte;  // empty: nobody to wake
  bool catalogue_absent = false;
  bool verification_en_cours = false;
  bool equipe = false;
  bool preparation_hub = false;
};

struct Interne {
  explicit Interne(Options o);

  const std::optional<std::string> adresse_catalogue;
  std::mutex verrou;
  EtatPont etat;  // guarded by `verrou`
  std::condition_variable lancement_fini;  // notified when a launch ends
  const policy::Policy politique;
  const std::optional<manifeste::Platform> plateforme;
  const Options options;
};

// The platform whose module folders the bridge uses: this build's Mac.
inline constexpr manifeste::Platform plateforme_modules = manifeste::Platform::MacosArm64;

// The log's target for every line of the bridge.
inline constexpr std::string_view cible_journal = "velmora_suite::pont";
void avertir(std::string_view message);

// Asks the window for a frame when a handle is stored. Takes the mutex.
void reveiller(Interne& interne);
// Reads every catalogue module's state from disk again (outside the mutex).
void rafraichir_modules(Interne& interne);
// The running-apps watcher and the start-up clean-up.
void surveiller(std::weak_ptr<Interne> faible);
void nettoyer_au_demarrage(std::weak_ptr<Interne> faible);

// The module's folder for this build's Mac under the data folder; none when
// either cannot be determined.
std::optional<std::filesystem::path> dossier_module(const modules::Module& module);
// The catalogue's module with that id, or none.
const modules::Module* module_du_catalogue(const EtatPont& etat, const std::string& id);
// The download cache the bridge uses.
std::filesystem::path dossier_cache(const Interne& interne);

}  // namespace pont
