// Colours, palettes, the hub's style and the flat finish.
#include <gtest/gtest.h>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

// Opaque grey of a single byte value. For such a grey the luminance equals that byte, which lets
// the cases below sit exactly on the thresholds of accent_ink and hover_tint.
Color gris(std::uint8_t v) { return Color::premul(v, v, v, 255); }

// Each case mixes c towards cible by f and rounds to the nearest byte. For #f5f5f7 at 0.22 towards
// white: 245 + 10 × 0.22 = 247.2 → 247 and 247 + 8 × 0.22 = 248.76 → 249, giving #f7f7f9. In the
// third case alpha stays at 40, so alpha is not moved towards the target. In the fourth, mixing a
// colour with itself changes nothing.
TEST(Couleurs, MelangeArrondiEtAlpha) {
  struct Cas {
    Color c;
    Color cible;
    float f;
    Color attendu;
  } cas[] = {
      {Color::hex(0xffffff), Color::hex(0x000000), 0.5f, Color::hex(0x808080)},  // 127.5 → 128
      {Color::hex(0xf5f5f7), Color::hex(0xffffff), 0.22f, Color::hex(0xf7f7f9)},
      {Color::premul(10, 20, 30, 40), Color::hex(0xffffff), 1.0f, Color::premul(255, 255, 255, 40)},
      {Color::hex(0x102030), Color::hex(0x102030), 0.7f, Color::hex(0x102030)},
  };
  for (const Cas& c : cas) EXPECT_EQ(c.c.mixed(c.cible, c.f), c.attendu);
  // Scaling multiplies every byte, adds 0.5 and truncates.
  EXPECT_EQ(Color::hex(0xf5f5f7).scaled(0.25f), Color::premul(61, 61, 62, 64));
  // 0x11 is 17, so 17 × 0.22 + 0.5 = 4.24 → 4, and alpha becomes 255 × 0.22 + 0.5 = 56.6 → 56. The
  // style test below expects this exact value as the light selection fill.
  EXPECT_EQ(Color::hex(0x111111).scaled(0.22f), Color::premul(4, 4, 4, 56));
  // Bytes are capped at 255, so scaling white by 2 leaves it white.
  EXPECT_EQ(Color::hex(0xffffff).scaled(2.0f), Color::hex(0xffffff));
  // A negative tint darkens: here each channel of #111111 drops by one, to #101010.
  EXPECT_EQ(Color::hex(0x111111).tinted(-0.08f), Color::hex(0x101010));
}

// accent_ink and hover_tint change a colour only past a luminance threshold. The boundary cases
// show which side of each threshold is strict.
TEST(Couleurs, EncreEtTeinteAuxSeuils) {
  struct Cas {
    Color c;
    bool sombre;
    Color attendu;
  };
  const Cas encre[] = {
      {Color::hex(0xf5f5f7), true, Color::hex(0xf7f7f9)},
      {Color::hex(0x111111), false, Color::hex(0x111111)},
      {Color::hex(0xffffff), false, Color::hex(0x808080)},
      {gris(180), false, gris(180)},  // luminance exactly 180: unchanged
      {gris(181), false, gris(91)},
      // Dark: 22 % towards white first; #000000 → 56 (< 90) → 45 % more → 146.
      {Color::hex(0x000000), true, gris(146)},
      {Color::hex(0x111111), true, Color::hex(0x111111).mixed(Color::hex(0xffffff), 0.22f).mixed(Color::hex(0xffffff), 0.45f)},
  };
  // Light theme: above 180 a colour moves halfway to black, so 255 → 127.5 → 128 (#808080) and 181
  // → 90.5 → 91, while 180 and below stay unchanged. Dark theme: every colour first moves 22 %
  // towards white, as #f5f5f7 → #f7f7f9 shows.
  for (const Cas& c : encre) EXPECT_EQ(accent_ink(c.c, c.sombre), c.attendu) << int(c.c.r) << " " << c.sombre;
  const Cas teinte[] = {
      {gris(48), true, gris(48)},     // luminance exactly 48: unchanged
      {gris(47), true, gris(47).mixed(Color::hex(0xffffff), 0.35f)},
      {gris(215), false, gris(215)},  // exactly 215: unchanged
      {gris(216), false, gris(86)},
      {Color::hex(0xf5f5f7), true, Color::hex(0xf5f5f7)},
      {Color::hex(0x111111), false, Color::hex(0x111111)},
      {Color::hex(0x111111), true, Color::hex(0x111111).mixed(Color::hex(0xffffff), 0.35f)},
  };
  // Dark theme: below 48 a colour moves 35 % towards white. Light theme: above 215 it darkens, so
  // 216 lands on 86. The accent of each theme (#f5f5f7 dark, #111111 light) is left untouched,
  // while #111111 in the dark theme is lightened.
  for (const Cas& c : teinte) EXPECT_EQ(hover_tint(c.c, c.sombre), c.attendu) << int(c.c.r) << " " << c.sombre;
  // ink_for picks the dark ink from 171 upward and white ink at 170 and below.
  EXPECT_EQ(ink_for(gris(171)), Color::hex(0x111111));
  EXPECT_EQ(ink_for(gris(170)), Color::hex(0xffffff));
}

