// Folders that depend on HOME and TMPDIR. This program starts no thread, so
// changing the environment inside a test is safe here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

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

TEST(Environnement, DossierCacheEtRacinesSelonHome) {
  test_support::DossierTemporaire tmp;
  const std::string t = tmp.chemin().string();
  struct Cas {
    std::optional<std::string> home;
    fs::path cache;
    std::vector<fs::path> racines;
  };
  const Cas cas[] = {
      {"/home/ana", "/home/ana/Library/Caches/fr.velmorastudio.suite", {"/Applications", "/home/ana/Applications"}},
      {"", tmp / "velmora-suite-cache", {"/Applications"}},
      {std::nullopt, tmp / "velmora-suite-cache", {"/Applications"}},
  };
  poser("TMPDIR", t);
  for (const Cas& c : cas) {
    poser("HOME", c.home);
    EXPECT_EQ(telechargement::default_cache_dir(), c.cache) << c.home.value_or("(absent)");
    EXPECT_EQ(detection::default_roots(), c.racines) << c.home.value_or("(absent)");
  }
}

}  // namespace
