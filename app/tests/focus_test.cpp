// The keyboard focus: every focusable control draws a visible outline when it
// holds the focus, and the first Tab lands on the first focusable widget.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <set>
#include <tuple>

#include "harnais.hpp"
#include "velmora_shell/bascule.hpp"
#include "velmora_shell/boutons.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/sign_in.hpp"
#include "ecrans/grande_fenetre.hpp"
#include "velmora_shell/widgets.hpp"

using namespace velmora_shell;

namespace {

// Every vertex of the frame's drawing, position and colour.
std::multiset<std::tuple<float, float, ImU32>> sommets(const ImDrawData* d) {
  std::multiset<std::tuple<float, float, ImU32>> out;
  for (int i = 0; i < d->CmdListsCount; ++i) {
    for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) out.emplace(v.pos.x, v.pos.y, v.col);
  }
  return out;
}

int sommets_couleur(const ImDrawData* d, ImU32 couleur) {
  int n = 0;
  for (const auto& [x, y, c] : sommets(d)) n += c == couleur ? 1 : 0;
  return n;
}

struct Controle {
  const char* nom;
  bool contour_fin;  // drawn with the thin accent outline (the others keep a ring of their own)
  std::function<Response(Region&, const Brand&)> dessiner;
};

const Tab onglets[] = {{0, "Clair"}, {1, "Sombre"}};

std::vector<Controle> controles() {
  return {
      {"accent_button", true, [](Region& r, const Brand& b) { return accent_button(r, b, "Continuer", true); }},
      {"secondary_button", true, [](Region& r, const Brand& b) { return secondary_button(r, b, "Annuler", true); }},
      {"onglet", true,
       [](Region& r, const Brand&) {
         static std::uint8_t choisi = 0;
         return tab_bar(r, choisi, onglets);
       }},
      {"bouton_dans", true,
       [](Region& r, const Brand&) {
         const ImRect rect = r.allocate(ImVec2(160, 32));
         return widgets::bouton_dans(r, rect, "Installer", widgets::Bouton::Gris, true);
       }},
      {"dialog_title", true, [](Region& r, const Brand&) { return dialog_title(r, "Supprimer l'app"); }},
      {"barre_element", true,
       [](Region& r, const Brand&) {
         const ImRect rect = r.allocate(ImVec2(208, 42));
         return ecrans::barre_element(r, rect, ecrans::Icone{Ph::arrows_clockwise}, std::nullopt, "Mises à jour",
                                      false);
       }},
      {"primary_button", false, [](Region& r, const Brand& b) { return primary_button(r, b, "Installer"); }},
      {"toggle", false,
       [](Region& r, const Brand&) {
         static bool allume = false;
         return toggle(r, allume, "Notifications");
       }},
  };
}

TEST(Focus, ChaqueControleFocaliseChangeSonDessin) {
  for (const bool sombre : {true, false}) {
    for (const Controle& c : controles()) {
      harnais::Harnais h({.taille = {1200.0f, 800.0f}, .polices = true, .sombre = sombre});
      const Brand marque = harnais::marque_test();
      auto ecran = [&] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        Region r = Region::of_window();
        c.dessiner(r, marque);
      };
      h.souris(ImVec2(1100, 700));
      h.frame(ecran);
      h.frame(ecran);
      const auto sans_focus = sommets(h.dessin());
      h.taper_touche(ImGuiKey_Tab, ecran);
      const auto avec_focus = sommets(h.dessin());
      EXPECT_TRUE(sans_focus != avec_focus) << c.nom << (sombre ? " sombre" : " clair");
      if (c.contour_fin) {
        ImGui::SetCurrentContext(h.ctx());
        const ImU32 accent = ImGui::GetColorU32(ImGuiCol_NavHighlight);
        EXPECT_EQ(from_imvec4(h.ctx()->Style.Colors[ImGuiCol_NavHighlight]), frame_accent(h.ctx())) << c.nom;
        EXPECT_GT(sommets_couleur(h.dessin(), accent), 0) << c.nom << (sombre ? " sombre" : " clair");
      }
    }
  }
}

// The field's rect as the frame's journal gives it.
ImRect champ_journal(const harnais::Harnais& h, ImGuiID id) {
  for (const auto& e : h.journal()) {
    if (e.role == Role::TextField && e.id == id) return e.rect;
  }
  ADD_FAILURE() << "no text field " << id << " in the journal";
  return {};
}

