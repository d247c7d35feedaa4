// The two themes: the palette, the brand the application hands over, the
// resolved type, and the style record that carries the hub's look into ImGui.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"

struct ImGuiContext;

namespace velmora_shell {

// A drop shadow: colour, offset, blur and spread in points.
struct Shadow {
  Color color;
  std::int8_t offset_x = 0, offset_y = 0;
  std::uint8_t blur = 0, spread = 0;
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

// The 22 colours of a theme, its optional shadow and its dark flag.
struct Palette {
  std::optional<Shadow> shadow;
  Color bg, bg_raised, sidebar, card, separator, field, border, text, text_secondary, text_muted, text_faint,
      hover, backdrop, outline, outline_faint, pressed, icon, selected, ink, on_accent, danger, popup;
  bool dark = true;

  static Palette dark_theme();
  static Palette light_theme();
  // The dark or the light theme's palette.
  static Palette of(bool dark);
  // The palette of the context's current style (dark flag).
  static Palette of(ImGuiContext* ctx);
  friend bool operator==(const Palette&, const Palette&) = default;
};

// The controls' colours by role, beside the palette's 22: what buttons,
// toggles, tabs, menus and the screens' widgets paint, read by role as ImGui
// reads ImGuiCol_*. Each is a (dark, light) pair held once, in theme.cpp.
enum class ControlColor : std::uint8_t {
  Fill,              // neutral control at rest, a tab bar's row: #2c2c30 / #efeff2
  FillHovered,       // #38383c / #e6e6ea
  FillPressed,       // #444449 / #dcdce1
  SoftFill,          // neutral large button: #2c2c2e / #ebebf0
  Danger,            // destructive labels and menu rows: #ff6369 / #e5484d
  Strong,            // the strongest fill (selected tab, counter): #f5f5f7 / #111111
  OnStrong,          // text on Strong: #111111 / #ffffff
  TabLabel,          // unselected tab label: #a1a1a6 / #55555b
  TabHoveredFill,    // unselected tab under the pointer: #38383c / white at 179 (over the row)
  TrackOff,          // toggle track, off: #4a4a4f / #d9d9de
  TrackOffHovered,   // #55555a / #ceced3
  Surface,           // outlined widget fill: #1c1c1e / #ffffff
  Hairline,          // outlined widget's line: #2e2e32 / #e6e6ea
  Quiet,             // grey widget fill: #232326 / #f3f3f5
  QuietHovered,      // #2c2c30 / #e9e9ec
  SelectedEntry,     // the chosen sidebar entry (over a soft shadow in light): #2c2c30 / #ffffff
  ProgressTrack,     // a progress bar's track, under a Strong fill: #34343a / #e9e9ec
  ErrorText,         // a failure's message in a page: #e5484d in both themes
  Warning,           // a warning line and a requested item's ring: #d97706 in both themes
  Link,              // a text link within a page ("Voir plus"): #5eaaff / #0a63d6
  LinkFill,          // a blue pill's fill, under Link text: #022e5c at 46 (premultiplied 2, 24, 46, 46) / #e6f0ff
  Knob,              // a toggle's knob: #ffffff in both themes
  KnobOnBright,      // the knob of a toggle on over a bright accent: #1c1c1e in both themes
  KnobShadow,        // the wide shadow under a toggle's knob: black at 40 / 22
  KnobShadowCore,    // its narrow core: black at 60 / 36
  RowHover,          // a link row under the pointer, doubled while held: white at 10 / black at 10
  DialogFill,        // a confirmation dialog's card: #1e1e21 / #ffffff
  DialogLine,        // its one-point outline: white at 18 / black at 10
  TileShadow,        // under a home page tile, drawn in the light theme only: black at 26
  SelectedEntryShadow,  // under the chosen sidebar entry, drawn in the light theme only: black at 14
};
// The colour of the role in the theme.
Color control_color(ControlColor role, bool dark);

// The identity the application gives the design system.
struct Brand {
  FontFamily display = FontFamily::proportional();
  std::optional<FontFamily> emphasis;
  std::string name;
  std::string version;
  std::string tagline;
  std::string site;
  Color color_light;
  Color color_dark;
  std::optional<ImTextureID> logo;

