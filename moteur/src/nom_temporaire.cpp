#include "nom_temporaire.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace nom_temporaire {

std::string creer(std::string_view stem) {
  static std::atomic<std::uint64_t> compteur{0};
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::string r(stem);
  r += '-';
  r += std::to_string(::getpid());
  r += '-';
  r += std::to_string(nanos);
  r += '-';
  r += std::to_string(compteur.fetch_add(1));
  return r;
}

}  // namespace nom_temporaire
