// The bridge's operations other than the snapshot, and their worker threads.
// Every operation holds the mutex for its synchronous part; workers take it
// only to read their inputs and to store their outcome, then wake the window.
#include <chrono>
#include <thread>
#include <utility>

#include "autoupdate.hpp"
#include "desinstallation.hpp"
#include "fils.hpp"
#include "lancement.hpp"
#include "pont/etat.hpp"
#include "pont/pont.hpp"
#include "telechargement.hpp"

namespace pont {

namespace fs = std::filesystem;
using catalogue::AppKey;
using erreur::Erreur;

namespace {

// While any module job exists, the follower wakes the window once per this period.
constexpr std::chrono::milliseconds periode_suivi_modules{200};

// Goes from the window's app to the catalogue key through the shell id. When the id does not
// parse, each operation returns at once or fails.
std::optional<AppKey> cle_moteur(modele::VelmoraApp app) { return catalogue::parse(velmora_shell::id(app)); }

std::string id_de(AppKey cle) { return std::string(catalogue::fmt(cle)); }

// The returned pointer is only good while the mutex is held and `installees` is not replaced,
// which is why callers copy the entry before unlocking.
const detection::Installed* installee_de(const EtatPont& etat, AppKey cle) {
  for (const auto& i : etat.installees) {
    if (i.key == cle) return &i;
  }
  return nullptr;
}

// The release an install of the app on that channel would take, if offered.
std::optional<manifeste::Release> release_offerte(const Interne& interne, const EtatPont& etat, AppKey cle,
                                                  modele::Canal canal) {
  // Only the first manifest entry with the key is considered. A status other than Available, or an
  // uninvited beta, offers nothing, and the platform's slot may itself be empty.
  if (!interne.plateforme || !etat.manifeste) return std::nullopt;
  for (const auto& e : etat.manifeste->apps) {
    if (e.key != cle) continue;
    if (e.status != manifeste::Status::Available) return std::nullopt;
    if (canal == modele::Canal::Beta && !etat.manifeste->beta_invited) return std::nullopt;
    const auto& r = (canal == modele::Canal::Stable ? e.stable : e.beta).slot(*interne.plateforme);
    return r;
  }
  return std::nullopt;
}

// The catalogue check, on its own thread.
void verification(const std::shared_ptr<Interne>& interne) {
  // Detection reads the disk before any lock is taken, so the window is not held up meanwhile.
  auto installees = detection::detect_all();
  std::optional<std::string> jeton;
  {
    const std::lock_guard garde(interne->verrou);
    // The token is copied here; a token set after this point is used only by the next check.
    jeton = interne->etat.jeton;
  }
  std::optional<Resultat<manifeste::Manifest, Erreur>> issue;
  if (interne->adresse_catalogue) {
    std::optional<std::string_view> vue;
    if (jeton) vue = *jeton;
    issue.emplace(manifeste::Manifest::fetch(*interne->adresse_catalogue, vue, interne->politique));
  }
  {
    const std::lock_guard garde(interne->verrou);
    EtatPont& etat = interne->etat;
    etat.installees = std::move(installees);
    etat.verification_en_cours = false;
    // With no catalogue address the check counts as done against an absent catalogue, and the
    // check time is updated.
    if (!issue) {
      etat.catalogue_absent = true;
      etat.erreur_catalogue.reset();
      etat.derniere_verification = std::chrono::system_clock::now();
    } else if (issue->ok()) {
      etat.manifeste = std::move(*issue).valeur();
      etat.catalogue_absent = false;
      etat.erreur_catalogue.reset();
      etat.derniere_verification = std::chrono::system_clock::now();
    } else if (issue->erreur().est(Erreur::Cas::CatalogueAbsent)) {
      etat.catalogue_absent = true;
      etat.erreur_catalogue.reset();
    } else {
      avertir("catalogue des versions : " + issue->erreur().detail());
      etat.erreur_catalogue = issue->erreur().message();
    }
  }
  // Module states are read after unlocking; they follow whatever manifest is now stored.
  rafraichir_modules(*interne);
  reveiller(*interne);
}

// Downloads and stages the hub's update, on its own thread.
void maj_hub(const std::shared_ptr<Interne>& interne, const autoupdate::HubRelease& hub,
             manifeste::Platform plateforme) {
  const auto issue = [&]() -> Resultat<MajHubPrete, Erreur> {
    // The download goes into the same cache as app jobs, which is why the start-up clean-up spares
    // it while `preparation_hub` is set.
    auto paquet = autoupdate::telecharger(hub, plateforme, interne->politique, dossier_cache(*interne));
    if (!paquet) return Echec{std::move(paquet).erreur()};
    // An injected `bundle_courant` in the options takes precedence over locating the running
    // bundle. Without a bundle, staging is refused as an installation error.
    const auto bundle =
        interne->options.bundle_courant ? interne->options.bundle_courant() : autoupdate::bundle_courant();
    Resultat<fs::path, Erreur> prepare =
        bundle ? autoupdate::preparer_mac(*paquet, *bundle, hub.version)
               : Resultat<fs::path, Erreur>(
                     Echec{Erreur::installation_echouee("Velmora Suite ne tourne pas depuis une app installée")});
    // The package is not needed once staged or refused; the cache keeps nothing.
    std::error_code ec;
    // The package is removed whether staging succeeded or not; a failed download returned earlier
    // and left no package.
    fs::remove(*paquet, ec);
    if (!prepare) return Echec{std::move(prepare).erreur()};
    return MajHubPrete{std::move(*prepare), *bundle};
  }();
  {
    const std::lock_guard garde(interne->verrou);
    // The flag is cleared in the same locked step that stores the result, so a snapshot sees
    // either preparing or the outcome, never neither.
    interne->etat.preparation_hub = false;
    if (issue.ok()) {
      interne->etat.maj_hub_prete = issue.valeur();
    } else {
      avertir("mise à jour de Velmora Suite : " + issue.erreur().detail());
      interne->etat.erreur_hub = issue.erreur().message();
    }
  }
  reveiller(*interne);
}

// One launch of the app fewer under way; an uninstall waiting for it may go on.
void fin_de_lancement(Interne& interne, AppKey cle) {
  {
    const std::lock_guard garde(interne.verrou);
    // The count is decremented and the entry erased at zero, so `contains` means at least one
    // launch is under way. An unknown key is ignored.
    if (const auto it = interne.etat.lancements.find(cle); it != interne.etat.lancements.end() && --it->second <= 0) {
      interne.etat.lancements.erase(it);
    }
  }
  // Waiters are notified after unlocking; each waiting uninstall rechecks its own app's key
  // through its predicate.
  interne.lancement_fini.notify_all();
}

// Uninstalls one app, on its own thread.
void desinstallation_app(const std::shared_ptr<Interne>& interne, const detection::Installed& app,
                         const std::vector<fs::path>& dossiers, bool avec_donnees) {
  {
    // An app being opened is not running yet: its running check waits until
    // the launch is over, so that it cannot go to the Trash as it starts.
    std::unique_lock garde(interne->verrou);
    // The predicate form survives spurious wake-ups. The wait covers only launches already counted
    // when it runs.
    interne->lancement_fini.wait(garde, [&] { return !interne->etat.lancements.contains(app.key); });
  }
  // The uninstall and the new detection both run without the mutex.
  const auto issue = desinstallation::desinstaller(app, avec_donnees, dossiers);
  auto installees = detection::detect_all();
  {
    const std::lock_guard garde(interne->verrou);
    EtatPont& etat = interne->etat;
    // Every outcome clears the in-progress mark and any install error for the app, and the fresh
    // detection replaces the installed list.
    etat.desinstallations.erase(app.key);
    etat.installees = std::move(installees);
    etat.erreurs.erase(app.key);
    if (issue.ok()) {
      etat.ouvertes.erase(app.key);
      // Bumping the counter makes the watcher discard any look it began before this removal.
      ++etat.changements_ouvertes;
      etat.message = std::string(catalogue::app(app.key).display_name) + " est désinstallée.";
    } else if (issue.erreur().est(Erreur::Cas::Annule)) {
      etat.message = "Désinstallation annulée.";
    } else {
      avertir("désinstallation de " + id_de(app.key) + " : " + issue.erreur().detail());
      etat.message = issue.erreur().message();
    }
  }
  rafraichir_modules(*interne);
  reveiller(*interne);
}

// Wakes the window while module jobs exist; ends with the bridge.
void suivre_modules(const std::weak_ptr<Interne>& faible) {
  while (true) {
    // The follower sleeps first, so its first wake-up comes 200 ms after a job starts.
    std::this_thread::sleep_for(periode_suivi_modules);
    const auto interne = faible.lock();
    if (!interne) return;
    bool vide;
    {
      const std::lock_guard garde(interne->verrou);
      // Finished jobs leave the map only when a snapshot takes them in, so the follower keeps
      // waking the window until one does.
      vide = interne->etat.jobs_modules.empty();
    }
    reveiller(*interne);
    // The window is woken one last time before the follower returns. Each call to
    // `installer_module` starts its own follower, and each ends the same way.
    if (vide) return;
  }
}

}  // namespace

void Pont::verifier(modele::Contexte ctx) {
  {
    const std::lock_guard garde(interne_->verrou);
    // The context is stored even when a check is already running, so the latest window is the one
    // woken.
    interne_->etat.contexte = std::move(ctx);
    // Only one check runs at a time; a call made while one runs is dropped, not queued.
    if (interne_->etat.verification_en_cours) return;
    interne_->etat.verification_en_cours = true;
  }
  // The copied `shared_ptr` keeps `Interne` alive for the thread's whole run.
  auto interne = interne_;
  if (!fils::lancer("velmora-suite-verification", [interne] { verification(interne); })) {
    // Left set, the flag would refuse every later check.
    avertir("impossible de démarrer la vérification du catalogue");
    const std::lock_guard garde(interne_->verrou);
    interne_->etat.verification_en_cours = false;
  }
}

void Pont::regler_jeton(std::optional<std::string> jeton) {
  const std::lock_guard garde(interne_->verrou);
  // The token is used by the next check's catalogue fetch.
  interne_->etat.jeton = std::move(jeton);
}

void Pont::regler_equipe(bool equipe) {
  const std::lock_guard garde(interne_->verrou);
  // Read by the snapshot: `Vorn` is listed only for the team.
  interne_->etat.equipe = equipe;
}

void Pont::installer(modele::VelmoraApp app, modele::Canal canal, modele::Contexte ctx) {
  const auto cle = cle_moteur(app);
  if (!cle) return;
  const std::lock_guard garde(interne_->verrou);
  EtatPont& etat = interne_->etat;
  etat.contexte = std::move(ctx);
  // A new bundle must not be copied into place while the old one goes to the Trash.
  if (etat.jobs.contains(*cle) || etat.desinstallations.contains(*cle)) return;
  auto release = release_offerte(*interne_, etat, *cle, canal);
  if (!release) {
    // A refused install leaves its reason as the app's error, which the snapshot shows.
    etat.erreurs[*cle] = "Cette version n'est pas proposée pour cet ordinateur.";
    return;
  }
  etat.erreurs.erase(*cle);
  // The job starts under the mutex and stays in `jobs` until a snapshot finds it finished.
  auto job = telechargement::Job::start_with(*cle, std::move(*release), interne_->politique, interne_->options.job);
  etat.jobs.emplace(*cle, JobApp{std::move(job), canal});
}

void Pont::annuler(modele::VelmoraApp app) {
  const auto cle = cle_moteur(app);
  if (!cle) return;
  const std::lock_guard garde(interne_->verrou);
  if (const auto it = interne_->etat.jobs.find(*cle); it != interne_->etat.jobs.end()) {
    // Only the job's cancel flag is set. The job stays listed until it finishes; a cancelled
    // result then leaves no error.
    it->second.job.etat().cancel.store(true);
  }
}

modele::Resultat Pont::ouvrir(modele::VelmoraApp app) {
  const auto cle = cle_moteur(app);
  if (!cle) return Echec{std::string("App inconnue.")};
  std::optional<detection::Installed> copie;
  {
    const std::lock_guard garde(interne_->verrou);
    if (const auto* i = installee_de(interne_->etat, *cle)) {
      copie = *i;
      // The launch is counted before its thread starts, so an uninstall that begins afterwards
      // waits for it.
      ++interne_->etat.lancements[*cle];
    }
  }
  if (!copie) return Echec{std::string(velmora_shell::display_name(app)) + " n'est pas installée."};
  auto interne = interne_;
  const bool lance = fils::lancer("velmora-suite-lancement", [interne, copie = std::move(*copie)] {
    const auto r = lancement::launch(copie);
    if (r.ok()) {
      const std::lock_guard garde(interne->verrou);
      interne->etat.ouvertes.insert(copie.key);
      // The counter tells the watcher that its current look predates this launch.
      ++interne->etat.changements_ouvertes;
    } else {
      avertir("lancement de " + id_de(copie.key) + " : " + r.erreur().detail());
      const std::lock_guard garde(interne->verrou);
      interne->etat.message = r.erreur().message();
    }
    // The count drops before the window is woken, so an uninstall can proceed once the launch's
    // outcome is stored.
    fin_de_lancement(*interne, copie.key);
    reveiller(*interne);
  });
  // Without its thread the launch is over at once; the window shows the app as it finds it.
  if (!lance) fin_de_lancement(*interne_, *cle);
  // Success means only that the launch was handed off; a launch failure reaches the window later
  // through `prendre_message`.
  return {};
}

std::optional<std::string> Pont::prendre_message() {
  const std::lock_guard garde(interne_->verrou);
  // Each message is returned once and the slot is emptied.
  return std::exchange(interne_->etat.message, std::nullopt);
}

void Pont::demander_fermeture(modele::VelmoraApp app) {
  const auto cle = cle_moteur(app);
  if (!cle) return;
  std::optional<detection::Installed> copie;
  {
    const std::lock_guard garde(interne_->verrou);
    if (const auto* i = installee_de(interne_->etat, *cle)) copie = *i;
  }
  if (!copie) return;
  // The watcher notices the app stopping; nothing is stored here.
  const bool lance = fils::lancer("velmora-suite-fermeture", [copie = std::move(*copie)] {
    // A failed quit request is only logged; the app simply keeps showing as open.
    if (const auto r = detection::request_quit(copie); !r) {
      avertir("fermeture de " + id_de(copie.key) + " : " + r.erreur().detail());
    }
  });
  (void)lance;
}

void Pont::preparer_hub(modele::Contexte ctx) {
  autoupdate::HubRelease hub;
  manifeste::Platform plateforme;
  {
    const std::lock_guard garde(interne_->verrou);
    EtatPont& etat = interne_->etat;
    etat.contexte = std::move(ctx);
    // Nothing happens while a preparation runs or an update is staged, or when there is no
    // manifest, no hub release or no platform.
    if (etat.preparation_hub || etat.maj_hub_prete || !etat.manifeste || !etat.manifeste->hub ||
        !interne_->plateforme) {
      return;
    }
    hub = *etat.manifeste->hub;
    plateforme = *interne_->plateforme;
    etat.preparation_hub = true;
    // The earlier error is cleared so the snapshot shows the preparation rather than the old
    // failure.
    etat.erreur_hub.reset();
  }
  auto interne = interne_;
  if (!fils::lancer("velmora-suite-maj-hub",
                    [interne, hub = std::move(hub), plateforme] { maj_hub(interne, hub, plateforme); })) {
    avertir("impossible de démarrer la préparation de la mise à jour de Velmora Suite");
    const std::lock_guard garde(interne_->verrou);
    interne_->etat.preparation_hub = false;
  }
}

modele::Resultat Pont::appliquer_hub(std::optional<fs::path> /*note_echec: not used by the Mac update*/) {
  const std::lock_guard garde(interne_->verrou);
  EtatPont& etat = interne_->etat;
  // The staged update is taken out even when the swap or relaunch fails, so trying again needs a
  // new preparation.
  const auto maj = std::exchange(etat.maj_hub_prete, std::nullopt);
  if (!maj) return Echec{std::string("La nouvelle version n'est pas prête.")};
  auto r = autoupdate::echanger_mac(maj->prepare, maj->courant);
  // Relaunch runs only after the swap succeeded, all under the mutex.
  if (r) r = autoupdate::relancer_mac(maj->courant);
  if (r) return {};
  avertir("mise en place de Velmora Suite : " + r.erreur().detail());
  etat.erreur_hub = r.erreur().message();
  return Echec{r.erreur().message()};
}

void Pont::installer_module(const std::string& id, modele::Contexte ctx) {
  {
    const std::lock_guard garde(interne_->verrou);
    EtatPont& etat = interne_->etat;
    etat.contexte = std::move(ctx);
    // At most one job per module id.
    if (etat.jobs_modules.contains(id)) return;
    const modules::Module* m = module_du_catalogue(etat, id);
    // Unknown modules and those marked soon are ignored without an error.
    if (!m || m->soon) return;
    const auto dossier = m->dir();
    if (!dossier) {
      // When the module gives no folder, the "unavailable" message becomes the module's error.
      etat.erreurs_modules[id] = Erreur::indisponible().message();
      return;
    }
    etat.erreurs_modules.erase(id);
    std::shared_ptr<modules::Source> source =
        interne_->options.source_modules ? interne_->options.source_modules() : std::make_shared<modules::Https>();
    etat.jobs_modules.emplace(id, modules::ModuleJob::start(*m, *dossier, std::move(source)));
  }
  const std::weak_ptr<Interne> faible = interne_;
  const bool lance = fils::lancer("velmora-suite-module-suivi", [faible] { suivre_modules(faible); });
  (void)lance;  // without it the window still repaints on its own timer while a job runs
}

void Pont::annuler_module(const std::string& id) {
  const std::lock_guard garde(interne_->verrou);
  if (const auto it = interne_->etat.jobs_modules.find(id); it != interne_->etat.jobs_modules.end()) {
    // Only the cancel flag is set; the snapshot removes the job once it reports a result.
    it->second.avancement->cancel.store(true);
  }
}

void Pont::desinstaller_module(const std::string& id) {
  const std::lock_guard garde(interne_->verrou);
  EtatPont& etat = interne_->etat;
  // Refused while the module's job runs.
  if (etat.jobs_modules.contains(id)) return;
  const modules::Module* m = module_du_catalogue(etat, id);
  if (!m) return;
  const auto dossier = dossier_module(*m);
  if (!dossier) return;
  // The removal runs synchronously under the mutex, so snapshots wait until it ends.
  if (const auto r = modules::uninstall(*m, *dossier); r) {
    etat.erreurs_modules.erase(id);
    // A null state marks the module as not installed without removing its entry.
    etat.etats_modules[id] = std::nullopt;
  } else {
    avertir("désinstallation du module " + id + " : " + r.erreur().detail());
    etat.erreurs_modules[id] = r.erreur().message();
  }
}

void Pont::desinstaller(modele::VelmoraApp app, bool avec_donnees, modele::Contexte ctx) {
  const auto cle = cle_moteur(app);
  if (!cle) return;
  detection::Installed copie;
  std::vector<fs::path> dossiers;
  {
    const std::lock_guard garde(interne_->verrou);
    EtatPont& etat = interne_->etat;
    etat.contexte = std::move(ctx);
    const detection::Installed* i = installee_de(etat, *cle);
    // Refused while the app is being uninstalled or installed, or when it is not installed.
    if (etat.desinstallations.contains(*cle) || etat.jobs.contains(*cle) || !i) return;
    copie = *i;
    if (etat.manifeste) {
      // The folders of every catalogue module belonging to this app go to the uninstall, which
      // receives them along with the app.
      for (const auto& m : etat.manifeste->modules) {
        if (m.app != *cle) continue;
        if (auto d = dossier_module(m)) dossiers.push_back(std::move(*d));
      }
    }
    // The app is marked before its thread starts, so a second request made meanwhile is refused.
    etat.desinstallations.insert(*cle);
  }
  auto interne = interne_;
  if (!fils::lancer("velmora-suite-desinstallation", [interne, copie, dossiers = std::move(dossiers), avec_donnees] {
        desinstallation_app(interne, copie, dossiers, avec_donnees);
      })) {
    // Left in the set, the app would show as being uninstalled for good.
    avertir("impossible de démarrer la désinstallation de " + id_de(*cle));
    const std::lock_guard garde(interne_->verrou);
    interne_->etat.desinstallations.erase(*cle);
  }
}

}  // namespace pont
