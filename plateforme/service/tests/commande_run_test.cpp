// The run command (scripts/run), the real script in a folder of the test:
// its usage, its refusal of a bad option, its lock against a second run and
// what it builds, all decided before anything is built. Its setup step is a
// stand-in that waits for the test, and cmake a stand-in that notes its
// arguments, so that no build and no display are needed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "processus.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ecrire_fichier;
using test_support::lire_fichier;

class CommandeRun : public ::testing::Test {
 protected:
  CommandeRun() {
    fs::create_directories(depot() / "scripts");
    fs::copy_file(VELMORA_SOURCES "/scripts/run", depot() / "scripts" / "run");
    // Notes each start, then waits while the test holds it.
    ecrire_fichier(depot() / "scripts" / "setup",
                   "echo lance >>\"$(dirname \"$0\")/../setup.lance\"\n"
                   "while [ -e \"$(dirname \"$0\")/../setup.attendre\" ]; do sleep 0.05; done\n");
    fs::create_directories(tmp_ / "bin");
    ecrire_fichier(tmp_ / "bin" / "cmake", "#!/bin/sh\necho \"$*\" >>'" + (tmp_ / "cmake.log").string() + "'\n");
    fs::permissions(tmp_ / "bin" / "cmake", fs::perms::owner_all);
  }

  fs::path depot() const { return tmp_ / "depot"; }
  fs::path demo() const { return depot() / "demo"; }
  int lancements() const {
    std::error_code ec;
    if (!fs::exists(depot() / "setup.lance", ec)) return 0;
    const std::string s = lire_fichier(depot() / "setup.lance");
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }

  // The script's command line: a display named (the script only checks that
  // one is), and the stand-in cmake first on the PATH.
  std::vector<std::string> commande(const std::vector<std::string>& arguments) const {
    const char* path = std::getenv("PATH");
    std::vector<std::string> c = {"-u", "WAYLAND_DISPLAY", "DISPLAY=:velmora-test",
                                  "PATH=" + (tmp_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"),
                                  "/bin/bash", (depot() / "scripts" / "run").string()};
    c.insert(c.end(), arguments.begin(), arguments.end());
    return c;
  }
  processus::Sortie lancer(const std::vector<std::string>& arguments) const {
    auto s = processus::executer("/usr/bin/env", commande(arguments), {.delai = std::chrono::milliseconds(60'000)});
    if (!s) throw std::runtime_error(s.erreur().detail);
    return *s;
  }

  test_support::DossierTemporaire tmp_;
};

TEST_F(CommandeRun, AideEtMauvaiseOption) {
  const auto aide = lancer({"--help"});
  EXPECT_EQ(aide.statut, 0);
  EXPECT_TRUE(aide.sortie.starts_with("utilisation : scripts/run [--vrai-home]\n")) << aide.sortie;
  EXPECT_EQ(aide.erreurs, "");

  const auto mauvaise = lancer({"--vrai-home", "--nimporte"});
  EXPECT_EQ(mauvaise.statut, 2);
  EXPECT_EQ(mauvaise.sortie, "");
  EXPECT_NE(mauvaise.erreurs.find("option inconnue : --nimporte"), std::string::npos) << mauvaise.erreurs;
  EXPECT_NE(mauvaise.erreurs.find("utilisation : scripts/run [--vrai-home]\n"), std::string::npos) << mauvaise.erreurs;
  EXPECT_EQ(lancements(), 0) << "nothing set up or built";
}

TEST_F(CommandeRun, UnSecondLancementEstRefuseSansToucherAuPremier) {
  ecrire_fichier(depot() / "setup.attendre", "");
  auto premier = processus::demarrer("/usr/bin/env", commande({}));
  ASSERT_TRUE(premier);
  ASSERT_TRUE(test_support::attendre_que([&] { return lancements() == 1; }, 30s)) << "the first run's setup step";
  // What the first run's service would have written.
  ecrire_fichier(demo() / "port", "4242");

  const auto second = lancer({});
  EXPECT_EQ(second.statut, 1);
  EXPECT_NE(second.erreurs.find("déjà"), std::string::npos) << second.erreurs;
  EXPECT_EQ(std::count(second.erreurs.begin(), second.erreurs.end(), '\n'), 1) << second.erreurs;
  EXPECT_EQ(lire_fichier(demo() / "port"), "4242");
  EXPECT_EQ(lancements(), 1);

  // The first run goes on: it builds, then stops since no hub gets built here.
  fs::remove(depot() / "setup.attendre");
  int statut = -1;
  ASSERT_TRUE(test_support::attendre_que([&] { return ::waitpid(*premier, &statut, WNOHANG) == *premier; }, 60s))
      << "the first run's end";
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 1);

  // Once it has ended, the next run goes past the lock.
  EXPECT_EQ(lancer({}).statut, 1);
  EXPECT_EQ(lancements(), 2);
}

TEST_F(CommandeRun, NeConstruitQueCeQueLeLancementUtilise) {
  EXPECT_EQ(lancer({}).statut, 1);
  std::istringstream journal(lire_fichier(tmp_ / "cmake.log"));
  std::set<std::string> cibles;
  bool construit = false;
  for (std::string ligne; std::getline(journal, ligne);) {
    if (!ligne.starts_with("--build build-demo")) continue;
    construit = true;
    const auto options = ligne.find(" --target ");
    ASSERT_NE(options, std::string::npos) << "every target built: " << ligne;
    std::istringstream noms(ligne.substr(options + 10));
    for (std::string n; noms >> n;) cibles.insert(n);
  }
  ASSERT_TRUE(construit);
  EXPECT_TRUE(cibles.contains("velmora_suite"));
  EXPECT_TRUE(cibles.contains("velmora_service"));
  EXPECT_FALSE(cibles.contains("velmora_galerie"));
  // Each is a target of this project's build.
  for (const auto& c : cibles) {
    auto q = processus::executer("/usr/bin/ninja", {"-C", VELMORA_BUILD, "-t", "query", c});
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->reussi()) << c;
  }
}

}  // namespace
