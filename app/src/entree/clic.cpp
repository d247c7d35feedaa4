/*
 * Turns a left press with Ctrl alone into a right press without Ctrl, and remembers it in actif_
 * so that its release becomes a right release too.
 */
#include "entree/clic.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace entree {

EvenementBouton ClicCtrl::traduire(EvenementBouton e) {
  if (e.bouton != GLFW_MOUSE_BUTTON_LEFT) return e;
  if (e.appui) {
    const bool ctrl_seul = (e.mods & GLFW_MOD_CONTROL) != 0 && (e.mods & (GLFW_MOD_SUPER | GLFW_MOD_ALT)) == 0;
    actif_ = ctrl_seul;
    if (ctrl_seul) return {GLFW_MOUSE_BUTTON_RIGHT, true, e.mods & ~GLFW_MOD_CONTROL};
    return e;
  }
  const bool etait_actif = actif_;
  // Any left release clears the state, so each press decides afresh.
  actif_ = false;
  if (etait_actif) return {GLFW_MOUSE_BUTTON_RIGHT, false, e.mods & ~GLFW_MOD_CONTROL};
  return e;
}

}  // namespace entree
