// The large window (sidebar, counters, account menu, search), the all-apps
// page (sections, banner, the column switch) and the labs page, driven
// headless through the harness and read back from the journal.
#include <gtest/gtest.h>

#include <algorithm>

#include <imgui_internal.h>

#include "ecrans/apps.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/grande_fenetre.hpp"
#include "ecrans/labs.hpp"
#include "ecrans/pages.hpp"
#include "scene_ecrans.hpp"

namespace {

using ecrans::Action;
using ecrans::Page;
using velmora_shell::Region;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

// The window's whole content: exactly the 1200 × 800 display.
void fenetre(Region& ui, ecrans::Contexte& ctx) {
  Region tout = ui.child(ImRect(0, 0, 1200, 800));
  // The large window draws its sidebar and the current page into that region.
  ecrans::grande_fenetre(tout, ctx);
}

// With one installed and one not-installed app and no update flagged, no badge shows, neither 1
// nor 2.
TEST(GrandeFenetre, CompteurDesMisesAJour) {
  scene::Scene s;
  auto corps = s.ecran(fenetre);
  s.instantane.apps = {scene::installee(VelmoraApp::Kellis), scene::app(VelmoraApp::Morva)};
  s.montrer(corps);
  EXPECT_TRUE(s.h.trouver(Role::Text, "1").empty());
  EXPECT_TRUE(s.h.trouver(Role::Text, "2").empty());

  // A beta-only update does not count; a stable one and the hub's do.
  auto beta = scene::installee(VelmoraApp::Zindo);
  beta.maj_beta = true;
  auto maj = scene::installee(VelmoraApp::Kellis);
  maj.maj_stable = true;
  auto sans_offre = scene::installee(VelmoraApp::Qev);
  sans_offre.maj_stable = true;
  // This app has the update flag but no stable offer, and is not counted: the total of 2 is the
  // stable update plus the hub.
  sans_offre.stable.reset();
  s.instantane.apps = {maj, beta, sans_offre};
  s.instantane.hub = modele::VueHub{};
  EXPECT_EQ(ecrans::nombre_mises_a_jour(s.instantane), 2u);
  s.montrer(corps);
  const auto badge = s.h.trouver(Role::Text, "2");
  ASSERT_EQ(badge.size(), 1u);
  // Centred 22 points left of the entry's right edge, on the third entry's middle.
  EXPECT_NEAR(badge[0].rect.GetCenter().x, 202, 1.0);
  EXPECT_NEAR(badge[0].rect.GetCenter().y, 220 + 21, 1.0);
}

// Each sidebar entry is checked for its top, a width of 208, its selection and the single page
// action its click appends. The scene starts on the home page, so only Accueil is selected.
TEST(GrandeFenetre, EntreesEtPages) {
  scene::Scene s(false);
  auto corps = s.ecran(fenetre);
  s.montrer(corps);
  struct Ligne {
    const char* libelle;
    Page page;
    float haut;
  } lignes[] = {
      {"Accueil", Page::Accueil, 128},         {"Toutes les apps", Page::ToutesLesApps, 174},
      {"Mises à jour", Page::MisesAJour, 220}, {"Labs", Page::Labs, 266},
      {"Velmora AI", Page::Ai, 312},            {"Bibliothèque", Page::Bibliotheque, 358},
      {"Aide et retours", Page::Aide, 800 - 180}, {"Paramètres", Page::Parametres, 800 - 134},
  };
  for (const Ligne& l : lignes) {
    SCOPED_TRACE(l.libelle);
    const auto e = s.h.trouver(Role::Button, l.libelle);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_FLOAT_EQ(e[0].rect.Min.y, l.haut);
    EXPECT_FLOAT_EQ(e[0].rect.GetWidth(), 208);
    EXPECT_EQ(e[0].selected, l.page == Page::Accueil);
    const auto actions = s.cliquer(e[0].rect.GetCenter(), corps);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], Action(Action::Page{l.page}));
  }
  EXPECT_EQ(s.h.trouver(Role::Text, "Bientôt").size(), 1u);

  // Page 8 shows the settings page with no entry selected; 7 selects "Paramètres".
  for (std::uint8_t page : {std::uint8_t{8}, std::uint8_t{255}, std::uint8_t{7}}) {
    s.page = page;
    s.montrer(corps);
    int choisies = 0;
    // Only the sidebar's entries (the page itself may hold a selected tab).
    for (const auto& e : s.h.journal()) choisies += e.role == Role::Button && e.selected == true && e.rect.Max.x <= 240;
    EXPECT_EQ(choisies, page == 7 ? 1 : 0) << int(page);
  }
}

