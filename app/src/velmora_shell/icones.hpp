// Icons: glyphs of the icon font in three styles, painted centred on a point.
#pragma once

#include <cstdint>
#include <optional>

#include <imgui.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"
#include "velmora_shell/ph.hpp"

struct ImGuiContext;

namespace velmora_shell {

// The style of an icon; any value above 3 draws as Regular.
enum class IconStyle : std::uint8_t { Duotone = 0, Fill = 1, Regular = 3 };

// The family of the style: "phosphor-duotone", "phosphor-fill" or "phosphor-regular".
FontFamily icon_family(IconStyle style);

// Draws the icon centred on the point at the size in points. While the icon
// fonts are not baked nothing is drawn: the fonts are asked for (at most once
// per frame) and a repaint is requested.
void paint_icon(ImDrawList* painter, Ph icon, IconStyle style, Color color, ImVec2 centre, float size);
// Draws one glyph of the icon font by codepoint (flask, game controller) in
// the Fill or Regular style, as paint_icon does.
void paint_glyph(ImDrawList* painter, std::uint16_t codepoint, IconStyle style, Color color, ImVec2 centre,
                 float size);

// The frame number in which the icon fonts were last asked for ("velmora-shell-fonts-requested").
std::optional<int> icon_cache(ImGuiContext* ctx);
void set_icon_cache(ImGuiContext* ctx, int frame);

}  // namespace velmora_shell
