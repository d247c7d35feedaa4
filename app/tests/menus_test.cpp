// Popup menus, the dialog frame and the window drag strip.
#include <gtest/gtest.h>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

// The expected widths follow label + 38 + 12, plus the shortcut width + 24 when there is one,
// raised to at least 202 and to the available width, then capped at 362. For example, 200 gives
// 250, 100 with a 30 shortcut gives 30 + 24 + 38 + 100 + 12 = 204, and 400 gives 450, capped to
// 362.
TEST(Menus, LargeurDesRangees) {
  struct Cas {
    float libelle;
    std::optional<float> raccourci, dispo;
    float attendu;
  } cas[] = {
      {40, {}, {}, 202},           // short rows: the smallest width
      {200, {}, {}, 250},
      {100, 30.0f, {}, 204},
      {400, {}, {}, 362},          // capped
      {40, {}, 250.0f, 250},       // widened to the menu's width
      {400, {}, 300.0f, 362},
  };
  for (const Cas& c : cas) EXPECT_EQ(menu_row_width(c.libelle, c.raccourci, c.dispo), c.attendu);
}

// menu_style is applied over the brand style from style_into. The checks cover the fields it sets,
// and also a plain fill it leaves as style_into set it.
TEST(Menus, StyleDuMenu) {
  Style s = Style::toolkit_default();
  style_into(s, harnais::marque_test(), false);
  menu_style(s);
  EXPECT_EQ(s.interact_size_y, 28.0f);
  EXPECT_EQ(s.item_spacing.y, 0.0f);
  EXPECT_EQ(s.button_padding.x, 12.0f);
  EXPECT_EQ(s.button_padding.y, 5.0f);
  EXPECT_EQ(s.disabled_alpha, 0.38f);
  EXPECT_EQ(s.body_size, 14.0f);
  EXPECT_EQ(s.hovered.weak_bg_fill, Color::hex(0xf1f1f4));
  EXPECT_EQ(s.active.weak_bg_fill, Color::hex(0xe7e7ea));
  EXPECT_EQ(s.inactive.weak_bg_fill, Color::transparent());
  EXPECT_EQ(s.hovered.corner_radius, 11.0f);
  EXPECT_EQ(s.hovered.bg_stroke.width, 0.0f);
  EXPECT_EQ(s.hovered.bg_fill, Color::hex(0xcacacf));  // plain fills keep the hub's values
}

// Shared by the tests below: a dark harness and the test brand that the widgets are drawn with.
struct Scene {
  harnais::Harnais h{{.sombre = true}};
  Brand marque = harnais::marque_test();
  bool ouvert = true;
};

// A popup menu at (x, y) whose body is drawn in the menu style.
template <class F>
void menu(ImVec2 pos, F&& corps) {
  // The position is set every frame so the popup stays anchored where the test measures it.
  ImGui::SetNextWindowPos(pos);
  // The popup opens on the first frame only; later frames find it open and just begin it.
  if (!ImGui::IsPopupOpen("menu")) ImGui::OpenPopup("menu");
  // AlwaysAutoResize lets the popup take its rows' width, so a row's rect shows what
  // menu_row_width chose.
  if (ImGui::BeginPopup("menu", ImGuiWindowFlags_AlwaysAutoResize)) {
    // The current style is copied and turned into the menu style for the body only.
    Style s = style_of(ImGui::GetCurrentContext());
    menu_style(s);
    StyleScope portee(ImGui::GetCurrentContext(), s);
    Region r = Region::of_window();
    corps(r);
    ImGui::EndPopup();
  }
}