TEST(GrandeFenetre, CadreDeLaPage) {
  scene::Scene s;
  s.page = static_cast<std::uint8_t>(Page::ToutesLesApps);
  auto corps = s.ecran(fenetre);
  s.montrer(corps);
  // The page's title sits inside the frame's margins: 36 right of the sidebar, 44 down.
  const auto titres = s.h.trouver(Role::Label, "Toutes les apps");
  ASSERT_EQ(titres.size(), 1u);
  // The title starts 36 right of the 240-wide sidebar and 44 from the top; the search field ends
  // near the right margin of 36, within 12.
  EXPECT_FLOAT_EQ(titres[0].rect.Min.x, 240 + 36);
  EXPECT_FLOAT_EQ(titres[0].rect.Min.y, 44);
  const auto champ = s.h.trouver(Role::TextField, "Rechercher une app");
  ASSERT_EQ(champ.size(), 1u);
  EXPECT_NEAR(champ[0].rect.Max.x, 1200 - 36, 12);

  // A window far too small for the sidebar and the page still draws.
  auto minuscule = s.ecran([](Region& ui, ecrans::Contexte& ctx) {
    Region tout = ui.child(ImRect(0, 0, 120, 90));
    ecrans::grande_fenetre(tout, ctx);
  });
  s.montrer(minuscule);
  EXPECT_EQ(s.h.trouver(Role::Button, "Accueil").size(), 1u);
}

// The sidebar's two hairlines cover whole pixels at every content scale: the
// edge is the sidebar's last point column, crisp, not two half-bright pixels.
TEST(GrandeFenetre, FiletsSurDesPixelsEntiers) {
  // Checked at framebuffer scales of 1 and 2 so that positions land on whole physical pixels, not
  // only whole points.
  for (const float echelle : {1.0f, 2.0f}) {
    SCOPED_TRACE(echelle);
    scene::Scene s;
    s.h.ctx()->IO.DisplayFramebufferScale = ImVec2(echelle, echelle);
    auto corps = s.ecran(fenetre);
    s.montrer(corps);
    // Only vertices in the separator colour are the hairlines; everything else drawn is skipped.
    const ImU32 filet = velmora_shell::to_imgui(velmora_shell::Palette::of(s.h.ctx()).separator);
    float gauche = 1e9f, droite = -1e9f;
    int sommets = 0;
    const ImDrawData* d = s.h.dessin();
    for (int l = 0; l < d->CmdListsCount; ++l) {
      for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer) {
        if (v.col != filet) continue;
        ++sommets;
        // Multiplying by the scale turns points into physical pixels; each vertex must land on an
        // integer.
        EXPECT_FLOAT_EQ(v.pos.x * echelle, std::round(v.pos.x * echelle)) << v.pos.x;
        EXPECT_FLOAT_EQ(v.pos.y * echelle, std::round(v.pos.y * echelle)) << v.pos.y;
        // Vertices at the very top or bottom of the 800-high window belong to the vertical
        // hairline; their x span gives its width.
        if (v.pos.y < 1.0f || v.pos.y > 799.0f) {
          gauche = std::min(gauche, v.pos.x);
          droite = std::max(droite, v.pos.x);
        }
      }
    }
    // Two rectangles of four vertices each; an anti-aliased line would add fringe vertices.
    EXPECT_EQ(sommets, 8);  // two plain rectangles, no anti-aliased fringe
    EXPECT_FLOAT_EQ(gauche, 239.0f);
    EXPECT_FLOAT_EQ(droite, 240.0f);
  }
}

