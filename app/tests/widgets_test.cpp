// The screens' widgets: colours per kind and state, sizes from the real
// fonts, buttons in a rectangle, cut and wrapped texts, the search field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "harnais.hpp"
#include "velmora_shell/sign_in.hpp"
#include "velmora_shell/widgets.hpp"

using namespace velmora_shell;
using widgets::Bouton;
using widgets::Pastille;

namespace {

TEST(CouleursWidgets, BoutonsParGenreEtEtat) {
  const Palette s = Palette::dark_theme(), c = Palette::light_theme();
  // Hovering a filled button scales its fill to 85 %, alpha included. Disabled buttons ignore
  // hover and scale both fill and label by 0.45. Only the outlined kind has an outline. A kind
  // outside the enum, 9 here, gets a white fill and a #111111 label in light.
  struct Cas {
    Bouton genre;
    bool survol, actif;
    const Palette& p;
    ButtonColors attendu;  // fill, label, outline
  } cas[] = {
      {Bouton::Plein, false, true, s, {Color::hex(0xf5f5f7), Color::hex(0x111111), std::nullopt}},
      {Bouton::Plein, true, true, c, {Color::hex(0x111111).scaled(0.85f), Color::hex(0xffffff), std::nullopt}},
      // Disabled: resting fill (no hover) and fill and label at 45 %.
      {Bouton::Plein, true, false, c, {Color::hex(0x111111).scaled(0.45f), Color::hex(0xffffff).scaled(0.45f), std::nullopt}},
      {Bouton::Contour, true, true, s, {Color::hex(0x1c1c1e), s.text, Color::hex(0x2e2e32)}},
      {Bouton::Contour, false, false, c, {Color::hex(0xffffff).scaled(0.45f), c.text.scaled(0.45f), Color::hex(0xe6e6ea)}},
      {Bouton::Gris, false, true, s, {Color::hex(0x232326), s.text, std::nullopt}},
      {Bouton::Gris, true, true, c, {Color::hex(0xe9e9ec), c.text, std::nullopt}},
      {Bouton::Inverse, true, true, s, {Color::hex(0x111111).scaled(0.9f), Color::hex(0xf5f5f7), std::nullopt}},
      {static_cast<Bouton>(9), false, true, c, {Color::hex(0xffffff), Color::hex(0x111111), std::nullopt}},
  };
  for (const Cas& k : cas) {
    EXPECT_EQ(widgets::couleurs_bouton(k.genre, k.survol, k.actif, k.p), k.attendu) << static_cast<int>(k.genre);
  }
  // 255 × 0.85 + 0.5 = 217.25 → 217, so the hovered filled fill is partly transparent.
  EXPECT_EQ(Color::hex(0x111111).scaled(0.85f).a, 217);
}

// The blue badge colours match the Link and LinkFill roles of each theme. The grey badge fill in
// light matches ProgressTrack, #e9e9ec.
TEST(CouleursWidgets, Pastilles) {
  const Palette s = Palette::dark_theme(), c = Palette::light_theme();
  EXPECT_EQ(widgets::couleurs_pastille(Pastille::Bleue, s).fond, Color::premul(2, 24, 46, 46));
  EXPECT_EQ(widgets::couleurs_pastille(Pastille::Bleue, s).texte, Color::hex(0x5eaaff));
  EXPECT_EQ(widgets::couleurs_pastille(Pastille::Bleue, c).fond, Color::hex(0xe6f0ff));
  EXPECT_EQ(widgets::couleurs_pastille(Pastille::Grise, c).fond, Color::hex(0xe9e9ec));
  EXPECT_EQ(widgets::couleurs_pastille(Pastille::Grise, c).texte, Color::hex(0x3a3a3c));
}

// A light-theme harness. ecran wraps a body so that each frame draws at screen point (20, 20), in
// a region covering the window.
struct Scene {
  harnais::Harnais h{{.sombre = false}};

