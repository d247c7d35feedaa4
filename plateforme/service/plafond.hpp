// Which connection the cap closes to make room, of those a loop offers:
// the idlest, that is the one whose client sent or took nothing for the
// longest time, unless it is a client holding an answer back that took far
// more bytes a second lately than another candidate (one in the middle of
// its request takes none). The acknowledgements of a reader come in steps,
// between which it may look idler than a crowd sending or taking a little
// at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "connexion.hpp"

namespace service::plafond {

// A connection the cap may close: when its client was last active and, for
// one holding an answer back (`ecrit`), the bytes a second its client took
// lately.
struct Candidat {
  Instant activite;
  bool ecrit = false;
  double debit = 0;
};

// Which of `candidats` (at least one) is closed: the idlest, a client
// holding an answer back that took lately four times the bytes a second of
// the slowest candidate (and 4 KiB a second at least) being spared,
// whatever its last activity.
std::size_t a_fermer(const std::vector<Candidat>& candidats);

// The bytes a second a client took lately, from `debit` as it was `ecoule`
// ago and the `octets` it took since: what it took within about the last
// second.
double debit_recent(double debit, std::chrono::nanoseconds ecoule, std::uint64_t octets);

}  // namespace service::plafond
