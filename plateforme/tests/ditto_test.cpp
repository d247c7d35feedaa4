// The copy stand-in, run as a real process: modes, times and links survive.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "support.hpp"

namespace fs = std::filesystem;
using test_support::DossierTemporaire;
using test_support::executer_outil_macos;

namespace {

// Sets access and modification times to the same second and nanosecond, and AT_SYMLINK_NOFOLLOW
// dates a link itself rather than its target, so the dangling link can be dated too; a failed
// ASSERT here ends only this helper, not the test.
void dater(const fs::path& p, long secondes, long nanos) {
  const timespec t[2] = {{secondes, nanos}, {secondes, nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// lstat reads a link's own mode and time rather than its target's; on failure the test is marked
// failed and the zeroed struct comes back, so the comparisons still run.
struct stat etat(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st;
}

}  // namespace

TEST(Ditto, GardeModesDatesEtLiens) {
  DossierTemporaire d;
  const fs::path src = d / "Velmora Kellis.app";
  test_support::creer_bundle(src);
  test_support::ecrire_fichier(src / "Contents/Resources/prive.txt", "privé");
  test_support::ecrire_fichier(src / "Contents/Lecture/seule.txt", "figé");
  fs::create_symlink("../MacOS/exemple", src / "Contents/Resources/relatif");
  fs::create_symlink("/nulle/part", src / "Contents/Resources/pendant");

  struct Cas {
    std::string relatif;
    mode_t mode;  // 0: a link, whose mode means nothing
  };
  const Cas cas[] = {
      {"Contents/Resources/prive.txt", 0600},
      {"Contents/MacOS/exemple", 0755},
      {"Contents/Lecture/seule.txt", 0444},
      {"Contents/Lecture", 0555},
      {"Contents/Resources", 0750},
      {"Contents/Resources/relatif", 0},
      {"Contents/Resources/pendant", 0},
  };
  // Each entry gets its own time: the first 1'601'000'000 s, the seventh 1'601'006'000 s... more
  // exactly 1'600'000'000 + 1000 × its rank, all with 123456789 ns, so a time taken from the wrong
  // entry or a dropped nanosecond part shows.
  long n = 0;
  for (const auto& c : cas) {
    // Links are skipped because chmod follows them, and the dangling one has no target to change.
    if (c.mode) {
      ASSERT_EQ(::chmod((src / c.relatif).c_str(), c.mode), 0);
    }
    // Every entry already exists here, so no later creation moves a folder's time after it is set.
    dater(src / c.relatif, 1'600'000'000 + 1000 * ++n, 123'456'789);
  }
  // The parent folders do not exist yet, so the tool must make them.
  const fs::path dst = d / "parents/crees/Velmora Kellis.app";
  const auto r = executer_outil_macos("ditto", {src.string(), dst.string()});
  ASSERT_TRUE(r.reussi()) << r.erreurs;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.relatif);
    const struct stat avant = etat(src / c.relatif), apres = etat(dst / c.relatif);
    // st_mode holds both the entry's type and its permission bits, so one comparison checks both.
    EXPECT_EQ(apres.st_mode, avant.st_mode);
    EXPECT_EQ(apres.st_mtim.tv_sec, avant.st_mtim.tv_sec);
    EXPECT_EQ(apres.st_mtim.tv_nsec, avant.st_mtim.tv_nsec);
    // A link's target is compared as text, so the relative one must stay relative.
    if (S_ISLNK(avant.st_mode)) {
      EXPECT_EQ(fs::read_symlink(dst / c.relatif), fs::read_symlink(src / c.relatif));
    } else if (S_ISREG(avant.st_mode)) {
      EXPECT_EQ(test_support::lire_fichier(dst / c.relatif), test_support::lire_fichier(src / c.relatif));
    }
  }
}

TEST(Ditto, SourceAbsenteOuAppelIncompletEchoue) {
  DossierTemporaire d;
  auto r = executer_outil_macos("ditto", {(d / "absent.app").string(), (d / "copie.app").string()});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreurs, "ditto: " + (d / "absent.app").string() + ": No such file or directory\n");
  EXPECT_FALSE(fs::exists(d / "copie.app"));
  EXPECT_EQ(executer_outil_macos("ditto", {(d / "absent.app").string()}).statut, 1);
}

TEST(Ditto, UnFichierALaPlaceDUnDossierEchoue) {
  DossierTemporaire d;
  test_support::creer_bundle(d / "source.app");
  test_support::ecrire_fichier(d / "fichier", "x");
  const auto r = executer_outil_macos("ditto", {(d / "source.app").string(), (d / "fichier").string()});
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("Not a directory"), std::string::npos) << r.erreurs;
}
