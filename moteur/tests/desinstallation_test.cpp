// Uninstalling apps with real bundles under a home folder of this program, the
// Finder's delete played by the osascript stand-in (a freedesktop Trash in the
// same home) and real processes for the running check.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "desinstallation.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using catalogue::AppKey;
using detection::Installed;
using erreur::Erreur;

namespace {

// HOME and the Trash point into a folder of this program before any thread
// starts: the user's Applications folder, Library and Trash are the tests'.
const test_support::EnvironnementTemporaire maison_de_test("velmora-desinstallation");
// Home folder of the test environment, and the folders the uninstaller looks in for bundles and
// data; the Trash location comes from the environment rather than being derived here.
const fs::path& maison() { return maison_de_test.maison(); }
fs::path applications() { return maison() / "Applications"; }
fs::path bibliotheque() { return maison() / "Library"; }
fs::path corbeille() { return maison_de_test.corbeille(); }

// Builds the record the detector would give for Kellis at the given bundle path: the main bundle
// id, no version, user location. Each case then changes only the path.
Installed kellis_en(const fs::path& bundle) {
  return {bundle, "fr.velmora.kellis", std::nullopt, detection::Location::Utilisateur, AppKey::Kellis};
}

// Creates a minimal bundle with version 1.0.0 and no executable, so it can never show as running;
// the id defaults to the accepted one. Returns the path so callers can create and keep it in one
// step.
fs::path bundle_kellis(const fs::path& chemin, const std::string& id = "fr.velmora.kellis") {
  test_support::creer_bundle(chemin, {.identifiant = id, .version = "1.0.0", .executable = std::nullopt});
  return chemin;
}

void dossier(const fs::path& p) { fs::create_directories(p); }

// Every test starts from an empty Applications folder in the test home and ends with the real tool
// table back in place. A test that swaps pgrep or osascript therefore cannot affect the next one.
class Desinstallation : public ::testing::Test {
 protected:
  // Captured when the fixture is built, before any test swaps a tool, so TearDown and the per-case
  // copies start from the real table.
  const outils::Outils origine = outils::table();
  void SetUp() override {
    std::error_code ec;
    // The error_code overload turns an absent folder into a no-op instead of an exception. Every
    // folder the tests write to is removed, including the ones used only as outside targets.
    for (const char* sous : {"Applications", "Library", ".local", "Desktop", "ailleurs"}) fs::remove_all(maison() / sous, ec);
    dossier(applications());
  }
  void TearDown() override { outils::remplacer_pour_tests(origine); }
};

// The path is passed as a separate item of argv instead of being spliced into the AppleScript
// text. A name holding double quotes therefore reaches Finder unchanged and cannot end the string
// literal early.
TEST(Arguments, LeCheminVoyageCommeArgumentDuScript) {
  const std::vector<std::string> attendus = {
      "-e", "on run argv",
      "-e", "tell application \"Finder\" to delete (POSIX file (item 1 of argv) as alias)",
      "-e", "end run",
      "/Applications/Velmora \"Kellis\".app"};
  EXPECT_EQ(desinstallation::arguments_corbeille("/Applications/Velmora \"Kellis\".app"), attendus);
}

// Three paths use the display name under Application Support, Caches and Logs. Then five per
// bundle id, for each of the two ids: Application Support, Caches, a Preferences plist, a
// savedState folder and HTTPStorages. That gives 3 + 5 + 5 = 13, and the order is checked exactly.
TEST(Donnees, TreizeCheminsDansLOrdre) {
  const auto d = desinstallation::donnees_mac(catalogue::app(AppKey::Kellis), "/m");
  const std::vector<fs::path> attendus = {
      "/m/Library/Application Support/Velmora Kellis",
      "/m/Library/Caches/Velmora Kellis",
      "/m/Library/Logs/Velmora Kellis",
      "/m/Library/Application Support/fr.velmora.kellis",
      "/m/Library/Caches/fr.velmora.kellis",
      "/m/Library/Preferences/fr.velmora.kellis.plist",
      "/m/Library/Saved Application State/fr.velmora.kellis.savedState",
      "/m/Library/HTTPStorages/fr.velmora.kellis",
      "/m/Library/Application Support/fr.velmorastudio.kellis",
      "/m/Library/Caches/fr.velmorastudio.kellis",
      "/m/Library/Preferences/fr.velmorastudio.kellis.plist",
      "/m/Library/Saved Application State/fr.velmorastudio.kellis.savedState",
      "/m/Library/HTTPStorages/fr.velmorastudio.kellis",
  };
  EXPECT_EQ(d, attendus);
}

// The cases show dans_dossier answers true only for a path strictly below the base. A trailing
// slash on the base and "." segments make no difference. The base itself, any ".." step (even one
// that returns inside), a sibling sharing a name prefix, and a relative pair are all refused.
TEST(Chemins, DansDossierEtModules) {
  struct Cas {
    fs::path base, chemin;
    bool dedans;
  };
  const Cas cas[] = {
      {"/b/Library", "/b/Library/Caches/x", true},
      {"/b/Library/", "/b/Library/Caches/x", true},
      {"/b/Library", "/b/Library/./Caches", true},
      {"/b/Library", "/b/Library", false},
      {"/b/Library", "/b/Library/", false},
      {"/b/Library", "/b/Library/.", false},
      {"/b/Library", "/b/Library/../etc", false},
      {"/b/Library", "/b/Library/Caches/../../etc", false},
      {"/b/Library", "/b/Libraryx/Caches", false},
      {"/b/Library", "/etc/passwd", false},
      {"b/Library", "./b/Library/Caches", false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(desinstallation::dans_dossier(c.base, c.chemin), c.dedans) << c.base << " / " << c.chemin;
  }

  // An allowed module folder sits below a first level under Application Support that is "Velmora"
  // or starts with "Velmora " (case counts). It must lie at least one level below that first
  // level. Paths with "..", a first level holding a stray byte, and paths outside the data folder
  // are refused.
  const fs::path donnees = "/b/Library/Application Support";
  struct Module {
    fs::path dossier;
    bool autorise;
  };
  const Module modules[] = {
      {donnees / "Velmora Suite" / "Modules" / "voix", true},
      {donnees / "Velmora" / "voix", true},
      {donnees / "Velmora Suite", false},
      {donnees, false},
      {donnees / "VelmoraX" / "voix", false},
      {donnees / "velmora suite" / "voix", false},
      {donnees / "Autre" / "Velmora Suite" / "voix", false},
      {donnees / "Velmora Suite" / ".." / ".." / "Caches" / "x", false},
      {"/ailleurs/Velmora Suite/voix", false},
      {donnees / "Velmora \xff" / "voix", false},
  };
  // dossiers_modules must keep exactly the folders module_autorise accepts, in their input order,
  // so the filter and the single check can never disagree.
  std::vector<fs::path> tous;
  std::vector<fs::path> gardes;
  for (const Module& m : modules) {
    EXPECT_EQ(desinstallation::module_autorise(donnees, m.dossier), m.autorise) << m.dossier;
    tous.push_back(m.dossier);
    if (m.autorise) gardes.push_back(m.dossier);
  }
  EXPECT_EQ(desinstallation::dossiers_modules(tous, donnees), gardes);
}

// The parent counts when its normalized form, or the second path standing for its resolved form,
// equals a root exactly. A folder below a root is refused, and so is any path when the root list
// is empty.
TEST(Chemins, ParentDansRacines) {
  const std::vector<fs::path> racines = {"/Applications", "/m/Applications"};
  EXPECT_TRUE(desinstallation::parent_dans_racines(racines, "/Applications/", "/nulle/part"));
  EXPECT_TRUE(desinstallation::parent_dans_racines(racines, "/m/./Applications", "/nulle/part"));
  EXPECT_TRUE(desinstallation::parent_dans_racines(racines, "/lien", "/m/Applications"));
  EXPECT_FALSE(desinstallation::parent_dans_racines(racines, "/Applications/Sous", "/Applications/Sous"));
  EXPECT_FALSE(desinstallation::parent_dans_racines({}, "/Applications", "/Applications"));
}

// Every refusal must happen before anything moves: the bundles stay put and the Trash is never
// created.
TEST_F(Desinstallation, RefusAvantToutChangement) {
  struct Cas {
    std::string nom;
    Installed app;
    std::string raison;
  };
  const fs::path bon = bundle_kellis(applications() / "Velmora Kellis.app");
  bundle_kellis(applications() / "Velmora Kellis 2.app");
  bundle_kellis(applications() / "Sous" / "Velmora Kellis.app");
  bundle_kellis(maison() / "Desktop" / "Velmora Kellis.app");
  bundle_kellis(maison() / "ailleurs" / "Velmora Kellis.app");
  // A link in another folder pointing at a real bundle elsewhere, later moved to the bundle name
  // to check that a link is not taken for an app.
  dossier(maison() / "lien");
  fs::create_directory_symlink(maison() / "ailleurs" / "Velmora Kellis.app", maison() / "lien" / "Velmora Kellis.app");
  bundle_kellis(maison() / "etranger" / "Velmora Kellis.app", "com.autre.kellis");
  // A regular file carrying the bundle name, so the name check passes and only the type check can
  // refuse it.
  test_support::ecrire_fichier(maison() / "fichier" / "Velmora Kellis.app", "pas un dossier");

  // Each case puts its own entry at the bundle name when it needs one.
  auto avec = [&](const fs::path& source) {
    const fs::path cible = applications() / "Velmora Kellis.app";
    std::error_code ec;
    fs::remove_all(cible, ec);
    fs::rename(source, cible);
    return cible;
  };
  const std::string relatif = "Applications/Velmora Kellis.app";
  // These are refused on the record or the path alone. The message is the reason, " : ", then the
  // path exactly as given. For example, the relative case reads "chemin non direct :
  // Applications/Velmora Kellis.app".
  const Cas cas[] = {
      {"vorn", {applications() / "Velmora Vorn.app", "", std::nullopt, detection::Location::Utilisateur, AppKey::Vorn},
       "app sans version de bureau"},
      {"relatif", kellis_en(relatif), "chemin non direct"},
      {"..", kellis_en(applications() / ".." / "Applications" / "Velmora Kellis.app"), "chemin non direct"},
      {"copie", kellis_en(applications() / "Velmora Kellis 2.app"), "nom inattendu"},
      {"casse", kellis_en(applications() / "velmora kellis.app"), "nom inattendu"},
      {"sous-dossier", kellis_en(applications() / "Sous" / "Velmora Kellis.app"), "hors de Applications"},
      {"bureau", kellis_en(maison() / "Desktop" / "Velmora Kellis.app"), "hors de Applications"},
  };
  for (const Cas& c : cas) {
    // The second argument asks for data deletion too, and the third lists module folders. Neither
    // plays a part in these refusals.
    const auto r = desinstallation::desinstaller(c.app, true, {});
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), Erreur::desinstallation_refusee(c.raison + " : " + c.app.path.string())) << c.nom;
  }

