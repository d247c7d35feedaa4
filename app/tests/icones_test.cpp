// Icons: the glyph tables, painting in three styles, initials and key names.
#include <gtest/gtest.h>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

TEST(Icones, TablesDesCodepoints) {
  struct Rang {
    Ph icone;
    std::uint16_t principal, second;
  } rangs[] = {
      {Ph::house, 0xE2C2, 0xE2C3},          {Ph::squares_four, 0xE464, 0xE465},
      {Ph::magnifying_glass, 0xE30C, 0xE30D}, {Ph::envelope_simple, 0xE218, 0xE219},
      {Ph::lock_simple, 0xE308, 0xE309},    {Ph::eye, 0xE220, 0xE221},
      {Ph::eye_slash, 0xE224, 0xE225},      {Ph::caret_right, 0xE13A, 0xE13B},
      {Ph::shield_check, 0xE40C, 0xE40F},   {Ph::plus, 0xE3D4, 0xE3D5},
      {Ph::x, 0xE4F6, 0xE4F7},              {Ph::warning_circle, 0xE4E2, 0xE4E3},
      {Ph::question, 0xE3E8, 0xE3EB},       {Ph::rectangle, 0xE3F0, 0xE3F5},
      {Ph::dots_three, 0xE1FE, 0xE1FF},     {Ph::share_network, 0xE408, 0xE40B},
      {Ph::gear_six, 0xE272, 0xE273},       {Ph::arrows_clockwise, 0xE094, 0xE095},
      {Ph::repeat, 0xE3F6, 0xE3F9},         {Ph::record, 0xE3EE, 0xE3F3},
      {Ph::gradient, 0xEB42, 0xEB4D},
  };
  for (const Rang& r : rangs) {
    EXPECT_EQ(Ph::fill(r.icone), r.principal) << Ph::name(r.icone);
    EXPECT_EQ(Ph::duotone(r.icone), std::make_pair(r.principal, r.second)) << Ph::name(r.icone);
  }
  int reguliers = 0;
  for (std::uint16_t v = 0; v < Ph::count; ++v) {
    const auto [a, b] = Ph::duotone(Ph::from_value(v));
    EXPECT_GE(a, 0xE036);
    EXPECT_LE(a, 0xEE64);
    reguliers += b == a + 1;
  }
  EXPECT_EQ(reguliers, 250);
  EXPECT_EQ(Ph(Ph::caret_up_down).value(), 256);
  EXPECT_EQ(Ph(Ph::export_).value(), 101);
  EXPECT_EQ(Ph::name(Ph::squares_four), "squares-four");
  EXPECT_EQ(glyph_flask, 0xE79E);
  EXPECT_EQ(glyph_game_controller, 0xE26E);
}

// With fonts disabled, the first frame must draw no icon and ask for a single repaint; only after
// the host rebakes the fonts on the next frame do the icons appear.
TEST(Icones, PremierePasseSansPolicesPuisDessin) {
  harnais::Options sans_polices;
  sans_polices.polices = false;
  harnais::Harnais h(sans_polices);
  // Drawing five icons in one frame checks that the request for fonts is made once, not once per
  // icon.
  auto dessiner = [&] {
    ImDrawList* d = ImGui::GetWindowDrawList();
    for (int i = 0; i < 5; ++i) {
      paint_icon(d, Ph::house, IconStyle::Duotone, Color::hex(0xffffff), ImVec2(20.0f + 30 * i, 20), 19);
    }
  };
  h.frame(dessiner);
  EXPECT_TRUE(h.trouver(Role::Icon, "house").empty());  // nothing drawn before the fonts exist
  EXPECT_EQ(h.repaints(), 1);                           // however many icons asked for them
  // After the request, icon_cache is expected to hold the number of the current frame.
  EXPECT_EQ(icon_cache(h.ctx()), h.ctx()->FrameCount);
  EXPECT_EQ(h.hote().rechargements_polices, 0);
  h.frame(dessiner);
  EXPECT_EQ(h.hote().rechargements_polices, 1);  // baked before the next frame, texture uploaded
  EXPECT_EQ(h.trouver(Role::Icon, "house").size(), 5u);
  EXPECT_EQ(h.repaints(), 0);
}

// The vertex count left by one icon shows how many glyph layers were drawn, so duotone must give
// exactly twice the fill count.
TEST(Icones, StylesEtCouleurs) {
  harnais::Harnais h;
  const Color c = Color::hex(0xff6961);
  int sommets_duo = 0, sommets_plein = 0, sommets_haut = 0;
  auto compter = [&](IconStyle style, int& sommets) {
    h.frame([&] { paint_icon(ImGui::GetWindowDrawList(), Ph::shield_check, style, c, ImVec2(50, 50), 20); });
    sommets = h.dessin()->TotalVtxCount;
  };
  compter(IconStyle::Duotone, sommets_duo);
  compter(IconStyle::Fill, sommets_plein);
  compter(static_cast<IconStyle>(7), sommets_haut);  // above 3: drawn as Regular
  EXPECT_EQ(sommets_duo, 2 * sommets_plein);        // two layers
  EXPECT_EQ(sommets_haut, sommets_plein);
  const auto icones = h.trouver(Role::Icon, "shield-check");
  ASSERT_EQ(icones.size(), 1u);
  EXPECT_EQ(icones[0].color, c);
  EXPECT_FLOAT_EQ(icones[0].rect.GetCenter().x, 50.0f);
  // icon_family maps a style to a named font family; the value 4, outside the listed styles, falls
  // back to the regular family, matching the drawing fallback for 7 above.
  EXPECT_EQ(icon_family(IconStyle::Fill), FontFamily::named("phosphor-fill"));
  EXPECT_EQ(icon_family(static_cast<IconStyle>(4)), FontFamily::named("phosphor-regular"));
}

// Words are split on any whitespace, including no-break and em spaces; each word gives its first
// letter or digit, and punctuation gives nothing. So '(x) y' gives XY, a hyphenated first name
// counts once, and '- -- - ' gives nothing. At most two words are used, and 'ß' uppercases to SS,
// so one word can give two letters.
TEST(Libelles, Initiales) {
  const std::pair<const char*, const char*> cas[] = {
      {"jean dupont", "JD"}, {"  jean  ", "J"},      {"Marie-Anne Dupont", "MD"}, {"élodie", "É"},
      {"", ""},              {"- -- - ", ""},        {"2 bis", "2B"},              {"a b c", "AB"},
      {"(x) y", "XY"},       {"ß z", "SSZ"},         {"\u00a0ana\u2003bo", "AB"},
  };
  for (const auto& [nom, attendu] : cas) EXPECT_EQ(initials(nom), attendu) << nom;
}

// Punctuation keys get French names, with surrounding spaces trimmed only for them; any other
// string, such as ' K ' or ',,', comes back exactly as given.
TEST(Libelles, NomsDesTouches) {
  const std::pair<const char*, const char*> cas[] = {
      {",", "Virgule"},  {"  ,  ", "Virgule"}, {"'", "Apostrophe"}, {"\\", "Barre oblique inversée"},
      {"=", "Égal"},     {"`", "Accent grave"}, {"<", "Inférieur à"}, {"A", "A"},
      {"Entrée", "Entrée"}, {" K ", " K "},     {",,", ",,"},
  };
  for (const auto& [touche, attendu] : cas) EXPECT_EQ(shortcut_label(touche), attendu) << touche;
  const std::string_view lettre = "Q";
  EXPECT_EQ(shortcut_label(lettre).data(), lettre.data());  // unchanged, not copied
}

}  // namespace