// The header does not depend on whether the page scrolls: the search field
// stays in place between a page with a scrollbar and one without.
TEST(GrandeFenetre, LaRechercheNeBougePasAvecLaBarreDeDefilement) {
  scene::Scene s;
  s.page = static_cast<std::uint8_t>(Page::ToutesLesApps);
  auto corps = s.ecran(fenetre);
  // Returns the search field's rectangle, or an empty one when the field is missing or appears
  // more than once.
  const auto champ = [&] {
    const auto e = s.h.trouver(Role::TextField, "Rechercher une app");
    return e.size() == 1 ? e[0].rect : ImRect();
  };
  // True when any active Dear ImGui window has a vertical scrollbar.
  const auto defile = [&] {
    for (const ImGuiWindow* w : s.h.ctx()->Windows) {
      if (w->Active && w->ScrollbarY) return true;
    }
    return false;
  };
  s.montrer(corps);
  ASSERT_FALSE(defile());
  const ImRect sans_barre = champ();
  // Ten more apps make the page overflow so that a scrollbar appears.
  for (int i = 0; i < 10; ++i) s.instantane.apps.push_back(scene::app(static_cast<VelmoraApp>(i)));
  // Dear ImGui decides on a scrollbar from the previous frame's content size, so this draw passes
  // 4 as montrer's second argument before the check.
  s.montrer(corps, 4);
  ASSERT_TRUE(defile());
  const ImRect avec_barre = champ();
  EXPECT_GT(sans_barre.GetWidth(), 100.0f);
  EXPECT_FLOAT_EQ(avec_barre.Min.x, sans_barre.Min.x);
  EXPECT_FLOAT_EQ(avec_barre.Max.x, sans_barre.Max.x);
}

TEST(GrandeFenetre, CompteEtSonMenu) {
  scene::Scene s;
  // A blank account label falls back to the default title shown on the account button.
  s.compte.label = "  ";
  auto corps = s.ecran(fenetre);
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Text, "Compte Brivane").size(), 1u);
  EXPECT_EQ(s.h.trouver(Role::Text, "AL").size(), 1u);  // initials on the avatar
  // The button's label is the account prefix, a narrow no-break space and the short name.
  const auto bouton = s.h.trouver(Role::Button, "Compte\u202F: " + s.compte.nom_court());
  ASSERT_EQ(bouton.size(), 1u);
  // The account button sits 72 above the window's bottom edge.
  EXPECT_FLOAT_EQ(bouton[0].rect.Min.y, 800 - 72);

  s.cliquer(bouton[0].rect.GetCenter(), corps);
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Label, "Ada · ada@exemple.fr").size(), 1u);
  const auto gerer = s.h.trouver(Role::Button, "Gérer mon compte Brivane…");
  ASSERT_EQ(gerer.size(), 1u);
  // The menu opens above the button, since the button sits at the bottom of the window.
  EXPECT_LT(gerer[0].rect.Max.y, bouton[0].rect.Min.y);  // the menu opens above the button
  EXPECT_EQ(s.h.trouver(Role::Text, "Ctrl+,").size(), 1u);
  // A second click on the button closes the menu.
  s.cliquer(bouton[0].rect.GetCenter(), corps);
  s.montrer(corps);
  EXPECT_TRUE(s.h.trouver(Role::Button, "Gérer mon compte Brivane…").empty());

  struct Ligne {
    const char* rangee;
    Action action;
  } lignes[] = {
      {"Gérer mon compte Brivane…", Action::OuvrirLien{"https://brivane.cloud"}},
      {"Paramètres…", Action::Page{Page::Parametres}},
      {"Se déconnecter", Action::SeDeconnecter{}},
  };
  // Each row reopens the menu, clicks the row, expects exactly its one action, and then checks
  // that the menu has closed.
  for (const Ligne& l : lignes) {
    s.cliquer(bouton[0].rect.GetCenter(), corps);
    s.montrer(corps);
    const ImVec2 c = s.centre(Role::Button, l.rangee);
    const auto actions = s.cliquer(c, corps);
    ASSERT_EQ(actions.size(), 1u) << l.rangee;
    EXPECT_EQ(actions[0], l.action);
    s.montrer(corps);
    EXPECT_TRUE(s.h.trouver(Role::Button, l.rangee).empty());
  }
}

