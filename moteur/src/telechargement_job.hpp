// One app install job: a worker that checks the app is closed, downloads its
// package and installs it, and a watchdog that ends the job when the download
// stalls or a cancel goes unheeded. The caller polls the handle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "catalogue.hpp"
#include "policy.hpp"
#include "release.hpp"
#include "telechargement_etat.hpp"

namespace telechargement {

// Every field is optional; the bridge leaves them all empty.
struct JobOptions {
  std::optional<std::filesystem::path> dossier_cache = std::nullopt;       // default_cache_dir() when empty
  std::optional<std::filesystem::path> destination = std::nullopt;         // installation's own choice when empty
  std::optional<std::chrono::milliseconds> limite_blocage = std::nullopt;  // 60 s when empty
  // How the package is treated: WindowsX64 downloads an "msi" and then fails
  // (this build installs no Windows package); anything else takes the macOS road.
  std::optional<manifeste::Platform> plateforme = std::nullopt;
};

inline constexpr std::chrono::milliseconds limite_blocage_par_defaut{60'000};

class Job {
 public:
  // Starts the worker "velmora-suite-{id}" and the watchdog
  // "velmora-suite-{id}-veille" and returns at once, without any I/O. Never
  // fails: every failure, a thread that cannot start included, becomes the result.
  static Job start_with(catalogue::AppKey cle, manifeste::Release release, policy::Policy politique,
                        JobOptions options = {});

  // True once a result is stored.
  bool is_finished() const { return etat_->is_finished(); }
  // A copy of the stored result; none while the job runs.
  std::optional<ResultatJob> result() const { return etat_->result(); }
  // The shared state: phase, received and total for progress, the cancel flag.
  Shared& etat() const { return *etat_; }

 private:
  explicit Job(std::shared_ptr<Shared> etat) : etat_(std::move(etat)) {}
  std::shared_ptr<Shared> etat_;
};

// What the worker and the watchdog share besides the state: the lock under
// which the watchdog ends a downloading job and the worker moves it on to
// installing, so that an app is never installed under a job already ended.
struct Fin {
  std::mutex verrou;
  // The watchdog's looks that left the job running, counted once each is
  // over: what a test waits on to know the watchdog has looked.
  std::atomic<std::uint64_t> regards{0};
};

// The worker's body: closed check, download, installation, package removed,
// result offered.
void travailler(const std::shared_ptr<Shared>& etat, const std::shared_ptr<Fin>& fin, const manifeste::Release& release,
                policy::Policy politique, const JobOptions& options);

// The watchdog's body: every 100 ms, while the job downloads, ends it with
// Bloque after `limite` without activity, or with Annule one second after it
// first sees an unheeded cancel.
void veiller(const std::shared_ptr<Shared>& etat, const std::shared_ptr<Fin>& fin, std::chrono::milliseconds limite);

}  // namespace telechargement
