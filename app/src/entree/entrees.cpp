#include "entree/entrees.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace entree {

void Entrees::recevoir(const Changement& c) { file_.push_back(c); }

void Entrees::avant_cadre(const std::function<void(const Changement&)>& touche) {
  std::deque<Changement> plus_tard;
  std::vector<Changement> pris;
  const auto deja_pris = [&](const Changement& c) {
    return std::any_of(pris.begin(), pris.end(),
                       [&](const Changement& p) { return p.genre == c.genre && p.code == c.code; });
  };
  for (const Changement& c : file_) {
    if (deja_pris(c)) {
      plus_tard.push_back(c);
      continue;
    }
    pris.push_back(c);
    if (c.genre == Changement::Genre::Touche) {
      if (touche) touche(c);
      continue;
    }
    const EvenementBouton e = clic_ctrl_.traduire({c.code, c.appui, c.mods});
    if (e.bouton >= 0 && e.bouton < static_cast<int>(boutons_.size())) {
      boutons_[static_cast<std::size_t>(e.bouton)] = e.appui;
    }
  }
  file_ = std::move(plus_tard);
}

void Entrees::appliquer(ImGuiIO& io) const {
  std::copy(boutons_.begin(), boutons_.end(), std::begin(io.MouseDown));
  if (clic_ctrl_.actif()) io.KeyCtrl = false;
}

}  // namespace entree