  template <class F>
  std::function<void()> ecran(F&& corps) {
    return [corps] {
      ImGui::SetCursorScreenPos(ImVec2(20, 20));
      Region r = Region::of_window();
      corps(r);
    };
  }
  // Width of a one-line layout of the text in that font, measured with this harness's context made
  // current first.
  float largeur(std::string_view texte, const FontId& police) {
    ImGui::SetCurrentContext(h.ctx());
    return layout(h.ctx(), LayoutJob::single(std::string(texte), TextFormat(police, Color{})))->size.x;
  }
};

// Widths come from the loaded fonts, so each expectation is built from the same measure rather
// than from fixed numbers.
TEST(Widgets, MesuresAvecLesPolices) {
  Scene s;
  float bouton13 = 0, bouton10 = 0, pastille = 0;
  ImRect rect_pastille;
  s.h.frame(s.ecran([&](Region& r) {
    bouton13 = widgets::largeur_bouton(r, "Installer", 13);
    bouton10 = widgets::largeur_bouton(r, "Installer", 10);
    pastille = widgets::largeur_pastille(r, "Bêta");
    rect_pastille = widgets::pastille(r, "Bêta", Pastille::Bleue, ImVec2(100, 100));
    widgets::compteur(r, 7, ImVec2(300, 300));
    widgets::compteur(r, 1234, ImVec2(400, 300));
  }));
  const FontFamily semi = FontFamily::named("semibold");
  // The padding is 12.35 on each side at 13 points and 24 in all at 10 points, each added to the
  // semibold label width.
  EXPECT_FLOAT_EQ(bouton13, s.largeur("Installer", {semi, 13}) + 2 * 12.35f);
  EXPECT_FLOAT_EQ(bouton10, s.largeur("Installer", {semi, 10}) + 24);
  // A badge is its 11.5-point semibold text plus 16. It starts at the given x and is 20 high. Its
  // text colour, #0a63d6, is the light Link role.
  EXPECT_FLOAT_EQ(pastille, s.largeur("Bêta", {semi, 11.5f}) + 16);
  EXPECT_EQ(rect_pastille.Min.x, 100.0f);
  EXPECT_FLOAT_EQ(rect_pastille.GetWidth(), pastille);
  EXPECT_EQ(rect_pastille.GetHeight(), 20.0f);
  const auto beta = s.h.trouver(Role::Text, "Bêta");
  ASSERT_EQ(beta.size(), 1u);
  EXPECT_EQ(beta[0].color, Color::hex(0x0a63d6));
  // The count badge: a 20-point circle for 7, the text plus 10 for 1234 (drawn in white on #111111).
  const auto sept = s.h.trouver(Role::Text, "7");
  ASSERT_EQ(sept.size(), 1u);
  EXPECT_EQ(sept[0].color, Color::hex(0xffffff));
  EXPECT_NEAR(sept[0].rect.GetCenter().x, 300, 1.0);
  // 1234 measures more than 20 once padded by 10, so that badge is wider than the 20-point circle
  // a single digit gets.
  EXPECT_GT(s.largeur("1234", {semi, 11.5f}) + 10, 20.0f);
}

// The button fills a fixed rectangle from (40, 40) to (160, 76), centred at (100, 58). Clicks
// accumulate across frames in the captured counter.
TEST(Widgets, BoutonDansUnRectangle) {
  Scene s;
  bool actif = true;
  int clics = 0;
  widgets::Response r1;
  auto ecran = s.ecran([&](Region& r) {
    r1 = widgets::bouton_dans(r, ImRect(40, 40, 160, 76), "Ouvrir", Bouton::Plein, actif);
    clics += r1.clicked ? 1 : 0;
  });
  s.h.frame(ecran);
  const auto texte = s.h.trouver(Role::Text, "Ouvrir");
  ASSERT_EQ(texte.size(), 1u);
  EXPECT_NEAR(texte[0].rect.GetCenter().x, 100, 1.0);
  ASSERT_EQ(s.h.trouver(Role::Button, "Ouvrir").size(), 1u);
  EXPECT_TRUE(s.h.trouver(Role::Button, "Ouvrir")[0].enabled);
  s.h.cliquer(ImVec2(100, 58), ecran);
  EXPECT_EQ(clics, 1);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
  // The pointer moves away so that only the keyboard acts. Tab focuses the button, then Space and
  // Enter press it once each, taking the count from 1 to 3.
  s.h.souris(ImVec2(900, 700));
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  s.h.taper_touche(ImGuiKey_Space, ecran);
  s.h.taper_touche(ImGuiKey_Enter, ecran);
  EXPECT_EQ(clics, 3);
  // Disabled: no click, no hand, its label faded.
  actif = false;
  // Neither the click nor Space reaches a disabled button, so the count stays at 3.
  s.h.cliquer(ImVec2(100, 58), ecran);
  s.h.taper_touche(ImGuiKey_Space, ecran);
  EXPECT_EQ(clics, 3);
  s.h.souris(ImVec2(100, 58));
  s.h.frame(ecran);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Arrow);
  // The label is white at 45 %, the disabled colour of a filled button.
  EXPECT_EQ(s.h.trouver(Role::Text, "Ouvrir")[0].color, Color::hex(0xffffff).scaled(0.45f));
  // Described as disabled, so a reader does not offer to press it.
  const auto bouton = s.h.trouver(Role::Button, "Ouvrir");
  ASSERT_EQ(bouton.size(), 1u);
  EXPECT_FALSE(bouton[0].enabled);
}

