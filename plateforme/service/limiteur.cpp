#include "limiteur.hpp"

#include <algorithm>

namespace service {

std::optional<std::uint64_t> Limiteur::reserver(const std::string& email, Horloge::time_point maintenant) {
  std::lock_guard verrou(m_);
  if (const auto it = etats_.find(email); it != etats_.end() && it->second.bloque_jusqua > maintenant) {
    const auto reste = std::chrono::ceil<std::chrono::seconds>(it->second.bloque_jusqua - maintenant).count();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(reste, 1));
  }
  if (etats_.size() >= r_.max_adresses && !etats_.contains(email)) {
    // Forget what no longer matters; if every entry still matters, forget the
    // oldest failures first, so the table stays bounded.
    std::erase_if(etats_, [&](const auto& e) {
      return e.second.bloque_jusqua <= maintenant && maintenant - e.second.premier > r_.fenetre;
    });
    while (etats_.size() >= r_.max_adresses) {
      auto plus_ancien = std::min_element(etats_.begin(), etats_.end(), [](const auto& a, const auto& b) {
        return std::max(a.second.premier, a.second.bloque_jusqua) < std::max(b.second.premier, b.second.bloque_jusqua);
      });
      etats_.erase(plus_ancien);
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
  etats_.erase(email);
}

}  // namespace service
