/*
 * Builds the two themes and carries them into ImGui: the palette, the per-role control colours,
 * the hub's style record, and the copy of that record into ImGui's own style. The main path is
 * apply_style. It calls restyle, which runs style_into (with etats for the five interaction
 * states) and then sync_imgui. It then stores the brand's accent pair in the context's per-id
 * memory through set_accent and runs the flat finish. The readers Palette::of(ctx), style_of,
 * accent_base and frame_accent all read back what the last apply_style or restyle left in the
 * context's shell state. Type::of separately resolves the brand's font families against the fonts
 * the context has.
 */
#include "velmora_shell/theme.hpp"

#include <algorithm>

#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/finition.hpp"

namespace velmora_shell {

namespace {

// The key that set_accent writes and accent_of reads. Both pass it through memory_id, so they find
// the same entry only because they share this constant.
constexpr std::string_view id_accent = "velmora-shell-accent";

// A thin wrapper over Color::hex that keeps the colour tables below short.
Color h(std::uint32_t rgb) { return Color::hex(rgb); }

// Writes the five interaction states for the theme. noninteractive gets only its two strokes, and
// its fills stay as they were. open repeats hovered's fills. inactive, hovered, active and open
// all get a zero-width outline, so sync_imgui later sets ImGui's FrameBorderSize to 0.
void etats(Style& s, bool dark) {
  const Stroke aucun{0.0f, Color::transparent()};
  s.noninteractive.bg_stroke = {1.0f, dark ? h(0x38383c) : h(0xececf0)};
  s.noninteractive.fg_stroke = {1.0f, dark ? h(0xf5f5f7) : h(0x1d1d1f)};

  s.inactive.bg_stroke = aucun;
  s.inactive.fg_stroke = {1.5f, dark ? h(0xd1d1d6) : h(0x1d1d1f)};
  s.inactive.bg_fill = dark ? h(0x48484c) : h(0xd6d6db);
  s.inactive.weak_bg_fill = dark ? h(0x2c2c30) : h(0xefeff2);

  const Stroke texte_vif{1.5f, dark ? h(0xf5f5f7) : h(0x1d1d1f)};
  s.hovered.bg_stroke = aucun;
  s.hovered.fg_stroke = texte_vif;
  s.hovered.bg_fill = dark ? h(0x56565b) : h(0xcacacf);
  s.hovered.weak_bg_fill = dark ? h(0x38383c) : h(0xe6e6ea);

  s.active.bg_stroke = aucun;
  s.active.fg_stroke = texte_vif;
  s.active.bg_fill = dark ? h(0x636368) : h(0xb4b4ba);
  s.active.weak_bg_fill = dark ? h(0x444449) : h(0xdcdce1);

  s.open.bg_stroke = aucun;
  s.open.fg_stroke = texte_vif;
  s.open.bg_fill = dark ? h(0x56565b) : h(0xcacacf);
  s.open.weak_bg_fill = dark ? h(0x38383c) : h(0xe6e6ea);

  // Every state gets radius 8 and no expansion. This replaces toolkit_default's radius of 2 or 3
  // and the expansion of 1 it gives hovered and active. sync_imgui copies this radius into ImGui's
  // frame, grab, tab, scrollbar and child rounding.
  for (WidgetVisuals* v : {&s.noninteractive, &s.inactive, &s.hovered, &s.active, &s.open}) {
    v->corner_radius = 8.0f;
    v->expansion = 0.0f;
  }
}

}  // namespace

namespace {

// The palette of a theme, each colour given as its (dark, light) pair.
Palette palette(bool dark) {
  // Each field below takes its first argument in the dark theme and its second in the light one.
  auto c = [dark](Color sombre, Color clair) { return dark ? sombre : clair; };
  Palette p;
  // Only the light palette gets a shadow. In the dark one the optional stays empty.
  if (!dark) p.shadow = Shadow{Color::black_alpha(15), 0, 8, 30, 0};
  p.bg = c(h(0x161618), h(0xffffff));
  p.bg_raised = c(h(0x1a1a1c), h(0xffffff));
  p.sidebar = c(h(0x1c1c1e), h(0xf7f7f8));
  p.card = c(h(0x232326), h(0xffffff));
  p.separator = c(h(0x2c2c2e), h(0xececee));
  p.field = c(h(0x2c2c2e), h(0xf2f2f7));
  p.border = c(h(0x3a3a3c), h(0xe0e0e5));
  p.text = c(h(0xf5f5f7), h(0x1d1d1f));
  p.text_secondary = c(h(0xd1d1d6), h(0x3a3a3c));
  p.text_muted = c(h(0x8e8e93), h(0x6e6e73));
  p.text_faint = c(h(0x636366), h(0xaeaeb2));
  p.hover = c(Color::white_alpha(12), Color::black_alpha(10));
  p.backdrop = c(h(0x0e0e10), h(0xffffff));
  p.outline = c(Color::white_alpha(15), Color::black_alpha(10));
  p.outline_faint = c(Color::white_alpha(10), Color::black_alpha(6));
  p.pressed = c(Color::white_alpha(18), Color::black_alpha(12));
  p.icon = c(h(0xa1a1a6), h(0x6e6e73));
  p.selected = c(h(0x232326), h(0xececee));
  p.ink = c(h(0x3a3a3c), h(0x111111));
  // on_accent is the same in both themes.
  p.on_accent = h(0xffffff);
  p.danger = c(h(0xff6961), h(0xd70015));
  p.popup = c(h(0x1c1c1e), h(0xffffff));
  // Readers such as the Teinte helpers in widgets.cpp take the theme from this flag, so it has to
  // match the colours chosen above.
  p.dark = dark;
  return p;
}

}  // namespace

// Returns the role's member of its (dark, light) pair. Roles written with a single colour, such as
// Warning or Knob, give the same value in both themes.
Color control_color(ControlColor role, bool dark) {
  auto c = [dark](Color sombre, Color clair) { return dark ? sombre : clair; };
  switch (role) {
    case ControlColor::Fill: return c(h(0x2c2c30), h(0xefeff2));
    case ControlColor::FillHovered: return c(h(0x38383c), h(0xe6e6ea));
    case ControlColor::FillPressed: return c(h(0x444449), h(0xdcdce1));
    case ControlColor::SoftFill: return c(h(0x2c2c2e), h(0xebebf0));
    case ControlColor::Danger: return c(h(0xff6369), h(0xe5484d));
    case ControlColor::Strong: return c(h(0xf5f5f7), h(0x111111));
    case ControlColor::OnStrong: return c(h(0x111111), h(0xffffff));
    case ControlColor::TabLabel: return c(h(0xa1a1a6), h(0x55555b));
    case ControlColor::TabHoveredFill: return c(h(0x38383c), Color::white_alpha(179));
    case ControlColor::TrackOff: return c(h(0x4a4a4f), h(0xd9d9de));
    case ControlColor::TrackOffHovered: return c(h(0x55555a), h(0xceced3));
    case ControlColor::Surface: return c(h(0x1c1c1e), h(0xffffff));
    case ControlColor::Hairline: return c(h(0x2e2e32), h(0xe6e6ea));
    case ControlColor::Quiet: return c(h(0x232326), h(0xf3f3f5));
    case ControlColor::QuietHovered: return c(h(0x2c2c30), h(0xe9e9ec));
    case ControlColor::SelectedEntry: return c(h(0x2c2c30), h(0xffffff));
    case ControlColor::ProgressTrack: return c(h(0x34343a), h(0xe9e9ec));
    case ControlColor::ErrorText: return h(0xe5484d);
    case ControlColor::Warning: return h(0xd97706);
    case ControlColor::Link: return c(h(0x5eaaff), h(0x0a63d6));
    case ControlColor::LinkFill: return c(Color::premul(2, 24, 46, 46), h(0xe6f0ff));
    case ControlColor::Knob: return h(0xffffff);
    case ControlColor::KnobOnBright: return h(0x1c1c1e);
    case ControlColor::KnobShadow: return c(Color::black_alpha(40), Color::black_alpha(22));
    case ControlColor::KnobShadowCore: return c(Color::black_alpha(60), Color::black_alpha(36));
    case ControlColor::RowHover: return c(Color::white_alpha(10), Color::black_alpha(10));
    case ControlColor::DialogFill: return c(h(0x1e1e21), h(0xffffff));
    case ControlColor::DialogLine: return c(Color::white_alpha(18), Color::black_alpha(10));
    case ControlColor::TileShadow: return Color::black_alpha(26);
    case ControlColor::SelectedEntryShadow: return Color::black_alpha(14);
  }
  // Reached only by a value outside the listed enumerators, for example one cast from an integer,
  // which then paints as transparent.
  return Color::transparent();
}

// Each of these builds a fresh Palette on every call; nothing is cached.
Palette Palette::dark_theme() { return palette(true); }

Palette Palette::light_theme() { return palette(false); }

Palette Palette::of(bool dark) { return palette(dark); }

// Follows the dark_mode of the context's hub style, so it shows the theme of the last style_into
// on that context rather than ImGui's colours.
Palette Palette::of(ImGuiContext* ctx) { return palette(style_of(ctx).dark_mode); }

// Resolves display and emphasis differently. A named display family that is not baked becomes the
// proportional family. An emphasis that is absent, or named and not baked, becomes the already
// resolved display family instead. A family of any other kind is kept as given.
Type Type::of(ImGuiContext* ctx, const Brand& brand) {
  auto resoudre = [ctx](const FontFamily& f) {
    if (f.kind == FontFamily::Kind::Named && !has_family(ctx, f)) return FontFamily::proportional();
    return f;
  };
  Type t;
  t.display = resoudre(brand.display);
  if (!brand.emphasis.has_value()) {
    t.emphasis = t.display;
  } else if (brand.emphasis->kind != FontFamily::Kind::Named || has_family(ctx, *brand.emphasis)) {
    t.emphasis = *brand.emphasis;
  } else {
    t.emphasis = t.display;
  }
  return t;
}

// Starts from Style's member defaults and sets only the five states. Hovered and active get an
// expansion of 1, and inactive's text is the grey mixed 20% toward white.
Style Style::toolkit_default() {
  Style s;
  const Color gris = h(0x8c8c8c);
  s.noninteractive = {h(0x1b1b1b), h(0x1b1b1b), {1.0f, h(0x3c3c3c)}, {1.0f, h(0x8c8c8c)}, 2.0f, 0.0f};
  s.inactive = {h(0x3c3c3c), h(0x3c3c3c), {0.0f, Color::transparent()}, {1.0f, gris.mixed(h(0xffffff), 0.2f)}, 2.0f, 0.0f};
  s.hovered = {h(0x464646), h(0x464646), {1.0f, h(0x969696)}, {1.5f, h(0xf0f0f0)}, 3.0f, 1.0f};
  s.active = {h(0x373737), h(0x373737), {1.0f, h(0xffffff)}, {2.0f, h(0xffffff)}, 2.0f, 1.0f};
  s.open = {h(0x1b1b1b), h(0x2d2d2d), {1.0f, h(0x3c3c3c)}, {1.0f, h(0xd2d2d2)}, 2.0f, 0.0f};
  return s;
}

// Changes only the fields listed here. Item spacing, wrap mode, text sizes and weak_text_color
// keep whatever the style already held. The hyperlink colour and the text cursor use the brand
// colour after accent_ink. The selection fill is the raw brand colour scaled by 0.25 in dark and
// 0.22 in light.
void style_into(Style& s, const Brand& brand, bool dark) {
  const Color marque = brand.color(dark);
  const Color encre = accent_ink(marque, dark);
  s.dark_mode = dark;
  s.button_frame = true;
  s.slider_trailing_fill = true;
  etats(s, dark);
  s.selection_bg_fill = marque.scaled(dark ? 0.25f : 0.22f);
  s.selection_stroke = {1.0f, dark ? h(0xf5f5f7) : h(0x1d1d1f)};
  s.hyperlink_color = encre;
  s.text_cursor = {2.0f, encre};
  s.extreme_bg_color = dark ? h(0x232326) : h(0xf2f2f7);
  s.text_edit_bg_color = dark ? h(0x2c2c30) : h(0xefeff2);
  s.window_fill = dark ? h(0x1e1e21) : h(0xffffff);
  s.window_stroke = {1.0f, dark ? Color::white_alpha(18) : Color::black_alpha(10)};
  s.window_corner_radius = 20.0f;
  s.menu_corner_radius = 18.0f;
  s.window_shadow = {Color::black_alpha(dark ? 150 : 36), 0, 20, 50, 0};
  s.popup_shadow = {Color::black_alpha(dark ? 140 : 31), 0, 16, 40, 0};
  s.disabled_alpha = 0.45f;
  s.button_padding = {12.0f, 4.0f};
  // Only raises the minimum. The default 18 becomes 22, while a value of 26 already in place stays
  // 26.
  s.interact_size_y = std::max(s.interact_size_y, 22.0f);
  s.window_margin = 14.0f;
  s.menu_margin = 8.0f;
  s.icon_width = 16.0f;
  s.icon_width_inner = 9.0f;
  s.icon_spacing = 6.0f;
  s.slider_rail_height = 4.0f;
  // Likewise only raises: the default 200 becomes 360.
  s.combo_height = std::max(s.combo_height, 360.0f);
  s.handle_uses_text_color = false;
}

// Writes ImGuiStyle fields directly rather than pushing them, so the values last until the next
// sync. Rounding and frame border come from inactive, child rounding from noninteractive, and only
// the x of ItemInnerSpacing changes.
void sync_imgui(const Style& s, ImGuiStyle& o) {
  o.DisabledAlpha = s.disabled_alpha;
  o.WindowPadding = {s.window_margin, s.window_margin};
  o.WindowRounding = s.window_corner_radius;
  o.WindowBorderSize = s.window_stroke.width;
  o.ChildRounding = s.noninteractive.corner_radius;
  o.PopupRounding = s.menu_corner_radius;
  o.PopupBorderSize = s.window_stroke.width;
  o.FramePadding = s.button_padding;
  o.FrameRounding = s.inactive.corner_radius;
  o.FrameBorderSize = s.inactive.bg_stroke.width;
  o.ItemSpacing = s.item_spacing;
  o.ItemInnerSpacing.x = s.icon_spacing;
  o.GrabRounding = s.inactive.corner_radius;
  o.TabRounding = s.inactive.corner_radius;
  o.ScrollbarRounding = s.inactive.corner_radius;

  ImVec4* c = o.Colors;
  const Color texte = s.text_color();
  c[ImGuiCol_Text] = to_imvec4(texte);
  // With no weak_text_color set (style_into sets none), disabled text is the text colour scaled by
  // 0.55.
  c[ImGuiCol_TextDisabled] = to_imvec4(s.weak_text_color.value_or(texte.scaled(0.55f)));
  c[ImGuiCol_WindowBg] = to_imvec4(s.window_fill);
  c[ImGuiCol_ChildBg] = to_imvec4(Color::transparent());
  c[ImGuiCol_PopupBg] = to_imvec4(s.window_fill);
  c[ImGuiCol_Border] = to_imvec4(s.window_stroke.color);
  c[ImGuiCol_BorderShadow] = to_imvec4(Color::transparent());
  c[ImGuiCol_FrameBg] = to_imvec4(s.text_edit_bg_color);
  c[ImGuiCol_FrameBgHovered] = to_imvec4(s.hovered.weak_bg_fill);
  c[ImGuiCol_FrameBgActive] = to_imvec4(s.active.weak_bg_fill);
  // ImGui's own strips (title and menu bars) take the open widgets' shade;
  // the flat finish turns them into the window fill.
  c[ImGuiCol_TitleBg] = to_imvec4(s.open.weak_bg_fill);
  c[ImGuiCol_TitleBgActive] = to_imvec4(s.open.weak_bg_fill);
  c[ImGuiCol_TitleBgCollapsed] = to_imvec4(s.open.weak_bg_fill);
  c[ImGuiCol_MenuBarBg] = to_imvec4(s.open.weak_bg_fill);
  c[ImGuiCol_ScrollbarBg] = to_imvec4(Color::transparent());
  // style_into sets handle_uses_text_color to false, so after it the scrollbar grab uses
  // inactive.bg_fill.
  c[ImGuiCol_ScrollbarGrab] = to_imvec4(s.handle_uses_text_color ? texte : s.inactive.bg_fill);
  c[ImGuiCol_ScrollbarGrabHovered] = to_imvec4(s.hovered.bg_fill);
  c[ImGuiCol_ScrollbarGrabActive] = to_imvec4(s.active.bg_fill);
  c[ImGuiCol_CheckMark] = to_imvec4(s.inactive.fg_stroke.color);
  c[ImGuiCol_SliderGrab] = to_imvec4(s.inactive.bg_fill);
  c[ImGuiCol_SliderGrabActive] = to_imvec4(s.active.bg_fill);
  c[ImGuiCol_Button] = to_imvec4(s.inactive.weak_bg_fill);
  c[ImGuiCol_ButtonHovered] = to_imvec4(s.hovered.weak_bg_fill);
  c[ImGuiCol_ButtonActive] = to_imvec4(s.active.weak_bg_fill);
  c[ImGuiCol_Header] = to_imvec4(s.open.weak_bg_fill);
  c[ImGuiCol_HeaderHovered] = to_imvec4(s.hovered.weak_bg_fill);
  c[ImGuiCol_HeaderActive] = to_imvec4(s.active.weak_bg_fill);
  c[ImGuiCol_Separator] = to_imvec4(s.noninteractive.bg_stroke.color);
  c[ImGuiCol_SeparatorHovered] = to_imvec4(s.hovered.bg_fill);
  c[ImGuiCol_SeparatorActive] = to_imvec4(s.active.bg_fill);
  c[ImGuiCol_ResizeGrip] = to_imvec4(Color::transparent());
  c[ImGuiCol_ResizeGripHovered] = to_imvec4(s.hovered.bg_fill);
  c[ImGuiCol_ResizeGripActive] = to_imvec4(s.active.bg_fill);
  c[ImGuiCol_Tab] = to_imvec4(s.inactive.weak_bg_fill);
  c[ImGuiCol_TabHovered] = to_imvec4(s.hovered.weak_bg_fill);
  c[ImGuiCol_TabActive] = to_imvec4(s.active.weak_bg_fill);
  c[ImGuiCol_TabUnfocused] = to_imvec4(s.inactive.weak_bg_fill);
  c[ImGuiCol_TabUnfocusedActive] = to_imvec4(s.open.weak_bg_fill);
  c[ImGuiCol_TextSelectedBg] = to_imvec4(s.selection_bg_fill);
  c[ImGuiCol_DragDropTarget] = to_imvec4(s.hyperlink_color);
  // ImGui's keyboard focus outline; the flat finish gives it the accent.
  c[ImGuiCol_NavHighlight] = to_imvec4(s.selection_stroke.color);
  // The backdrop of modal dialogs, over everything below them; ImGui paints it
  // when the frame is rendered, so it is the style's own colour, not pushed.
  c[ImGuiCol_ModalWindowDimBg] = to_imvec4(Color::black_alpha(100));
}

// The hub's record in the shell state, which restyle writes, not ImGui's ImGuiStyle.
const Style& style_of(ImGuiContext* ctx) { return shell(ctx).style; }

// The order matters: sync_imgui reads the record that style_into has just written.
void restyle(ImGuiContext* ctx, const Brand& brand, bool dark) {
  ShellState& etat = shell(ctx);
  style_into(etat.style, brand, dark);
  sync_imgui(etat.style, ctx->Style);
}

// Overwrites any pair stored earlier under the same key.
void set_accent(ImGuiContext* ctx, const Brand& brand) {
  shell(ctx).memory.set(memory_id(id_accent), AccentPair{brand.color_light, brand.color_dark});
}

// Copies the stored pair out of memory, and gives nullopt when set_accent has not run on this
// context.
std::optional<AccentPair> accent_of(ImGuiContext* ctx) {
  const AccentPair* p = shell(ctx).memory.get<AccentPair>(memory_id(id_accent));
  if (p == nullptr) return std::nullopt;
  return *p;
}

// With a stored pair in the dark theme this is pair.dark. With no pair it falls back to the
// hyperlink colour, which style_into had already inked.
Color accent_base(ImGuiContext* ctx) {
  const Style& s = style_of(ctx);
  if (auto paire = accent_of(ctx)) return s.dark_mode ? paire->dark : paire->light;
  return s.hyperlink_color;
}

// Applies accent_ink to accent_base, using the style's current dark flag.
Color frame_accent(ImGuiContext* ctx) { return accent_ink(accent_base(ctx), style_of(ctx).dark_mode); }

void apply_style(ImGuiContext* ctx, const Brand& brand, bool dark) {
  restyle(ctx, brand, dark);
  set_accent(ctx, brand);
  ensure_flat_finish(ctx);
  // The finish also runs at the start of every frame; running it now makes a
  // theme change inside a frame show at once.
  apply_flat_finish(ctx);
}

// Gives false both when nothing is stored under the id and when false is stored.
bool flag_of(ImGuiContext* ctx, std::string_view id) {
  const bool* v = shell(ctx).memory.get<bool>(memory_id(id));
  return v != nullptr && *v;
}

// Overwrites any earlier value under the same id.
void set_flag(ImGuiContext* ctx, std::string_view id, bool value) { shell(ctx).memory.set(memory_id(id), value); }

}  // namespace velmora_shell
