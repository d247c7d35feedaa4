/*
 * A NewFramePre context hook re-derives the finish colours each frame from the context's stored
 * style and accent, then writes them into ImGui's style table. ensure_flat_finish registers the
 * hook only while its flag is unset and sets the flag afterwards. flat_finish_registrations counts
 * the hooks that match both owner and type.
 */
#include "velmora_shell/finition.hpp"

#include <imgui_internal.h>

#include "velmora_shell/shell_state.hpp"

namespace velmora_shell {

namespace {

constexpr std::string_view id_drapeau = "velmora-shell-flat-finish";

// The owner id under which the hook is registered ("velmora_shell::FlatFinish").
ImGuiID proprietaire() { return memory_id("velmora_shell::FlatFinish"); }

void crochet(ImGuiContext* ctx, ImGuiContextHook*) { apply_flat_finish(ctx); }

}  // namespace

std::optional<FlatFinishColors> flat_finish_colors(const Style& s, std::optional<AccentPair> accent) {
  // The comparisons are exact. Any other radius or width gives no colours, and apply_flat_finish
  // then leaves ImGui's style untouched.
  if (s.window_corner_radius != 20.0f || s.menu_corner_radius != 18.0f || s.selection_stroke.width != 1.0f) {
    return std::nullopt;
  }
  Color couleur = s.hyperlink_color;
  // A stored accent replaces the hyperlink colour, taking the pair's dark or light member
  // according to the style's theme.
  if (accent.has_value()) couleur = accent_ink(s.dark_mode ? accent->dark : accent->light, s.dark_mode);
  return FlatFinishColors{s.window_fill, Stroke{s.selection_stroke.width, couleur}};
}

void add_flat_finish(ImGuiContext* ctx) {
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePre;
  hook.Owner = proprietaire();
  hook.Callback = crochet;
  ImGui::AddContextHook(ctx, &hook);
}

void ensure_flat_finish(ImGuiContext* ctx) {
  // Calling add_flat_finish directly skips this flag, so registrations would then count more than
  // one.
  if (flag_of(ctx, id_drapeau)) return;
  add_flat_finish(ctx);
  set_flag(ctx, id_drapeau, true);
}

void apply_flat_finish(ImGuiContext* ctx) {
  auto couleurs = flat_finish_colors(style_of(ctx), accent_of(ctx));
  if (!couleurs.has_value()) return;
  ImVec4* c = ctx->Style.Colors;
  const ImVec4 bande = to_imvec4(couleurs->strip);
  for (ImGuiCol col : {ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed, ImGuiCol_MenuBarBg}) {
    c[col] = bande;
  }
  // Only the focus stroke's colour reaches ImGui; its width is not used here.
  c[ImGuiCol_NavHighlight] = to_imvec4(couleurs->focus.color);
}

int flat_finish_registrations(ImGuiContext* ctx) {
  int n = 0;
  for (const ImGuiContextHook& h : ctx->Hooks) {
    if (h.Owner == proprietaire() && h.Type == ImGuiContextHookType_NewFramePre) ++n;
  }
  return n;
}

}  // namespace velmora_shell
