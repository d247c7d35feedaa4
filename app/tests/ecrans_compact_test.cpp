// The compact window: its lists, the update row, tiles, install rows and the
// coming line, and the actions of its buttons, driven headless.
#include <gtest/gtest.h>

#include "ecrans/compact.hpp"
#include "ecrans/pages.hpp"
#include "scene_ecrans.hpp"

namespace {

using ecrans::Action;
using velmora_shell::Region;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

// Draws the compact screen in a 380 × 560 child region, the display size the scenes below use.
void fenetre(Region& ui, ecrans::Contexte& ctx) {
  Region tout = ui.child(ImRect(0, 0, 380, 560));
  ecrans::compact::afficher(tout, ctx);
}

// An installed app with a stable update to 2.0.0 flagged.
modele::AppVue maj(VelmoraApp a) {
  auto v = scene::installee(a);
  v.maj_stable = true;
  v.stable = scene::version("2.0.0");
  return v;
}

// The three list builders keep the input order and sort each app into at most one list. Installed
// apps and apps in their first download are tiles. Phone-only apps and apps with a stable offer
// are install rows, so the app without a stable offer is in neither. Coming apps form their own
// list.
TEST(Compact, Listes) {
  auto bientot = scene::app(VelmoraApp::Zindo);
  bientot.statut.valeur = modele::Statut::Bientot{};
  auto mobile = scene::app(VelmoraApp::Vorn);
  mobile.statut.valeur = modele::Statut::Mobile{"x"};
  auto mobile_job = mobile;
  // A phone-only app given a default download job; the checks below show it then leaves both
  // lists.
  mobile_job.job.valeur = modele::EtatJob::Telechargement{};
  auto premiere = scene::app(VelmoraApp::Kellis);
  premiere.job.valeur = modele::EtatJob::Telechargement{1, 2, modele::Canal::Stable};
  auto sans_offre = scene::app(VelmoraApp::Fendle);
  sans_offre.stable.reset();
  const std::vector<modele::AppVue> apps = {mobile, premiere, bientot, scene::installee(VelmoraApp::Morva),
                                            sans_offre, scene::app(VelmoraApp::Qev)};
  // The list builders return pointers into the vector passed in, so the vector must outlive the
  // result; this turns them into keys for comparison.
  auto cles = [](const std::vector<const modele::AppVue*>& l) {
    std::vector<VelmoraApp> r;
    for (const auto* a : l) r.push_back(a->app);
    return r;
  };
  EXPECT_EQ(cles(ecrans::compact::tes_apps(apps)), (std::vector{VelmoraApp::Kellis, VelmoraApp::Morva}));
  EXPECT_EQ(cles(ecrans::compact::a_installer(apps)), (std::vector{VelmoraApp::Vorn, VelmoraApp::Qev}));
  EXPECT_EQ(ecrans::compact::a_venir(apps), std::vector{VelmoraApp::Zindo});
  // A phone-only app with a job is neither a tile nor an install row.
  EXPECT_TRUE(ecrans::compact::tes_apps(std::vector{mobile_job}).empty());
  EXPECT_TRUE(ecrans::compact::a_installer(std::vector{mobile_job}).empty());

  using ecrans::compact::texte_a_venir;
  // One name takes the singular verb; several names are joined with commas and a final et, and
  // take the plural.
  EXPECT_EQ(texte_a_venir(std::vector{VelmoraApp::Zindo}), "Zindo arrive bientôt");
  EXPECT_EQ(texte_a_venir(std::vector{VelmoraApp::Zindo, VelmoraApp::Morva, VelmoraApp::Harlo}),
            "Zindo, Morva et Harlo arrivent bientôt");
}

TEST(Compact, CadreEtBoutons) {
  // Dark theme, with a 380 × 560 display matching fenetre.
  scene::Scene s(true, ImVec2(380, 560));
  auto corps = s.ecran(fenetre);
  s.montrer(corps);
  const auto roue = s.h.trouver(Role::Button, "Paramètres");
  ASSERT_EQ(roue.size(), 1u);
  // The settings gear is centred 34 from the right edge and 39 from the top.
  EXPECT_FLOAT_EQ(roue[0].rect.GetCenter().x, 380 - 34);
  EXPECT_FLOAT_EQ(roue[0].rect.GetCenter().y, 39);
  EXPECT_EQ(s.cliquer(roue[0].rect.GetCenter(), corps),
            std::vector<Action>{Action(Action::Page{ecrans::Page::Parametres})});
  const ImVec2 ouvrir = s.centre(Role::Button, "Ouvrir Velmora Suite");
  // The open-the-suite button leaves compact mode (Compact with false).
  EXPECT_EQ(s.cliquer(ouvrir, corps), std::vector<Action>{Action(Action::Compact{false})});
  const auto quitter = s.h.trouver(Role::Button, "Quitter");
  ASSERT_EQ(quitter.size(), 1u);
  // Quitter ends 20 inside the right and bottom edges (380 − 20, 560 − 20).
  EXPECT_FLOAT_EQ(quitter[0].rect.Max.x, 360);
  EXPECT_FLOAT_EQ(quitter[0].rect.Max.y, 540);
  EXPECT_EQ(s.cliquer(quitter[0].rect.GetCenter(), corps), std::vector<Action>{Action(Action::Quitter{})});
  EXPECT_EQ(s.h.trouver(Role::Text, "Velmora Suite").size(), 1u);
  // A window narrower than its margins still draws.
  auto etroite = s.ecran([](Region& ui, ecrans::Contexte& ctx) {
    Region tout = ui.child(ImRect(0, 0, 60, 50));
    ecrans::compact::afficher(tout, ctx);
  });
  s.montrer(etroite);
  EXPECT_EQ(s.h.trouver(Role::Button, "Quitter").size(), 1u);
  // Nothing installable and the catalogue not loaded.
  s.instantane.catalogue_en_ligne = false;
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Text, "Le catalogue arrive bientôt.").size(), 1u);
}

