// The watcher of one name in a folder: real files in a temporary folder, the
// watcher's real thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"
#include "veille_fichier.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A creation delay no test outlasts: only a close after writing or a move
// signals. And a short one, for what only the delay signals.
constexpr std::chrono::milliseconds delai_hors_d_atteinte = 10 * test_support::delai_attente;
constexpr std::chrono::milliseconds delai_bref = 10ms;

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

// The inotify descriptor of this process that watches the folder (its fdinfo
// lists a watch on the folder's inode); none while there is none.
std::optional<int> veille_de(const fs::path& dossier) {
  struct stat st {};
  if (::stat(dossier.c_str(), &st) != 0) return std::nullopt;
  char inode[40];
  std::snprintf(inode, sizeof inode, " ino:%lx ", static_cast<unsigned long>(st.st_ino));
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code ec_lien;
    if (fs::read_symlink(it->path(), ec_lien) != "anon_inode:inotify") continue;
    const fs::path info = fs::path("/proc/self/fdinfo") / it->path().filename();
    if (test_support::lire_fichier(info).find(inode) != std::string::npos) return std::stoi(it->path().filename());
  }
  return std::nullopt;
}

bool surveille(const fs::path& dossier) { return veille_de(dossier).has_value(); }

// The bytes of events an inotify descriptor holds that its reader has not read yet.
int non_lus(int veille) {
  int n = -1;
  return ::ioctl(veille, FIONREAD, &n) == 0 ? n : -1;
}

TEST(VeilleFichier, UnFichierEnCoursDEcritureQuandLaVeilleCommenceNeSignaleQuACompletion) {
  // The writer holds the file open, still empty, while the watch starts: the
  // file is signalled once its writer closed it, never before.
  test_support::DossierTemporaire dossier;
  const fs::path chemin = dossier / "ouvrir-module";
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto lus = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
  // Its writer is given more time than the test lasts: the file is closed
  // within its delay however slow the machine.
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", delai_hors_d_atteinte,
                                          [lus, chemin] {
                                            // What a reader woken now would find.
                                            const std::string texte = test_support::lire_fichier(chemin);
                                            const std::lock_guard g(lus->first);
                                            lus->second.push_back(texte);
                                          });
  ASSERT_NE(v, nullptr);
  test_support::attendre_ou_echouer("the folder watched", [&] { return surveille(dossier.chemin()); });
  ASSERT_EQ(::write(fd, "kellis-voix", 11), 11);
  ASSERT_EQ(::close(fd), 0);
  test_support::attendre_ou_echouer("a signal", [&] {
    const std::lock_guard g(lus->first);
    return !lus->second.empty();
  });
  const std::lock_guard g(lus->first);
  EXPECT_EQ(lus->second.front(), "kellis-voix") << "signalled before its writer closed it";
}

TEST(VeilleFichier, UnFichierEcritOuDeplaceSousLeNomSignale) {
  test_support::DossierTemporaire dossier;
  Compteur c;
  // Each signal holds the watcher at a door until the test opens it: there it
  // reads no further event. Shared with the watcher's thread, which is not
  // waited for.
  auto porte = std::make_shared<test_support::Porte>();
  porte->fermer();
  struct Ouvrir {
    test_support::Porte& porte;
    ~Ouvrir() { porte.ouvrir(); }
  } ouvrir{*porte};
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", delai_hors_d_atteinte,
                                          [signaler = c.signaler(), porte] {
                                            signaler();
                                            porte->passer();
                                          });
  ASSERT_NE(v, nullptr);
  // Written once watched, so that its close is seen: it alone signals.
  test_support::attendre_ou_echouer("the folder watched", [&] { return surveille(dossier.chemin()); });
  const int veille = *veille_de(dossier.chemin());
  // The other name's events are read by themselves, before the name's come.
  test_support::ecrire_fichier(dossier / "autre", "kellis-voix");
  test_support::attendre_ou_echouer("the watcher to read the other name's events",
                                    [&] { return non_lus(veille) == 0; });
  test_support::ecrire_fichier(dossier / "ouvrir-module", "kellis-voix");
  ASSERT_TRUE(c.au_moins(1)) << "a file written under the name was not signalled";
  // Held at the door since its first signal: had the other name signalled,
  // the write under the name would still be unread.
  EXPECT_EQ(non_lus(veille), 0) << "the other name was signalled";
  porte->ouvrir();

  fs::remove(dossier / "ouvrir-module");
  test_support::ecrire_fichier(dossier / "ailleurs", "kellis-voix");
  fs::rename(dossier / "ailleurs", dossier / "ouvrir-module");
  EXPECT_TRUE(c.au_moins(2)) << "a file moved in under the name was not signalled";
}

TEST(VeilleFichier, UneCreationSansEcritureSignaleAuBoutDuDelai) {
  test_support::DossierTemporaire dossier;
  Compteur c;
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", delai_bref, c.signaler());
  ASSERT_NE(v, nullptr);
  // A link is created once the folder is watched, and never written: its
  // creation alone is signalled.
  test_support::attendre_ou_echouer("the folder watched", [&] { return surveille(dossier.chemin()); });
  fs::create_symlink(dossier / "cible", dossier / "ouvrir-module");
  EXPECT_TRUE(c.au_moins(1)) << "a creation without a write was not signalled";
}

TEST(VeilleFichier, UnDossierAbsentEstRegardeJusquACeQuIlExiste) {
  test_support::DossierTemporaire racine;
  const fs::path dossier = racine / "pas" / "encore";
  Compteur c;
  // Found there when the watch takes the new folder, the file is signalled
  // once the delay is over (its writer may have closed it already).
  auto v = veille_fichier::Veille::lancer("test-veille", dossier, "ouvrir-module", delai_bref, c.signaler());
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
  auto v = veille_fichier::Veille::lancer("test-veille", dossier.chemin(), "ouvrir-module", delai_hors_d_atteinte,
                                          [jeton] {});
  ASSERT_NE(v, nullptr);
  EXPECT_GE(jeton.use_count(), 2);  // held by the thread's callback
  v.reset();
  EXPECT_TRUE(test_support::attendre_que([&] { return jeton.use_count() == 1; }, 30s))
      << "the watcher's thread did not end";
}

}  // namespace
