// The view records' French helpers: app keys, search, pre-release versions,
// sizes, lists and counts.
#include <gtest/gtest.h>

#include "modele/modele.hpp"

using modele::AppVue;
using velmora_shell::VelmoraApp;

namespace {

// A view with only its app and tagline set, enough for names and search.
AppVue vue(VelmoraApp app, std::string accroche = {}) {
  AppVue v;
  v.app = app;
  v.accroche = std::move(accroche);
  return v;
}

TEST(Modele, CleDepuisExacte) {
  EXPECT_EQ(modele::cle_depuis("qev"), VelmoraApp::Qev);
  EXPECT_EQ(modele::cle_depuis("vorn"), VelmoraApp::Vorn);
  // Matching is exact: a different case, spaces, the empty string and "velmora" all give nothing.
  for (const char* faux : {"Qev", " qev", "", "qev ", "velmora"}) EXPECT_EQ(modele::cle_depuis(faux), std::nullopt) << faux;
  for (VelmoraApp app : velmora_shell::toutes_les_apps) {
    // Every app round-trips through its id, and its display name is "Velmora " followed by the
    // short name.
    EXPECT_EQ(modele::cle_depuis(velmora_shell::id(app)), app);
    EXPECT_EQ("Velmora " + std::string(velmora_shell::short_name(app)), velmora_shell::display_name(app));
  }
}

TEST(Modele, Correspond) {
  const AppVue kellis = vue(VelmoraApp::Kellis, "Montage vidéo");
  const AppVue harlo = vue(VelmoraApp::Harlo);
  struct Cas {
    // References to the views above, which outlive the array.
    const AppVue& vue;
    const char* recherche;
    bool attendu;
  } cas[] = {
      {kellis, "   ", true},       {kellis, "", true},           {kellis, "KELL", true},
      {kellis, " VIDÉO ", true},   {kellis, "velmora k", true},  {kellis, "zindo", false},
      {harlo, "harlo", true},      {harlo, "ARL", true},         {harlo, "studio", false},
      {kellis, "\u00A0kel\u2003", true},
  };
  for (const Cas& c : cas) EXPECT_EQ(c.vue.correspond(c.recherche), c.attendu) << c.recherche;
}

TEST(Modele, VersionBeta) {
  AppVue v;
  EXPECT_FALSE(v.version_beta());
  // A stable version with a pre-release suffix counts as beta.
  v.stable.emplace().version = "2.0.0-beta.1";
  EXPECT_TRUE(v.version_beta());
  // Once an installed version is set it decides alone, even "?".
  v.installee = modele::Installee{"?", "/Applications/X.app"};
  EXPECT_FALSE(v.version_beta());  // the installed version wins
  v.installee->version = "1.2.0-rc.1";
  EXPECT_TRUE(v.version_beta());
}

TEST(Modele, TailleLisible) {
  struct Cas {
    std::uint64_t octets;
    const char* attendu;
  } cas[] = {
      {0, "0 ko"},
      {1, "1 ko"},
      {1'048'575, "1024 ko"},
      {1'048'576, "1 Mo"},
      {1'572'864, "2 Mo"},
      {1'048'051'712, "1000 Mo"},
      {1'048'576'000, "1,0 Go"},
      {3'758'096'384, "3,5 Go"},
  };
  for (const Cas& c : cas) EXPECT_EQ(modele::taille_lisible(c.octets), c.attendu) << c.octets;
}

TEST(Modele, ListesEtCompte) {
  EXPECT_EQ(modele::liste_et(std::vector<std::string>{}), "");
  EXPECT_EQ(modele::liste_et(std::vector<std::string>{"A"}), "A");
  EXPECT_EQ(modele::liste_et(std::vector<std::string>{"A", "B"}), "A et B");
  // Items are joined with commas, and the last two with "et".
  EXPECT_EQ(modele::liste_et(std::vector<std::string>{"A", "B", "C"}), "A, B et C");
  const VelmoraApp trois[] = {VelmoraApp::Kellis, VelmoraApp::Zindo, VelmoraApp::Morva};
  // Only the first name carries "Velmora".
  EXPECT_EQ(modele::liste_noms(trois), "Velmora Kellis, Zindo et Morva");
  const VelmoraApp une[] = {VelmoraApp::Qev};
  EXPECT_EQ(modele::liste_noms(une), "Velmora Qev");
  const VelmoraApp deux[] = {VelmoraApp::Harlo, VelmoraApp::Harlo};
  // Duplicates are kept.
  EXPECT_EQ(modele::liste_noms(deux), "Velmora Harlo et Harlo");
  const AppVue a = vue(VelmoraApp::Fendle), b = vue(VelmoraApp::Lurne);
  const AppVue* vues[] = {&a, &b};
  EXPECT_EQ(modele::liste_noms_vues(vues), "Velmora Fendle et Lurne");
  // Zero reads "Aucune"; above one the words take the plural.
  EXPECT_EQ(modele::texte_installees(0), "Aucune app installée");
  EXPECT_EQ(modele::texte_installees(1), "1 app installée");
  EXPECT_EQ(modele::texte_installees(2), "2 apps installées");
}

TEST(Modele, AccrochesIntegrees) {
  // The built-in tagline has a narrow no-break space before its colon.
  EXPECT_EQ(velmora_shell::builtin_tagline(VelmoraApp::Harlo), "Le studio audio\u202F: voix, musique et podcasts.");
  EXPECT_EQ(velmora_shell::short_name(VelmoraApp::Qev), "Qev");
}

}  // namespace