TEST(GrandeFenetre, EntreeDansLaRecherche) {
  scene::Scene s;
  s.page = static_cast<std::uint8_t>(Page::ToutesLesApps);
  s.instantane.apps = {scene::app(VelmoraApp::Vorn), scene::installee(VelmoraApp::Kellis),
                       scene::installee(VelmoraApp::Morva)};
  auto corps = s.ecran(fenetre);
  s.montrer(corps);
  const ImVec2 champ = s.centre(Role::TextField, "Rechercher une app");
  ASSERT_GT(champ.x, 0);
  // Clicks the field to focus it, clears the query, types, draws one frame, then drops earlier
  // actions so that only what Enter appends is returned.
  auto taper = [&](std::string_view texte) {
    s.cliquer(champ, corps);
    s.recherche.clear();
    s.h.saisir(texte);
    s.h.frame(corps);
    s.actions.clear();
    s.h.taper_touche(ImGuiKey_Enter, corps);
    return std::exchange(s.actions, {});
  };
  // Accents and case: "VIDÉO" matches Kellis's catalogue tagline.
  s.instantane.apps[1].accroche = "Le montage vidéo";
  EXPECT_EQ(taper("VIDÉO"), std::vector<Action>{Action(Action::Ouvrir{VelmoraApp::Kellis})});
  EXPECT_EQ(taper("morva"), std::vector<Action>{Action(Action::Ouvrir{VelmoraApp::Morva})});
  EXPECT_TRUE(taper("   ").empty());
  // Only a not-installed app matches: on the all-apps page nothing happens.
  EXPECT_TRUE(taper("vorn").empty());
  s.page = static_cast<std::uint8_t>(Page::Accueil);
  std::vector<Action> depuis_accueil;
  {
    s.recherche = "vorn";
    // Here ouvrir_premiere is called directly with a context built from the scene's fields; from
    // the home page, a match that is not installed switches to the all-apps page.
    ecrans::Contexte ctx{.instantane = s.instantane,
                         .images = s.images,
                         .recherche = s.recherche,
                         .reglages = s.reglages,
                         .compte = s.compte,
                         .page = s.page};
    ecrans::ouvrir_premiere(ctx);
    depuis_accueil = ctx.actions;
  }
  EXPECT_EQ(depuis_accueil, std::vector<Action>{Action(Action::Page{Page::ToutesLesApps})});
}

// sections splits apps in input order. Installed apps, including an installed one whose status is
// coming, go first. Not-installed apps go next, including a phone-only one with no stable offer
// but not a plain app without an offer. Coming apps that are not installed go last.
TEST(ToutesLesApps, SectionsEtRecherche) {
  modele::Instantane i;
  auto bientot = scene::app(VelmoraApp::Zindo);
  bientot.statut.valeur = modele::Statut::Bientot{};
  auto mobile = scene::app(VelmoraApp::Vorn);
  mobile.stable.reset();
  mobile.statut.valeur = modele::Statut::Mobile{"x"};
  auto sans_offre = scene::app(VelmoraApp::Fendle);
  sans_offre.stable.reset();
  auto bientot_installee = scene::installee(VelmoraApp::Harlo);
  bientot_installee.statut.valeur = modele::Statut::Bientot{};
  auto kellis = scene::app(VelmoraApp::Kellis);
  kellis.accroche = "Le montage vidéo, de ton live à tes reels.";
  i.apps = {mobile, kellis, bientot, scene::installee(VelmoraApp::Morva), sans_offre, bientot_installee};
  auto noms = [](const std::vector<const modele::AppVue*>& l) {
    std::vector<VelmoraApp> r;
    for (const auto* a : l) r.push_back(a->app);
    return r;
  };
  const auto tout = ecrans::apps::sections(i, "");
  EXPECT_EQ(noms(tout.installees), (std::vector{VelmoraApp::Morva, VelmoraApp::Harlo}));
  EXPECT_EQ(noms(tout.disponibles), (std::vector{VelmoraApp::Vorn, VelmoraApp::Kellis}));
  EXPECT_EQ(noms(tout.bientot), (std::vector{VelmoraApp::Zindo}));
  // The query is trimmed and compared without regard to case or accents, against the tagline as
  // well as the name.
  const auto video = ecrans::apps::sections(i, "  VIDÉO ");
  EXPECT_EQ(noms(video.disponibles), (std::vector{VelmoraApp::Kellis}));
  EXPECT_TRUE(video.installees.empty());
  EXPECT_EQ(noms(ecrans::apps::sections(i, "ZiNdO").bientot), (std::vector{VelmoraApp::Zindo}));
}