TEST(Compact, LigneDeMiseAJourEtTuiles) {
  scene::Scene s(false, ImVec2(380, 560));
  auto corps = s.ecran(fenetre);
  auto premiere = scene::app(VelmoraApp::Lurne);
  premiere.job.valeur = modele::EtatJob::Telechargement{1, 4, modele::Canal::Stable};
  auto ouverte = scene::installee(VelmoraApp::Quenta);
  ouverte.ouverte = true;
  s.instantane.apps = {maj(VelmoraApp::Kellis), maj(VelmoraApp::Morva), premiere, ouverte,
                       scene::installee(VelmoraApp::Pimrod)};
  s.montrer(corps);
  // Only the first update gets the row.
  const auto bouton = s.h.trouver(Role::Button, "Mettre à jour");
  ASSERT_EQ(bouton.size(), 1u);
  EXPECT_EQ(s.h.trouver(Role::Text, "Version 2.0.0 disponible").size(), 1u);
  EXPECT_EQ(s.cliquer(bouton[0].rect.GetCenter(), corps),
            std::vector<Action>{Action(Action::Installer{modele::Canal::Stable, VelmoraApp::Kellis})});
  // Five tiles: four in the first row, the fifth alone in the first column of the second.
  const char* noms[] = {"Velmora Kellis", "Velmora Morva", "Velmora Lurne", "Velmora Quenta", "Velmora Pimrod"};
  std::vector<ImRect> tuiles;
  for (const char* n : noms) {
    const auto t = s.h.trouver(Role::Button, n);
    ASSERT_EQ(t.size(), 1u) << n;
    tuiles.push_back(t[0].rect);
  }
  // The tiles share the width between the 20-point margins, 340, in four columns of 85, with
  // centres at 62.5, 147.5, 232.5 and 317.5.
  const float w = 380 - 40;
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(tuiles[k].GetCenter().x, 20 + (k + 0.5f) * w / 4) << k;
  EXPECT_FLOAT_EQ(tuiles[4].GetCenter().x, tuiles[0].GetCenter().x);
  // The second row starts 88 below the first.
  EXPECT_FLOAT_EQ(tuiles[4].Min.y, tuiles[0].Min.y + 88);
  // A running app's tile opens it like any installed one.
  EXPECT_EQ(s.cliquer(tuiles[3].GetCenter(), corps), std::vector<Action>{Action(Action::Ouvrir{VelmoraApp::Quenta})});
  // A tile of an app being installed for the first time does nothing.
  EXPECT_TRUE(s.cliquer(tuiles[2].GetCenter(), corps).empty());

  // While the update downloads: "Annuler" and the short progress text.
  s.instantane.apps[0].job.valeur = modele::EtatJob::Telechargement{1, 2, modele::Canal::Stable};
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Text, "Installation… 50\u202F%").size(), 1u);
  const auto annuler = s.h.trouver(Role::Button, "Annuler");
  ASSERT_EQ(annuler.size(), 1u);
  EXPECT_EQ(s.cliquer(annuler[0].rect.GetCenter(), corps),
            std::vector<Action>{Action(Action::Annuler{VelmoraApp::Kellis})});
  // During the install step the row has no button.
  s.instantane.apps[0].job.valeur = modele::EtatJob::Installation{};
  s.montrer(corps);
  EXPECT_TRUE(s.h.trouver(Role::Button, "Annuler").empty());
  EXPECT_TRUE(s.h.trouver(Role::Button, "Mettre à jour").empty());
}

