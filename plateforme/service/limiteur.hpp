// Failed sign-ins: after `max_echecs` failures for one address within
// `fenetre`, the address is refused for `blocage`, whatever the password.
// A try counts as a failure from the moment it is let through, before its
// password is checked, and a success takes the count back; so tries sent in
// parallel get no more checks than tries sent one after another.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace service {

using Horloge = std::chrono::system_clock;

class Limiteur {
 public:
  struct Reglages {
    unsigned max_echecs = 5;
    std::chrono::seconds fenetre{15 * 60};
    std::chrono::seconds blocage{15 * 60};
    std::size_t max_adresses = 10'000;
  };
  explicit Limiteur(Reglages r) : r_(r) {}

  // Seconds still to wait (at least 1); or nothing when a try is allowed,
  // and then the try is counted as failed until `succes`.
  std::optional<std::uint64_t> reserver(const std::string& email, Horloge::time_point maintenant);
  // The right password: the address's failures are forgotten.
  void succes(const std::string& email);

 private:
  struct Etat {
    unsigned echecs = 0;
    Horloge::time_point premier{};
    Horloge::time_point bloque_jusqua{};
  };
  Reglages r_;
  std::mutex m_;
  std::map<std::string, Etat> etats_;
};

}  // namespace service
