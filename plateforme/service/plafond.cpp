#include "plafond.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace service::plafond {
namespace {

// A client holding an answer back that took lately this many times the
// bytes a second of the slowest candidate (one in the middle of its request
// taking none), and at least `debit_notable`, is spared.
constexpr double facteur_rapide = 4;
constexpr double debit_notable = 4096;
// What a client took lately: within about this while.
constexpr std::chrono::duration<double> memoire_debit = std::chrono::seconds(1);

}  // namespace

std::size_t a_fermer(const std::vector<Candidat>& candidats) {
  // One in the middle of its request takes nothing of an answer: beside
  // it, a client taking its answer at a notable pace is spared.
  double lent = std::numeric_limits<double>::infinity();
  for (const Candidat& c : candidats) {
    lent = std::min(lent, c.ecrit ? c.debit : 0.0);
  }
  std::size_t choisi = candidats.size();
  for (std::size_t i = 0; i < candidats.size(); ++i) {
    const Candidat& c = candidats[i];
    if (c.ecrit && c.debit >= std::max(facteur_rapide * lent, debit_notable)) continue;
    if (choisi == candidats.size() || c.activite < candidats[choisi].activite) choisi = i;
  }
  return choisi;
}

double debit_recent(double debit, std::chrono::nanoseconds ecoule, std::uint64_t octets) {
  // What it took lately fades by e every memoire_debit; the bytes it took
  // since came, as far as one can tell, evenly over that while.
  const double x = std::max(0.0, std::chrono::duration<double>(ecoule) / memoire_debit);
  const double oubli = std::exp(-x);
  const double recu = static_cast<double>(octets);
  return debit * oubli + (x > 0 ? recu / x * (1 - oubli) : recu) / memoire_debit.count();
}

}  // namespace service::plafond
