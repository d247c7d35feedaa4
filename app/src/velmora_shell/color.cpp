/*
 * Colour arithmetic on premultiplied 8-bit RGBA, plus conversions to and from ImGui's
 * straight-alpha forms. Conversions out divide each channel by alpha, and conversions in multiply
 * by it through from_straight. The theme helpers at the end test luminance against fixed
 * thresholds and build the derived colour with mixed.
 */
#include "velmora_shell/color.hpp"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

namespace velmora_shell {

namespace {

std::uint8_t octet_arrondi(float v) {
  return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

std::uint8_t octet_echelle(std::uint8_t c, float f) {
  float v = static_cast<float>(c) * f + 0.5f;
  // A negative factor fails this test and so does a NaN f, because every comparison with NaN is
  // false; both give 0, so the cast below never sees a value under zero.
  if (!(v > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

std::uint8_t canal_melange(std::uint8_t c, std::uint8_t t, float f) {
  return octet_arrondi(static_cast<float>(c) + (static_cast<float>(t) - static_cast<float>(c)) * f);
}

}  // namespace

Color Color::from_straight(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // For example, r 200 at alpha 128 gives round(200 × 128 / 255) = round(100.39) = 100.
  auto p = [a](std::uint8_t c) { return octet_arrondi(static_cast<float>(c) * a / 255.0f); };
  return {p(r), p(g), p(b), a};
}

Color Color::scaled(float f) const {
  return {octet_echelle(r, f), octet_echelle(g, f), octet_echelle(b, f), octet_echelle(a, f)};
}

Color Color::mixed(Color target, float f) const {
  return {canal_melange(r, target.r, f), canal_melange(g, target.g, f), canal_melange(b, target.b, f), a};
}

Color Color::tinted(float t) const {
  // For example, tinted(-0.3) moves each channel 30 % of the way towards black; alpha is kept
  // because mixed keeps it.
  return mixed(t >= 0.0f ? Color::hex(0xffffff) : Color::hex(0x000000), std::fabs(t));
}

float Color::luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

Color Color::lerp(Color a, Color b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  auto m = [t](std::uint8_t x, std::uint8_t y) {
    float v = static_cast<float>(x) * (1.0f - t) + static_cast<float>(y) * t + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

ImU32 to_imgui(Color c, float style_alpha) {
  // Zero alpha returns before the division by c.a below.
  if (c.a == 0) return 0;
  auto straight = [&](std::uint8_t v) {
    // Undoes the premultiplication: 100 at alpha 128 gives round(100 × 255 / 128) = round(199.2) =
    // 199, and the min caps any channel stored above its alpha at 255.
    return static_cast<ImU32>(std::min(255.0f, std::round(v * 255.0f / c.a)));
  };
  // The style alpha scales only alpha: a 200 with style alpha 0.5 gives 100.
  float alpha = std::clamp(c.a * style_alpha, 0.0f, 255.0f);
  return IM_COL32(straight(c.r), straight(c.g), straight(c.b), static_cast<ImU32>(std::round(alpha)));
}

ImU32 to_imgui(Color c) { return to_imgui(c, GImGui != nullptr ? GImGui->Style.Alpha : 1.0f); }

ImVec4 to_imvec4(Color c) {
  if (c.a == 0) return {0, 0, 0, 0};
  float a = c.a / 255.0f;
  // For example, r 64 at alpha 128 gives 64 / 255 / 0.502 = 0.5.
  return {std::min(1.0f, c.r / 255.0f / a), std::min(1.0f, c.g / 255.0f / a), std::min(1.0f, c.b / 255.0f / a), a};
}

Color from_imvec4(const ImVec4& v) {
  auto o = [](float f) { return octet_arrondi(std::clamp(f, 0.0f, 1.0f) * 255.0f); };
  return Color::from_straight(o(v.x), o(v.y), o(v.z), o(v.w));
}

Color accent_ink(Color c, bool dark) {
  const Color blanc = Color::hex(0xffffff);
  if (dark) {
    c = c.mixed(blanc, 0.22f);
    // For example, pure blue 0x0000ff becomes (56, 56, 255) after the first mix, with luminance
    // 70.4; that is below 90, so red and green go on to 56 + 199 × 0.45 → 146.
    if (c.luminance() < 90.0f) c = c.mixed(blanc, 0.45f);
    return c;
  }
  if (c.luminance() > 180.0f) c = c.mixed(Color::hex(0x000000), 0.50f);
  return c;
}

Color hover_tint(Color c, bool dark) {
  float l = c.luminance();
  if (dark && l < 48.0f) return c.mixed(Color::hex(0xffffff), 0.35f);
  if (!dark && l > 215.0f) return c.mixed(Color::hex(0x000000), 0.60f);
  return c;
}

Color ink_for(Color fill) { return fill.luminance() > 170.0f ? Color::hex(0x111111) : Color::hex(0xffffff); }

}  // namespace velmora_shell
