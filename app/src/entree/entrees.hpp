// The keys, typed characters and pointer buttons as the interface sees them.
// ImGui 1.86 reads the keys and buttons as a state once per frame and takes
// the frame's characters as one batch, so two changes of one key in a frame
// would be lost (a quick tap, a fast typist, an automation tool) and a
// character typed after Tab or Backspace could reach a text field before
// it: the changes wait in one queue, in arrival order, and each frame takes
// from its head what one frame can show. ImGui's text field acts on one key
// a frame (the first in its own order of Left, Right, Home, End, Delete,
// Backspace, Enter, Escape and the shortcuts), so a frame takes one press of
// a key or button someone acts on, and in that frame no key held from before
// repeats. Nobody reads the state of a key that only types (a printable key
// but Space, without Ctrl, Alt or Super) or
// of Shift and AltGr in a frame of text: those change as often as the text
// needs, so that text typed faster than the frames come keeps up with the
// keys. ImGui also reads Shift, Ctrl, Alt and Super as one state per frame,
// so a modifier that changes after a press waits for the next frame (else
// Ctrl let go just after the comma of Ctrl+, would make the comma plain;
// Shift and AltGr wait only after the press of a key or button someone acts
// on). GLFW reports AltGr as the Right Alt key, never as Alt in the mods of
// the keys typed with it: a Right Alt that the keys and its own release do
// not report as Alt is AltGr. When one change has to wait for the next
// frame, every change after it waits too. The modifiers the interface acts
// on are those of the state each key or button change was made in (GLFW's
// mods), never a record of the modifier keys' presses and releases: a
// release that went to another client (a window manager's grab takes Alt's
// at the end of Alt+Tab) leaves no modifier down once the next key or
// button changes. Ctrl-click becomes a secondary
// click as each button change reaches the interface. ImGui reads the
// pointer where it is when a frame starts: a button change keeps the place
// where it happened, so that a click that waited lands where it was made,
// not where the pointer went since.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include <imgui.h>

#include "entree/clic.hpp"

namespace entree {

// One change of a key or a pointer button, or one typed character, as GLFW reports it.
struct Changement {
  enum class Genre : std::uint8_t { Touche, Bouton, Caractere };
  Genre genre = Genre::Touche;
  int code = 0;      // GLFW key or button, or the character's code point
  int scancode = 0;  // keys only
  bool appui = false;
  int mods = 0;
  // Buttons: where the pointer was, in the window's coordinates, when known.
  bool place = false;
  float x = 0.0f, y = 0.0f;
  bool operator==(const Changement&) const = default;
};

class Entrees {
 public:
  // A press, a release or a character from the window system (key repeats are ImGui's own).
  // A button change is stamped with the pointer's last place.
  void recevoir(Changement c);
  // The pointer moved, as the window system reports it in order with the
  // other events, in the window's coordinates.
  void pointeur(float x, float y);
  // Before a frame: takes the changes at the head of the queue that one
  // frame shows in their order, and stops at the first that must wait: a
  // key or button already changed in this frame (but a key that only types,
  // Shift or AltGr, in a frame without a change someone acts on), a press
  // someone acts on after another (of a button, of Space, or of a key that
  // is neither a modifier nor printable without Ctrl, Alt or Super), Ctrl,
  // Alt or Super changing after a key or button press of this frame (by its
  // key's own change, or in the state of a change), Shift or AltGr after a
  // press someone acts on, or a character and a key or button
  // change someone acts on in the same frame (the printable keys without
  // Ctrl, Alt or Super, which just type, Shift and AltGr go along with
  // characters).
  // Each key change goes to `touche` (ImGui's GLFW backend), each character
  // to `io`, each button change to the buttons that `appliquer` hands over;
  // then `io` gets the modifiers held and the modifier keys down as the
  // changes taken say, and, for a frame that took a press someone acts on,
  // a key repeat delay no key reaches (ImGui's own comes back in the next).
  void avant_cadre(ImGuiIO& io, const std::function<void(const Changement&)>& touche);
  // After the backend's new frame, in the window's coordinates: the buttons
  // as changed so far, the pointer where this frame's last button change
  // happened, and Ctrl cleared while a Ctrl-click holds the secondary button.
  void appliquer(ImGuiIO& io) const;
  // Changes left for the next frames: the loop draws the next one at once.
  bool en_attente() const { return !file_.empty(); }

 private:
  std::deque<Changement> file_;
  ClicCtrl clic_ctrl_;
  std::array<bool, ImGuiMouseButton_COUNT> boutons_{};
  unsigned tenus_ = 0;  // the modifier keys down as the frames saw them (bit i: GLFW_KEY_LEFT_SHIFT + i)
  int mods_ = 0;        // Shift, Ctrl, Alt and Super held, as GLFW's bits, as the frames saw them
  std::optional<ImVec2> pointeur_;        // the pointer's last reported place
  std::optional<ImVec2> place_du_cadre_;  // where this frame's last button change happened
  std::optional<float> delai_repetition_;  // ImGui's key repeat delay, while a frame holds the repeat off
};

}  // namespace entree
