// The state of one app download-and-install job, shared by its handle, its
// worker and watchdog, the package download and the bridge that polls it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "catalogue.hpp"
#include "detection.hpp"
#include "erreur.hpp"
#include "resultat.hpp"

namespace telechargement {

// The job's phase; it only ever moves forward.
enum class Phase : std::uint8_t {
  Telechargement = 0,
  Verification = 1,
  Installation = 2,
  Termine = 3,
  Echoue = 4,
};

// What a job ends with: the installed app, or why it did not happen.
using ResultatJob = Resultat<detection::Installed, erreur::Erreur>;

class Shared {
 public:
  // A fresh state: phase downloading, nothing received, no result, activity now.
  Shared(std::string id, std::optional<catalogue::AppKey> key, std::uint64_t total);
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const std::string id;                         // the app's id; also names the downloaded files
  const std::optional<catalogue::AppKey> key;   // none for the hub's own private download
  const std::uint64_t total;                    // the release's size in bytes

  std::atomic<std::uint64_t> received{0};  // stored by the download after each chunk
  std::atomic<bool> cancel{false};         // raised by the bridge
  std::atomic<bool> abort{false};          // raised by the watchdog when it ends the job

  Phase phase() const;
  // Moves the phase on to verifying or installing. A move backwards, and any
  // move once the job has finished, is ignored: only finish() ends a job.
  void set_phase(Phase p);
  // Stamps the last activity with the monotonic clock.
  void touch();
  // Time since the last activity (zero when the clock reads earlier).
  std::chrono::steady_clock::duration inactivite() const;

  // Stores the first result offered and moves the phase to done or failed;
  // later results are dropped. True when this call's result was stored.
  bool finish(ResultatJob resultat);
  bool is_finished() const;
  // A copy of the stored result; none while the job runs.
  std::optional<ResultatJob> result() const;

 private:
  mutable std::mutex verrou_phase_;
  mutable std::mutex verrou_resultat_;
  mutable std::mutex verrou_activite_;
  Phase phase_ = Phase::Telechargement;
  std::optional<ResultatJob> resultat_;
  std::chrono::steady_clock::time_point derniere_activite_;
};

}  // namespace telechargement
