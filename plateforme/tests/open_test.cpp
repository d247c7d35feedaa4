// The open stand-in, run as a real process: an app bundle's executable is
// started detached and found by `pgrep -f` the way the hub looks for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "outils.hpp"
#include "ouverture.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using test_support::DossierTemporaire;
using test_support::executer_outil_macos;

namespace {

// The pattern the hub gives pgrep: the executable's path, escaped, anchored.
std::string motif(const fs::path& programme) {
  std::string m = "^";
  for (char c : programme.string()) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) m += '\\';
    m += c;
  }
  return m;
}

bool pgrep_trouve(const fs::path& programme) {
  const auto r = processus::executer("/usr/bin/pgrep", {"-f", motif(programme)});
  return r.ok() && r->reussi();
}

}  // namespace

TEST(Open, LanceLExecutableDuBundleTrouvableParPgrep) {
  DossierTemporaire d;
  const fs::path b = d / "Velmora (Kellis)+.app";
  test_support::creer_bundle(b, {.executable = "Velmora Kellis"});
  const fs::path programme = b / "Contents" / "MacOS" / "Velmora Kellis";

  auto r = executer_outil_macos("open", {b.string()});
  ASSERT_TRUE(r.reussi()) << r.erreurs;
  test_support::attendre_ou_echouer("the app found by pgrep", [&] { return pgrep_trouve(programme); });
  auto pids = test_support::processus_lances_depuis(programme);
  ASSERT_EQ(pids.size(), 1u);
  // Detached: a session of its own, standard input on the null device.
  EXPECT_EQ(::getsid(pids[0]), pids[0]);
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pids[0]) + "/fd/0"), "/dev/null");

  // Already running: brought forward, not started again; -n starts another.
  EXPECT_TRUE(executer_outil_macos("open", {b.string()}).reussi());
  EXPECT_TRUE(executer_outil_macos("open", {"-n", b.string()}).reussi());
  test_support::attendre_ou_echouer("a second instance",
                                    [&] { return test_support::processus_lances_depuis(programme).size() == 2; });
  // Pacing only: a third instance, which must not come, would show by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pids = test_support::processus_lances_depuis(programme);
  EXPECT_EQ(pids.size(), 2u);
  test_support::terminer(pids);
  EXPECT_FALSE(pgrep_trouve(programme));
}

TEST(Open, CheminAbsentEchoueCommeLeVraiOutil) {
  DossierTemporaire d;
  const auto r = executer_outil_macos("open", {(d / "Absente.app").string()});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreurs, "The file " + (d / "Absente.app").string() + " does not exist.\n");
}

// The desktop's opener is named by the tool table, which only a call in the
// process swaps: the stand-in's body runs here, with an opener of the test's
// own and with none.
TEST(Open, UnDossierVaALOuvreurDuBureauEtSansLuiEchoueAvecSaRaison) {
  DossierTemporaire d;
  const fs::path dossier = d / "Modules";
  fs::create_directory(dossier);
  const outils::Outils origine = outils::table();
  outils::Outils t = origine;
  t.xdg_open = test_support::script(d / "xdg-open", "printf '%s' \"$1\" > \"$0.args\"");
  outils::remplacer_pour_tests(t);
  testing::internal::CaptureStderr();
  EXPECT_EQ(plateforme::ouverture::principal({dossier.string()}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  test_support::attendre_ou_echouer("the folder handed to the opener", [&] {
    return fs::exists(d / "xdg-open.args") && test_support::lire_fichier(d / "xdg-open.args") == dossier.string();
  });

  const fs::path absent = d / "absent" / "xdg-open";
  t.xdg_open = absent.string();
  outils::remplacer_pour_tests(t);
  testing::internal::CaptureStderr();
  EXPECT_EQ(plateforme::ouverture::principal({dossier.string()}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "LSOpenURLsWithRole() failed with error -10814 for the file " + dossier.string() + " (" +
                absent.string() + ": No such file or directory).\n");
  outils::remplacer_pour_tests(origine);
}

TEST(Open, BundleSansExecutableEchoue) {
  DossierTemporaire d;
  test_support::creer_bundle(d / "Vide.app", {.executable = std::nullopt});
  test_support::creer_bundle(d / "Sortant.app", {.executable = "../../x"});
  for (const char* nom : {"Vide.app", "Sortant.app"}) {
    const auto r = executer_outil_macos("open", {(d / nom).string()});
    EXPECT_EQ(r.statut, 1) << nom;
    EXPECT_NE(r.erreurs.find("LSOpenURLsWithRole() failed"), std::string::npos) << r.erreurs;
  }
}