TEST(Compact, LignesAInstallerEtAVenir) {
  scene::Scene s(true, ImVec2(380, 560));
  auto corps = s.ecran(fenetre);
  auto mobile = scene::app(VelmoraApp::Vorn);
  mobile.statut.valeur = modele::Statut::Mobile{"x"};
  std::vector<modele::AppVue> apps = {mobile, scene::app(VelmoraApp::Qev)};
  // Six coming apps, more than the logos shown, to check the logo limit and the full name line.
  for (VelmoraApp a : {VelmoraApp::Zindo, VelmoraApp::Morva, VelmoraApp::Harlo, VelmoraApp::Lurne,
                       VelmoraApp::Fendle, VelmoraApp::Pimrod}) {
    auto b = scene::app(a);
    b.statut.valeur = modele::Statut::Bientot{};
    apps.push_back(b);
  }
  s.instantane.apps = apps;
  s.montrer(corps);
  // The phone-only app's row button sends the link; the plain app's row installs on the stable
  // channel.
  EXPECT_EQ(s.cliquer(s.centre(Role::Button, "Lien mobile"), corps),
            std::vector<Action>{Action(Action::EnvoyerLien{VelmoraApp::Vorn})});
  EXPECT_EQ(s.cliquer(s.centre(Role::Button, "Installer"), corps),
            std::vector<Action>{Action(Action::Installer{modele::Canal::Stable, VelmoraApp::Qev})});
  // Six coming apps: four logos, every name in the line (cut to the width).
  int lettres = 0;
  // Single letters are the logos' initials: only four of the six are drawn.
  for (const char* l : {"Z", "M", "H", "L", "F", "P"}) lettres += static_cast<int>(s.h.trouver(Role::Text, l).size());
  EXPECT_EQ(lettres, 4);
  // The label holds all six names, even when the drawn text is cut to the width.
  const auto ligne = s.h.trouver(Role::Label, "Zindo, Morva, Harlo, Lurne, Fendle et Pimrod arrivent bientôt");
  ASSERT_EQ(ligne.size(), 1u);
  // The line starts after four logos of 26 and a gap of 6 from the 20 margin: 20 + 104 + 6 = 130.
  EXPECT_FLOAT_EQ(ligne[0].rect.Min.x, 20 + 26 * 4 + 6);

  // Without the catalogue, no "Installer" button; the phone link stays.
  s.instantane.catalogue_en_ligne = false;
  s.montrer(corps);
  EXPECT_TRUE(s.h.trouver(Role::Button, "Installer").empty());
  EXPECT_EQ(s.h.trouver(Role::Button, "Lien mobile").size(), 1u);
}

}  // namespace
