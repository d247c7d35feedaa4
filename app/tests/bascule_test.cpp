// The switch and the tab bar: flips and selections once per click or key,
// never in a disabled region; the knob's animation; tab rows at narrow widths.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

const Color encre = Color::hex(0x111111), clair = Color::hex(0xf5f5f7);

TEST(CouleursBascule, PisteEtBouton) {
  struct Cas {
    float t;
    bool survol, sombre;
    Color accent, piste, bouton;
  } cas[] = {
      {0.0f, false, true, clair, Color::hex(0x4a4a4f), Color::hex(0xffffff)},
      {0.0f, true, true, clair, Color::hex(0x55555a), Color::hex(0xffffff)},
      {0.0f, false, false, encre, Color::hex(0xd9d9de), Color::hex(0xffffff)},
      {0.0f, true, false, encre, Color::hex(0xceced3), Color::hex(0xffffff)},
      // On: the accent's hover tint; a light track takes a dark knob.
      {1.0f, true, true, clair, clair, Color::hex(0x1c1c1e)},
      {1.0f, false, false, encre, encre, Color::hex(0xffffff)},
      {1.0f, false, true, encre, encre.mixed(Color::hex(0xffffff), 0.35f), Color::hex(0xffffff)},
      // Halfway: per byte, rounded half up.
      {0.5f, false, true, clair, Color::lerp(Color::hex(0x4a4a4f), clair, 0.5f), Color::lerp(Color::hex(0xffffff), Color::hex(0x1c1c1e), 0.5f)},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(toggle_track_color(c.t, c.survol, c.accent, c.sombre), c.piste) << c.t;
    EXPECT_EQ(toggle_knob_color(c.t, c.accent, c.sombre), c.bouton) << c.t;
  }
  EXPECT_EQ(toggle_ring_color(encre, false), encre.scaled(0.7f));
}

TEST(CouleursBascule, Onglets) {
  struct Cas {
    bool choisi, survol, sombre;
    TabColors attendu;
  } cas[] = {
      {true, false, true, {clair, encre}},
      {true, true, false, {encre, Color::hex(0xffffff)}},
      {false, false, true, {std::nullopt, Color::hex(0xa1a1a6)}},
      {false, true, true, {Color::hex(0x38383c), Color::hex(0xa1a1a6)}},
      // Light theme: a hovered tab is lightened with translucent white.
      {false, true, false, {Color::white_alpha(179), Color::hex(0x55555b)}},
  };
  for (const Cas& c : cas) EXPECT_EQ(tab_colors(c.choisi, c.survol, c.sombre), c.attendu);
}

TEST(RangeesOnglets, GloutonnesDansLOrdre) {
  using Rangees = std::vector<std::vector<std::size_t>>;
  struct Cas {
    std::vector<float> largeurs;
    float m;
    Rangees attendu;
  } cas[] = {
      {{}, 100, {}},
      {{40, 50, 60}, 1000, {{0, 1, 2}}},
      {{40, 50, 60}, 92, {{0, 1}, {2}}},   // 40 + 2 + 50 fits exactly
      {{40, 50, 60}, 91, {{0}, {1}, {2}}},
      {{24, 24, 24}, 24, {{0}, {1}, {2}}},
      {{10, 80, 10, 10}, 90, {{0}, {1}, {2, 3}}},
  };
  for (const Cas& c : cas) EXPECT_EQ(tab_rows(c.largeurs, c.m), c.attendu);
}

struct Scene {
  harnais::Harnais h{{.sombre = true}};
  float largeur = 400;

  template <class F>
  std::function<void()> ecran(F&& corps) {
    return [this, corps] {
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      Region racine = Region::of_window();
      Region r = racine.child(ImRect(20, 20, 20 + largeur, 700));
      corps(r);
    };
  }
};