TEST(Menus, RangeesTitreEtSeparateur) {
  Scene s;
  Response courte, longue, rouge;
  auto ecran = [&] {
    menu(ImVec2(100, 100), [&](Region& r) {
      menu_title(r, "Compte");
      courte = menu_row(r, Ph::gear_six, "Paramètres…", std::nullopt, MenuRowKind::Normal);
      menu_separator(r);
      rouge = menu_row(r, Ph::sign_out, "Se déconnecter", std::nullopt, MenuRowKind::Destructive);
    });
  };
  // Several frames let the auto-resizing popup settle on its width before anything is measured.
  for (int i = 0; i < 4; ++i) s.h.frame(ecran);
  // Short rows only: the menu is 202 wide; the separator does not widen it.
  EXPECT_EQ(courte.rect.GetWidth(), 202.0f);
  EXPECT_EQ(rouge.rect.GetWidth(), 202.0f);
  EXPECT_EQ(courte.rect.GetHeight(), 28.0f);
  // menu_title draws its label in capitals, so "Compte" is found as "COMPTE".
  EXPECT_EQ(s.h.trouver(Role::Text, "COMPTE").size(), 1u);
  const auto libelle = s.h.trouver(Role::Text, "Se déconnecter");
  ASSERT_EQ(libelle.size(), 1u);
  // A destructive row draws its label in its own colour.
  EXPECT_EQ(libelle[0].color, Color::hex(0xff6369));

  // A shortcut: a punctuation key by its French name, counted in the width.
  Response avec_raccourci;
  auto ecran_raccourci = [&] {
    menu(ImVec2(100, 100), [&](Region& r) {
      // The shortcut " , " is shown by name, as "Virgule".
      avec_raccourci = menu_row(r, Ph::gear_six, "Paramètres…", std::string_view(" , "), MenuRowKind::Normal);
    });
  };
  for (int i = 0; i < 4; ++i) s.h.frame(ecran_raccourci);
  const auto virgule = s.h.trouver(Role::Text, "Virgule");
  ASSERT_EQ(virgule.size(), 1u);
  const auto parametres = s.h.trouver(Role::Text, "Paramètres…");
  ASSERT_EQ(parametres.size(), 1u);
  // The row holds the shortcut, a 24 gap, the 38 before the label, the label and 12 after it, and
  // is never below 202.
  EXPECT_EQ(avec_raccourci.rect.GetWidth(),
            std::max(202.0f, virgule[0].rect.GetWidth() + 24 + 38 + parametres[0].rect.GetWidth() + 12));
  // The shortcut is right-aligned, 12 inside the row's right edge.
  EXPECT_EQ(virgule[0].rect.Max.x, avec_raccourci.rect.Max.x - 12);

  // A label too long: the row is capped at 362 and its label elided.
  auto ecran_long = [&] {
    menu(ImVec2(100, 100), [&](Region& r) {
      longue = menu_row(r, Ph::trash, "Supprimer aussi les réglages et les modules de cette app de ce Mac", std::nullopt,
                        MenuRowKind::Destructive);
      menu_separator(r);
    });
  };
  for (int i = 0; i < 4; ++i) s.h.frame(ecran_long);
  // The long label would make the row wider than 362, so it stops at the cap.
  EXPECT_EQ(longue.rect.GetWidth(), 362.0f);
  bool elide = false;
  for (const auto& e : s.h.journal()) {
    if (e.role == Role::Text && e.text.ends_with("…")) {
      elide = true;
      // The elided label fits the label area, 362 − 38 − 12 = 312, within half a point.
      EXPECT_LE(e.rect.GetWidth(), 362 - 38 - 12 + 0.5f);
      // Eliding keeps the destructive colour.
      EXPECT_EQ(e.color, Color::hex(0xff6369));
    }
  }
  EXPECT_TRUE(elide);
}

TEST(Menus, ClicEtClavierSurUneRangee) {
  Scene s;
  int clics = 0;
  Response ligne;
  auto ecran = [&] {
    menu(ImVec2(100, 100), [&](Region& r) {
      ligne = menu_row(r, Ph::folder_open, "Afficher dans le Finder", std::nullopt, MenuRowKind::Normal);
      clics += ligne.clicked ? 1 : 0;
    });
  };
  // A few frames first, so the row's rect is known before clicking its centre.
  for (int i = 0; i < 3; ++i) s.h.frame(ecran);
  s.h.cliquer(ligne.rect.GetCenter(), ecran);
  EXPECT_EQ(clics, 1);
  // Tab moves keyboard focus to the row.
  s.h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(ligne.has_focus);
  s.h.taper_touche(ImGuiKey_Enter, ecran);
  // Enter and Space each activate the focused row, taking the count from 1 to 3.
  s.h.taper_touche(ImGuiKey_Space, ecran);
  EXPECT_EQ(clics, 3);
}