TEST(ToutesLesApps, ColonnesA820Points) {
  // The threshold is inclusive: 3 columns from 820 up, 2 below.
  EXPECT_EQ(ecrans::apps::colonnes(819.9f), 2);
  EXPECT_EQ(ecrans::apps::colonnes(820.0f), 3);
  // Drawn: five installed apps in a page 820 wide give rows of 3 then 2 narrow
  // cards; 819.9 wide gives rows of 2 wide cards.
  scene::Scene s(true, ImVec2(1400, 1400));
  for (VelmoraApp a : {VelmoraApp::Kellis, VelmoraApp::Zindo, VelmoraApp::Morva, VelmoraApp::Quenta,
                       VelmoraApp::Lurne}) {
    s.instantane.apps.push_back(scene::installee(a));
  }
  for (const float largeur : {820.0f, 819.9f}) {
    auto corps = s.ecran([&](Region& ui, ecrans::Contexte& ctx) {
      // The page starts at x = 10, and zero spacing leaves only the cards' own gaps.
      Region page = ui.child(ImRect(10, 10, 10 + largeur, 1390));
      page.set_spacing(ImVec2(0, 0));
      ecrans::apps::afficher(page, ctx);
    });
    s.montrer(corps);
    std::vector<ImRect> ouvrir;
    for (const auto& e : s.h.trouver(Role::Button, "Ouvrir")) ouvrir.push_back(e.rect);
    ASSERT_EQ(ouvrir.size(), 5u);
    // The distinct right edges of the five Ouvrir buttons count the columns; the distinct bottoms
    // count the rows.
    std::set<float> xs, ys;
    for (const ImRect& r : ouvrir) {
      xs.insert(r.Max.x);
      ys.insert(r.Max.y);
    }
    EXPECT_EQ(xs.size(), largeur >= 820 ? 3u : 2u) << largeur;
    EXPECT_EQ(ys.size(), largeur >= 820 ? 2u : 3u) << largeur;
    // Narrow cards keep their button 18 from the bottom-right corner, wide ones 20 from the right.
    const float w = largeur >= 820 ? (820 - 32) / 3.0f : (819.9f - 16) / 2.0f;
    EXPECT_NEAR(*xs.begin(), 10 + w - (largeur >= 820 ? 18 : 20), 0.01) << largeur;
    EXPECT_EQ(s.h.trouver(Role::Label, "Installées · 5").size(), 1u);
  }
}

