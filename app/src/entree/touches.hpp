// What a GLFW key code names, as the input queue and the reading of keys by
// their labels both need it: the keys that type a character of their own, the
// modifier keys, and the modifier each of those sets.
#pragma once

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace entree {

// A key that types a character of its own: Space, and the keys GLFW names by
// the character they type on a US keyboard (the apostrophe to World 2). The
// keypad's are not among them: without Num Lock they move the cursor.
constexpr bool touche_imprimable(int touche) {
  return touche == GLFW_KEY_SPACE || (touche >= GLFW_KEY_APOSTROPHE && touche <= GLFW_KEY_WORLD_2);
}

// Shift, Ctrl, Alt or Super, left or right.
constexpr bool touche_modificatrice(int touche) {
  return touche >= GLFW_KEY_LEFT_SHIFT && touche <= GLFW_KEY_RIGHT_SUPER;
}

// The modifier a modifier key sets in the state, as GLFW's bit (each side's
// four keys are in the order of GLFW's modifier bits); 0 for any other key.
// Right Alt is an Alt: where the layout makes it AltGr, X11 puts another
// modifier in the state, which GLFW does not report, so the keys typed with it
// carry no Alt. That is how the callers tell AltGr, each where it matters.
constexpr int mod_de_la_touche(int touche) {
  return touche_modificatrice(touche) ? 1 << ((touche - GLFW_KEY_LEFT_SHIFT) % 4) : 0;
}

}  // namespace entree