// texte_coupe keeps one line cut with an ellipsis inside its 160-wide rectangle. texte_lignes
// wraps to at most two lines. hauteur_lignes measures the same layout without drawing.
TEST(Widgets, TextesCoupesEtEnLignes) {
  Scene s;
  const std::string long_texte =
      "Velmora Kellis range tes projets vidéo, tes images et tes sons au même endroit, sur ce Mac et ailleurs.";
  const FontId police{FontFamily::proportional(), 13};
  float h2 = 0, h1 = 0;
  widgets::Response coupe, lignes;
  s.h.frame(s.ecran([&](Region& r) {
    coupe = widgets::texte_coupe(r, ImRect(40, 40, 200, 60), long_texte, police, Color::hex(0x1d1d1f));
    lignes = widgets::texte_lignes(r, ImRect(40, 100, 200, 300), long_texte, police, Color::hex(0x1d1d1f), 2);
    h2 = widgets::hauteur_lignes(r, long_texte, police, 2, 160);
    h1 = widgets::hauteur_lignes(r, long_texte, police, 1, 160);
  }));
  // Half a point of slack for the float width of the cut line.
  EXPECT_LE(coupe.rect.GetWidth(), 160.5f);
  EXPECT_EQ(coupe.rect.Min.x, 40.0f);
  EXPECT_EQ(lignes.rect.Min.y, 100.0f);
  EXPECT_FLOAT_EQ(lignes.rect.GetHeight(), h2);  // the measure matches the drawn text
  EXPECT_NEAR(h2, 2 * h1, 1.0);
  // Exactly two drawn texts end in an ellipsis: the cut line and the last of the two wrapped
  // lines. This is because the sentence needs more than two lines at 160 wide.
  int coupes = 0;
  for (const auto& e : s.h.journal()) {
    if (e.role == Role::Text && e.text.ends_with("…")) ++coupes;
  }
  EXPECT_EQ(coupes, 2);
  // Given as is: a narrow no-break space stays one.
  s.h.frame(s.ecran([&](Region& r) {
    widgets::texte_coupe(r, ImRect(40, 40, 400, 60), "Prêt\u202f!", police, Color::hex(0x1d1d1f));
  }));
  EXPECT_EQ(s.h.trouver(Role::Text, "Prêt\u202f!").size(), 1u);
}

TEST(Widgets, TitresDePageEtDeSection) {
  Scene s;
  s.h.frame(s.ecran([&](Region& r) {
    widgets::titre_page(r, "Toutes les apps", "Installe, mets à jour et ouvre tes apps.");
    widgets::titre_section(r, "Mises à jour");
  }));
  const auto titre = s.h.trouver(Role::Text, "Toutes les apps");
  const auto sous = s.h.trouver(Role::Text, "Installe, mets à jour et ouvre tes apps.");
  ASSERT_EQ(titre.size(), 1u);
  ASSERT_EQ(sous.size(), 1u);
  EXPECT_EQ(sous[0].color, Palette::light_theme().text_muted);
  // The subtitle sits below the title by the style's vertical item spacing plus 4.
  EXPECT_EQ(sous[0].rect.Min.y, titre[0].rect.Max.y + style_of(s.h.ctx()).item_spacing.y + 4);
  // The section title is drawn in capitals, while its label keeps the given case.
  EXPECT_EQ(s.h.trouver(Role::Text, "MISES À JOUR").size(), 1u);
  EXPECT_EQ(s.h.trouver(Role::Label, "Mises à jour").size(), 1u);
}