// A card's menu stays inside the window: in the right-hand column of the
// all-apps page it is moved left to end the menus' margin (8) inside the
// window's right edge, so its rows show whole; in the left-hand column it
// opens at its button's left edge. Narrower windows keep it inside too.
TEST(ToutesLesApps, LesMenusDesCartesRestentDansLaFenetre) {
  // Two window widths, so the right-hand column's menu must be moved in both.
  for (const float largeur : {1200.0f, 1000.0f}) {
    SCOPED_TRACE(largeur);
    scene::Scene s(false, ImVec2(largeur, 800));
    s.page = static_cast<std::uint8_t>(Page::ToutesLesApps);
    for (VelmoraApp a : {VelmoraApp::Kellis, VelmoraApp::Zindo, VelmoraApp::Morva}) {
      s.instantane.apps.push_back(scene::installee(a));
    }
    auto corps = s.ecran([largeur](Region& ui, ecrans::Contexte& ctx) {
      Region tout = ui.child(ImRect(0, 0, largeur, 800));
      ecrans::grande_fenetre(tout, ctx);
    });
    s.montrer(corps);
    std::vector<velmora_shell::JournalEntry> boutons;
    for (const auto& e : s.h.journal()) {
      // The card menu buttons are found by their label prefix and sorted left to right, so the
      // first is in the left column and the last in the right.
      if (e.role == Role::Button && e.label.starts_with("Plus d'actions pour ")) boutons.push_back(e);
    }
    ASSERT_EQ(boutons.size(), 3u);
    std::sort(boutons.begin(), boutons.end(), [](const auto& a, const auto& b) { return a.rect.Min.x < b.rect.Min.x; });
    for (const auto* bouton : {&boutons.front(), &boutons.back()}) {
      SCOPED_TRACE(bouton->label);
      s.cliquer(bouton->rect.GetCenter(), corps);
      s.montrer(corps);
      ASSERT_FALSE(s.h.ctx()->OpenPopupStack.empty());
      const ImGuiWindow* menu = s.h.ctx()->OpenPopupStack.back().Window;
      ASSERT_NE(menu, nullptr);
      const auto rangee = s.h.trouver(Role::Button, "Désinstaller…");
      ASSERT_EQ(rangee.size(), 1u);
      // Both edges of the menu, and its row, stay at least 8 inside the window.
      EXPECT_LE(menu->Pos.x + menu->Size.x, largeur - 8);
      EXPECT_GE(menu->Pos.x, 8);
      EXPECT_LE(rangee[0].rect.Max.x, largeur - 8);
      if (bouton == &boutons.front()) {
        EXPECT_NEAR(menu->Pos.x, bouton->rect.Min.x, 1);
      } else {
        EXPECT_NEAR(menu->Pos.x + menu->Size.x, largeur - 8, 1);
      }
      // The row's label is drawn whole, not cut.
      EXPECT_EQ(s.h.trouver(Role::Text, "Désinstaller…").size(), 1u);
      // Closed by a second click on its button.
      s.cliquer(bouton->rect.GetCenter(), corps);
      s.montrer(corps);
      EXPECT_TRUE(s.h.trouver(Role::Button, "Désinstaller…").empty());
    }
  }
}

// A single update gives the singular banner sentence with the new version; the button is enabled
// and appends the update-all action.
TEST(ToutesLesApps, BandeauEtRienTrouve) {
  scene::Scene s(false);
  auto k = scene::installee(VelmoraApp::Kellis);
  k.maj_stable = true;
  k.stable = scene::version("2.1");
  s.instantane.apps = {k};
  auto corps = s.ecran([](Region& ui, ecrans::Contexte& ctx) {
    Region page = ui.child(ImRect(0, 0, 900, 800));
    ecrans::apps::afficher(page, ctx);
  });
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Label, "1 mise à jour disponible. Velmora Kellis passe en version 2.1.").size(), 1u);
  const auto bouton = s.h.trouver(Role::Button, "Tout mettre à jour");
  ASSERT_EQ(bouton.size(), 1u);
  EXPECT_TRUE(bouton[0].enabled);
  EXPECT_EQ(s.cliquer(bouton[0].rect.GetCenter(), corps), std::vector<Action>{Action(Action::ToutMettreAJour{})});

  // Two more updates sit in the install step and the first app downloads, so every app the banner
  // lists has a job running.
  auto m = scene::installee(VelmoraApp::Morva), q = scene::installee(VelmoraApp::Quenta);
  for (auto* a : {&m, &q}) {
    a->maj_stable = true;
    a->job.valeur = modele::EtatJob::Installation{};
  }
  s.instantane.apps[0].job.valeur = modele::EtatJob::Telechargement{1, 2, modele::Canal::Stable};
  s.instantane.apps.push_back(m);
  s.instantane.apps.push_back(q);
  // The banner ignores the search; the sections find nothing.
  s.recherche = "introuvable";
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Label, "3 mises à jour disponibles. Velmora Kellis, Morva et Quenta ont une nouvelle "
                                     "version.")
                .size(),
            1u);
  const auto inactif = s.h.trouver(Role::Button, "Tout mettre à jour");
  ASSERT_EQ(inactif.size(), 1u);
  // With every listed app busy, the button is drawn but its click appends nothing.
  EXPECT_TRUE(s.cliquer(inactif[0].rect.GetCenter(), corps).empty());  // every listed app is busy
  EXPECT_EQ(s.h.trouver(Role::Text, "Aucune app ne correspond à «\u202Fintrouvable\u202F».").size(), 1u);
}