TEST(Bascule, UnBasculementParClicEspaceOuEntree) {
  Scene s;
  bool valeur = false;
  int changements = 0;
  Response r1;
  auto ecran = s.ecran([&](Region& r) {
    r1 = toggle(r, valeur, "Ouvrir au démarrage");
    changements += r1.changed ? 1 : 0;
  });
  s.h.frame(ecran);
  // The wide form: the whole row is clickable, the track at its right.
  EXPECT_EQ(r1.rect.Min.x, 20.0f);
  EXPECT_EQ(r1.rect.Max.x, 420.0f);
  EXPECT_EQ(r1.rect.GetHeight(), 26.0f);
  s.h.cliquer(ImVec2(30, r1.rect.GetCenter().y), ecran);  // on the label
  EXPECT_TRUE(valeur);
  EXPECT_EQ(changements, 1);
  EXPECT_TRUE(r1.changed);
  s.h.frame(ecran);
  EXPECT_FALSE(r1.changed);  // changed only in the frame of the flip
  s.h.souris(ImVec2(900, 750));
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(r1.has_focus);
  s.h.taper_touche(ImGuiKey_Space, ecran);
  EXPECT_FALSE(valeur);
  s.h.taper_touche(ImGuiKey_Enter, ecran);
  EXPECT_TRUE(valeur);
  EXPECT_EQ(changements, 3);
  const auto e = s.h.trouver(Role::CheckBox, "Ouvrir au démarrage");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].selected, std::optional<bool>(true));
}

TEST(Bascule, SansLibelleEtZoneDesactivee) {
  Scene s;
  bool valeur = false, autre = false;
  Response r1, r2;
  auto ecran = s.ecran([&](Region& r) {
    r1 = toggle(r, autre, "");
    r.enabled_scope(false, [&](Region& z) { r2 = toggle(z, valeur, "Désactivée"); });
  });
  s.h.frame(ecran);
  EXPECT_EQ(r1.rect.GetWidth(), 42.0f);  // never the wide form
  s.h.cliquer(r2.rect.GetCenter(), ecran);
  EXPECT_FALSE(valeur);
  EXPECT_FALSE(r2.hovered);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
  EXPECT_FALSE(s.h.trouver(Role::CheckBox, "Désactivée")[0].enabled);
  for (int i = 0; i < 3; ++i) {
    s.h.taper_touche(ImGuiKey_Tab, ecran);
    s.h.taper_touche(ImGuiKey_Space, ecran);
  }
  EXPECT_FALSE(valeur);  // the focus only ever reaches the enabled switch
  EXPECT_TRUE(autre);
}

TEST(Bascule, DeuxBasculementsPendantLAnimation) {
  Scene s;
  bool valeur = false;
  Response r1;
  auto ecran = s.ecran([&](Region& r) { r1 = toggle(r, valeur, ""); });
  s.h.frame(ecran);
  const ImGuiID id = r1.id;
  auto position = [&] {
    ImGui::SetCurrentContext(s.h.ctx());
    return animate_bool(s.h.ctx(), id, valeur, 0.12f);
  };
  s.h.cliquer(r1.rect.GetCenter(), ecran);  // flips in the release frame
  EXPECT_TRUE(valeur);
  s.h.avancer(0.06);
  s.h.frame(ecran);
  const float milieu = position();
  EXPECT_GT(milieu, 0.3f);
  EXPECT_LT(milieu, 1.0f);
  // The second flip reverses the knob from where it is, not from the end.
  s.h.souris(r1.rect.GetCenter());
  s.h.bouton(true);
  s.h.avancer(0.001);
  s.h.frame(ecran);
  s.h.bouton(false);
  s.h.avancer(0.001);
  s.h.frame(ecran);
  EXPECT_FALSE(valeur);
  EXPECT_NEAR(position(), milieu, 0.02f);
  EXPECT_GE(s.h.repaints(), 1);  // still moving
  s.h.avancer(0.03);
  s.h.frame(ecran);
  EXPECT_NEAR(position(), milieu - 0.25f, 0.02f);
  s.h.avancer(0.2);
  s.h.frame(ecran);
  EXPECT_EQ(position(), 0.0f);
}

const std::array<Tab, 3> themes{{{0, "Clair"}, {1, "Sombre"}, {2, "Système"}}};

