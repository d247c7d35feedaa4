/*
 * Runs one install job on two threads started by Job::start_with. The worker checks that the app
 * is closed, downloads the package and installs it. The watchdog looks every 100 ms and ends a
 * stalled or cancelled download. Both threads hold the state and Fin by shared_ptr, so either can
 * outlive the handle. The Fin lock orders the watchdog's ending against the worker's move to
 * installing, and Shared::finish keeps only the first result offered.
 */
#include "telechargement_job.hpp"

#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "fichier.hpp"
#include "fils.hpp"
#include "installation.hpp"
#include "telechargement.hpp"

namespace fs = std::filesystem;
using erreur::Erreur;
using namespace std::chrono_literals;

namespace telechargement {
namespace {

constexpr auto pas_de_veille = 100ms;
constexpr auto delai_annulation = 1s;

// The job's road; none when the watchdog ended the job while the download
// was returning, so that nothing is installed under an ended job.
std::optional<ResultatJob> executer(Shared& etat, Fin& fin, const manifeste::Release& release, policy::Policy politique,
                                    const JobOptions& options) {
  // Without a catalogue key there is no app to close-check or install.
  if (!etat.key) return ResultatJob(Echec{Erreur::indisponible()});
  const catalogue::KnownApp& app = catalogue::app(*etat.key);
  const bool windows = options.plateforme == manifeste::Platform::WindowsX64;
  const auto identite = windows ? app.windows_exe : app.macos_bundle_id;
  // An app with no identity for the chosen platform fails before anything is downloaded.
  if (!identite) return ResultatJob(Echec{Erreur::indisponible()});

  if (auto r = installation::ensure_closed(app, options.destination); !r) {
    return ResultatJob(Echec{std::move(r).erreur()});
  }
  const fs::path dossier = options.dossier_cache ? *options.dossier_cache : default_cache_dir();
  auto paquet = download_to(etat, release, politique, dossier, windows ? "msi" : "dmg");
  if (!paquet) return ResultatJob(Echec{std::move(paquet).erreur()});
  fichier::Garde a_supprimer(*paquet, fichier::Garde::Genre::Fichier);  // the package goes whatever happens next

  {
    // Under the Fin lock the watchdog cannot end the job between this check and the phase change.
    // Either it has already finished the job, so nothing is installed, or it will next see
    // Installation and stop watching.
    std::lock_guard l(fin.verrou);
    if (etat.is_finished()) return std::nullopt;
    etat.set_phase(Phase::Installation);
  }
  // On Windows the package is downloaded but never installed, and the guard still removes it on
  // return.
  if (windows) return ResultatJob(Echec{Erreur::indisponible()});
  return installation::install_macos_in(*paquet, app, release, options.destination);
}


}  // namespace

void travailler(const std::shared_ptr<Shared>& etat, const std::shared_ptr<Fin>& fin, const manifeste::Release& release,
                policy::Policy politique, const JobOptions& options) {
  // A job must always end with a result, even when something throws.
  try {
    // A nullopt means the watchdog already stored its result, so nothing is offered.
    if (auto r = executer(*etat, *fin, release, politique, options)) etat->finish(std::move(*r));
  } catch (const std::exception& e) {
    etat->finish(Echec{Erreur::installation_echouee(std::string("fil de fond : ") + e.what())});
  } catch (...) {
    etat->finish(Echec{Erreur::installation_echouee("fil de fond : exception inconnue")});
  }
}

void veiller(const std::shared_ptr<Shared>& etat, const std::shared_ptr<Fin>& fin, std::chrono::milliseconds limite) {
  std::optional<std::chrono::steady_clock::time_point> annulation_vue;
  for (;; fin->regards.fetch_add(1, std::memory_order_release)) {
    std::this_thread::sleep_for(pas_de_veille);
    if (etat->is_finished()) return;
    std::lock_guard l(fin->verrou);
    // Only a download is watched; afterwards the worker's result is awaited.
    if (etat->phase() != Phase::Telechargement) continue;
    if (etat->cancel.load()) {
      const auto maintenant = std::chrono::steady_clock::now();
      // The first sighting of cancel starts a one-second grace. If it is seen at t, the passes at
      // t+0.1 to t+0.9 continue, and from t+1.0 the job ends with Annule.
      if (!annulation_vue) annulation_vue = maintenant;
      if (maintenant - *annulation_vue < delai_annulation) continue;
      etat->abort.store(true, std::memory_order_release);
      etat->finish(Echec{Erreur::annule()});
      return;
    }
    if (etat->inactivite() >= limite) {
      etat->abort.store(true, std::memory_order_release);
      etat->finish(Echec{Erreur::bloque()});
      return;
    }
  }
}

Job Job::start_with(catalogue::AppKey cle, manifeste::Release release, policy::Policy politique, JobOptions options) {
  const catalogue::KnownApp& app = catalogue::app(cle);
  auto etat = std::make_shared<Shared>(std::string(app.id), cle, release.size);
  auto fin = std::make_shared<Fin>();
  const std::string nom = "velmora-suite-" + std::string(app.id);
  const auto limite = options.limite_blocage.value_or(limite_blocage_par_defaut);

  // The lambda holds its own release, policy and options, so the caller's values need not outlive
  // start_with.
  const bool demarre = fils::lancer(nom, [etat, fin, release = std::move(release), politique, options] {
    travailler(etat, fin, release, politique, options);
  });
  // When the worker cannot start, the job is finished at once and no watchdog is launched, so the
  // handle already reports the failure.
  if (!demarre) {
    // The system refuses a new thread for want of resources.
    etat->finish(Echec{Erreur::installation_echouee("fil de fond : " + fichier::texte_errno(EAGAIN))});
    return Job(std::move(etat));
  }
  // Without a watchdog the job still runs, only without stall detection.
  (void)fils::lancer(nom + "-veille", [etat, fin, limite] { veiller(etat, fin, limite); });
  return Job(std::move(etat));
}

}  // namespace telechargement
