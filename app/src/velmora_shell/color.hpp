// The hub's colour: 8-bit RGBA with premultiplied alpha, the form every colour
// computation of the design system works on. ImGui takes straight alpha: the
// conversion happens once, at the draw call, through to_imgui.
#pragma once

#include <cstdint>

#include <imgui.h>

namespace velmora_shell {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  // Opaque colour from 0xRRGGBB.
  static constexpr Color hex(std::uint32_t rgb) {
    return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
            static_cast<std::uint8_t>(rgb), 255};
  }
  // Premultiplied bytes as given (no check that r, g, b <= a).
  static constexpr Color premul(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    return {r, g, b, a};
  }
  // "white αN": the premultiplied bytes (N, N, N, N).
  static constexpr Color white_alpha(std::uint8_t a) { return {a, a, a, a}; }
  // "black αN": the premultiplied bytes (0, 0, 0, N).
  static constexpr Color black_alpha(std::uint8_t a) { return {0, 0, 0, a}; }
  static constexpr Color transparent() { return {}; }
  // Premultiplies a straight-alpha colour (each channel rounded to nearest).
  static Color from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

  friend constexpr bool operator==(Color, Color) = default;

  // Every byte, alpha included, times f plus 0.5, truncated, at most 255
  // (the colour at f opacity).
  Color scaled(float f) const;
  // Red, green and blue moved towards the target's by the fraction f, rounded
  // to nearest (halves away from zero) and clamped; alpha unchanged.
  Color mixed(Color target, float f) const;
  // Towards white when t >= 0, towards black when t < 0, by |t| of the way.
  Color tinted(float t) const;
  // 0.2126 R + 0.7152 G + 0.0722 B on the stored bytes.
  float luminance() const;
  // Per byte a × (1 − t) + b × t, rounded half up (t clamped to 0..1).
  static Color lerp(Color a, Color b, float t);
};

// The tint that draws a texture as it is: ImGui multiplies every pixel by it.
inline constexpr Color image_as_is = Color::hex(0xffffff);

// Straight-alpha ImGui colour, alpha multiplied by style_alpha.
ImU32 to_imgui(Color c, float style_alpha);
// Straight-alpha ImGui colour times the current context's style alpha (so that
// disabled regions and fades apply); the plain value when there is no context.
ImU32 to_imgui(Color c);
// Straight-alpha float colour for ImGui's style table (ImGui applies the style
// alpha itself when it draws with it).
ImVec4 to_imvec4(Color c);
// The premultiplied colour of a straight-alpha float colour.
Color from_imvec4(const ImVec4& v);

// Colour of accent text, outlines and fills for the theme: in the dark theme
// lightened 22 % then, when still darker than luminance 90, 45 % more; in the
// light theme darkened 50 % when lighter than luminance 180.
Color accent_ink(Color c, bool dark);
// Base fill of a coloured control, kept apart from the background: dark theme
// and luminance below 48: 35 % towards white; light theme and above 215: 60 %
// towards black; otherwise unchanged.
Color hover_tint(Color c, bool dark);
// #111111 on fills lighter than luminance 170, white on the others.
Color ink_for(Color fill);

}  // namespace velmora_shell