TEST(BarreOnglets, LargeursEtRangeesEtroites) {
  Scene s;
  std::uint8_t choix = 2;
  Response barre;
  std::vector<float> largeurs;
  auto ecran = s.ecran([&](Region& r) {
    barre = tab_bar(r, choix, themes);
    largeurs = tab_widths(r, themes, std::numeric_limits<float>::infinity());
  });
  s.h.frame(ecran);
  // Wide: one row, every tab its label in "medium" 13 plus 28.
  ImGui::SetCurrentContext(s.h.ctx());
  const float clair_l = galley(s.h.ctx(), "Clair", medium_font(s.h.ctx(), 13), encre, 0)->size.x;
  EXPECT_EQ(largeurs[0], clair_l + 28.0f);
  EXPECT_FLOAT_EQ(barre.rect.GetWidth(), largeurs[0] + largeurs[1] + largeurs[2] + 4 + 6);
  EXPECT_EQ(barre.rect.GetHeight(), 34.0f);

  // 120 wide: M = 114, the tabs wrap, rows 38 apart.
  s.largeur = 120;
  s.h.frame(ecran);
  const auto rangees = tab_rows(largeurs, 114);
  ASSERT_GE(rangees.size(), 2u);
  const float n = static_cast<float>(rangees.size());
  EXPECT_EQ(barre.rect.GetHeight(), n * 34 + (n - 1) * 4);
  const auto onglets = s.h.trouver(Role::Button, "Système");
  ASSERT_EQ(onglets.size(), 1u);
  EXPECT_EQ(onglets[0].selected, std::optional<bool>(true));
  const auto premier = s.h.trouver(Role::Button, "Clair")[0];
  EXPECT_EQ(onglets[0].rect.Min.y - premier.rect.Min.y, 38.0f * static_cast<float>(rangees.size() - 1));

  // Narrower than 30: every tab 24 wide, alone on its row, its label shown whole in a tooltip.
  s.largeur = 28;
  s.h.frame(ecran);
  EXPECT_EQ(barre.rect.GetHeight(), 3 * 34 + 2 * 4);
  EXPECT_EQ(barre.rect.GetWidth(), 30.0f);
  const auto sombre = s.h.trouver(Role::Button, "Sombre")[0];
  EXPECT_EQ(sombre.rect.GetWidth(), 24.0f);
  s.h.souris(sombre.rect.GetCenter());
  s.h.frame(ecran);
  EXPECT_EQ(s.h.trouver(Role::Text, "Sombre").size(), 1u);  // the tooltip (the tab shows "…")
}

TEST(BarreOnglets, ClicsEtClavier) {
  Scene s;
  std::uint8_t choix = 0;
  int changements = 0;
  Response barre;
  auto ecran = s.ecran([&](Region& r) {
    barre = tab_bar(r, choix, themes);
    changements += barre.changed ? 1 : 0;
  });
  s.h.frame(ecran);
  const ImRect clair_r = s.h.trouver(Role::Button, "Clair")[0].rect;
  const ImRect sombre_r = s.h.trouver(Role::Button, "Sombre")[0].rect;
  s.h.cliquer(clair_r.GetCenter(), ecran);  // already selected: nothing
  EXPECT_EQ(changements, 0);
  s.h.cliquer(sombre_r.GetCenter(), ecran);
  EXPECT_EQ(choix, 1);
  EXPECT_EQ(changements, 1);
  s.h.souris(ImVec2(900, 750));
  s.h.taper_touche(ImGuiKey_Tab, ecran);  // after "Sombre": "Système"
  s.h.taper_touche(ImGuiKey_Enter, ecran);
  EXPECT_EQ(choix, 2);
  EXPECT_EQ(changements, 2);
  // An enumeration of the caller.
  enum class Theme : std::uint8_t { Clair, Sombre, Systeme };
  Theme t = Theme::Clair;
  s.h.frame(s.ecran([&](Region& r) { tab_bar(r, t, themes); }));
  EXPECT_EQ(t, Theme::Clair);
}

TEST(BarreOnglets, SansOnglet) {
  Scene s;
  std::uint8_t choix = 0;
  Response barre;
  s.h.frame(s.ecran([&](Region& r) { barre = tab_bar(r, choix, {}); }));
  EXPECT_EQ(barre.rect.GetWidth(), 6.0f);
  EXPECT_EQ(barre.rect.GetHeight(), 0.0f);
}

}  // namespace
