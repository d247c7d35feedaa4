// The keys as their labels name them. GLFW's key codes name a key's place on
// a US keyboard whatever the layout, and ImGui 1.86's GLFW backend hands them
// on as they are: on AZERTY, Ctrl with the key labelled A would reach the
// shortcut of Q. Each printable key is read instead as the key of the letter
// or sign it carries, for the hub's shortcuts and the text fields' editing
// keys alike (select all, copy, cut, paste, undo, redo). The labels are read
// from the layout's Latin group: the active one when its letter keys carry
// Latin letters, else the first group that does (with "fr,ru" and the Russian
// group in use, Ctrl+A is still the key labelled A on AZERTY), as GTK's
// shortcuts do. A layout with no Latin group at all (Russian, Greek or Hebrew
// alone) keeps every key in its US place, signs included: the shortcuts stay
// where the US letters are, as the desktop's own applications keep them.
#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace entree {

// The GLFW key that the interface reads for the key at `position` (GLFW's
// code) whose first-level character on the Latin group is `caractere` (a code
// point; 0 when it has none). A printable key that carries an ASCII letter
// reads as that letter's key, a digit as that digit's, a sign that has a key
// of its own (` - = [ ] \ ; ' , . /) as that key. Anything else keeps its
// position: the keys that are not printable, the others' labels, and the
// number row unless it carries a letter or a digit (AZERTY's first level
// there is & é " ' ( - è _ ç à, its digits a level above: Ctrl+1 to Ctrl+4
// still reach their pages, and its ' does not turn the 4 into the apostrophe
// key).
int touche_etiquetee(int position, char32_t caractere);

// The layout as the window system gives it: its groups (one per layout of a
// list such as "fr,ru"), the one in use, and the first-level character of
// the key at a place (GLFW's code) in a group (a code point; 0 for none).
struct Groupes {
  int actif = 0;
  int nombre = 1;
  std::function<char32_t(int position, int groupe)> caractere;
};

// The layout of the keyboard GLFW reads, as the window system has it now.
Groupes groupes_du_clavier();

// The keys of the keyboard down now, by scancode.
using Enfoncees = std::bitset<256>;
// As the window system says; none where it cannot say.
std::optional<Enfoncees> touches_enfoncees();

// The group whose labels the letter keys are read by: the active one when its
// letter keys carry Latin letters (most of the keys in the US letters' places
// carry an ASCII letter), else the first group that does; none when no group
// does.
std::optional<int> groupe_latin(const Groupes& groupes);

// Reads each key change as touche_etiquetee does on the layout's Latin group,
// once, as GLFW reports it; every key keeps its place on a layout with no
// Latin group. A release is read as its press was (per scancode), so that a
// layout changed while a key is held never leaves the interface with a key
// down. It knows which keys the window saw go down and not up.
class Disposition {
 public:
  // The layout is asked for only when the key is printable and the change is
  // a press, or a release whose press was not seen (made before the window
  // had the keyboard).
  int lire(int touche, int scancode, bool appui, const std::function<Groupes()>& disposition);
  // Whether the key (scancode) went down, and not up, as the window saw it.
  bool tenue(int scancode) const { return tenues_.contains(scancode); }
  // The keys held here whose release went to another client, forgotten and
  // returned as (scancode, key as read) for the interface to let go. A change
  // made in a state without a modifier whose key is held here says releases
  // were missed (a window manager's grab took them, as Alt's at the end of
  // Alt+Tab): then that modifier's keys are up, and so is every key held
  // here that the keyboard (`enfoncees`, by scancode) says is up. Right Alt
  // says nothing: AltGr is no Alt in the state.
  std::vector<std::pair<int, int>> perdues(int mods, const std::function<std::optional<Enfoncees>()>& enfoncees);

 private:
  std::map<int, int> tenues_;  // scancode → the key its press was read as
};

}  // namespace entree
