#include "velmora_shell/shell_state.hpp"

#include <algorithm>
#include <cassert>

namespace velmora_shell {

namespace {

// At the start of every frame: a fresh journal and repaint count, the fonts
// handed over since the last frame baked (then uploaded by the host), and no
// menu layer to toggle. ImGui's keyboard navigation takes a tap of Alt (alone,
// or with a key that types nothing; AltGr too, which GLFW reports as Right
// Alt) for a move to the focused window's menu layer, armed at the press and
// made at the release, which takes the keyboard from the focused text field:
// what is typed after it goes nowhere. The hub has no menu bar, so the move
// armed in a frame is dropped before the next one can make it.
void debut_de_frame(ImGuiContext* ctx, ImGuiContextHook* hook) {
  ctx->NavWindowingToggleLayer = false;
  auto* etat = static_cast<ShellState*>(hook->UserData);
  etat->journal.clear();
  etat->repaint_after.reset();
  etat->repaint_requests = 0;
  if (update_fonts(ctx)) etat->host->reload_font_texture();
}

void fermeture(ImGuiContext* ctx, ImGuiContextHook* hook) {
  auto* etat = static_cast<ShellState*>(hook->UserData);
  if (ctx->IO.UserData == etat) ctx->IO.UserData = nullptr;
  delete etat;
}

struct Animation {
  bool cible = false;
  float t = 0.0f;
  double instant = 0.0;
};

}  // namespace

ImVec2 fitted_inner_size(ImVec2 wanted, ImVec2 minimum, const ImRect& work_area, const FrameExtents& frame) {
  const float largeur = work_area.GetWidth() - frame.left - frame.right;
  const float hauteur = work_area.GetHeight() - frame.top - frame.bottom;
  return ImVec2(std::max(minimum.x, std::min(wanted.x, largeur)), std::max(minimum.y, std::min(wanted.y, hauteur)));
}

ShellState& shell(ImGuiContext* ctx) {
  assert(ctx != nullptr && "an ImGui context is needed");
  if (ctx->IO.UserData != nullptr) return *static_cast<ShellState*>(ctx->IO.UserData);
  auto* etat = new ShellState;
  etat->style = Style::toolkit_default();
  ctx->IO.UserData = etat;
  ImGuiContextHook debut;
  debut.Type = ImGuiContextHookType_NewFramePre;
  debut.Owner = memory_id("velmora_shell::ShellState");
  debut.Callback = debut_de_frame;
  debut.UserData = etat;
  ImGui::AddContextHook(ctx, &debut);
  ImGuiContextHook fin = debut;
  fin.Type = ImGuiContextHookType_Shutdown;
  fin.Callback = fermeture;
  ImGui::AddContextHook(ctx, &fin);
  return *etat;
}

ShellState& shell() { return shell(GImGui); }

ImGuiID memory_id(std::string_view id) { return ImHashStr(id.data(), id.size(), 0); }

void request_repaint(ImGuiContext* ctx, double delay_seconds) {
  ShellState& etat = shell(ctx);
  delay_seconds = std::max(0.0, delay_seconds);
  etat.repaint_after = etat.repaint_after.has_value() ? std::min(*etat.repaint_after, delay_seconds) : delay_seconds;
  ++etat.repaint_requests;
}

void request_focus(ImGuiContext* ctx, ImGuiID id) { shell(ctx).focus_request = id; }

bool take_focus_request(ImGuiContext* ctx, ImGuiID id) {
  ShellState& etat = shell(ctx);
  if (etat.focus_request != id) return false;
  etat.focus_request.reset();
  return true;
}

void describe(ImGuiContext* ctx, Role role, std::string_view label, bool enabled, const ImRect& rect,
              std::optional<bool> selected, ImGuiID id) {
  JournalEntry e;
  e.role = role;
  e.label = std::string(label);
  e.enabled = enabled;
  e.selected = selected;
  e.rect = rect;
  e.id = id;
  shell(ctx).journal.push_back(std::move(e));
}

void journal_paint(ImGuiContext* ctx, Role role, std::string_view text, const ImRect& rect, Color color) {
  JournalEntry e;
  e.role = role;
  e.rect = rect;
  e.text = std::string(text);
  e.color = color;
  shell(ctx).journal.push_back(std::move(e));
}

float animate_bool(ImGuiContext* ctx, ImGuiID id, bool value, float duration_seconds) {
  ShellState& etat = shell(ctx);
  const Animation* avant = etat.memory.get<Animation>(id);
  const float but = value ? 1.0f : 0.0f;
  Animation a{value, but, ctx->Time};
  if (avant != nullptr) {
    a = *avant;
    const float dt = static_cast<float>(std::max(0.0, ctx->Time - a.instant));
    const float pas = duration_seconds > 0.0f ? dt / duration_seconds : 1.0f;
    a.t = a.t < but ? std::min(but, a.t + pas) : std::max(but, a.t - pas);
    a.cible = value;
    a.instant = ctx->Time;
    if (a.t != but) request_repaint(ctx);
  }
  etat.memory.set(id, a);
  return a.t;
}

}  // namespace velmora_shell
