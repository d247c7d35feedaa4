/*
 * Builds names that differ across processes and over time: horodatage joins the pid and the
 * nanoseconds since the epoch, jeton appends a caller's counter, and creer puts a stem before a
 * jeton drawn from its own process-wide counter.
 */
#include "nom_temporaire.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace nom_temporaire {

std::string horodatage() {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::string r = std::to_string(::getpid());
  r += '-';
  r += std::to_string(nanos < 0 ? 0 : nanos);
  return r;
}

std::string jeton(std::uint64_t valeur) {
  std::string r = horodatage();
  r += '-';
  r += std::to_string(valeur);
  return r;
}

std::string creer(std::string_view stem) {
  static std::atomic<std::uint64_t> compteur{0};
  std::string r(stem);
  r += '-';
  r += jeton(compteur.fetch_add(1));
  return r;
}

}  // namespace nom_temporaire