  struct Entree {
    std::string nom;
    fs::path source;
    std::string raison;
  };
  const Entree entrees[] = {
      {"lien", maison() / "lien" / "Velmora Kellis.app", "ce n'est pas une app"},
      {"fichier", maison() / "fichier" / "Velmora Kellis.app", "ce n'est pas une app"},
      {"id étranger", maison() / "etranger" / "Velmora Kellis.app", "identifiant inattendu"},
  };
  // The valid bundle is set aside so the first entry takes its name without erasing it.
  fs::rename(bon, maison() / "bon.app");
  for (const Entree& e : entrees) {
    const fs::path cible = avec(e.source);
    const auto r = desinstallation::desinstaller(kellis_en(cible), true, {});
    ASSERT_FALSE(r.ok()) << e.nom;
    EXPECT_EQ(r.erreur(), Erreur::desinstallation_refusee(e.raison + " : " + cible.string())) << e.nom;
    // symlink_status keeps a link counted as present without following it, proving the entry
    // itself was left in place.
    EXPECT_TRUE(fs::exists(fs::symlink_status(cible))) << e.nom;
  }
  EXPECT_FALSE(fs::exists(corbeille())) << "nothing may reach the Trash";
}

// The running check comes first. The bundle sits on the Desktop, which the path check alone would
// refuse, yet the error asks to close the app.
TEST_F(Desinstallation, UneAppOuverteEstRefuseeAvantToutAutreControle) {
  // On the Desktop, the path alone would be refused too.
  const fs::path b = maison() / "Desktop" / "Velmora Kellis.app";
  test_support::creer_bundle(b, {.identifiant = "fr.velmora.kellis", .version = "1.0.0", .executable = "Velmora Kellis"});
  const fs::path executable = b / "Contents" / "MacOS" / "Velmora Kellis";
  // The test waits until the detector sees the process before calling the uninstaller, so the
  // result does not depend on how fast the process starts.
  ASSERT_TRUE(processus::lancer_detache(executable.string(), {}).ok());
  const Installed app = kellis_en(b);
  test_support::attendre_ou_echouer("the app shown running", [&] { return detection::is_running(app); });

  const auto r = desinstallation::desinstaller(app, true, {});
  // The process is stopped before the assertions, so a failing ASSERT cannot leave it running.
  test_support::terminer(test_support::processus_lances_depuis(executable));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::fermer_pour_desinstaller("Velmora Kellis"));
}

