// The script stand-in, run as a real process: quitting an app by its bundle
// id, the Finder's delete into the freedesktop Trash, and every other script
// refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "support.hpp"

namespace fs = std::filesystem;
using test_support::DossierTemporaire;

namespace {

// The environment changes only for the tool: it is started through env(1).
processus::Sortie osascript(const std::vector<std::string>& environnement, const std::vector<std::string>& arguments) {
  // Arguments to env are assignments or "-u NAME", then the tool's path and its own arguments, so
  // the environment changes only in the child. A failure to start env throws; a non-zero exit is
  // returned for the test to check.
  std::vector<std::string> a = environnement;
  a.push_back(test_support::outil_macos("osascript"));
  a.insert(a.end(), arguments.begin(), arguments.end());
  auto r = processus::executer("/usr/bin/env", a);
  if (!r) throw std::runtime_error(r.erreur().detail);
  return *r;
}

// The run handler's three lines as separate -e arguments, with the path passed as item 1 of argv
// rather than inside the script.
std::vector<std::string> suppression_finder(const fs::path& chemin) {
  return {"-e", "on run argv", "-e", "tell application \"Finder\" to delete (POSIX file (item 1 of argv) as alias)",
          "-e", "end run", chemin.string()};
}

// Opens the bundle, under another HOME when one is given (another user's
// session); the path of its running executable.
fs::path lancer(const fs::path& bundle, const std::string& executable, const std::optional<fs::path>& maison = {}) {
  // The HOME assignment, when given, comes before the tool's path so env applies it.
  std::vector<std::string> environnement;
  if (maison) environnement.push_back("HOME=" + maison->string());
  environnement.push_back(test_support::outil_macos("open"));
  environnement.push_back(bundle.string());
  const auto r = processus::executer("/usr/bin/env", environnement);
  // EXPECT rather than ASSERT, because the helper returns a value; a failed start still shows as a
  // timeout in the wait below.
  EXPECT_TRUE(r.ok() && r->reussi()) << (r.ok() ? r->erreurs : r.erreur().detail);
  // The running executable's path is what processus_lances_depuis looks for.
  const fs::path programme = bundle / "Contents" / "MacOS" / executable;
  test_support::attendre_ou_echouer("the process of " + bundle.filename().string(),
                                    [&] { return !test_support::processus_lances_depuis(programme).empty(); });
  return programme;
}

}  // namespace

TEST(Osascript, QuitTermineSeulementLesProcessusDeCeBundleEtDeCetUtilisateur) {
  // Ids of this test's own: the quit reaches every app of its id in the
  // session, and the programs that keep the user's HOME share one.
  DossierTemporaire d;
  test_support::creer_bundle(d / "Quitte.app", {.identifiant = "fr.velmorastudio.essai-quitte", .executable = "quitte"});
  test_support::creer_bundle(d / "Reste.app", {.identifiant = "fr.velmorastudio.essai-reste", .executable = "reste"});
  // A second bundle with the same id, started under another HOME below.
  test_support::creer_bundle(d / "Ailleurs" / "Quitte.app",
                             {.identifiant = "fr.velmorastudio.essai-quitte", .executable = "quitte"});
  const fs::path quitte = lancer(d / "Quitte.app", "quitte");
  const fs::path reste = lancer(d / "Reste.app", "reste");
  // The same app started in another user's session.
  const fs::path ailleurs = lancer(d / "Ailleurs" / "Quitte.app", "quitte", d / "autre-maison");

  // An id with no running app still succeeds, quitting nothing.
  auto r = osascript({}, {"-e", "quit app id \"fr.velmorastudio.inconnue\""});
  EXPECT_TRUE(r.reussi()) << r.erreurs;
  r = osascript({}, {"-e", "quit app id \"fr.velmorastudio.essai-quitte\""});
  EXPECT_TRUE(r.reussi()) << r.erreurs;
  EXPECT_TRUE(test_support::attendre_que([&] { return test_support::processus_lances_depuis(quitte).empty(); }))
      << "the quit app's process to end";
  EXPECT_EQ(test_support::processus_lances_depuis(reste).size(), 1u);
  // Same id but another HOME: that process must survive the quit.
  EXPECT_EQ(test_support::processus_lances_depuis(ailleurs).size(), 1u) << "another session's app stays";
  // Stops whatever is left, including processes the quit should have ended.
  for (const fs::path& p : {quitte, reste, ailleurs}) test_support::terminer(test_support::processus_lances_depuis(p));
}

