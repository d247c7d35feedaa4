// Folders that depend on HOME and TMPDIR. This program starts no thread, so
// changing the environment inside a test is safe here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chemins.hpp"
#include "detection.hpp"
#include "support.hpp"
#include "telechargement.hpp"

namespace fs = std::filesystem;

namespace {

void poser(const char* nom, const std::optional<std::string>& valeur) {
  if (valeur) {
    ::setenv(nom, valeur->c_str(), 1);
  } else {
    ::unsetenv(nom);
  }
}

// The user database's answer for the cases below (none: no entry).
std::optional<fs::path> ANNUAIRE;

TEST(Environnement, DossierCacheEtRacinesSelonHome) {
  test_support::DossierTemporaire tmp;
  const std::string t = tmp.chemin().string();
  struct Cas {
    std::optional<std::string> home;
    std::optional<fs::path> annuaire;
    fs::path cache;
    std::vector<fs::path> racines;
  };
  // An absolute HOME wins; an empty, unset or relative one gives the user
  // database's folder; without either there is no home folder, never a
  // relative one.
  const Cas cas[] = {
      {"/home/ana", "/home/bea", "/home/ana/Library/Caches/fr.velmorastudio.suite",
       {"/Applications", "/home/ana/Applications"}},
      {"", "/home/bea", "/home/bea/Library/Caches/fr.velmorastudio.suite", {"/Applications", "/home/bea/Applications"}},
      {std::nullopt, "/home/bea", "/home/bea/Library/Caches/fr.velmorastudio.suite",
       {"/Applications", "/home/bea/Applications"}},
      {"home/ana", "/home/bea", "/home/bea/Library/Caches/fr.velmorastudio.suite",
       {"/Applications", "/home/bea/Applications"}},
      {"./ana", "/home/bea", "/home/bea/Library/Caches/fr.velmorastudio.suite",
       {"/Applications", "/home/bea/Applications"}},
      {"/home/ana", std::nullopt, "/home/ana/Library/Caches/fr.velmorastudio.suite",
       {"/Applications", "/home/ana/Applications"}},
      {"", std::nullopt, tmp / "velmora-suite-cache", {"/Applications"}},
      {std::nullopt, std::nullopt, tmp / "velmora-suite-cache", {"/Applications"}},
      {"home/ana", std::nullopt, tmp / "velmora-suite-cache", {"/Applications"}},
  };
  poser("TMPDIR", t);
  chemins::remplacer_annuaire_pour_tests([] { return ANNUAIRE; });
  for (const Cas& c : cas) {
    poser("HOME", c.home);
    ANNUAIRE = c.annuaire;
    const std::string nom = c.home.value_or("(absent)") + " / " + c.annuaire.value_or("(aucun)").string();
    EXPECT_EQ(telechargement::default_cache_dir(), c.cache) << nom;
    EXPECT_EQ(detection::default_roots(), c.racines) << nom;
    const auto maison = chemins::maison();
    EXPECT_EQ(maison.ok(), c.racines.size() > 1) << nom;
    if (!maison) {
      EXPECT_NE(maison.erreur().find("dossier personnel inconnu"), std::string::npos) << maison.erreur();
    }
  }
  chemins::remplacer_annuaire_pour_tests(nullptr);
}

// The real user database answers for this user with an absolute folder.
TEST(Environnement, AnnuaireReel) {
  poser("HOME", "relatif");
  const auto maison = chemins::maison();
  ASSERT_TRUE(maison.ok()) << maison.erreur();
  EXPECT_TRUE(maison->is_absolute()) << *maison;
}

}  // namespace