// A pgrep that exits with 3 leaves the running state unknown. Unknown is treated as a refusal, and
// the message carries the tool name and its exit status.
TEST_F(Desinstallation, SansSavoirSiElleEstOuverteRienNeBouge) {
  test_support::DossierTemporaire tmp;
  const fs::path b = applications() / "Velmora Kellis.app";
  test_support::creer_bundle(b, {.identifiant = "fr.velmora.kellis", .version = "1.0.0", .executable = "Velmora Kellis"});
  // A copy of the real table with only pgrep changed; TearDown puts the original back.
  outils::Outils t = origine;
  t.pgrep = test_support::script(tmp / "pgrep", "exit 3");
  outils::remplacer_pour_tests(t);

  const auto r = desinstallation::desinstaller(kellis_en(b), true, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(),
            Erreur::desinstallation_refusee("impossible de savoir si l'app est ouverte : pgrep : exit status: 3"));
  EXPECT_TRUE(fs::exists(b / "Contents" / "Info.plist"));
  EXPECT_FALSE(fs::exists(corbeille())) << "nothing may reach the Trash";
}

// Desktop becomes a link to Applications, and the bundle is named through it. The parent resolves
// to the Applications root, so it is accepted. The bundle lands in the Trash's files folder, with
// a matching .trashinfo in its info folder. Without the data flag, the preferences plist stays.
TEST_F(Desinstallation, LaCorbeilleRecoitLeBundleEtLesDonneesRestentSansLeDrapeau) {
  // The parent reached through a link to the Applications folder is accepted.
  fs::create_directory_symlink(applications(), maison() / "Desktop");
  const fs::path b = bundle_kellis(applications() / "Velmora Kellis.app");
  const fs::path reglages = bibliotheque() / "Preferences" / "fr.velmora.kellis.plist";
  test_support::ecrire_fichier(reglages, "<plist/>");

  const auto r = desinstallation::desinstaller(kellis_en(maison() / "Desktop" / "Velmora Kellis.app"), false, {});
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::is_regular_file(corbeille() / "files" / "Velmora Kellis.app" / "Contents" / "Info.plist"));
  EXPECT_TRUE(fs::is_regular_file(corbeille() / "info" / "Velmora Kellis.app.trashinfo"));
  EXPECT_TRUE(fs::exists(reglages));
}

