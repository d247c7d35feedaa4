// The keys as their labels name them. GLFW's key codes name a key's place on
// a US keyboard whatever the layout, and ImGui 1.86's GLFW backend hands them
// on as they are: on AZERTY, Ctrl with the key labelled A would reach the
// shortcut of Q. Each printable key is read instead as the key of the letter
// or sign it carries on the active layout, for the hub's shortcuts and the
// text fields' editing keys alike (select all, copy, cut, paste, undo, redo).
// A key whose label has no key of its own (an accented or non-Latin letter,
// most signs) keeps its place: on a Cyrillic layout the shortcuts stay where
// the US letters are, as the desktop's own applications keep them.
#pragma once

#include <functional>
#include <map>

namespace entree {

// The GLFW key that the interface reads for the key at `position` (GLFW's
// code) whose first-level symbol on the active layout is `symbole` (UTF-8, as
// glfwGetKeyName gives it; null when it has none). A printable key that
// carries an ASCII letter reads as that letter's key, a digit as that digit's,
// a sign that has a key of its own (` - = [ ] \ ; ' , . /) as that key.
// Anything else keeps its position: the keys that are not printable, the
// others' labels, and the number row unless it carries a letter or a digit
// (AZERTY's first level there is & é " ' ( - è _ ç à, its digits a level
// above: Ctrl+1 to Ctrl+4 still reach their pages, and its ' does not turn the
// 4 into the apostrophe key).
int touche_etiquetee(int position, const char* symbole);

// Reads each key change as touche_etiquetee does, once, as GLFW reports it. A
// release is read as its press was (per scancode), so that a layout changed
// while a key is held never leaves the interface with a key down.
class Disposition {
 public:
  // `symbole` is asked for only when the key is printable and the change is a
  // press, or a release whose press was not seen (made before the window had
  // the keyboard).
  int lire(int touche, int scancode, bool appui, const std::function<const char*()>& symbole);

 private:
  std::map<int, int> tenues_;  // scancode → the key its press was read as
};

}  // namespace entree
