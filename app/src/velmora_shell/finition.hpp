// The flat finish: ImGui's own strips (title and menu bars, drawn in the open
// widgets' shade) take the window's fill, and ImGui's keyboard focus outline
// takes the hub's accent. ImGui keeps no list of shapes to rewrite, so the
// finish is a context hook that sets those style colours at the start of every
// frame, from the hub's style and the stored accent.
#pragma once

#include <optional>

#include "velmora_shell/theme.hpp"

struct ImGuiContext;

namespace velmora_shell {

// What the finish paints with: the strips' fill and the focus outline.
struct FlatFinishColors {
  Color strip;
  Stroke focus;
  friend bool operator==(const FlatFinishColors&, const FlatFinishColors&) = default;
};

// None unless the hub's style is in place (window radius 20, menu radius 18,
// selection outline 1.0 wide); else the window fill, and the selection
// outline's width in the accent (the stored pair's colour for the theme
// through accent_ink, or the style's hyperlink colour).
std::optional<FlatFinishColors> flat_finish_colors(const Style& style, std::optional<AccentPair> accent);

// Registers the finish on the context (no guard: see ensure_flat_finish).
void add_flat_finish(ImGuiContext* ctx);
// Registers it once per context, guarded by the flag "velmora-shell-flat-finish".
void ensure_flat_finish(ImGuiContext* ctx);
// Sets the finish's colours in ImGui's style now (the hook does it each frame).
void apply_flat_finish(ImGuiContext* ctx);
// How many times the finish is registered on the context.
int flat_finish_registrations(ImGuiContext* ctx);

}  // namespace velmora_shell
