// Failed sign-ins: after `max_echecs` failures for one address within
// `fenetre`, the address is refused for `blocage`, whatever the password.
// A try counts as a failure from the moment it is let through, before its
// password is checked, and a success takes the count back; so tries sent in
// parallel get no more checks than tries sent one after another. The table of
// addresses is bounded: when it is full, only entries whose count and block
// have run out make room; a count still running is never forgotten, and a
// new address waits until room frees.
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

  // Seconds still to wait (at least 1): the address's block, or, for a new
  // address while the table is full of running counts, the earliest moment
  // one of them could end as last looked at (a try before it is refused
  // without looking again); or nothing when a try is allowed, and then the
  // try is counted as failed until `succes`.
  std::optional<std::uint64_t> reserver(const std::string& email, Horloge::time_point maintenant);
  // The right password: the address's failures are forgotten.
  void succes(const std::string& email);

 private:
  struct Etat {
    unsigned echecs = 0;
    Horloge::time_point premier{};
    Horloge::time_point bloque_jusqua{};
  };
  // When the entry has nothing left to count or block (it may be forgotten).
  Horloge::time_point expiration(const Etat& e) const;

  Reglages r_;
  std::mutex m_;
  std::map<std::string, Etat> etats_;
  // While the table is full: no entry may be forgotten before this (counts
  // and blocks only ever end later than they were going to).
  Horloge::time_point place_libre_{};
};

}  // namespace service
