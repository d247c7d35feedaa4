// Module file names, install folders and where a module's folder lies.
#include <gtest/gtest.h>

#include <cstdlib>

#include "chemins.hpp"
#include "module_catalogue.hpp"

namespace {

using manifeste::Platform;
namespace fs = std::filesystem;

// Accepted names are up to 100 ASCII letters, digits and "-_.+". A leading dot, spaces, slashes,
// non-ASCII characters, a ".part" suffix, "module.json" and "download.lock" are refused.
// "Module.json" passes, so the reserved-name check is case-sensitive.
TEST(ModuleCatalogue, NomsDeFichiers) {
  const std::pair<std::string, bool> cas[] = {
      {"poids-1.bin", true},
      {"a", true},
      {"Modele_v2+q4.gguf", true},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"", false},
      {".cache", false},
      {"module.json", false},
      {"download.lock", false},
      {"poids.bin.part", false},
      {"poids bin", false},
      {"a/b", false},
      {"..", false},
      {"é.bin", false},
      {"Module.json", true},
  };
  for (const auto& [nom, attendu] : cas) EXPECT_EQ(modules::safe_file_name(nom), attendu) << nom;
}

// The first part must be exactly "Velmora" (case-sensitive), followed by at most five more parts
// of up to 64 characters each. Empty parts, ".", "..", leading or trailing spaces, a trailing dot
// and non-ASCII characters are refused.
TEST(ModuleCatalogue, DossiersDInstallation) {
  using V = std::vector<std::string>;
  const std::pair<std::string, std::optional<V>> cas[] = {
      {"Velmora", V{"Velmora"}},
      {"Velmora Kellis/Voix", V{"Velmora Kellis", "Voix"}},
      {"Velmora/a/b/c/d/e", V{"Velmora", "a", "b", "c", "d", "e"}},
      {"Velmora/a/b/c/d/e/f", std::nullopt},
      {"velmora/a", std::nullopt},
      {"VelmoraX/a", std::nullopt},
      {"/Velmora/a", std::nullopt},
      {"Velmora//a", std::nullopt},
      {"Velmora/a/", std::nullopt},
      {"Velmora/../a", std::nullopt},
      {"Velmora/./a", std::nullopt},
      {"Velmora/ a", std::nullopt},
      {"Velmora/a ", std::nullopt},
      {"Velmora/a.", std::nullopt},
      {"Velmora/é", std::nullopt},
      {"Velmora/" + std::string(64, 'a'), V{"Velmora", std::string(64, 'a')}},
      {"Velmora/" + std::string(65, 'a'), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [valeur, attendu] : cas) EXPECT_EQ(modules::safe_install_dir(valeur), attendu) << valeur;
}

// dir_in joins base with the parts listed for the given platform, and gives nothing for a platform
// with no entry.
TEST(ModuleCatalogue, DossierDuModule) {
  modules::Module m;
  m.install_dirs = {{Platform::WindowsX64, {"Velmora"}}, {Platform::MacosArm64, {"Velmora Kellis", "Voix"}}};
  EXPECT_EQ(m.dir_in("/base", Platform::MacosArm64), fs::path("/base/Velmora Kellis/Voix"));
  EXPECT_EQ(m.dir_in("/base", Platform::WindowsX64), fs::path("/base/Velmora"));
  EXPECT_FALSE(m.dir_in("/base", Platform::MacosX86_64));

  // Saves HOME so it can be restored at the end.
  const char* ancien = std::getenv("HOME");
  const std::string garde = ancien ? ancien : "";
  setenv("HOME", "/maison", 1);
  EXPECT_EQ(modules::data_dir(), fs::path("/maison/Library/Application Support"));
  EXPECT_EQ(m.dir(), fs::path("/maison/Library/Application Support/Velmora Kellis/Voix"));
  // Without a home folder: HOME empty, relative or unset, and no entry in the user database.
  chemins::remplacer_annuaire_pour_tests([] { return std::optional<fs::path>(); });
  setenv("HOME", "", 1);
  EXPECT_FALSE(modules::data_dir());
  EXPECT_FALSE(m.dir());
  setenv("HOME", "maison", 1);
  EXPECT_FALSE(modules::data_dir());
  unsetenv("HOME");
  EXPECT_FALSE(m.dir());
  // Removes the test hook and puts HOME back. If HOME was unset at the start, it stays unset.
  chemins::remplacer_annuaire_pour_tests(nullptr);
  if (ancien) setenv("HOME", garde.c_str(), 1);
}

}  // namespace