TEST(Labs, InvitationEtCartesBeta) {
  scene::Scene s(true, ImVec2(1400, 1000));
  // An app view not installed, with a 2.0.0-beta.1 offer.
  auto beta = [](VelmoraApp a) {
    auto v = scene::app(a);
    v.beta = scene::version("2.0.0-beta.1");
    return v;
  };
  auto installee = scene::installee(VelmoraApp::Morva);
  installee.beta = scene::version("2.0.0-beta.1");
  auto bientot = beta(VelmoraApp::Zindo);
  bientot.statut.valeur = modele::Statut::Bientot{};
  auto mobile = beta(VelmoraApp::Vorn);
  mobile.statut.valeur = modele::Statut::Mobile{"x"};
  // Beta cards appear only for the plain and the installed apps with a beta offer: the phone-only
  // and coming ones are left out, and Qev has no offer.
  s.instantane.apps = {mobile, beta(VelmoraApp::Kellis), bientot, installee, scene::app(VelmoraApp::Qev)};
  float hauteur = 0;
  auto corps = s.ecran([&](Region& ui, ecrans::Contexte& ctx) {
    // The page height is read from hauteur, which the closure captures by reference, so each pass
    // below redraws at a new height.
    Region page = ui.child(ImRect(0, 0, 820, hauteur));
    page.set_spacing(ImVec2(0, 0));
    ecrans::autres::labs(page, ctx);
  });
  // Not invited: the message only, 60 / 0.22 × h / 200 below the top.
  for (const auto& [h, marge] : {std::pair{200.0f, 60.0f}, {500.0f, 110.0f}, {1000.0f, 200.0f}}) {
    hauteur = h;
    s.montrer(corps);
    const auto titre = s.h.trouver(Role::Text, "Sur invitation");
    ASSERT_EQ(titre.size(), 1u);
    // The title sits 72 + 18 below the margin.
    EXPECT_NEAR(titre[0].rect.Min.y, marge + 72 + 18, 0.5) << h;
    // Without an invitation, no search field is drawn.
    EXPECT_TRUE(s.h.trouver(Role::TextField, "Rechercher une app").empty());
  }
  EXPECT_FLOAT_EQ(ecrans::autres::marge_invitation(333), 73.25f);

  // Invited, the page lists two betas: Kellis installs on the beta channel and the installed Morva
  // opens.
  s.labs = true;
  hauteur = 1000;
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Label, "Bêtas · 2").size(), 1u);
  const auto installer = s.h.trouver(Role::Button, "Installer");
  ASSERT_EQ(installer.size(), 1u);
  EXPECT_EQ(s.cliquer(installer[0].rect.GetCenter(), corps),
            std::vector<Action>{Action(Action::Installer{modele::Canal::Beta, VelmoraApp::Kellis})});
  const auto ouvrir = s.h.trouver(Role::Button, "Ouvrir");
  ASSERT_EQ(ouvrir.size(), 1u);
  EXPECT_EQ(s.cliquer(ouvrir[0].rect.GetCenter(), corps),
            std::vector<Action>{Action(Action::Ouvrir{VelmoraApp::Morva})});

  // A query with no match shows the no-match message, not the empty-labs one.
  s.recherche = "introuvable";
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Text, "Aucune app ne correspond à «\u202Fintrouvable\u202F».").size(), 1u);
  EXPECT_TRUE(s.h.trouver(Role::Text, "Aucune bêta en ce moment.").empty());
  // A blank query counts as no query; with no app offering a beta, the empty-labs message shows.
  s.recherche = " ";
  s.instantane.apps = {scene::app(VelmoraApp::Qev)};
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Text, "Aucune bêta en ce moment.").size(), 1u);
}

}  // namespace
