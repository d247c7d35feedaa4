// Push buttons: colours per state, sizes measured with the real fonts, one
// activation per click, Space or Enter, none while disabled or busy, the
// focus ring and the busy spinner.
#include <gtest/gtest.h>

#include <cmath>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

const Color blanc = Color::hex(0xffffff), encre = Color::hex(0x111111), clair = Color::hex(0xf5f5f7);

TEST(CouleursBoutons, BoutonPleinParEtat) {
  struct Cas {
    ButtonState etat;
    std::optional<Color> fond, texte;
    bool sombre;
    ButtonColors attendu;
  } cas[] = {
      // The hub's brand colours are not changed by the hover tint.
      {{}, encre, {}, false, {encre, blanc}},
      {{}, clair, {}, true, {clair, encre}},
      // A dark brand in the dark theme is lifted 35 % towards white; a light one in the light theme darkened to 40 %.
      {{}, encre, {}, true, {encre.mixed(blanc, 0.35f), blanc}},
      {{}, clair, {}, false, {clair.mixed(Color::hex(0), 0.60f), blanc}},
      // Hovered: +0.10 (dark) or −0.08 (light); held on top of it: a further −8 %.
      {{.hovered = true}, clair, {}, true, {clair.tinted(0.10f), encre}},
      {{.hovered = true, .held = true}, encre, {}, false, {encre.tinted(-0.08f).tinted(-0.08f), blanc}},
      {{.held = true}, encre, {}, false, {encre.tinted(-0.08f), blanc}},
      // Disabled: the resting colours whatever the pointer does.
      {{.enabled = false, .hovered = true, .held = true}, encre, {}, false, {encre, blanc}},
      // No fill: the neutral greys, the caller's label colour or the default one.
      {{}, {}, {}, true, {Color::hex(0x2c2c30), clair}},
      {{.hovered = true}, {}, Color::hex(0xff6369), true, {Color::hex(0x38383c), Color::hex(0xff6369)}},
      {{.hovered = true, .held = true}, {}, {}, false, {Color::hex(0xdcdce1), Color::hex(0x1d1d1f)}},
      {{.held = true}, {}, {}, true, {Color::hex(0x444449), clair}},
      {{.enabled = false, .hovered = true}, {}, {}, false, {Color::hex(0xefeff2), Color::hex(0x1d1d1f)}},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(solid_button_colors(c.etat, c.fond, c.texte, c.sombre), c.attendu);
  }
}

TEST(CouleursBoutons, BoutonDouxParEtat) {
  const Color f_sombre = clair, f_clair = encre;
  struct Cas {
    ButtonState etat;
    bool accent, sombre;
    ButtonColors attendu;
  } cas[] = {
      {{}, true, true, {f_sombre, encre}},
      {{.hovered = true}, true, true, {f_sombre.tinted(0.10f), encre}},
      {{.hovered = true, .held = true}, true, false, {f_clair.tinted(-0.08f).tinted(-0.08f), blanc}},
      // Disabled accent: translucent in the dark theme, washed towards white in the light one.
      {{.enabled = false, .hovered = true}, true, true, {f_sombre.scaled(0.4f), encre.scaled(0.75f)}},
      {{.enabled = false, .held = true}, true, false, {Color::hex(0xcfcfcf), f_clair}},
      // Busy keeps the idle colours, hovered or held.
      {{.hovered = true, .held = true, .busy = true}, true, true, {f_sombre, encre}},
      {{.enabled = false, .busy = true}, true, false, {f_clair, blanc}},
      // Grey buttons.
      {{}, false, true, {Color::hex(0x2c2c2e), clair}},
      {{.hovered = true}, false, true, {Color::hex(0x2c2c2e).tinted(0.06f), clair}},
      {{.hovered = true}, false, false, {Color::hex(0xebebf0).tinted(-0.04f), Color::hex(0x1d1d1f)}},
      {{.enabled = false}, false, false, {Color::hex(0xebebf0), Color::hex(0x1d1d1f).scaled(0.75f)}},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(soft_button_colors(c.etat, c.sombre ? clair : encre, c.accent, c.sombre), c.attendu);
  }
  EXPECT_EQ(Color::hex(0x111111).scaled(0.75f).a, 191);
}

TEST(CouleursBoutons, PoliceDuBoutonDouxEtAnneau) {
  const FontFamily semi = FontFamily::named("semibold");
  EXPECT_EQ(soft_button_font(48, semi).family, semi);
  EXPECT_EQ(soft_button_font(48, semi).size, 15.0f);
  EXPECT_EQ(soft_button_font(44, semi).size, 15.0f);
  EXPECT_EQ(soft_button_font(40, semi).family, FontFamily::proportional());
  EXPECT_EQ(soft_button_font(40, semi).size, 13.5f);
  EXPECT_EQ(soft_button_font(28, semi).size, 12.5f);
  EXPECT_EQ(soft_button_font(28, semi).family, semi);
  // The ring of a danger button follows the stored accent, never its red.
  EXPECT_EQ(solid_focus_color(std::nullopt, clair, true), Color::hex(0xf7f7f9));
  EXPECT_EQ(solid_focus_color(encre, clair, false), encre);
}

