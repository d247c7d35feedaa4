/*
 * Paints icons as glyphs of three icon font families, one per style. Each paint first checks that
 * every icon family is baked. If one is missing, it asks for the fonts and a repaint at most once
 * per frame, keeps that frame number in the shell's memory under id_demande, and draws nothing.
 * Once the fonts are ready, the style is normalised and a font of the style's family at the
 * requested size is picked. One glyph is drawn centred on the point, or two stacked glyphs for
 * Duotone, and then the icon's square is recorded with journal_paint.
 */
#include "velmora_shell/icones.hpp"

#include <imgui_internal.h>

#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/font_family.hpp"

namespace velmora_shell {

namespace {

// Key of the shell memory entry that icon_cache reads and set_icon_cache writes.
constexpr std::string_view id_demande = "velmora-shell-fonts-requested";

IconStyle normaliser(IconStyle s) {
  // Values 3 and above become Regular, while 0, 1 and 2 pass through unchanged; icon_family and
  // peindre then treat anything other than Duotone or Fill as Regular.
  return static_cast<std::uint8_t>(s) >= 3 ? IconStyle::Regular : s;
}

// True when the three icon families are baked; otherwise asks for them once
// per frame and for a repaint, and answers false.
bool polices_pretes(ImGuiContext* ctx) {
  // Returns at the first family not yet baked, so one missing family is enough to skip drawing
  // this frame.
  for (std::string_view nom : icon_font_names) {
    if (has_family(ctx, FontFamily::named(std::string(nom)))) continue;
    const auto demande = icon_cache(ctx);
    // Already asked in this frame: there is no second install or repaint request until the frame
    // count moves on.
    if (demande.has_value() && *demande == ctx->FrameCount) return false;
    set_icon_cache(ctx, ctx->FrameCount);
    install_fonts(ctx);
    request_repaint(ctx);
    return false;
  }
  return true;
}

// One glyph centred on the point: its advance by the font's row height.
void glyphe(ImDrawList* painter, const FontPick& p, std::uint16_t code, Color color, ImVec2 centre) {
  const ImWchar c = icon_char(code);
  const ImFontGlyph* g = p.font->FindGlyphNoFallback(c);
  // A codepoint the font lacks draws nothing, rather than ImGui's fallback glyph.
  if (g == nullptr) return;
  const float largeur = g->AdvanceX * p.scale;
  // The x offset centres the advance and the y offset centres the row height; an advance of 10 at
  // scale 1.6 starts the glyph 8 points left of the centre.
  const ImVec2 coin(centre.x - largeur * 0.5f, centre.y - p.row_height() * 0.5f);
  p.font->RenderChar(painter, p.draw_size(), coin, to_imgui(color), c);
}

void peindre(ImDrawList* painter, std::uint16_t principal, std::uint16_t second, IconStyle style, Color color,
             ImVec2 centre, float size, std::string_view nom) {
  ImGuiContext* ctx = GImGui;
  if (ctx == nullptr || !polices_pretes(ctx)) return;
  style = normaliser(style);
  const FontPick p = pick_font(ctx, FontId{icon_family(style), size});
  if (p.font == nullptr) return;
  if (style == IconStyle::Duotone) {
    // For Duotone, the first glyph goes down first in the colour scaled by 0.2, and the second
    // glyph is drawn over it in full colour.
    glyphe(painter, p, principal, color.scaled(0.2f), centre);
    glyphe(painter, p, second, color, centre);
  } else {
    glyphe(painter, p, principal, color, centre);
  }
  const float demi = size * 0.5f;
  // The recorded rect is the size square around the centre, whatever the glyph's own extent: size
  // 16 at (100, 50) gives (92, 42)-(108, 58).
  journal_paint(ctx, Role::Icon, nom, ImRect(centre.x - demi, centre.y - demi, centre.x + demi, centre.y + demi),
                color);
}

}  // namespace

FontFamily icon_family(IconStyle style) {
  switch (normaliser(style)) {
    case IconStyle::Duotone: return FontFamily::named("phosphor-duotone");
    case IconStyle::Fill: return FontFamily::named("phosphor-fill");
    default: return FontFamily::named("phosphor-regular");
  }
}

void paint_icon(ImDrawList* painter, Ph icon, IconStyle style, Color color, ImVec2 centre, float size) {
  auto [principal, second] = Ph::duotone(icon);
  peindre(painter, principal, second, style, color, centre, size, Ph::name(icon));
}

void paint_glyph(ImDrawList* painter, std::uint16_t codepoint, IconStyle style, Color color, ImVec2 centre,
                 float size) {
  // One codepoint cannot make two layers, so Duotone falls back to Regular, and the same codepoint
  // is passed as both glyphs.
  if (normaliser(style) == IconStyle::Duotone) style = IconStyle::Regular;
  peindre(painter, codepoint, codepoint, style, color, centre, size, {});
}

std::optional<int> icon_cache(ImGuiContext* ctx) {
  const int* n = shell(ctx).memory.get<int>(memory_id(id_demande));
  // Nothing is stored yet when the fonts were never requested in this context.
  if (n == nullptr) return std::nullopt;
  return *n;
}

void set_icon_cache(ImGuiContext* ctx, int frame) { shell(ctx).memory.set(memory_id(id_demande), frame); }

}  // namespace velmora_shell
