#include "entree/entrees.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace entree {
namespace {

// A key change that only types the character following it: a printable key
// without Ctrl, Alt or Super. No one else acts on it, so it may share a frame
// with characters in any order.
bool ne_fait_que_taper(const Changement& c) {
  return c.genre == Changement::Genre::Touche && c.code >= GLFW_KEY_SPACE && c.code <= GLFW_KEY_WORLD_2 &&
         (c.mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) == 0;
}

// Shift, Ctrl, Alt or Super.
bool modificateur(const Changement& c) {
  return c.genre == Changement::Genre::Touche && c.code >= GLFW_KEY_LEFT_SHIFT && c.code <= GLFW_KEY_RIGHT_SUPER;
}

}  // namespace

void Entrees::recevoir(Changement c) {
  if (c.genre == Changement::Genre::Bouton && pointeur_) {
    c.place = true;
    c.x = pointeur_->x;
    c.y = pointeur_->y;
  }
  file_.push_back(c);
}

void Entrees::pointeur(float x, float y) { pointeur_ = ImVec2(x, y); }

void Entrees::avant_cadre(ImGuiIO& io, const std::function<void(const Changement&)>& touche) {
  using Genre = Changement::Genre;
  std::vector<const Changement*> pris;
  const auto deja_change = [&](const Changement& c) {
    return std::any_of(pris.begin(), pris.end(),
                       [&](const Changement* p) { return p->genre == c.genre && p->code == c.code; });
  };
  // ImGui sees a frame's characters apart from its key and button changes,
  // in no order: a character and a change someone acts on (Tab, Backspace,
  // Enter, a shortcut, a click) never share a frame.
  bool caracteres = false, actions = false;
  // ImGui reads Shift, Ctrl, Alt and Super once per frame: a modifier's
  // change after a key or button press would reach that press too (Ctrl
  // released after the comma of Ctrl+, would make the comma plain).
  bool appui = false;
  place_du_cadre_.reset();
  std::size_t n = 0;
  for (; n < file_.size(); ++n) {
    const Changement& c = file_[n];
    if (c.genre == Genre::Caractere) {
      if (actions) break;
      caracteres = true;
      io.AddInputCharacter(static_cast<unsigned int>(c.code));
      continue;
    }
    if (deja_change(c)) break;
    if (modificateur(c)) {
      if (appui) break;
    } else if (c.appui) {
      appui = true;
    }
    if (!ne_fait_que_taper(c)) {
      if (caracteres) break;
      actions = true;
    }
    pris.push_back(&c);
    if (c.genre == Genre::Touche) {
      if (touche) touche(c);
      continue;
    }
    if (c.place) place_du_cadre_ = ImVec2(c.x, c.y);
    const EvenementBouton e = clic_ctrl_.traduire({c.code, c.appui, c.mods});
    if (e.bouton >= 0 && e.bouton < static_cast<int>(boutons_.size())) {
      boutons_[static_cast<std::size_t>(e.bouton)] = e.appui;
    }
  }
  file_.erase(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(n));
}

void Entrees::appliquer(ImGuiIO& io) const {
  std::copy(boutons_.begin(), boutons_.end(), std::begin(io.MouseDown));
  if (place_du_cadre_) io.MousePos = *place_du_cadre_;
  if (clic_ctrl_.actif()) io.KeyCtrl = false;
}

}  // namespace entree