  // color_dark in the dark theme, color_light in the light one.
  Color color(bool dark) const { return dark ? color_dark : color_light; }
};

// The brand's two families resolved against the fonts actually baked.
struct Type {
  FontFamily display;
  FontFamily emphasis;
  // Unknown named families fall back to the proportional one; an absent emphasis is the display family.
  static Type of(ImGuiContext* ctx, const Brand& brand);
};

// A line: width in points and colour.
struct Stroke {
  float width = 0.0f;
  Color color;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// The look of widgets in one interaction state.
struct WidgetVisuals {
  Color bg_fill;
  Color weak_bg_fill;
  Stroke bg_stroke;  // outline
  Stroke fg_stroke;  // text and icons
  float corner_radius = 2.0f;
  float expansion = 0.0f;
};

// How labels treat text wider than their room.
enum class TextWrapMode : std::uint8_t { Extend, Wrap, Truncate };

// The hub's style record: ImGui's style lacks most of it (states' weak fills,
// hyperlink colour, shadows, minimum widget height…). apply_style writes it
// and copies what ImGui knows into ImGui's own style (sync_imgui).
struct Style {
  bool dark_mode = true;
  bool button_frame = true;
  bool slider_trailing_fill = false;
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Color selection_bg_fill = Color::premul(0, 92, 128, 255);
  Stroke selection_stroke{1.0f, Color::hex(0xc0deff)};
  Color hyperlink_color = Color::hex(0x5aaaff);
  Stroke text_cursor{2.0f, Color::hex(0xc0deff)};
  Color extreme_bg_color = Color::hex(0x0a0a0a);
  Color text_edit_bg_color = Color::hex(0x0a0a0a);
  std::optional<Color> weak_text_color;  // hints; none: the text colour faded
  Color window_fill = Color::hex(0x1b1b1b);
  Stroke window_stroke{1.0f, Color::hex(0x3c3c3c)};
  float window_corner_radius = 6.0f;
  float menu_corner_radius = 6.0f;
  Shadow window_shadow{Color::black_alpha(96), 10, 20, 15, 0};
  Shadow popup_shadow{Color::black_alpha(96), 6, 10, 8, 0};
  float disabled_alpha = 0.5f;
  ImVec2 item_spacing{8.0f, 3.0f};
  ImVec2 button_padding{4.0f, 1.0f};
  float interact_size_y = 18.0f;  // minimum height of interactive widgets
  float window_margin = 6.0f;
  float menu_margin = 6.0f;
  float icon_width = 14.0f, icon_width_inner = 8.0f, icon_spacing = 4.0f;
  float slider_rail_height = 8.0f;
  float combo_height = 200.0f;
  bool handle_uses_text_color = false;
  TextWrapMode wrap_mode = TextWrapMode::Wrap;
  // Text sizes (the proportional family) of the Body, Button, Heading and Small styles.
  float body_size = 13.0f, button_size = 13.0f, heading_size = 18.0f, small_size = 9.0f, monospace_size = 13.0f;

  // ImGui's look before the hub's is applied (dark, square-ish windows).
  static Style toolkit_default();
  // The text colour of the style (labels, frames).
  Color text_color() const { return noninteractive.fg_stroke.color; }
};

// Puts the hub's values for the theme into a style, leaving the rest as it was.
void style_into(Style& style, const Brand& brand, bool dark);
// Copies what ImGui's style can hold from the hub's style (rounding, padding,
// borders, colours converted to straight alpha); ImGui's Alpha is left alone.
void sync_imgui(const Style& style, ImGuiStyle& out);
// style_into on the context's style, then sync_imgui into ImGui's style.
void restyle(ImGuiContext* ctx, const Brand& brand, bool dark);
// Applies the theme: restyle, set_accent, and the flat finish registered once.
void apply_style(ImGuiContext* ctx, const Brand& brand, bool dark);

// The accent pair kept under "velmora-shell-accent".
struct AccentPair {
  Color light;
  Color dark;
  friend bool operator==(const AccentPair&, const AccentPair&) = default;
};
// Stores the brand's (color_light, color_dark) under "velmora-shell-accent".
void set_accent(ImGuiContext* ctx, const Brand& brand);
// The stored accent pair, none before set_accent.
std::optional<AccentPair> accent_of(ImGuiContext* ctx);
// The accent before inking: the stored pair's colour for the current theme, else the style's hyperlink colour.
Color accent_base(ImGuiContext* ctx);
// The accent of a frame as buttons and toggles draw it: accent_ink(accent_base, dark).
Color frame_accent(ImGuiContext* ctx);

// The boolean stored under an id of the per-id memory; false when nothing is stored.
bool flag_of(ImGuiContext* ctx, std::string_view id);
void set_flag(ImGuiContext* ctx, std::string_view id, bool value);

// The context's current style.
const Style& style_of(ImGuiContext* ctx);

}  // namespace velmora_shell
