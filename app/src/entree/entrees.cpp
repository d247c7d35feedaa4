#include "entree/entrees.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace entree {
namespace {

// Shift, Ctrl, Alt or Super.
bool modificateur(const Changement& c) {
  return c.genre == Changement::Genre::Touche && c.code >= GLFW_KEY_LEFT_SHIFT && c.code <= GLFW_KEY_RIGHT_SUPER;
}

bool shift(const Changement& c) {
  return c.genre == Changement::Genre::Touche && (c.code == GLFW_KEY_LEFT_SHIFT || c.code == GLFW_KEY_RIGHT_SHIFT);
}

constexpr unsigned bit_alt_droit = 1u << (GLFW_KEY_RIGHT_ALT - GLFW_KEY_LEFT_SHIFT);

// The modifier keys down (bit i: GLFW_KEY_LEFT_SHIFT + i) as GLFW's modifier
// bits: each side's four keys are in the order of those bits.
int mods_tenus(unsigned tenus) { return static_cast<int>((tenus | tenus >> 4) & 0xFu); }

// A key change that only types the character following it: a printable key
// without Ctrl, Alt or Super, as the change reports them or as the interface
// holds them down (ImGui reads its modifiers from the keys). No one else acts
// on it, so it may share a frame with characters in any order. Right Alt held
// counts only as the change reports it: on many layouts it is AltGr, which
// GLFW reports as the Right Alt key but never as Alt in the mods (X11 names
// it another modifier), and nobody acts on Alt with a printable key.
bool ne_fait_que_taper(const Changement& c, unsigned tenus) {
  return c.genre == Changement::Genre::Touche && c.code >= GLFW_KEY_SPACE && c.code <= GLFW_KEY_WORLD_2 &&
         ((c.mods | mods_tenus(tenus & ~bit_alt_droit)) & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) == 0;
}

// Whether the Right Alt change at `i` is AltGr, as the first key or button
// change from it on says: Right Alt's own release, or a change made while it
// is down, has Alt in its mods only where Right Alt is an Alt (with Left Alt
// also down it counts as one). A press with nothing after it yet is taken as
// an Alt, which waits as Alt does.
bool altgr(const std::deque<Changement>& file, std::size_t i) {
  const auto debut = file.begin() + static_cast<std::ptrdiff_t>(file[i].appui ? i + 1 : i);
  const auto suivant =
      std::find_if(debut, file.end(), [](const Changement& c) { return c.genre != Changement::Genre::Caractere; });
  return suivant != file.end() && (suivant->mods & GLFW_MOD_ALT) == 0;
}

// The change at `i` of a key that only changes what the keys after it type
// (their level): Shift, or Right Alt when it is AltGr. It still waits after a
// press someone acts on.
bool touche_de_niveau(const std::deque<Changement>& file, std::size_t i) {
  const Changement& c = file[i];
  return shift(c) || (c.genre == Changement::Genre::Touche && c.code == GLFW_KEY_RIGHT_ALT && altgr(file, i));
}

// A change whose key nobody reads as a state: a key that only types, but
// Space (which activates the focused control), and Shift or AltGr
// (`de_niveau`). In a frame of text such a key may change several times: a
// capital or a doubled letter typed quickly keeps its frame with the rest of
// the text.
bool libre(const Changement& c, unsigned tenus, bool de_niveau) {
  return de_niveau || (ne_fait_que_taper(c, tenus) && c.code != GLFW_KEY_SPACE);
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
  struct Pris {
    const Changement* changement;
    bool libre;
  };
  std::vector<Pris> pris;
  // ImGui sees a frame's characters apart from its key and button changes,
  // in no order: a character and a change someone acts on (Tab, Backspace,
  // Enter, a shortcut, a click) never share a frame.
  bool caracteres = false, actions = false;
  // ImGui reads keys and buttons as a state once per frame: one that changed
  // in this frame waits, unless nobody reads it and the frame is one of text.
  const auto deja_change = [&](const Changement& c, bool libre) {
    return std::any_of(pris.begin(), pris.end(), [&](const Pris& p) {
      return p.changement->genre == c.genre && p.changement->code == c.code && !(libre && p.libre && !actions);
    });
  };
  // ImGui reads Shift, Ctrl, Alt and Super once per frame: a modifier's
  // change after a key or button press would reach that press too (Ctrl
  // released after the comma of Ctrl+, would make the comma plain). Shift
  // and AltGr wait only after a press someone acts on: with a key that only
  // types, the character already says what they did.
  bool appui = false, appui_action = false;
  unsigned tenus = modificateurs_;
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
    const bool de_niveau = touche_de_niveau(file_, n);
    const bool sans_etat = libre(c, tenus, de_niveau);
    if (deja_change(c, sans_etat)) break;
    if (modificateur(c)) {
      if (de_niveau ? appui_action : appui) break;
    } else if (c.appui) {
      appui = true;
      appui_action = appui_action || !sans_etat;
    }
    if (!ne_fait_que_taper(c, tenus) && !de_niveau) {
      if (caracteres) break;
      actions = true;
    }
    pris.push_back({&c, sans_etat});
    if (c.genre == Genre::Touche) {
      if (modificateur(c)) {
        const unsigned bit = 1u << (c.code - GLFW_KEY_LEFT_SHIFT);
        tenus = c.appui ? (tenus | bit) : (tenus & ~bit);
      }
      if (touche) touche(c);
      continue;
    }
    if (c.place) place_du_cadre_ = ImVec2(c.x, c.y);
    const EvenementBouton e = clic_ctrl_.traduire({c.code, c.appui, c.mods});
    if (e.bouton >= 0 && e.bouton < static_cast<int>(boutons_.size())) {
      boutons_[static_cast<std::size_t>(e.bouton)] = e.appui;
    }
  }
  modificateurs_ = tenus;
  file_.erase(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(n));
}

void Entrees::appliquer(ImGuiIO& io) const {
  std::copy(boutons_.begin(), boutons_.end(), std::begin(io.MouseDown));
  if (place_du_cadre_) io.MousePos = *place_du_cadre_;
  if (clic_ctrl_.actif()) io.KeyCtrl = false;
}

}  // namespace entree