TEST(CouleursBoutons, SpinnerAvanceUnPasParDixiemeDeSeconde) {
  auto plus_clair = [](double t) {
    const auto points = spinner_dots(ImVec2(0, 0), 16.0f, t, blanc);
    int meilleur = 0;
    for (int i = 1; i < 8; ++i) {
      if (points[i].color.a > points[meilleur].color.a) meilleur = i;
    }
    return meilleur;
  };
  EXPECT_EQ(plus_clair(0.0), 0);
  EXPECT_EQ(plus_clair(0.05), 0);
  EXPECT_EQ(plus_clair(0.1), 1);
  EXPECT_EQ(plus_clair(0.75), 7);
  EXPECT_EQ(plus_clair(0.8), 0);
  const auto points = spinner_dots(ImVec2(10, 10), 15.5f, 0.0, blanc);
  EXPECT_NEAR(points[0].centre.x, 10 + 0.36f * 15.5f, 1e-4);  // dot 0 right of the centre
  EXPECT_NEAR(points[2].centre.y, 10 + 0.36f * 15.5f, 1e-4);  // dot 2 below it
  EXPECT_NEAR(points[0].radius, 0.22f * 0.36f * 15.5f, 1e-4);
  EXPECT_EQ(points[1].color, blanc.scaled(0.3f));  // seven behind fade to 0.3
}

struct Scene {
  harnais::Harnais h{{.sombre = true}};
  Brand marque = harnais::marque_test();

  // Draws the body in a region whose top-left is (20, 20).
  template <class F>
  std::function<void()> ecran(F&& corps) {
    return [this, corps] {
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      Region r = Region::of_window();
      corps(r);
    };
  }
};

TEST(Boutons, LargeursMesureesAvecLesPolices) {
  Scene s;
  Response court, long_;
  const char* libelle_long = "Désinstaller et supprimer les réglages";
  s.h.frame(s.ecran([&](Region& r) {
    court = primary_button(r, s.marque, "OK");
    long_ = primary_button(r, s.marque, libelle_long);
  }));
  const FontId police{Type::of(s.h.ctx(), s.marque).emphasis, 13.5f};
  ImGui::SetCurrentContext(s.h.ctx());
  const float l = galley(s.h.ctx(), libelle_long, police, blanc, 0.0f)->size.x;
  EXPECT_EQ(court.rect.GetWidth(), 84.0f);
  EXPECT_EQ(court.rect.GetHeight(), 34.0f);
  EXPECT_EQ(long_.rect.GetWidth(), std::ceil(l + 36.0f));
  EXPECT_GT(l + 36.0f, 84.0f);
  // The label is painted in the ink of the fill: #111111 on #f5f5f7 in the dark theme.
  const auto textes = s.h.trouver(Role::Text, "OK");
  ASSERT_EQ(textes.size(), 1u);
  EXPECT_EQ(textes[0].color, encre);
}

TEST(Boutons, UneActivationParClicEspaceOuEntree) {
  Scene s;
  int clics[3] = {0, 0, 0};
  Response reponses[3];
  auto ecran = s.ecran([&](Region& r) {
    reponses[0] = primary_button(r, s.marque, "Installer");
    reponses[1] = danger_button(r, s.marque, "Supprimer");
    reponses[2] = accent_button(r, s.marque, "Continuer", true);
    for (int i = 0; i < 3; ++i) clics[i] += reponses[i].clicked ? 1 : 0;
  });
  s.h.frame(ecran);
  for (int i = 0; i < 3; ++i) {
    s.h.cliquer(reponses[i].rect.GetCenter(), ecran);
    EXPECT_EQ(clics[i], 1) << i;
  }
  s.h.souris(ImVec2(900, 700));
  // Tab reaches the first button; Space and Enter each activate it once.
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(reponses[0].has_focus);
  s.h.taper_touche(ImGuiKey_Space, ecran);
  EXPECT_EQ(clics[0], 2);
  s.h.taper_touche(ImGuiKey_Enter, ecran);
  EXPECT_EQ(clics[0], 3);
  // Tab again: the focus moves on, and only the focused button answers.
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(reponses[1].has_focus);
  EXPECT_FALSE(reponses[0].has_focus);
  s.h.taper_touche(ImGuiKey_Enter, ecran);
  EXPECT_EQ(clics[0], 3);
  EXPECT_EQ(clics[1], 2);
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  s.h.taper_touche(ImGuiKey_Space, ecran);
  EXPECT_EQ(clics[2], 2);
  EXPECT_EQ(clics[1], 2);
}

