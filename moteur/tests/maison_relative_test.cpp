// A relative HOME, as a launcher or a shell may leave it: every part of the
// engine takes the user database's home folder (here a folder of this
// program, through the test seam), and nothing under the working folder,
// where the relative HOME points, is read or deleted. HOME, the working
// folder and the seam are set at static initialisation, before any thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "chemins.hpp"
#include "desinstallation.hpp"
#include "detection.hpp"
#include "module_catalogue.hpp"
#include "support.hpp"
#include "telechargement.hpp"

namespace fs = std::filesystem;

namespace {

// The user's real home (the user database's answer) and the Trash under it.
const test_support::EnvironnementTemporaire environnement("velmora-maison-relative");
const fs::path& maison() { return environnement.maison(); }

// The working folder holds a "maison" of its own: what HOME=maison would name
// if it were taken as it stands.
struct MaisonRelative {
  fs::path travail = environnement.maison().parent_path() / "travail";
  fs::path leurre = travail / "maison";
  MaisonRelative() {
    fs::create_directories(travail);
    if (::chdir(travail.c_str()) != 0) std::abort();
    ::setenv("HOME", "maison", 1);
    chemins::remplacer_annuaire_pour_tests([] { return std::optional<fs::path>(environnement.maison()); });
  }
};
const MaisonRelative relative;

TEST(MaisonRelative, LesDossiersDuHubSontSousLaVraieMaison) {
  const auto m = chemins::maison();
  ASSERT_TRUE(m.ok()) << m.erreur();
  EXPECT_EQ(*m, maison());
  EXPECT_EQ(telechargement::default_cache_dir(), maison() / "Library/Caches/fr.velmorastudio.suite");
  EXPECT_EQ(detection::default_roots(), (std::vector<fs::path>{"/Applications", maison() / "Applications"}));
  EXPECT_EQ(modules::data_dir(), maison() / "Library/Application Support");
}

TEST(MaisonRelative, DesinstallerAvecDonneesNeToucheQueLaVraieMaison) {
  const fs::path bundle = maison() / "Applications" / "Velmora Kellis.app";
  test_support::creer_bundle(bundle, {.identifiant = "fr.velmora.kellis", .version = "1.0.0", .executable = std::nullopt});
  const std::vector<fs::path> donnees = {
      fs::path("Library/Application Support/Velmora Kellis"),
      fs::path("Library/Caches/fr.velmora.kellis"),
  };
  for (const fs::path& d : donnees) {
    test_support::ecrire_fichier(maison() / d / "contenu", "x");
    test_support::ecrire_fichier(relative.leurre / d / "contenu", "x");
  }

  const detection::Installed app{bundle, "fr.velmora.kellis", std::nullopt, detection::Location::Utilisateur,
                                 catalogue::AppKey::Kellis};
  const auto r = desinstallation::desinstaller(app, true, {});
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_FALSE(fs::exists(bundle));
  for (const fs::path& d : donnees) {
    EXPECT_FALSE(fs::exists(maison() / d)) << "the user's data goes: " << d;
    EXPECT_TRUE(fs::exists(relative.leurre / d / "contenu")) << "nothing under the working folder goes: " << d;
  }
}

}  // namespace
