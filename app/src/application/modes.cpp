// The window's two modes and the menu-bar item's codes: the large window, and
// the compact panel that the status item shows and hides like a pop-over.
#include <algorithm>
#include <chrono>

#include "application/hub_app.hpp"
#include "velmora_shell/shell_state.hpp"

namespace app {

namespace {

using namespace std::chrono_literals;

const ImVec2 taille_compacte{380.0f, 560.0f};
const ImVec2 taille_grande{1200.0f, 800.0f};
const ImVec2 taille_grande_min{960.0f, 640.0f};
// From the work area's right edge, and below the monitor's top (the menu bar).
constexpr float marge_droite = 12.0f;
constexpr float haut_compact = 34.0f;
// A status-item click this soon after the panel hid itself on losing the
// focus is the same click that took the focus away: it must not show it again.
constexpr auto delai_reouverture = 600ms;

velmora_shell::Host& hote(ImGuiContext* ctx) { return *velmora_shell::shell(ctx).host; }

// Where a window of this size at this place is whole on the area, moved the
// least; none when it already is. Larger than the area: its top-left corner.
std::optional<ImVec2> place_dans(const ImRect& zone, ImVec2 position, ImVec2 taille) {
  const ImVec2 p(std::clamp(position.x, zone.Min.x, std::max(zone.Min.x, zone.Max.x - taille.x)),
                 std::clamp(position.y, zone.Min.y, std::max(zone.Min.y, zone.Max.y - taille.y)));
  if (p.x == position.x && p.y == position.y) return std::nullopt;
  return p;
}

// The compact window at its place: at the right edge of its monitor's work
// area, under the menu bar (34 points below the monitor's top); lower only as
// far as a taller panel needs (the work area starts below it), since a window
// manager leaves a window where the program puts it, under a panel or not.
// Monitors need not start at the screen's origin: beside or below another
// one, or with a panel on their left.
void placer_compacte(velmora_shell::Host& h) {
  if (const auto ecran = h.monitor()) {
    const ImRect& zone = ecran->work_area;
    h.set_outer_position(ImVec2(std::max(zone.Min.x, zone.Max.x - taille_compacte.x - marge_droite),
                                std::max(ecran->area.Min.y + haut_compact, zone.Min.y)));
  }
}

// The large window's inner size with this frame around it: 1200 × 800, or
// less where its monitor's work area has less room (a 1366 × 768 screen),
// never below its minimum.
ImVec2 taille_grande_ajustee(const velmora_shell::Host& h, const velmora_shell::FrameExtents& bords) {
  const auto ecran = h.monitor();
  if (!ecran) return taille_grande;
  return velmora_shell::fitted_inner_size(taille_grande, taille_grande_min, ecran->work_area, bords);
}

// The large window is not moved, unless growing in place would leave part of
// its frame (title bar and borders with the content) off its monitor's work
// area: then it is moved the least.
void placer_grande(velmora_shell::Host& h, ImVec2 taille, const velmora_shell::FrameExtents& bords) {
  const auto ecran = h.monitor();
  const auto position = h.outer_position();
  if (!ecran || !position) return;
  const ImVec2 cadre(taille.x + bords.left + bords.right, taille.y + bords.top + bords.bottom);
  if (const auto p = place_dans(ecran->work_area, *position, cadre)) h.set_outer_position(*p);
}

}  // namespace

// With no tray showing the status item, nothing could show a hidden window
// again: it is minimised instead, so the desktop's task list restores it (and
// where nothing minimises it, it stays shown).
void HubApp::ranger_compact(ImGuiContext* ctx) {
  avait_focus = false;
  if (element_statut_ && element_statut_()) {
    masque = true;
    hote(ctx).set_visible(false);
  } else {
    hote(ctx).minimize();
  }
}

// Every path that shows the window goes through here, so the hidden flag
// never outlives a show (else auto-hide stops and the next status-item click
// "shows" a window that is already shown).
void HubApp::montrer(ImGuiContext* ctx) {
  masque = false;
  avait_focus = false;
  velmora_shell::Host& h = hote(ctx);
  // A window manager places a window shown again as if it were new (at the
  // screen's centre): the compact window, once in its mode, is put at its
  // place first. (Asked for from the large window, it is placed when its
  // mode is applied, which shows it through here.)
  if (compact && mode_applique == true) placer_compacte(h);
  h.set_visible(true);
  h.focus_window();
}

void HubApp::systeme_recu(ImGuiContext* ctx, std::uint8_t code) {
  switch (code) {
    case static_cast<std::uint8_t>(CodeBarre::Ouvrir):
      compact = false;
      montrer(ctx);
      break;
    case static_cast<std::uint8_t>(CodeBarre::Compact): {
      const std::optional<Instant> cache = masque_le;
      masque_le.reset();
      if (compact && !masque) {
        ranger_compact(ctx);
      } else if (compact && masque && cache && depuis(*cache) < delai_reouverture) {
        // The click that took the focus away: stay hidden.
      } else {
        compact = true;
        montrer(ctx);
      }
      break;
    }
    default:
      hote(ctx).close_window();
      break;
  }
  velmora_shell::request_repaint(ctx);
}

void HubApp::appliquer_mode(ImGuiContext* ctx) {
  if (mode_applique == compact) {
    suivre_cadre(ctx);
    return;
  }
  const bool premier = !mode_applique.has_value();
  mode_applique = compact;
  // The process entry made the window large, unless it was started compact:
  // then the gate, which takes the window before a sign-in, needs it large.
  if (premier && !compact && !cree_compacte_) return;
  velmora_shell::Host& h = hote(ctx);
  if (compact) {
    cadre_a_suivre.reset();
    h.set_min_inner_size(taille_compacte);
    h.set_decorated(false);
    h.set_resizable(false);
    h.set_inner_size(taille_compacte);
  } else {
    h.set_decorated(true);
    h.set_resizable(true);
    h.set_min_inner_size(taille_grande_min);
    // Sized and placed with the frame as it stands, read once (a window
    // manager changes it in steps while it frames the window again: it may
    // have begun), and again once the window manager has framed it.
    cadre_a_suivre = h.frame_extents();
    const velmora_shell::FrameExtents bords = cadre_a_suivre.value_or(velmora_shell::FrameExtents{});
    taille_posee_ = taille_grande_ajustee(h, bords);
    h.set_inner_size(taille_posee_);
    placer_grande(h, taille_posee_, bords);
  }
  montrer(ctx);
}

void HubApp::suivre_cadre(ImGuiContext* ctx) {
  if (compact || !cadre_a_suivre) return;
  velmora_shell::Host& h = hote(ctx);
  const auto bords = h.frame_extents();
  if (!bords || *bords == *cadre_a_suivre) return;
  cadre_a_suivre.reset();
  // The frame of a window the user maximised is not one to fit it to.
  if (h.maximized().value_or(false)) return;
  const ImVec2 taille = taille_grande_ajustee(h, *bords);
  if (taille.x != taille_posee_.x || taille.y != taille_posee_.y) {
    taille_posee_ = taille;
    h.set_inner_size(taille);
  }
  placer_grande(h, taille, *bords);
}

void HubApp::masquer_auto(ImGuiContext* ctx) {
  if (!compact) return;
  if (masque) {
    // Hidden, and the tray that could show it again went away: shown now.
    if (!element_statut_ || !element_statut_()) montrer(ctx);
    return;
  }
  ImGuiIO& io = ctx->IO;
  const int echap = io.KeyMap[ImGuiKey_Escape];
  const bool echap_presse = echap >= 0 && echap < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[echap] &&
                            io.KeysDownDuration[echap] == 0.0f && !io.KeyCtrl && !io.KeySuper;
  if (!fiche && echap_presse) {
    io.KeysDown[echap] = false;
    io.KeysDownDuration[echap] = -1.0f;
    ranger_compact(ctx);
    return;
  }
  const std::optional<bool> focus = hote(ctx).has_focus();
  if (!focus) return;
  if (*focus) {
    avait_focus = true;
  } else if (avait_focus) {
    ranger_compact(ctx);
    if (masque) masque_le = maintenant();
  }
}

}  // namespace app