// Each case swaps osascript and checks that the failure is reported while the bundle stays.
TEST_F(Desinstallation, EchecsDuFinder) {
  test_support::DossierTemporaire tmp;
  const fs::path b = bundle_kellis(applications() / "Velmora Kellis.app");
  auto script = [&](const std::string& nom, const std::string& corps) { return test_support::script(tmp / nom, corps); };
  const std::string long_texte(400, 'e');
  struct Cas {
    std::string nom;
    std::string outil;
    std::string detail;
  };
  // The failing script prints two spaces, 400 'e' characters and a newline to stderr. The expected
  // detail is "Finder : " followed by 300 'e' characters, so the text is trimmed and cut to 300
  // characters. A script that exits 0 but leaves the bundle is still a failure, found by checking
  // the path afterwards.
  const Cas cas[] = {
      {"échec", script("echec", "printf '  %s\\n' '" + long_texte + "' >&2\nexit 1"),
       "Finder : " + std::string(300, 'e')},
      {"sans effet", script("rien", "exit 0"), "l'app est toujours là après la mise à la Corbeille"},
      {"introuvable", (tmp / "absent").string(),
       "osascript : impossible de lancer " + (tmp / "absent").string() + " : No such file or directory"},
  };
  for (const Cas& c : cas) {
    outils::Outils t = origine;
    t.osascript = c.outil;
    outils::remplacer_pour_tests(t);
    const auto r = desinstallation::desinstaller(kellis_en(b), false, {});
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), Erreur::desinstallation_echouee(c.detail)) << c.nom;
    EXPECT_TRUE(fs::exists(b)) << c.nom;
  }
}