TEST(Widgets, ChampDeRecherche) {
  Scene s;
  std::string recherche;
  widgets::Response champ;
  auto ecran = s.ecran([&](Region& r) { champ = widgets::champ_recherche(r, ImRect(40, 40, 340, 70), recherche); });
  s.h.frame(ecran);
  // The field's id equals id_recherche(), which is what request_focus below targets.
  EXPECT_EQ(champ.id, widgets::id_recherche());
  EXPECT_EQ(s.h.trouver(Role::TextField, "Rechercher une app").size(), 1u);
  EXPECT_EQ(s.h.trouver(Role::Icon, "magnifying-glass").size(), 1u);
  // ⌘F gives the field the focus through a request; typed text lands in the caller's string.
  request_focus(s.h.ctx(), widgets::id_recherche());
  // Two frames let the focus request take hold before typing. The text kel%s checks that typed
  // text is stored as given.
  s.h.frame(ecran);
  s.h.frame(ecran);
  s.h.saisir("kel%s");
  s.h.frame(ecran);
  EXPECT_EQ(recherche, "kel%s");
  EXPECT_TRUE(champ.has_focus);
  EXPECT_TRUE(champ.changed);
  // changed holds only on the frame in which the text changed.
  s.h.frame(ecran);
  EXPECT_FALSE(champ.changed);
}

// The horizontal extent of the font's glyphs drawn inside the rect (textured
// vertices: shapes use the atlas's white pixel).
std::pair<float, float> etendue_du_texte(ImGuiContext* ctx, const ImDrawData* d, const ImRect& zone) {
  // Vertices using the atlas's white pixel belong to shapes, so skipping them leaves glyph quads.
  // If no glyph lies inside the zone, the pair stays at FLT_MAX and -FLT_MAX.
  const ImVec2 blanc = ctx->IO.Fonts->TexUvWhitePixel;
  float gauche = FLT_MAX, droite = -FLT_MAX;
  for (int i = 0; i < d->CmdListsCount; ++i) {
    for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) {
      if (v.uv.x == blanc.x && v.uv.y == blanc.y) continue;
      if (!zone.Contains(v.pos)) continue;
      gauche = std::min(gauche, v.pos.x);
      droite = std::max(droite, v.pos.x);
    }
  }
  return {gauche, droite};
}

// The search field and the sign-in fields draw their text at 14 points, as
// wide as a 14-point galley of the same text, at a content scale of 1 and 2.
TEST(Widgets, ChampsDeTexteALaTailleDeLeurTexteATouteEchelle) {
  // Each scale gets a fresh Scene whose content scale is set before any frame or measure.
  for (const float echelle : {1.0f, 2.0f}) {
    Scene s;
    s.h.echelle(echelle);
    const std::string texte = "Kellis Morva";
    const float attendu = s.largeur(texte, {FontFamily::proportional(), 14.0f});
    std::string recherche = texte, email = texte;
    const ImRect champ(40, 40, 340, 80), case_email(40, 120, 360, 162);
    const Palette p = Palette::light_theme();
    auto ecran = s.ecran([&](Region& r) {
      widgets::champ_recherche(r, champ, recherche);
      sign_in_field(r, SignInColors{p, Color::hex(0x0a84ff)}, case_email, email, sign_in_email_id, "Adresse e-mail",
                    false);
    });
    // Two frames are drawn before the vertex data is read.
    s.h.frame(ecran);
    s.h.frame(ecran);
    // Inside the outline and its rounded corners: an anti-aliased stroke is textured too.
    for (const ImRect& zone : {ImRect(champ.Min.x + 30, champ.Min.y + 3, champ.Max.x - 12, champ.Max.y - 3), case_email}) {
      // The search zone starts 30 in from the left edge, past the magnifying glass, and stops 12
      // short of the right edge. The glyph extent may differ from the measured width by up to 2.
      const auto [gauche, droite] = etendue_du_texte(s.h.ctx(), s.h.dessin(), zone);
      EXPECT_NEAR(droite - gauche, attendu, 2.0f) << "scale " << echelle << " at y " << zone.Min.y;
    }
  }
}

}  // namespace
