// The keys and pointer buttons as the interface sees them. ImGui 1.86 reads
// their state once per frame, so a press and its release that both arrive
// between two frames (a quick tap, a fast typist, an automation tool) would
// never be seen down: each key and button changes at most once per frame and
// its later changes wait for the next frames. Ctrl-click becomes a secondary
// click as each button change reaches the interface.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include <imgui.h>

#include "entree/clic.hpp"

namespace entree {

// One change of a key or a pointer button, as GLFW reports it.
struct Changement {
  enum class Genre : std::uint8_t { Touche, Bouton };
  Genre genre = Genre::Touche;
  int code = 0;      // GLFW key or button
  int scancode = 0;  // keys only
  bool appui = false;
  int mods = 0;
  bool operator==(const Changement&) const = default;
};

class Entrees {
 public:
  // A press or a release from the window system (key repeats are ImGui's own).
  void recevoir(const Changement& c);
  // Before a frame: hands each key's next change to `touche` (ImGui's GLFW
  // backend) and takes each button's next change, in arrival order.
  void avant_cadre(const std::function<void(const Changement&)>& touche);
  // After the backend's new frame: the buttons as changed so far, and Ctrl
  // cleared while a Ctrl-click holds the secondary button.
  void appliquer(ImGuiIO& io) const;
  // Changes left for the next frames: the loop draws another one at once.
  bool en_attente() const { return !file_.empty(); }

 private:
  std::deque<Changement> file_;
  ClicCtrl clic_ctrl_;
  std::array<bool, ImGuiMouseButton_COUNT> boutons_{};
};

}  // namespace entree