TEST(Dialogue, ConfirmerADroiteEtInertDesactive) {
  Scene s;
  bool actif = false;
  int confirmations = 0, annulations = 0;
  DialogAnswer reponse;
  auto ecran = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    Region racine = Region::of_window();
    // The dialog area is 400 × 260, with its top-left at (40, 40).
    Region r = racine.child(ImRect(40, 40, 440, 300));
    dialog_title(r, "Désinstaller Velmora Kellis\u202f?");
    // actif is the confirm button's enabled state; the clicks below show it is inert while false.
    reponse = dialog_ok_cancel(r, s.marque, "Désinstaller", "Annuler", actif);
    confirmations += reponse.confirm.clicked ? 1 : 0;
    annulations += reponse.cancel.clicked ? 1 : 0;
  };
  s.h.frame(ecran);
  EXPECT_GT(reponse.confirm.rect.Min.x, reponse.cancel.rect.Max.x);
  // Confirm sits flush with the area's right edge, 440.
  EXPECT_EQ(reponse.confirm.rect.Max.x, 440.0f);
  EXPECT_EQ(reponse.confirm.rect.Min.x - reponse.cancel.rect.Max.x, style_of(s.h.ctx()).item_spacing.x);
  EXPECT_EQ(reponse.cancel.rect.GetHeight(), 34.0f);
  // The title line, then 12 of space, then the footer.
  const auto titre = s.h.trouver(Role::Label, "Désinstaller Velmora Kellis\u202f?");
  ASSERT_EQ(titre.size(), 1u);
  // The footer starts item_spacing.y + 12 below the title's bottom.
  EXPECT_EQ(reponse.cancel.rect.Min.y, titre[0].rect.Max.y + style_of(s.h.ctx()).item_spacing.y + 12.0f);

  s.h.cliquer(reponse.confirm.rect.GetCenter(), ecran);
  // A click on the disabled confirm button counts nothing, and the journal records it as disabled.
  EXPECT_EQ(confirmations, 0);
  EXPECT_FALSE(s.h.trouver(Role::Button, "Désinstaller")[0].enabled);
  s.h.cliquer(reponse.cancel.rect.GetCenter(), ecran);
  EXPECT_EQ(annulations, 1);
  actif = true;
  // One frame redraws the button as enabled before it is clicked.
  s.h.frame(ecran);
  s.h.cliquer(reponse.confirm.rect.GetCenter(), ecran);
  EXPECT_EQ(confirmations, 1);
}

TEST(Dialogue, TitreTropLongCoupeAvecInfobulle) {
  Scene s;
  const std::string titre = "Supprimer aussi les réglages et les modules de l'app Velmora Kellis\u202f?";
  Response ligne;
  auto ecran = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    Region racine = Region::of_window();
    // The area is only 200 wide, so the title must be cut.
    Region r = racine.child(ImRect(40, 40, 240, 300));
    ligne = dialog_title(r, titre);
  };
  s.h.frame(ecran);
  // The title line takes the area's whole width.
  EXPECT_EQ(ligne.rect.GetWidth(), 200.0f);
  // Hovering the cut title, then drawing a frame, brings up its tooltip.
  s.h.souris(ligne.rect.GetCenter());
  s.h.frame(ecran);
  bool coupe = false;
  for (const auto& e : s.h.journal()) {
    if (e.role == Role::Text && e.text.ends_with("…")) coupe = true;
  }
  EXPECT_TRUE(coupe);
  // The tooltip shows the whole title, its narrow no-break space made a no-break space.
  EXPECT_EQ(s.h.trouver(Role::Text, prepare_text(titre)).size(), 1u);
}

