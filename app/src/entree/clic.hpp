// Ctrl-click is a secondary click, as on a Mac with a one-button mouse; with
// Alt or Super held it stays a primary click. The press and its release may
// arrive in different frames.
#pragma once

namespace entree {

// One pointer-button event as GLFW reports it (button, press or release, modifier bits).
struct EvenementBouton {
  int bouton = 0;
  bool appui = false;
  int mods = 0;
  bool operator==(const EvenementBouton&) const = default;
};

class ClicCtrl {
 public:
  // The event as the interface should see it.
  EvenementBouton traduire(EvenementBouton e);
  // A Ctrl-press was turned into a secondary press and not yet released.
  bool actif() const { return actif_; }

 private:
  bool actif_ = false;
};

}  // namespace entree