TEST(Couleurs, ConversionVersImGui) {
  // Premultiplied to straight alpha, times the style alpha.
  EXPECT_EQ(to_imgui(Color::white_alpha(12), 1.0f), IM_COL32(255, 255, 255, 12));
  EXPECT_EQ(to_imgui(Color::black_alpha(10), 1.0f), IM_COL32(0, 0, 0, 10));
  // Each premultiplied byte is divided by alpha: 2 × 255 / 46 = 11.08 → 11, 24 × 255 / 46 = 133.04
  // → 133, and 46 × 255 / 46 = 255.
  EXPECT_EQ(to_imgui(Color::premul(2, 24, 46, 46), 1.0f), IM_COL32(11, 133, 255, 46));
  // The style alpha scales only the alpha byte: 255 × 0.45 = 114.75, rounded to 115.
  EXPECT_EQ(to_imgui(Color::hex(0x111111), 0.45f), IM_COL32(17, 17, 17, 115));
  EXPECT_EQ(to_imgui(Color::transparent(), 1.0f), 0u);
  // Converting to ImVec4 and back returns the same premultiplied bytes for this value.
  EXPECT_EQ(from_imvec4(to_imvec4(Color::premul(61, 61, 62, 64))), Color::premul(61, 61, 62, 64));
}

TEST(Palettes, ValeursDesDeuxThemes) {
  const Palette d = Palette::dark_theme(), l = Palette::light_theme();
  EXPECT_TRUE(d.dark);
  EXPECT_FALSE(l.dark);
  // Only the light palette carries a shadow, and it is compared as a whole Shadow value.
  EXPECT_FALSE(d.shadow.has_value());
  ASSERT_TRUE(l.shadow.has_value());
  EXPECT_EQ(*l.shadow, (Shadow{Color::black_alpha(15), 0, 8, 30, 0}));
  const std::pair<Color, Color> rangs[] = {
      {d.bg, Color::hex(0x161618)},          {l.bg, Color::hex(0xffffff)},
      {d.sidebar, Color::hex(0x1c1c1e)},     {l.sidebar, Color::hex(0xf7f7f8)},
      {d.field, Color::hex(0x2c2c2e)},       {l.field, Color::hex(0xf2f2f7)},
      {d.text_faint, Color::hex(0x636366)},  {l.text_faint, Color::hex(0xaeaeb2)},
      {d.hover, Color::white_alpha(12)},     {l.hover, Color::black_alpha(10)},
      {d.backdrop, Color::hex(0x0e0e10)},    {l.backdrop, Color::hex(0xffffff)},
      {d.outline_faint, Color::white_alpha(10)}, {l.outline_faint, Color::black_alpha(6)},
      {d.pressed, Color::white_alpha(18)},   {l.pressed, Color::black_alpha(12)},
      {d.danger, Color::hex(0xff6961)},      {l.danger, Color::hex(0xd70015)},
      {d.popup, Color::hex(0x1c1c1e)},       {l.popup, Color::hex(0xffffff)},
  };
  // Each palette member is checked against its fixed value, with dark and light entries side by
  // side.
  for (const auto& [v, attendu] : rangs) EXPECT_EQ(v, attendu);
}