TEST(BandeDeDeplacement, Rectangle) {
  const ImRect contenu(0, 0, 1000, 700);
  // With the flag off, the strip spans the content's whole width at the given height; with it on,
  // it starts at x = 78.
  const ImRect linux_r = drag_strip_rect(contenu, 30, false);
  EXPECT_EQ(linux_r.Min.x, 0.0f);
  EXPECT_EQ(linux_r.Max.x, 1000.0f);
  EXPECT_EQ(linux_r.GetHeight(), 30.0f);
  EXPECT_EQ(drag_strip_rect(contenu, 16, true).Min.x, 78.0f);
  // The new position is the first point plus the second, minus the third: 100 + 40 − 30 = 110 and
  // 50 + 12 − 10 = 52.
  const ImVec2 p = dragged_window_pos(ImVec2(100, 50), ImVec2(40, 12), ImVec2(30, 10));
  EXPECT_EQ(p.x, 110.0f);
  EXPECT_EQ(p.y, 52.0f);
}

TEST(BandeDeDeplacement, GlisserEtDoubleClic) {
  Scene s;
  int clics_page = 0;
  auto ecran = [&] {
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    Region r = Region::of_window();
    clics_page += primary_button(r, s.marque, "Sous la bande").clicked ? 1 : 0;
    // The strip is drawn after the button, over the top 30 points where the button lies.
    window_drag_strip(ImGui::GetCurrentContext(), 30);
  };
  s.h.frame(ecran);
  s.h.frame(ecran);
  // A click on the strip does not reach the page below it.
  s.h.cliquer(ImVec2(20, 10), ecran);
  EXPECT_EQ(clics_page, 0);
  EXPECT_EQ(s.h.hote().deplacements, 0);
  // Pressed and moved past the drag threshold: the window starts moving, once.
  s.h.souris(ImVec2(300, 10));
  s.h.bouton(true);
  // The press, then moves of 20 and 4 points per frame; the host still counts a single move.
  s.h.frame(ecran);
  s.h.souris(ImVec2(320, 14));
  s.h.frame(ecran);
  s.h.souris(ImVec2(340, 18));
  s.h.frame(ecran);
  s.h.bouton(false);
  s.h.frame(ecran);
  EXPECT_EQ(s.h.hote().deplacements, 1);
  // Double clicks maximize, then restore.
  s.h.avancer(1.0);
  s.h.frame(ecran);
  auto double_clic = [&] {
    s.h.cliquer(ImVec2(500, 12), ecran);
    s.h.cliquer(ImVec2(500, 12), ecran);
    // The pause after each pair keeps the next pair from counting as a triple click.
    s.h.avancer(1.0);
    s.h.frame(ecran);
  };
  double_clic();
  EXPECT_EQ(s.h.hote().agrandie, std::optional<bool>(true));
  double_clic();
  EXPECT_EQ(s.h.hote().agrandie, std::optional<bool>(false));
  // Below the strip, the page takes its clicks.
  s.h.souris(ImVec2(500, 400));
  s.h.frame(ecran);
  EXPECT_EQ(s.h.trouver(Role::Button, "Sous la bande").size(), 1u);
}

TEST(BandeDeDeplacement, UnMenuResteAuDessus) {
  Scene s;
  int clics = 0;
  Response ligne;
  auto ecran = [&] {
    // At y = 4 the menu lies under the strip's band.
    menu(ImVec2(100, 4), [&](Region& r) {
      ligne = menu_row(r, Ph::gear_six, "Paramètres…", std::nullopt, MenuRowKind::Normal);
      clics += ligne.clicked ? 1 : 0;
    });
    window_drag_strip(ImGui::GetCurrentContext(), 30);
  };
  for (int i = 0; i < 3; ++i) s.h.frame(ecran);
  // This is a precondition: the row's top must be inside the strip for the test to mean anything.
  ASSERT_LT(ligne.rect.Min.y, 30.0f);
  // A row under the strip's band takes the click and no window drag starts.
  s.h.souris(ImVec2(ligne.rect.GetCenter().x, 20));
  s.h.bouton(true);
  s.h.frame(ecran);
  s.h.souris(ImVec2(ligne.rect.GetCenter().x + 1, 21));
  s.h.frame(ecran);
  s.h.bouton(false);
  s.h.frame(ecran);
  // The press, move and release over the row count as one click on the row, and no window move
  // starts.
  EXPECT_EQ(clics, 1);
  EXPECT_EQ(s.h.hote().deplacements, 0);
}

}  // namespace
