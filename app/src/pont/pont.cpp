/*
 * Builds the window's snapshot from the bridge's record, starts the bridge's two background
 * threads, and defines the shared helpers its operations use. The constructor creates the shared
 * `Interne` and starts a watcher that, every three seconds, checks which installed apps are
 * running, plus a start-up clean-up. Both threads hold only weak pointers, so they end once the
 * bridge is gone. `instantane` works entirely under the mutex. It first folds finished app and
 * module jobs into the installed list, module states and errors, then builds one view per app, one
 * per catalogue module, and one for a hub update.
 */
#include "pont/pont.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "autoupdate.hpp"
#include "constantes.hpp"
#include "fils.hpp"
#include "installation.hpp"
#include "pont/etat.hpp"
#include "services/journal.hpp"
#include "telechargement.hpp"
#include "version.hpp"

namespace pont {

namespace fs = std::filesystem;
using catalogue::AppKey;

namespace {

// The watcher's pause between two looks at the running processes.
constexpr std::chrono::seconds periode_surveillance{3};

modele::Version vue_release(const manifeste::Release& r) {
  return {r.version.fmt(), r.title, r.notes, r.date, r.size};
}

const manifeste::Entry* entree_de(const EtatPont& etat, AppKey cle) {
  if (!etat.manifeste) return nullptr;
  for (const auto& e : etat.manifeste->apps) {
    if (e.key == cle) return &e;
  }
  return nullptr;
}

// The app's status, texts and releases come from its manifest entry. A beta release is shown only
// when the manifest says the user is invited. Without an entry, only `Vorn` gets a status
// (mobile); every other app keeps the view's default status.
modele::AppVue vue_app(const Interne& interne, const EtatPont& etat, AppKey cle, modele::VelmoraApp app) {
  modele::AppVue v;
  v.app = app;
  const bool beta_permise = etat.manifeste && etat.manifeste->beta_invited;
  const manifeste::Entry* e = entree_de(etat, cle);
  const manifeste::Release* stable = nullptr;
  const manifeste::Release* beta = nullptr;
  if (e) {
    switch (e->status) {
      case manifeste::Status::Available: v.statut.valeur = modele::Statut::Disponible{}; break;
      case manifeste::Status::Soon: v.statut.valeur = modele::Statut::Bientot{}; break;
      case manifeste::Status::Mobile:
        v.statut.valeur = modele::Statut::Mobile{e->testflight.value_or(constantes::lien_testflight_defaut)};
        break;
    }
    v.accroche = e->tagline;
    v.description = e->description;
    if (interne.plateforme) {
      if (const auto& s = e->stable.slot(*interne.plateforme)) stable = &*s;
      if (const auto& b = e->beta.slot(*interne.plateforme); b && beta_permise) beta = &*b;
    }
    if (stable) v.stable = vue_release(*stable);
    if (beta) v.beta = vue_release(*beta);
    // Mac-only means a stable release for at least one Mac platform and none for Windows, whatever
    // this build's own platform is.
    v.mac_uniquement = (e->stable.slot(manifeste::Platform::MacosArm64) ||
                        e->stable.slot(manifeste::Platform::MacosX86_64)) &&
                       !e->stable.slot(manifeste::Platform::WindowsX64);
  } else if (cle == AppKey::Vorn) {
    // The first app has no desktop version: without an entry it is the phone's.
    v.statut.valeur = modele::Statut::Mobile{constantes::lien_testflight_defaut};
  }

  for (const auto& i : etat.installees) {
    if (i.key != cle) continue;
    // An installed app whose version could not be read shows "?", and it never gets an update
    // flag.
    v.installee = modele::Installee{i.version ? i.version->fmt() : "?", i.path.string()};
    if (i.version && e) {
      // The update flags need an installed version and a manifest entry. They compare the
      // installed version, given first, with the release offered for this platform on each
      // channel.
      v.maj_stable = stable && version::is_newer(*i.version, stable->version);
      v.maj_beta = beta && version::is_newer(*i.version, beta->version);
    }
    break;
  }
  v.ouverte = etat.ouvertes.contains(cle);
  if (const auto it = etat.jobs.find(cle); it != etat.jobs.end()) {
    const auto& partage = it->second.job.etat();
    const std::uint64_t recu = partage.received.load();
    // Any phase other than downloading is shown as installing; both carry the bytes received so
    // far and the job's channel.
    if (partage.phase() == telechargement::Phase::Telechargement) {
      v.job.valeur = modele::EtatJob::Telechargement{recu, partage.total, it->second.canal};
    } else {
      v.job.valeur = modele::EtatJob::Installation{recu, partage.total, it->second.canal};
    }
  }
  if (const auto it = etat.erreurs.find(cle); it != etat.erreurs.end()) v.erreur = it->second;
  v.desinstallation = etat.desinstallations.contains(cle);
  return v;
}

modele::VueModule vue_module(const EtatPont& etat, const modules::Module& m, modele::VelmoraApp app) {
  modele::VueModule v;
  // A running job takes precedence over the state read from disk. A module with no job and no
  // state, or with a null state (not installed), keeps the view's default state.
  if (const auto job = etat.jobs_modules.find(m.key); job != etat.jobs_modules.end()) {
    v.etat.valeur = modele::EtatModule::Telechargement{job->second.avancement->done.load(),
                                                       job->second.avancement->total.load()};
  } else if (const auto s = etat.etats_modules.find(m.key); s != etat.etats_modules.end() && s->second) {
    const std::string version = s->second->version.fmt();
    // `is_newer` is called with the installed version first and the catalogue's version second;
    // when it holds, the module is shown as needing an update.
    if (version::is_newer(s->second->version, m.version)) {
      v.etat.valeur = modele::EtatModule::MiseAJour{s->second->total_size, version};
    } else {
      v.etat.valeur = modele::EtatModule::Installe{s->second->total_size, version};
    }
  }
  v.id = m.key;
  v.nom = m.name;
  v.description = m.description;
  // A module marked soon shows no version.
  v.version = m.soon ? std::string() : m.version.fmt();
  v.licence = m.license;
  v.materiel = m.min_hardware;
  v.machine = "Mac à puce M";
  bool lent = false;
  // The slow-machine warning appears only when `slow_on` lists Apple machines and the warning text
  // is not empty.
  for (const auto machine : m.slow_on) lent = lent || machine == modules::Machine::Apple;
  if (lent && !m.slow_warning.empty()) v.lenteur = m.slow_warning;
  if (const auto it = etat.erreurs_modules.find(m.key); it != etat.erreurs_modules.end()) v.erreur = it->second;
  for (const auto& f : m.files) v.taille += f.size;
  v.bientot = m.soon;
  // Offered on this computer only when the module is not marked soon and its folder for this
  // build's platform can be found.
  v.pour_cet_ordinateur = !m.soon && dossier_module(m).has_value();
  v.app = app;
  return v;
}

std::optional<modele::VueHub> vue_hub(const Interne& interne, const EtatPont& etat) {
  if (!etat.manifeste || !etat.manifeste->hub || !interne.plateforme) return std::nullopt;
  const autoupdate::HubRelease& hub = *etat.manifeste->hub;
  // No hub view unless the hub release is newer than the running version and has a release for
  // this platform.
  if (!autoupdate::plus_recente(hub, constantes::version) || !hub.release(*interne.plateforme)) return std::nullopt;
  modele::VueHub v{hub.version.fmt(), hub.title, hub.notes, hub.date, {}};
  // Precedence: a staged update is ready, then a preparation under way, then available with the
  // last preparation or apply error, if any.
  if (etat.maj_hub_prete) {
    v.etat.valeur = modele::EtatHub::Pret{};
  } else if (etat.preparation_hub) {
    v.etat.valeur = modele::EtatHub::Preparation{};
  } else {
    v.etat.valeur = modele::EtatHub::Disponible{etat.erreur_hub};
  }
  return v;
}

// Finished app jobs: their result reaches the installed apps or the errors.
void prendre_jobs_finis(EtatPont& etat) {
  for (auto it = etat.jobs.begin(); it != etat.jobs.end();) {
    // Unfinished jobs stay in the map and are shown as running.
    if (!it->second.job.is_finished()) {
      ++it;
      continue;
    }
    const AppKey cle = it->first;
    const auto resultat = it->second.job.result();
    it = etat.jobs.erase(it);
    // A finished job that yields no result is dropped without trace.
    if (!resultat) continue;
    if (resultat->ok()) {
      // A successful install replaces any earlier entry for the app, so the list holds one entry
      // per key.
      std::erase_if(etat.installees, [&](const detection::Installed& i) { return i.key == cle; });
      etat.installees.push_back(resultat->valeur());
      etat.erreurs.erase(cle);
    } else if (!resultat->erreur().est(erreur::Erreur::Cas::Annule)) {
      avertir("installation de " + std::string(catalogue::fmt(cle)) + " : " + resultat->erreur().detail());
      etat.erreurs[cle] = resultat->erreur().message();
    }
  }
}

// Finished module jobs: their error, and the module's state read again.
void prendre_jobs_modules_finis(EtatPont& etat) {
  for (auto it = etat.jobs_modules.begin(); it != etat.jobs_modules.end();) {
    // A result means the job has finished.
    const auto resultat = it->second.result();
    if (!resultat) {
      ++it;
      continue;
    }
    const std::string id = it->first;
    it = etat.jobs_modules.erase(it);
    if (!resultat->ok() && !resultat->erreur().est(erreur::Erreur::Cas::Annule)) {
      avertir("installation du module " + id + " : " + resultat->erreur().detail());
      etat.erreurs_modules[id] = resultat->erreur().message();
    }
    // The state is read from disk again after success, failure or cancel alike, because files may
    // have changed in each case. This disk read happens under the mutex.
    if (const modules::Module* m = module_du_catalogue(etat, id)) {
      if (const auto dossier = dossier_module(*m)) etat.etats_modules[id] = modules::state_in(*m, *dossier);
    }
  }
}

}  // namespace

std::string adresse_catalogue_du_service() {
  return std::string(constantes::origine_compte) + "/api/labs/suite/catalogue";
}

Interne::Interne(Options o)
    : adresse_catalogue(o.adresse_catalogue),
      politique(o.politique),
      plateforme(manifeste::Platform::MacosArm64),
      options(std::move(o)) {
  // Without a catalogue address the catalogue counts as absent from the start, before any check.
  etat.catalogue_absent = !adresse_catalogue.has_value();
}

void avertir(std::string_view message) { journal::avertissement(cible_journal, message); }

std::optional<fs::path> dossier_module(const modules::Module& module) {
  // No data folder means no module folder for any module.
  const auto donnees = modules::data_dir();
  if (!donnees) return std::nullopt;
  return module.dir_in(*donnees, plateforme_modules);
}

const modules::Module* module_du_catalogue(const EtatPont& etat, const std::string& id) {
  if (!etat.manifeste) return nullptr;
  for (const auto& m : etat.manifeste->modules) {
    if (m.key == id) return &m;
  }
  return nullptr;
}

fs::path dossier_cache(const Interne& interne) {
  return interne.options.job.dossier_cache.value_or(telechargement::default_cache_dir());
}

void reveiller(Interne& interne) {
  const std::lock_guard garde(interne.verrou);
  // `demander` is called while the mutex is held; without a stored context nothing is woken.
  if (interne.etat.contexte) interne.etat.contexte->demander();
}

void rafraichir_modules(Interne& interne) {
  std::vector<modules::Module> liste;
  {
    const std::lock_guard garde(interne.verrou);
    // Only the module list is copied under the mutex, so the disk reads below do not block other
    // threads.
    if (interne.etat.manifeste) liste = interne.etat.manifeste->modules;
  }
  std::map<std::string, std::optional<modules::ModuleState>> etats;
  for (const auto& m : liste) {
    // Modules marked soon, and those whose folder cannot be found, are left out. Because the whole
    // map is replaced, their earlier states are dropped.
    if (m.soon) continue;
    if (const auto dossier = dossier_module(m)) etats[m.key] = modules::state_in(m, *dossier);
  }
  const std::lock_guard garde(interne.verrou);
  interne.etat.etats_modules = std::move(etats);
}

void surveiller(std::weak_ptr<Interne> faible) {
  while (true) {
    // The watcher sleeps before each look, so the first look comes three seconds after start-up.
    // It ends at the first wake-up after the bridge is gone.
    std::this_thread::sleep_for(periode_surveillance);
    const auto interne = faible.lock();
    if (!interne) return;
    std::vector<detection::Installed> installees;
    std::uint64_t changements;
    {
      const std::lock_guard garde(interne->verrou);
      installees = interne->etat.installees;
      changements = interne->etat.changements_ouvertes;
    }
    std::set<AppKey> ouvertes;
    for (const auto& i : installees) {
      // The running check for each app happens outside the mutex, on a copy of the installed list.
      if (detection::is_running(i)) ouvertes.insert(i.key);
    }
    bool change;
    {
      const std::lock_guard garde(interne->verrou);
      // A launch that ended while the processes were looked at may have
      // started its app after its look: what the watcher saw is older than
      // the launch's word, and the next look tells.
      if (interne->etat.changements_ouvertes != changements) continue;
      // The window is woken only when the set of running apps actually changed.
      change = ouvertes != interne->etat.ouvertes;
      interne->etat.ouvertes = std::move(ouvertes);
    }
    if (change) reveiller(*interne);
  }
}

void nettoyer_au_demarrage(std::weak_ptr<Interne> faible) {
  // Leftovers are cleaned even when the bridge is already gone; only the cache step needs it.
  installation::clean_leftovers();
  autoupdate::nettoyer_restes();
  const auto interne = faible.lock();
  if (!interne) return;
  // Under the mutex, so that no download starts while the cache is being
  // emptied; one already running (an app's job or the hub's own update, which
  // shares the cache) keeps it: a late clean-up would take its file away.
  const std::lock_guard garde(interne->verrou);
  if (interne->etat.jobs.empty() && !interne->etat.preparation_hub) {
    telechargement::clear_cache(dossier_cache(*interne));
  }
}

Pont::Pont() : Pont(Options{}) {}

// The threads get weak pointers, so they never keep `Interne` alive on their own.
Pont::Pont(Options options) : interne_(std::make_shared<Interne>(std::move(options))) {
  const std::weak_ptr<Interne> faible = interne_;
  // Neither thread is vital: without the watcher apps show as closed, without
  // the clean-up the leftovers wait for the next start.
  if (!fils::lancer("velmora-suite-surveillance", [faible] { surveiller(faible); })) {
    avertir("impossible de démarrer la surveillance des apps ouvertes");
  }
  if (!fils::lancer("velmora-suite-menage", [faible] { nettoyer_au_demarrage(faible); })) {
    avertir("impossible de démarrer le ménage de démarrage");
  }
}

// Worker threads holding a `shared_ptr` copy keep `Interne` alive until they finish, even after
// the bridge is destroyed.
Pont::~Pont() = default;

modele::Instantane Pont::instantane() {
  Interne& interne = *interne_;
  const std::lock_guard garde(interne.verrou);
  EtatPont& etat = interne.etat;
  modele::Instantane s;

  // Finished jobs are folded in before the views are built, so an app that just finished
  // installing shows as installed rather than downloading.
  prendre_jobs_finis(etat);
  // Apps appear in the catalogue table's order; table keys that have no window app are skipped.
  for (const auto& known : catalogue::table()) {
    const auto app = modele::cle_depuis(known.id);
    if (!app) continue;
    // The first app is the team's own.
    if (*app == modele::VelmoraApp::Vorn && !etat.equipe) continue;
    s.apps.push_back(vue_app(interne, etat, known.key, *app));
  }

  prendre_jobs_modules_finis(etat);
  if (etat.manifeste) {
    for (const auto& m : etat.manifeste->modules) {
      // Modules whose app has no window app are left out of the snapshot.
      const auto app = modele::cle_depuis(catalogue::fmt(m.app));
      if (!app) continue;
      s.modules.push_back(vue_module(etat, m, *app));
    }
  }

  s.hub = vue_hub(interne, etat);
  s.erreur_catalogue = etat.erreur_catalogue;
  s.derniere_verification = etat.derniere_verification;
  // After an "absent catalogue" answer, the last manifest is kept but the catalogue shows as
  // offline.
  s.catalogue_en_ligne = etat.manifeste.has_value() && !etat.catalogue_absent;
  s.beta_invite = etat.manifeste && etat.manifeste->beta_invited;
  s.verification_en_cours = etat.verification_en_cours;
  return s;
}

}  // namespace pont
