#include "limiteur.hpp"

#include <algorithm>

namespace service {

Horloge::time_point Limiteur::expiration(const Etat& e) const {
  // A count runs through its window (a try exactly at its end still counts).
  const Horloge::time_point compte = e.echecs == 0 ? Horloge::time_point{} : e.premier + r_.fenetre + Horloge::duration(1);
  return std::max(compte, e.bloque_jusqua);
}

std::optional<std::uint64_t> Limiteur::reserver(const std::string& email, Horloge::time_point maintenant) {
  const auto attente = [&](Horloge::time_point jusqua) {
    const auto reste = std::chrono::ceil<std::chrono::seconds>(jusqua - maintenant).count();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(reste, 1));
  };
  std::lock_guard verrou(m_);
  if (const auto it = etats_.find(email); it != etats_.end() && it->second.bloque_jusqua > maintenant) {
    return attente(it->second.bloque_jusqua);
  }
  if (etats_.size() >= r_.max_adresses && !etats_.contains(email)) {
    // Only what no longer counts makes room: forgetting a running count
    // would give its address a fresh set of tries.
    if (maintenant < place_libre_) return attente(place_libre_);
    std::erase_if(etats_, [&](const auto& e) { return expiration(e.second) <= maintenant; });
    if (etats_.size() >= r_.max_adresses) {
      place_libre_ = Horloge::time_point::max();
      for (const auto& [adresse, e] : etats_) place_libre_ = std::min(place_libre_, expiration(e));
      return attente(place_libre_);
    }
  }
  Etat& e = etats_[email];
  if (e.echecs == 0 || maintenant - e.premier > r_.fenetre) {
    e.echecs = 0;
    e.premier = maintenant;
  }
  if (++e.echecs >= r_.max_echecs) {
    e.echecs = 0;
    e.bloque_jusqua = maintenant + r_.blocage;
  }
  return std::nullopt;
}

void Limiteur::succes(const std::string& email) {
  std::lock_guard verrou(m_);
  if (etats_.erase(email) > 0) place_libre_ = {};
}

}  // namespace service