// Deletion happens only through the exact data paths and allowed module folders, and never follows
// a link out of the Library.
TEST_F(Desinstallation, DonneesEtModulesSupprimesSansJamaisSortirDeLeurDossier) {
  const fs::path b = bundle_kellis(applications() / "Velmora Kellis.app");
  const fs::path support = bibliotheque() / "Application Support";
  const fs::path ailleurs = maison() / "ailleurs";

  // Deleted: ordinary data folders and files, and an allowed module folder.
  const std::vector<fs::path> supprimes = {
      support / "Velmora Kellis",
      bibliotheque() / "Caches" / "fr.velmora.kellis",
      bibliotheque() / "Preferences" / "fr.velmorastudio.kellis.plist",
      support / "Velmora Suite" / "Modules" / "voix",
  };
  // Each entry is first made a folder holding one file. The preferences entry is then turned back
  // into a plain file, since a plist is a file and deletion must handle both kinds.
  for (const auto& p : supprimes) test_support::ecrire_fichier(p / "contenu", "x");
  fs::remove_all(supprimes[2]);
  test_support::ecrire_fichier(supprimes[2], "<plist/>");

  // Kept: a data folder that is a link (with its target), a data folder
  // reached through a link planted in the middle of its path, and module
  // folders that are not allowed, including one through a linked first level.
  test_support::ecrire_fichier(ailleurs / "logs" / "garde", "x");
  dossier(bibliotheque() / "Logs");
  // The data folder itself is a link. The link must survive and its target keep its contents.
  fs::create_directory_symlink(ailleurs / "logs", bibliotheque() / "Logs" / "Velmora Kellis");
  test_support::ecrire_fichier(ailleurs / "stockage" / "fr.velmora.kellis" / "garde", "x");
  // Here HTTPStorages is the link, so the data path crosses a link partway. Its target folder must
  // stay untouched.
  fs::create_directory_symlink(ailleurs / "stockage", bibliotheque() / "HTTPStorages");
  test_support::ecrire_fichier(ailleurs / "modules" / "voix" / "garde", "x");
  fs::create_directory_symlink(ailleurs / "modules", support / "Velmora Lien");
  test_support::ecrire_fichier(support / "Velmora Seul" / "garde", "x");
  test_support::ecrire_fichier(support / "Autre" / "voix" / "garde", "x");
  // Only the first module is allowed. The others go through a linked first level, name the first
  // level itself, escape with "..", or lie outside Application Support.
  const std::vector<fs::path> modules = {
      support / "Velmora Suite" / "Modules" / "voix",
      support / "Velmora Lien" / "voix",
      support / "Velmora Seul",
      support / "Velmora Suite" / ".." / "Autre" / "voix",
      ailleurs / "modules" / "voix",
  };

  const auto r = desinstallation::desinstaller(kellis_en(b), true, modules);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_FALSE(fs::exists(b));
  // symlink_status also counts a dangling link as still present, so only a full removal passes.
  for (const auto& p : supprimes) EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_TRUE(fs::is_symlink(bibliotheque() / "Logs" / "Velmora Kellis"));
  EXPECT_TRUE(fs::exists(ailleurs / "logs" / "garde"));
  EXPECT_TRUE(fs::exists(ailleurs / "stockage" / "fr.velmora.kellis" / "garde"));
  EXPECT_TRUE(fs::exists(ailleurs / "modules" / "voix" / "garde"));
  EXPECT_TRUE(fs::exists(support / "Velmora Seul" / "garde"));
  EXPECT_TRUE(fs::exists(support / "Autre" / "voix" / "garde"));
}

}  // namespace
