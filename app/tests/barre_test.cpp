// The status item where there is none to build: without a session bus there
// is no item and a Warn line says why; without an icon, none and no line.
#include <gtest/gtest.h>


#include <mutex>
#include <string>
#include <vector>

#include "entree/barre.hpp"
#include "images/images.hpp"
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

}  // namespace
