#include "entree/entrees.hpp"

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <vector>

#include "entree/touches.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace entree {
namespace {

// Shift, Ctrl, Alt or Super.
bool modificateur(const Changement& c) {
  return c.genre == Changement::Genre::Touche && touche_modificatrice(c.code);
}

bool shift(const Changement& c) {
  return c.genre == Changement::Genre::Touche && (c.code == GLFW_KEY_LEFT_SHIFT || c.code == GLFW_KEY_RIGHT_SHIFT);
}

// The modifiers the interface acts on, as GLFW's modifier bits.
constexpr int mods_lus = GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER;

// A modifier key's bit among the keys down (bit i: GLFW_KEY_LEFT_SHIFT + i),
// and its twin's on the other side.
unsigned bit_touche(int code) { return 1u << (code - GLFW_KEY_LEFT_SHIFT); }
unsigned bit_jumelle(int code) { return bit_touche(code < GLFW_KEY_RIGHT_SHIFT ? code + 4 : code - 4); }

// A key change that only types the character following it: a printable key
// without Ctrl, Alt or Super as the change reports them (the state it was
// made in, which is what the interface then acts on). No one else acts on
// it, so it may share a frame with characters in any order. AltGr, which
// GLFW reports as the Right Alt key, is never Alt in the mods (X11 names it
// another modifier), and nobody acts on Alt with a printable key.
bool ne_fait_que_taper(const Changement& c) {
  return c.genre == Changement::Genre::Touche && touche_imprimable(c.code) &&
         (c.mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) == 0;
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
bool libre(const Changement& c, bool de_niveau) {
  return de_niveau || (ne_fait_que_taper(c) && c.code != GLFW_KEY_SPACE);
}

// The modifiers held once the key or button change is made: those of the
// state it was made in (GLFW's mods), so that a release the window never
// saw (taken by a window manager's grab, as Alt's at the end of Alt+Tab)
// leaves no modifier down after the next key or click. X11 gives the state
// from before the change: a modifier's own press adds it, its release takes
// it away unless the same modifier's other key is held. AltGr (`altgr`) is no
// Alt.
int mods_apres(const Changement& c, unsigned tenus, bool altgr) {
  int mods = c.mods & mods_lus;
  if (modificateur(c) && !(c.appui && altgr)) {
    const int m = mod_de_la_touche(c.code);
    mods = c.appui || (tenus & bit_jumelle(c.code)) != 0 ? (mods | m) : (mods & ~m);
  }
  return mods;
}

// The modifier keys down once the change is made: a modifier the state says
// is up has neither of its keys down.
unsigned tenus_apres(const Changement& c, unsigned tenus, int mods, bool altgr) {
  for (int k = GLFW_KEY_LEFT_SHIFT; k < GLFW_KEY_RIGHT_SHIFT; ++k) {
    if ((mods & mod_de_la_touche(k)) == 0) tenus &= ~(bit_touche(k) | bit_jumelle(k));
  }
  if (modificateur(c)) tenus = c.appui && !altgr ? (tenus | bit_touche(c.code)) : (tenus & ~bit_touche(c.code));
  return tenus;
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
  // types, the character already says what they did. A change made in
  // another state than the frame's (a modifier's release went to another
  // client) waits as the modifier's own change would.
  bool appui = false, appui_action = false;
  unsigned tenus = tenus_;
  int mods = mods_;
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
    const bool sans_etat = libre(c, de_niveau);
    if (deja_change(c, sans_etat)) break;
    const bool altgr = de_niveau && c.code == GLFW_KEY_RIGHT_ALT;
    const int apres = mods_apres(c, tenus, altgr);
    if (modificateur(c)) {
      if (de_niveau ? appui_action : appui) break;
    } else {
      if (((apres ^ mods) & ~GLFW_MOD_SHIFT) != 0 && appui) break;
      if (((apres ^ mods) & GLFW_MOD_SHIFT) != 0 && appui_action) break;
      if (c.appui) {
        // ImGui's text field acts on one key a frame (Left, Backspace, Enter,
        // Escape, a shortcut: the first in its order wins): a second press
        // someone acts on waits for the next frame.
        if (appui_action && !sans_etat) break;
        appui = true;
        appui_action = appui_action || !sans_etat;
      }
    }
    if (!ne_fait_que_taper(c) && !de_niveau) {
      if (caracteres) break;
      actions = true;
    }
    pris.push_back({&c, sans_etat});
    tenus = tenus_apres(c, tenus, apres, altgr);
    mods = apres;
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
  tenus_ = tenus;
  mods_ = mods;
  // A key held from an earlier frame acts again when ImGui repeats it (from
  // how long it has been down): in a frame that takes a press someone acts
  // on, no key repeats, so that the press is the frame's one key (a
  // Backspace held would otherwise take the frame from the Enter pressed
  // meanwhile). The repeat comes back with the next frame.
  if (appui_action) {
    if (!delai_repetition_) delai_repetition_ = io.KeyRepeatDelay;
    io.KeyRepeatDelay = FLT_MAX;
  } else if (delai_repetition_) {
    io.KeyRepeatDelay = *delai_repetition_;
    delai_repetition_.reset();
  }
  // ImGui's GLFW backend reads the modifiers from the keys it saw go down
  // and up: they are the state's instead, and so are the modifier keys down.
  io.KeyShift = (mods & GLFW_MOD_SHIFT) != 0;
  io.KeyCtrl = (mods & GLFW_MOD_CONTROL) != 0;
  io.KeyAlt = (mods & GLFW_MOD_ALT) != 0;
  io.KeySuper = (mods & GLFW_MOD_SUPER) != 0;
  for (int k = GLFW_KEY_LEFT_SHIFT; k <= GLFW_KEY_RIGHT_SUPER; ++k) io.KeysDown[k] = (tenus & bit_touche(k)) != 0;
  file_.erase(file_.begin(), file_.begin() + static_cast<std::ptrdiff_t>(n));
}

void Entrees::appliquer(ImGuiIO& io) const {
  std::copy(boutons_.begin(), boutons_.end(), std::begin(io.MouseDown));
  if (place_du_cadre_) io.MousePos = *place_du_cadre_;
  if (clic_ctrl_.actif()) io.KeyCtrl = false;
}

}  // namespace entree
