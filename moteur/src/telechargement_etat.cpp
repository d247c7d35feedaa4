/*
 * Keeps one job's phase, last activity time and final result, each behind its own mutex, so the
 * worker, the watchdog and the poller can use them from different threads. The phase only climbs.
 * finish() alone sets the two end phases and stores the result, and the first call wins.
 */
#include "telechargement_etat.hpp"

#include <utility>

namespace telechargement {

Shared::Shared(std::string id_, std::optional<catalogue::AppKey> key_, std::uint64_t total_)
    : id(std::move(id_)), key(key_), total(total_), derniere_activite_(std::chrono::steady_clock::now()) {}

Phase Shared::phase() const {
  std::lock_guard l(verrou_phase_);
  return phase_;
}

void Shared::set_phase(Phase p) {
  // Done and failed belong to finish(), which stores the result in the same
  // breath: a reader that sees them must always find the result.
  if (p >= Phase::Termine) return;
  std::lock_guard l(verrou_phase_);
  if (p > phase_) phase_ = p;
}

void Shared::touch() {
  const auto maintenant = std::chrono::steady_clock::now();
  std::lock_guard l(verrou_activite_);
  derniere_activite_ = maintenant;
}

std::chrono::steady_clock::duration Shared::inactivite() const {
  const auto maintenant = std::chrono::steady_clock::now();
  std::lock_guard l(verrou_activite_);
  // now is read before the lock, so a touch() that stamps a later time while this call waits would
  // make the difference negative.
  if (maintenant < derniere_activite_) return std::chrono::steady_clock::duration::zero();
  return maintenant - derniere_activite_;
}

bool Shared::finish(ResultatJob resultat) {
  std::lock_guard l(verrou_resultat_);
  if (resultat_) return false;
  {
    std::lock_guard p(verrou_phase_);
    phase_ = resultat.ok() ? Phase::Termine : Phase::Echoue;
  }
  resultat_.emplace(std::move(resultat));
  return true;
}

bool Shared::is_finished() const {
  std::lock_guard l(verrou_resultat_);
  return resultat_.has_value();
}

std::optional<ResultatJob> Shared::result() const {
  std::lock_guard l(verrou_resultat_);
  return resultat_;
}

}  // namespace telechargement
