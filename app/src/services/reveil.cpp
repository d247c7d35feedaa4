/*
 * Keeps the earliest requested frame instant as an atomic tick count, reset to `aucune` when
 * taken. `demander` sets it to now and calls the wake function, `demander_dans` only moves it, and
 * `prendre_echeance` hands it over. The wake call runs under the mutex, so `desarmer` waits for a
 * call under way.
 */
#include "services/reveil.hpp"

#include <utility>

namespace reveil {

Reveil::Reveil(std::function<void()> reveiller) : reveiller_(std::move(reveiller)) {}

void Reveil::avancer(Horloge::rep instant) {
  Horloge::rep actuelle = echeance_.load();
  // The loop retries only while the new instant is earlier. A failed exchange reloads `actuelle`,
  // so a concurrent earlier request is never overwritten by a later one.
  while (instant < actuelle && !echeance_.compare_exchange_weak(actuelle, instant)) {
  }
}

void Reveil::demander() {
  avancer(Horloge::now().time_since_epoch().count());
  const std::lock_guard verrou(verrou_);
  if (reveiller_) reveiller_();
}

void Reveil::desarmer() {
  const std::lock_guard verrou(verrou_);
  reveiller_ = nullptr;
}

void Reveil::demander_dans(std::chrono::milliseconds delai) {
  const auto instant = Horloge::now() + std::chrono::duration_cast<Horloge::duration>(delai);
  avancer(instant.time_since_epoch().count());
}

std::optional<Reveil::Horloge::time_point> Reveil::prendre_echeance() {
  const Horloge::rep instant = echeance_.exchange(aucune);
  if (instant == aucune) return std::nullopt;
  return Horloge::time_point(Horloge::duration(instant));
}

}  // namespace reveil
