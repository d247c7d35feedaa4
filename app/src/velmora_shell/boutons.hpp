// Push buttons: the compact solid pill (dialog footers, inline actions), the
// large soft pill that fills its width (full-width actions), the painter of a
// button's content (label, trailing icon, busy spinner) and the round close
// button. Colours come from pure functions of the state, so that every state
// can be tested and shown without a pointer.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/region.hpp"

namespace velmora_shell {

// What a button's colours depend on in a frame.
struct ButtonState {
  bool enabled = true;
  bool hovered = false;
  bool held = false;  // the primary button is down on it
  bool busy = false;
};

// A button's colours: fill, label and, for an outlined button, its 1-point line.
struct ButtonColors {
  Color fill;
  Color label;
  std::optional<Color> outline = std::nullopt;
  friend bool operator==(const ButtonColors&, const ButtonColors&) = default;
};

// Solid button: with a fill, its hover tint (label #111111 or white by
// luminance), hovered +0.10 dark / −0.08 light, held a further −8 %; without
// a fill, the neutral greys and the given (else default) label colour.
// A disabled button keeps its resting colours.
ButtonColors solid_button_colors(ButtonState state, std::optional<Color> fill, std::optional<Color> label_color,
                                 bool dark);
// Ring colour of a focused solid button: the ink of its fill's hover tint, or
// of the frame's accent (accent_base) when it has no fill.
Color solid_focus_color(std::optional<Color> fill, Color accent_base, bool dark);
// Soft button (accent: brand fill; else grey): disabled accent buttons are
// translucent (dark) or washed towards white (light); a busy button keeps its
// idle colours whatever the pointer does.
ButtonColors soft_button_colors(ButtonState state, Color brand, bool accent, bool dark);
// Soft button font by height: emphasis 15 from 44, emphasis 12.5 up to 28, else proportional 13.5.
FontId soft_button_font(float height, const FontFamily& emphasis);

// One dot of the busy spinner: centre, radius and colour.
struct SpinnerDot {
  ImVec2 centre;
  float radius = 0.0f;
  Color color;
};
// The eight dots of a spinner in a lead box, at the time in seconds: the
// brightest dot advances one eighth of a turn clockwise every 0.1 s and the
// seven behind it fade by 10 % each.
std::array<SpinnerDot, 8> spinner_dots(ImVec2 centre, float lead, double time, Color color);

// The focus ring of a button: the rect grown by 2, a 2-point full-pill stroke outside it.
void paint_focus_ring(ImDrawList* painter, const ImRect& rect, Color color);

// A compact pill 34 high, as wide as its label plus 36 (at least 84), sensing
// clicks and the keyboard focus. No fill: the neutral grey.
Response solid_button(Region& region, std::string_view label, const FontId& font, std::optional<Color> fill,
                      std::optional<Color> label_color);
// Solid button in the brand colour of the theme, emphasis family 13.5.
Response primary_button(Region& region, const Brand& brand, std::string_view label);
// Neutral solid button with a red label, emphasis family 13.5.
Response danger_button(Region& region, const Brand& brand, std::string_view label);

// How a soft button looks and behaves.
struct SoftButtonOptions {
  bool enabled = true;
  bool accent = true;           // brand fill; else the grey fill
  std::optional<Ph> icon;       // trails the label
  bool busy = false;            // spinner before the label; idle colours; never clicked
};
// Paints a soft button on a rect the caller allocated and returns its
// response, with no click while it is disabled or busy.
Response soft_button(Region& region, Response response, const Brand& brand, std::string_view label,
                     const SoftButtonOptions& options);
// Full available width by 48 with the brand fill.
Response accent_button(Region& region, const Brand& brand, std::string_view label, bool enabled);
// Full available width by 48 with the grey fill.
Response secondary_button(Region& region, const Brand& brand, std::string_view label, bool enabled);

// Fills the rect as a pill and paints the content centred in it: the label
// (fitted with "…" when too wide), then the icon in the Fill style; or, when
// busy, the spinner then the label (and a repaint is asked for).
void paint_button_content(Region& region, const ImRect& rect, std::string_view label, const FontId& font, Color fill,
                          Color label_color, std::optional<Ph> icon, bool busy);

// The caller's colours of a close button.
struct CloseButtonColors {
  Color rest;
  Color hovered;
  Color cross;
};
// Paints the close button's circle (radius 14) and cross centred on the point.
void paint_close_button(ImDrawList* painter, ImVec2 centre, Color fill, Color cross);
// A 28 by 28 circle with a cross, sensing clicks only (it never takes the keyboard focus).
Response close_button(Region& region, const CloseButtonColors& colors);

}  // namespace velmora_shell