TEST(Boutons, DesactiveOuOccupeNeRepondJamais) {
  Scene s;
  int clics = 0;
  Response desactive, occupe, dans_zone;
  auto ecran = s.ecran([&](Region& r) {
    desactive = accent_button(r, s.marque, "Continuer", false);
    const ImRect rect = r.allocate(ImVec2(300, 48));
    occupe = soft_button(r, interact(r, rect, r.next_auto_id(), Sense::click_and_focus()), s.marque, "Connexion…",
                         {.enabled = true, .accent = true, .icon = std::nullopt, .busy = true});
    r.enabled_scope(false, [&](Region& z) { dans_zone = primary_button(z, s.marque, "Confirmer"); });
    clics += (desactive.clicked ? 1 : 0) + (occupe.clicked ? 1 : 0) + (dans_zone.clicked ? 1 : 0);
  });
  s.h.frame(ecran);
  for (const Response* r : {&desactive, &occupe, &dans_zone}) {
    const ImVec2 c = r->rect.GetCenter();
    s.h.cliquer(c, ecran);
    EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
  }
  for (int i = 0; i < 4; ++i) {
    s.h.taper_touche(ImGuiKey_Tab, ecran);
    s.h.taper_touche(ImGuiKey_Space, ecran);
    s.h.taper_touche(ImGuiKey_Enter, ecran);
  }
  EXPECT_EQ(clics, 0);
  // The busy button tells assistive technologies it is not available, and animates.
  s.h.souris(occupe.rect.GetCenter());
  s.h.frame(ecran);
  const auto e = s.h.trouver(Role::Button, "Connexion…");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_FALSE(e[0].enabled);
  EXPECT_GE(s.h.repaints(), 1);
  EXPECT_FALSE(s.h.trouver(Role::Button, "Continuer")[0].enabled);
  EXPECT_FALSE(s.h.trouver(Role::Button, "Confirmer")[0].enabled);
}

TEST(Boutons, CurseurMainEtAnneauDeFocus) {
  Scene s;
  Response r1;
  auto ecran = s.ecran([&](Region& r) { r1 = danger_button(r, s.marque, "Supprimer"); });
  s.h.frame(ecran);
  s.h.souris(r1.rect.GetCenter());
  s.h.frame(ecran);
  EXPECT_TRUE(r1.hovered);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  s.h.souris(ImVec2(900, 700));
  const int avant = s.h.dessin()->TotalVtxCount;
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(r1.has_focus);
  EXPECT_GT(s.h.dessin()->TotalVtxCount, avant);  // the ring adds a stroke
}

TEST(Boutons, BoutonFermer) {
  Scene s;
  Response r1;
  int clics = 0;
  auto ecran = s.ecran([&](Region& r) {
    r1 = close_button(r, {Color::hex(0x2c2c2e), Color::hex(0x3a3a3c), Color::hex(0x8e8e93)});
    clics += r1.clicked ? 1 : 0;
  });
  s.h.frame(ecran);
  EXPECT_EQ(r1.rect.GetWidth(), 28.0f);
  EXPECT_EQ(r1.rect.GetHeight(), 28.0f);
  EXPECT_EQ(s.h.trouver(Role::Button, "Fermer").size(), 1u);
  s.h.cliquer(r1.rect.GetCenter(), ecran);
  EXPECT_EQ(clics, 1);
  // It never takes the keyboard focus.
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_FALSE(r1.has_focus);
}

TEST(Boutons, ContenuAvecIconeEtLibelleCoupe) {
  Scene s;
  s.h.frame([] {});  // the icon fonts are baked once a frame has asked for them
  s.h.frame(s.ecran([&](Region& r) {
    paint_button_content(r, ImRect(20, 20, 120, 68), "Se connecter avec un très long libellé", {FontFamily::named("semibold"), 15.0f},
                         clair, encre, Ph::arrow_right, false);
  }));
  const auto textes = s.h.journal();
  bool coupe = false, icone = false;
  for (const auto& e : textes) {
    if (e.role == Role::Text && e.text.ends_with("…")) {
      coupe = true;
      EXPECT_LE(e.rect.GetWidth(), 100 - 28 - 25 + 0.5f);
    }
    if (e.role == Role::Icon) {
      icone = true;
      EXPECT_EQ(e.color, encre);
    }
  }
  EXPECT_TRUE(coupe);
  EXPECT_TRUE(icone);
}

}  // namespace