// The roles the screens read in place of shades typed by hand, in both themes.
TEST(Palettes, RolesDesEcrans) {
  struct Cas {
    ControlColor role;
    Color sombre, clair;
  } cas[] = {
      {ControlColor::Quiet, Color::hex(0x232326), Color::hex(0xf3f3f5)},
      {ControlColor::SelectedEntry, Color::hex(0x2c2c30), Color::hex(0xffffff)},
      {ControlColor::ProgressTrack, Color::hex(0x34343a), Color::hex(0xe9e9ec)},
      // Read without a theme by the cards' state text: the same in both.
      {ControlColor::ErrorText, Color::hex(0xe5484d), Color::hex(0xe5484d)},
      {ControlColor::Warning, Color::hex(0xd97706), Color::hex(0xd97706)},
      {ControlColor::Link, Color::hex(0x5eaaff), Color::hex(0x0a63d6)},
      {ControlColor::LinkFill, Color::premul(2, 24, 46, 46), Color::hex(0xe6f0ff)},
      {ControlColor::Knob, Color::hex(0xffffff), Color::hex(0xffffff)},
      {ControlColor::KnobOnBright, Color::hex(0x1c1c1e), Color::hex(0x1c1c1e)},
      {ControlColor::KnobShadow, Color::black_alpha(40), Color::black_alpha(22)},
      {ControlColor::KnobShadowCore, Color::black_alpha(60), Color::black_alpha(36)},
      {ControlColor::RowHover, Color::white_alpha(10), Color::black_alpha(10)},
      {ControlColor::DialogFill, Color::hex(0x1e1e21), Color::hex(0xffffff)},
      {ControlColor::DialogLine, Color::white_alpha(18), Color::black_alpha(10)},
      {ControlColor::TileShadow, Color::black_alpha(26), Color::black_alpha(26)},
      {ControlColor::SelectedEntryShadow, Color::black_alpha(14), Color::black_alpha(14)},
  };
  // Each role is read once with dark set to true and once with it false. On failure the role's
  // number identifies the case. The dark LinkFill, premul(2, 24, 46, 46), is the colour the
  // conversion test turns into IM_COL32(11, 133, 255, 46).
  for (const Cas& c : cas) {
    EXPECT_EQ(control_color(c.role, true), c.sombre) << static_cast<int>(c.role);
    EXPECT_EQ(control_color(c.role, false), c.clair) << static_cast<int>(c.role);
  }
}

