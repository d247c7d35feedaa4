#include "entree/entrees.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

namespace entree {

void Entrees::recevoir(const Changement& c) { file_.push_back(c); }

void Entrees::avant_cadre(ImGuiIO& io, const std::function<void(const Changement&)>& touche) {
  using Genre = Changement::Genre;
  std::vector<const Changement*> pris;
  const auto deja_change = [&](const Changement& c) {
    return std::any_of(pris.begin(), pris.end(),
                       [&](const Changement* p) { return p->genre == c.genre && p->code == c.code; });
  };
  bool caracteres = false, touches = false;
  std::size_t n = 0;
  for (; n < file_.size(); ++n) {
    const Changement& c = file_[n];
    if (c.genre == Genre::Caractere) {
      // ImGui sees a frame's characters and key changes unordered: they never share a frame.
      if (touches) break;
      caracteres = true;
      io.AddInputCharacter(static_cast<unsigned int>(c.code));
      continue;
    }
    if (caracteres || deja_change(c)) break;
    touches = true;
    pris.push_back(&c);
    if (c.genre == Genre::Touche) {
      if (touche) touche(c);
      continue;
    }
    const EvenementBouton e = clic_ctrl_.traduire({c.code, c.appui, c.mods});
    if (e.bouton >= 0 && e.bouton < static_cast<int>(boutons_.size())) {
      boutons_[static_cast<std::size_t>(e.bouton)] = e.appui;
    }
  }
  file_.erase(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(n));
}

void Entrees::appliquer(ImGuiIO& io) const {
  std::copy(boutons_.begin(), boutons_.end(), std::begin(io.MouseDown));
  if (clic_ctrl_.actif()) io.KeyCtrl = false;
}

}  // namespace entree
