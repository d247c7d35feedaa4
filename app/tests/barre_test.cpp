// The status item where there is none to build: without a session bus there
// is no item and a Warn line says why; without an icon, none and no line; on
// a real session bus with no tray host, the toolkit's module is loaded from
// beside the program, finds no host, and a Warn line says so.
#include <gtest/gtest.h>


#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "entree/barre.hpp"
#include "images/images.hpp"
#include "processus.hpp"
#include "services/journal.hpp"
#include "support.hpp"

namespace {

std::vector<std::string> avertissements;
std::mutex verrou_avertissements;

void journal_de_test() {
  {
    std::lock_guard g(verrou_avertissements);
    avertissements.clear();
  }
  journal::installer([](journal::Niveau n, std::string_view cible, std::string_view message) {
    if (n == journal::Niveau::Warn) {
      std::lock_guard g(verrou_avertissements);
      avertissements.push_back(std::string(cible) + " " + std::string(message));
    }
  });
}

TEST(Barre, NoSessionBusMeansNoItemAndAWarnLine) {
  journal_de_test();
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("XDG_RUNTIME_DIR", test_support::DossierTemporaire().chemin().c_str(), 1);
  auto canal = std::make_shared<app::Canal>();
  EXPECT_EQ(entree::barre::creer(images::png_icone_barre(), canal, {}), nullptr);
  std::lock_guard g(verrou_avertissements);
  ASSERT_EQ(avertissements.size(), 1u);
  EXPECT_EQ(avertissements[0], "velmora_suite::barre icône de la barre des menus : pas de bus de session D-Bus");
}

TEST(Barre, NoIconMeansNoItemAndNothingLogged) {
  journal_de_test();
  EXPECT_EQ(entree::barre::creer({}, std::make_shared<app::Canal>(), {}), nullptr);
  std::lock_guard g(verrou_avertissements);
  EXPECT_TRUE(avertissements.empty());
}

TEST(Barre, ABusWithoutATrayHostMeansNoItemAndAWarnLine) {
  const char* daemon = "/usr/bin/dbus-daemon";
  if (::access(daemon, X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
  journal_de_test();
  // A private session bus of its own, which forks away and prints its address and pid.
  processus::Options o;
  o.delai = std::chrono::seconds(60);
  const auto r = processus::executer(daemon, {"--session", "--fork", "--print-address=1", "--print-pid=1"}, o);
  ASSERT_TRUE(r && r->reussi()) << "dbus-daemon did not start";
  const auto fin_adresse = r->sortie.find('\n');
  ASSERT_NE(fin_adresse, std::string::npos);
  const std::string adresse = r->sortie.substr(0, fin_adresse);
  const pid_t pid = std::atoi(r->sortie.c_str() + fin_adresse + 1);
  ASSERT_GT(pid, 0);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", adresse.c_str(), 1);
  const auto statut = entree::barre::creer(images::png_icone_barre(), std::make_shared<app::Canal>(), {});
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(statut, nullptr);
  std::lock_guard g(verrou_avertissements);
  ASSERT_EQ(avertissements.size(), 1u);
  EXPECT_EQ(avertissements[0],
            "velmora_suite::barre icône de la barre des menus : aucune zone de notification "
            "(StatusNotifierWatcher absent)");
}

}  // namespace