TEST(Osascript, SuppressionFinderVersLaCorbeille) {
  DossierTemporaire d;
  // A space and an é in the path exercise escaping: space becomes %20, é's UTF-8 bytes C3 A9
  // become %C3%A9.
  const fs::path dossier = d / "Applications é";
  test_support::creer_bundle(dossier / "Velmora Kellis.app");
  const fs::path corbeille = d / "xdg" / "Trash";

  auto r = osascript({"XDG_DATA_HOME=" + (d / "xdg").string()}, suppression_finder(dossier / "Velmora Kellis.app"));
  ASSERT_TRUE(r.reussi()) << r.erreurs;
  EXPECT_FALSE(fs::exists(dossier / "Velmora Kellis.app"));
  EXPECT_TRUE(fs::exists(corbeille / "files" / "Velmora Kellis.app" / "Contents" / "Info.plist"));
  const std::string info = test_support::lire_fichier(corbeille / "info" / "Velmora Kellis.app.trashinfo");
  // The temporary folder's own name holds only unreserved characters.
  const std::string debut =
      "[Trash Info]\nPath=" + d.chemin().string() + "/Applications%20%C3%A9/Velmora%20Kellis.app\nDeletionDate=";
  ASSERT_EQ(info.substr(0, debut.size()), debut);
  const std::string date = info.substr(debut.size());
  // Nineteen characters of date and time, then the line end, make 20.
  ASSERT_EQ(date.size(), 20u) << date;  // YYYY-MM-DDThh:mm:ss and a line end
  for (std::size_t i = 0; i < 19; ++i) {
    // Each '0' in the pattern stands for any digit; every other character must match exactly.
    const char attendu = std::string_view("0000-00-00T00:00:00")[i];
    EXPECT_TRUE(attendu == '0' ? std::isdigit(static_cast<unsigned char>(date[i])) != 0 : date[i] == attendu) << date;
  }
  EXPECT_EQ(date.back(), '\n');

  // The same name again: the second item gets a name of its own.
  test_support::creer_bundle(dossier / "Velmora Kellis.app");
  r = osascript({"XDG_DATA_HOME=" + (d / "xdg").string()}, suppression_finder(dossier / "Velmora Kellis.app"));
  ASSERT_TRUE(r.reussi()) << r.erreurs;
  // The second item gets " 2" before its extension, and the first stays.
  EXPECT_TRUE(fs::exists(corbeille / "files" / "Velmora Kellis 2.app"));
  EXPECT_TRUE(fs::exists(corbeille / "info" / "Velmora Kellis 2.app.trashinfo"));
  EXPECT_TRUE(fs::exists(corbeille / "files" / "Velmora Kellis.app"));

  // Without XDG_DATA_HOME, the Trash is the one under HOME.
  test_support::creer_bundle(dossier / "Velmora Zindo.app");
  // "-u XDG_DATA_HOME" removes the variable for the child, so the Trash falls back to
  // HOME/.local/share/Trash.
  r = osascript({"-u", "XDG_DATA_HOME", "HOME=" + (d / "maison").string()}, suppression_finder(dossier / "Velmora Zindo.app"));
  ASSERT_TRUE(r.reussi()) << r.erreurs;
  EXPECT_TRUE(fs::exists(d / "maison/.local/share/Trash/files/Velmora Zindo.app"));
  EXPECT_TRUE(fs::exists(d / "maison/.local/share/Trash/info/Velmora Zindo.app.trashinfo"));
}

TEST(Osascript, SuppressionFinderDElementAbsentEchoue) {
  DossierTemporaire d;
  const auto r = osascript({"XDG_DATA_HOME=" + (d / "xdg").string()}, suppression_finder(d / "Absente.app"));
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("wasn\u2019t found"), std::string::npos) << r.erreurs;
  // A failed delete leaves no trashinfo entry.
  EXPECT_TRUE(!fs::exists(d / "xdg/Trash/info") || fs::is_empty(d / "xdg/Trash/info"));
}

TEST(Osascript, SuppressionFinderDUnAutreSystemeDeFichiers) {
  DossierTemporaire d;
  struct stat ici, shm;
  // Skips when /dev/shm cannot be read or shares the temporary folder's device.
  if (::stat(d.chemin().c_str(), &ici) != 0 || ::stat("/dev/shm", &shm) != 0 || ici.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at hand";
  }
  // Named after the unique temporary folder, so parallel runs do not clash in /dev/shm.
  const fs::path element = fs::path("/dev/shm") / (d.chemin().filename().string() + ".app");
  test_support::creer_bundle(element);
  const auto r = osascript({"XDG_DATA_HOME=" + (d / "xdg").string()}, suppression_finder(element));
  EXPECT_TRUE(r.reussi()) << r.erreurs;
  EXPECT_FALSE(fs::exists(element));
  // Across devices the bundle is copied into the Trash with its content, and the source is
  // removed.
  EXPECT_TRUE(fs::exists(d / "xdg/Trash/files" / element.filename() / "Contents/MacOS/exemple"));
  std::error_code ec;
  // The error_code form never throws; after a success there is nothing left to remove.
  fs::remove_all(element, ec);
}

TEST(Osascript, AutresScriptsRefuses) {
  DossierTemporaire d;
  test_support::ecrire_fichier(d / "victime", "x");
  // A dialog, a shell command, quit joined to a shell command, a delete with a literal path, a run
  // handler without "end run", a script file, and no arguments at all.
  const std::vector<std::vector<std::string>> cas = {
      {"-e", "display dialog \"bonjour\""},
      {"-e", "do shell script \"rm " + (d / "victime").string() + "\""},
      {"-e", "quit app id \"a\" & do shell script \"true\""},
      {"-e", "tell application \"Finder\" to delete POSIX file \"" + (d / "victime").string() + "\""},
      {"-e", "on run argv", "-e", "tell application \"Finder\" to delete (POSIX file (item 1 of argv) as alias)"},
      {(d / "script.scpt").string()},
      {},
  };
  for (const auto& a : cas) {
    const auto r = osascript({"XDG_DATA_HOME=" + (d / "xdg").string()}, a);
    EXPECT_EQ(r.statut, 1) << (a.empty() ? "" : a.back());
    EXPECT_FALSE(r.erreurs.empty());
  }
  EXPECT_TRUE(fs::exists(d / "victime"));
  // No script touched the victim, and none made a Trash.
  EXPECT_FALSE(fs::exists(d / "xdg"));
}