// The last frame draws the focus outline just outside the field's rect.
void contour_autour(const harnais::Harnais& h, const ImRect& champ) {
  ImRect zone = champ;
  zone.Expand(3.0f);
  ImGui::SetCurrentContext(h.ctx());
  const ImU32 accent = ImGui::GetColorU32(ImGuiCol_NavHighlight);
  ImRect contour(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
  for (const auto& [x, y, couleur] : sommets(h.dessin())) {
    if (couleur == accent && zone.Contains(ImVec2(x, y))) contour.Add(ImVec2(x, y));
  }
  if (contour.Min.x >= contour.Max.x) {
    ADD_FAILURE() << "no focus outline";
    return;
  }
  EXPECT_NEAR(contour.Min.x, champ.Min.x - 2.0f, 1.0f);
  EXPECT_NEAR(contour.Max.x, champ.Max.x + 2.0f, 1.0f);
  EXPECT_NEAR(contour.Min.y, champ.Min.y - 2.0f, 1.0f);
  EXPECT_NEAR(contour.Max.y, champ.Max.y + 2.0f, 1.0f);
}

// The search field's focus outline goes round the field's own shape (not
// ImGui's inner box, where the typed text would touch it).
TEST(Focus, LeChampDeRechercheEntoureSaForme) {
  for (const bool sombre : {true, false}) {
    harnais::Harnais h({.taille = {1200.0f, 800.0f}, .polices = true, .sombre = sombre});
    std::string recherche = "kel";
    const ImRect champ(40, 40, 320, 80);
    auto ecran = [&] {
      Region r = Region::of_window();
      widgets::champ_recherche(r, champ, recherche);
    };
    h.souris(ImVec2(1100, 700));
    h.frame(ecran);
    h.frame(ecran);
    h.taper_touche(ImGuiKey_Tab, ecran);
    h.frame(ecran);
    ASSERT_EQ(h.ctx()->ActiveId, widgets::id_recherche());
    contour_autour(h, champ);
  }
}

// A one-line text field that Escape leaves keeps the keyboard navigation on
// it: letters typed next go nowhere until Enter or Space takes the field again,
// so the outline shows where the keyboard is.
TEST(Focus, UnChampLacheParEchapOuEntreeMontreSonContourEtGardeSonTexte) {
  struct Cas {
    const char* nom;
    std::string_view champ;         // a sign-in field; none: the search field
    std::string courriel;           // a given e-mail sends the first focus to the password
    std::string_view vers_le_haut;  // the field Up then moves the navigation to, if any
    ImGuiKey touche = ImGuiKey_Escape;
  };
  const Cas cas[] = {
      {"e-mail", sign_in_email_id, "", {}},
      {"password", sign_in_password_id, "ana@exemple.fr", sign_in_email_id},
      {"search", {}, "", {}},
      {"search, Enter", {}, "", {}, ImGuiKey_Enter},
  };
  for (const bool sombre : {true, false}) {
    for (const Cas& c : cas) {
      SCOPED_TRACE(std::string(c.nom) + (sombre ? " sombre" : " clair"));
      harnais::Harnais h({.taille = {1200.0f, 800.0f}, .polices = true, .sombre = sombre});
      const Brand marque = harnais::marque_test();
      SignInFields champs;
      champs.email = c.courriel;
      std::string recherche;
      const ImRect rect_recherche(40, 40, 320, 80);
      const bool connexion = !c.champ.empty();
      const auto image = [&] {
        if (connexion) {
          h.frame_nue([&] { sign_in(h.ctx(), champs, {marque, std::nullopt, false}); });
        } else {
          h.frame([&] {
            Region r = Region::of_window();
            widgets::champ_recherche(r, rect_recherche, recherche);
          });
        }
      };
      const ImGuiID id = connexion ? text_field_id(c.champ) : widgets::id_recherche();
      // The search field takes the keyboard as its shortcut gives it; the sign-in its first field.
      if (!connexion) request_focus(h.ctx(), id);
      h.souris(ImVec2(1100, 700));
      for (int i = 0; i < 5 && h.ctx()->ActiveId != id; ++i) image();
      ASSERT_EQ(h.ctx()->ActiveId, id) << "the field to take the keyboard";
      h.saisir("ab");
      image();
      h.touche(c.touche, true);
      image();
      h.touche(c.touche, false);
      image();
      image();
      ASSERT_NE(h.ctx()->ActiveId, id) << "the key to let go of the field";
      // A sign-in field keeps what was typed in it.
      if (connexion) {
        EXPECT_EQ(c.champ == sign_in_email_id ? champs.email : champs.password, "ab");
      }
      ASSERT_EQ(h.ctx()->NavId, id) << "the keyboard navigation to stay on the field";

      contour_autour(h, connexion ? champ_journal(h, id) : rect_recherche);
      if (c.vers_le_haut.empty()) continue;
      // An arrow key moves the navigation to the field above, which does not take the keyboard.
      h.touche(ImGuiKey_UpArrow, true);
      image();
      h.touche(ImGuiKey_UpArrow, false);
      image();
      const ImGuiID haut = text_field_id(c.vers_le_haut);
      ASSERT_EQ(h.ctx()->NavId, haut) << "Up to move the navigation to the field above";
      ASSERT_NE(h.ctx()->ActiveId, haut);
      contour_autour(h, champ_journal(h, haut));
    }
  }
}

TEST(Focus, LePremierTabVaAuPremierWidget) {
  harnais::Harnais h({.taille = {1200.0f, 800.0f}, .polices = true, .sombre = true});
  const Brand marque = harnais::marque_test();
  Response rep[3];
  auto ecran = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    Region r = Region::of_window();
    rep[0] = accent_button(r, marque, "Un", true);
    rep[1] = secondary_button(r, marque, "Deux", true);
    rep[2] = accent_button(r, marque, "Trois", true);
  };
  h.souris(ImVec2(1100, 700));
  for (int i = 0; i < 3; ++i) h.frame(ecran);
  for (const Response& r : rep) EXPECT_FALSE(r.has_focus);
  h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(rep[0].has_focus);
  h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(rep[1].has_focus);
  // Shift+Tab from the start goes back to the first one, not past it.
  h.modificateurs(false, true, false, false);
  h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(rep[0].has_focus);
  h.modificateurs(false, false, false, false);
  // After a click the cycle goes on from the clicked widget.
  h.cliquer(rep[1].rect.GetCenter(), ecran);
  h.souris(ImVec2(1100, 700));
  h.taper_touche(ImGuiKey_Tab, ecran);
  EXPECT_TRUE(rep[2].has_focus);
}

}  // namespace