TEST(Style, ValeursDuHubEtHauteursQuiNeRetrecissentPas) {
  const Brand marque = harnais::marque_test();
  Style s = Style::toolkit_default();
  // These heights are already above the hub's own values, and style_into leaves them as they are.
  // A default style given the same treatment ends at 22 and 360, as checked below.
  s.interact_size_y = 30.0f;
  s.combo_height = 500.0f;
  style_into(s, marque, true);
  EXPECT_TRUE(s.dark_mode);
  EXPECT_EQ(s.interact_size_y, 30.0f);
  EXPECT_EQ(s.combo_height, 500.0f);
  // The dark selection fill is #f5f5f7 scaled by 0.25. The hyperlink #f7f7f9 is what accent_ink
  // gives #f5f5f7 in the dark theme. Both are traced in the colour tests above.
  EXPECT_EQ(s.selection_bg_fill, Color::premul(61, 61, 62, 64));
  EXPECT_EQ(s.hyperlink_color, Color::hex(0xf7f7f9));
  EXPECT_EQ(s.window_stroke, (Stroke{1.0f, Color::white_alpha(18)}));
  EXPECT_EQ(s.open.weak_bg_fill, Color::hex(0x38383c));

  Style l = Style::toolkit_default();
  style_into(l, marque, false);
  EXPECT_EQ(l.interact_size_y, 22.0f);
  EXPECT_EQ(l.combo_height, 360.0f);
  // In the light theme, #111111 scaled by 0.22 gives premul(4, 4, 4, 56), and accent_ink leaves
  // #111111 unchanged as the link colour.
  EXPECT_EQ(l.selection_bg_fill, Color::premul(4, 4, 4, 56));
  EXPECT_EQ(l.hyperlink_color, Color::hex(0x111111));
  EXPECT_EQ(l.window_shadow, (Shadow{Color::black_alpha(36), 0, 20, 50, 0}));
  EXPECT_EQ(l.inactive.bg_stroke.width, 0.0f);
  EXPECT_EQ(l.active.weak_bg_fill, Color::hex(0xdcdce1));
}

// apply_style stores the chosen palette and an accent pair on the context. Calling it repeatedly
// does not register the flat finish a second time.
TEST(Style, ApplyStyleChoisitLeThemeEtEnregistreLaFinitionUneFois) {
  harnais::Harnais h;
  ImGuiContext* ctx = h.ctx();
  ImGui::SetCurrentContext(ctx);
  EXPECT_TRUE(Palette::of(ctx).dark);  // ImGui's look is dark before the hub's
  EXPECT_FALSE(accent_of(ctx).has_value());
  EXPECT_EQ(flat_finish_registrations(ctx), 1);  // polices::installer registered it
  // The two identical calls below must leave the registration count at 1.
  apply_style(ctx, harnais::marque_test(), false);
  apply_style(ctx, harnais::marque_test(), false);
  EXPECT_EQ(flat_finish_registrations(ctx), 1);
  EXPECT_FALSE(Palette::of(ctx).dark);
  EXPECT_EQ(Palette::of(ctx), Palette::light_theme());
  ASSERT_TRUE(accent_of(ctx).has_value());
  EXPECT_EQ(*accent_of(ctx), (AccentPair{Color::hex(0x111111), Color::hex(0xf5f5f7)}));
  // frame_accent follows the theme. In light it is the first member, #111111. After switching to
  // dark it becomes #f7f7f9, the dark-theme ink of #f5f5f7.
  EXPECT_EQ(frame_accent(ctx), Color::hex(0x111111));
  EXPECT_EQ(ctx->Style.WindowRounding, 20.0f);
  EXPECT_EQ(from_imvec4(ctx->Style.Colors[ImGuiCol_WindowBg]), Color::hex(0xffffff));
  // The finish: ImGui's strips take the window fill, its focus outline the accent.
  EXPECT_EQ(from_imvec4(ctx->Style.Colors[ImGuiCol_TitleBgActive]), Color::hex(0xffffff));
  EXPECT_EQ(from_imvec4(ctx->Style.Colors[ImGuiCol_NavHighlight]), Color::hex(0x111111));

  apply_style(ctx, harnais::marque_test(), true);
  EXPECT_EQ(frame_accent(ctx), Color::hex(0xf7f7f9));
  // The dark strip and focus colours are read after a frame. MenuBarBg then takes #1e1e21, the
  // strip colour flat_finish_colors gives a dark hub style.
  h.frame([] {});
  EXPECT_EQ(from_imvec4(ctx->Style.Colors[ImGuiCol_MenuBarBg]), Color::hex(0x1e1e21));
  EXPECT_EQ(from_imvec4(ctx->Style.Colors[ImGuiCol_NavHighlight]), Color::hex(0xf7f7f9));
}

