// The watcher of one name in a folder: real files in a temporary folder, the
// watcher's real thread.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "support.hpp"
#include "veille_fichier.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Compteur {
  std::shared_ptr<std::atomic<int>> n = std::make_shared<std::atomic<int>>(0);
  std::function<void()> signaler() {
    return [n = n] { ++*n; };
  }
  // Waits (generously: a loaded machine) until at least `k` signals came.
  bool au_moins(int k) const {
    return test_support::attendre_que([&] { return n->load() >= k; }, 30s);
  }
};

TEST(VeilleFichier, UnFichierEcritOuDeplaceSousLeNomSignale) {
  test_support::DossierTemporaire dossier;
  Compteur c;
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", c.signaler());
  ASSERT_NE(v, nullptr);
  test_support::ecrire_fichier(dossier / "autre", "kellis-voix");
  test_support::ecrire_fichier(dossier / "ouvrir-module", "kellis-voix");
  ASSERT_TRUE(c.au_moins(1)) << "a file written under the name was not signalled";
  EXPECT_EQ(c.n->load(), 1);  // the other name said nothing

  fs::remove(dossier / "ouvrir-module");
  test_support::ecrire_fichier(dossier / "ailleurs", "kellis-voix");
  fs::rename(dossier / "ailleurs", dossier / "ouvrir-module");
  EXPECT_TRUE(c.au_moins(2)) << "a file moved in under the name was not signalled";
}

TEST(VeilleFichier, UneCreationSansEcritureSignaleUneSecondePlusTard) {
  test_support::DossierTemporaire dossier;
  Compteur c;
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", c.signaler());
  ASSERT_NE(v, nullptr);
  // A link is created and never written: its creation alone is signalled.
  fs::create_symlink(dossier / "cible", dossier / "ouvrir-module");
  EXPECT_TRUE(c.au_moins(1)) << "a creation without a write was not signalled";
}

TEST(VeilleFichier, UnDossierAbsentEstRegardeJusquACeQuIlExiste) {
  test_support::DossierTemporaire racine;
  const fs::path dossier = racine / "pas" / "encore";
  Compteur c;
  auto v = veille_fichier::Veille::lancer("test-veille", dossier, "ouvrir-module", c.signaler());
  ASSERT_NE(v, nullptr);
  fs::create_directories(dossier);
  test_support::ecrire_fichier(dossier / "ouvrir-module", "kellis-voix");
  ASSERT_TRUE(c.au_moins(1)) << "the file in the folder made later was not signalled";
  // Once taken, the next one is signalled too (by then the folder is watched).
  fs::remove(dossier / "ouvrir-module");
  const int avant = c.n->load();
  test_support::ecrire_fichier(dossier / "ouvrir-module", "kellis-voix");
  EXPECT_TRUE(c.au_moins(avant + 1));
}

TEST(VeilleFichier, LeFilSArreteAvecLaVeille) {
  test_support::DossierTemporaire dossier;
  auto jeton = std::make_shared<int>(0);
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", [jeton] {});
  ASSERT_NE(v, nullptr);
  EXPECT_GE(jeton.use_count(), 2);  // held by the thread's callback
  v.reset();
  EXPECT_TRUE(test_support::attendre_que([&] { return jeton.use_count() == 1; }, 30s))
      << "the watcher's thread did not end";
}

}  // namespace
