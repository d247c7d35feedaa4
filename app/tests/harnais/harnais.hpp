// Headless GUI harness: an ImGui context with a display size and the hub's
// fonts baked, no window and no GPU. A test drives it frame by frame with
// pointer and key state and reads what the frame returned and its journal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "velmora_shell.hpp"

namespace harnais {

// A host that records what the design system asked of the window system.
class HoteTest : public velmora_shell::Host {
 public:
  int deplacements = 0;                // start_window_drag calls
  std::optional<bool> agrandie;        // what maximized() answers
  std::vector<std::string> adresses;   // open_url calls
  std::string presse_papiers;
  int fenetre_focus = 0, fermetures = 0, rechargements_polices = 0;
  bool ouverture_reussie = true;
  // When set, addresses also go to the window's real opener (the tool
  // table's xdg-open, answered from its thread), with these answers.
  std::optional<velmora_shell::HoteGlfw> ouvreur_reel;

  void start_window_drag() override { ++deplacements; }
  std::optional<bool> maximized() const override { return agrandie; }
  void set_maximized(bool v) override { agrandie = v; }
  void focus_window() override { ++fenetre_focus; }
  void close_window() override { ++fermetures; }
  void set_clipboard(std::string_view t) override { presse_papiers = std::string(t); }
  // Answers at once, before the return, unless the real opener is set.
  void open_url(std::string_view a, processus::Issue issue) override {
    adresses.emplace_back(a);
    if (ouvreur_reel) return ouvreur_reel->open_url(a, std::move(issue));
    if (ouverture_reussie) return issue({});
    issue(Echec{std::string("xdg-open : exit status: 3")});
  }
  void reload_font_texture() override { ++rechargements_polices; }
};

struct Options {
  ImVec2 taille{1200.0f, 800.0f};
  bool polices = true;  // install the hub's fonts (else only ImGui's default font)
  std::optional<bool> sombre;  // apply the hub's style with this theme and the hub's brand
};

// The brand the application hands the design system, for tests.
velmora_shell::Brand marque_test();

class Harnais {
 public:
  explicit Harnais(Options options = {});
  ~Harnais();
  Harnais(const Harnais&) = delete;
  Harnais& operator=(const Harnais&) = delete;

  ImGuiContext* ctx() const { return ctx_; }
  velmora_shell::ShellState& etat() const;
  HoteTest& hote() { return *hote_; }

  // Input of the next frames (held until changed).
  void souris(ImVec2 pos);
  void bouton(bool appuye, int numero = 0);
  void touche(ImGuiKey touche, bool appuyee);
  void modificateurs(bool ctrl, bool shift, bool alt, bool super);
  // Characters typed during the next frame.
  void saisir(std::string_view texte);
  // Time that passes before the next frame (1/60 s by default).
  void avancer(double secondes);
  // Bakes the fonts again for this many pixels per point (a monitor's content scale).
  void echelle(float pixels_par_point);

  // One frame: the body runs inside a window covering the display, without
  // decoration, padding or background.
  void frame(const std::function<void()>& corps);
  // One frame with no window around the body.
  void frame_nue(const std::function<void()>& corps);
  // A click at the point: one frame pressed, one released (the click lands in the second).
  void cliquer(ImVec2 pos, const std::function<void()>& corps);
  // A key pressed in one frame and released in the next.
  void taper_touche(ImGuiKey touche, const std::function<void()>& corps);

  // The last frame's journal.
  const std::vector<velmora_shell::JournalEntry>& journal() const;
  // Entries of the last frame whose label or text is exactly this one.
  std::vector<velmora_shell::JournalEntry> trouver(velmora_shell::Role role, std::string_view texte) const;
  // Repaint requests of the last frame.
  int repaints() const;
  ImDrawData* dessin() const;

 private:
  ImGuiContext* ctx_ = nullptr;
  std::shared_ptr<HoteTest> hote_;
  double pas_ = 1.0 / 60.0;
};

}  // namespace harnais