// Without fonts nothing registers the finish and its context flag stays unset. ensure_flat_finish
// therefore registers it here, once for the two calls.
TEST(Style, SansPoliceNiStyleLaFinitionNeChangeRien) {
  harnais::Options sans_polices;
  sans_polices.polices = false;
  harnais::Harnais h(sans_polices);
  ImGuiContext* ctx = h.ctx();
  EXPECT_EQ(flat_finish_registrations(ctx), 0);
  EXPECT_FALSE(flag_of(ctx, "velmora-shell-flat-finish"));
  ensure_flat_finish(ctx);
  ensure_flat_finish(ctx);
  EXPECT_EQ(flat_finish_registrations(ctx), 1);
  const ImVec4 avant = ctx->Style.Colors[ImGuiCol_TitleBg];
  // flat_finish_colors yields nothing for the toolkit default style, so this frame leaves TitleBg
  // as it was.
  h.frame([] {});
  EXPECT_EQ(ctx->Style.Colors[ImGuiCol_TitleBg].x, avant.x);
  EXPECT_EQ(ctx->Style.Colors[ImGuiCol_TitleBg].w, avant.w);
}

// flat_finish_colors returns nullopt for the toolkit default. It also returns nullopt once
// menu_corner_radius becomes 12, or once the selection stroke becomes 2 wide.
TEST(FinitionPlate, ReglesDuStyle) {
  const Brand marque = harnais::marque_test();
  EXPECT_FALSE(flat_finish_colors(Style::toolkit_default(), std::nullopt).has_value());
  Style s = Style::toolkit_default();
  style_into(s, marque, true);
  // With an accent pair, the strip is #1e1e21, the dark DialogFill. The focus stroke is 1 wide in
  // #f7f7f9, the dark-theme ink of #f5f5f7.
  auto c = flat_finish_colors(s, AccentPair{marque.color_light, marque.color_dark});
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->strip, Color::hex(0x1e1e21));
  EXPECT_EQ(c->focus, (Stroke{1.0f, Color::hex(0xf7f7f9)}));
  // Without a stored accent the hyperlink colour is used unchanged.
  s.hyperlink_color = Color::hex(0x0a84ff);
  EXPECT_EQ(flat_finish_colors(s, std::nullopt)->focus.color, Color::hex(0x0a84ff));
  s.menu_corner_radius = 12.0f;
  EXPECT_FALSE(flat_finish_colors(s, std::nullopt).has_value());
  // Restyling in the light theme and then widening the selection stroke makes the style rejected
  // too.
  style_into(s, marque, false);
  s.selection_stroke.width = 2.0f;
  EXPECT_FALSE(flat_finish_colors(s, std::nullopt).has_value());
}

TEST(Type, FamillesInconnuesRetombentSurLaProportionnelle) {
  harnais::Harnais h;
  Brand b = harnais::marque_test();
  // Type::of resolves the brand's families against the fonts loaded in the harness context.
  Type t = Type::of(h.ctx(), b);
  EXPECT_EQ(t.display, FontFamily::named("bold"));
  EXPECT_EQ(t.emphasis, FontFamily::named("semibold"));
  // A family that was never loaded falls back to proportional. An emphasis reset to none takes the
  // resolved display family.
  b.display = FontFamily::named("jamais-installee");
  b.emphasis.reset();
  t = Type::of(h.ctx(), b);
  EXPECT_EQ(t.display, FontFamily::proportional());
  EXPECT_EQ(t.emphasis, FontFamily::proportional());
  // An unknown emphasis also takes the display family, here monospace rather than proportional.
  b.emphasis = FontFamily::named("inconnue");
  b.display = FontFamily::monospace();
  t = Type::of(h.ctx(), b);
  EXPECT_EQ(t.display, FontFamily::monospace());
  EXPECT_EQ(t.emphasis, FontFamily::monospace());
}

}  // namespace
