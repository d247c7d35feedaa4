// Finding installed apps in real folders, and telling whether one runs with a
// real process and the real pgrep.
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "detection.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detection::Installed;
using detection::Location;

namespace {

// HOME points into a folder of this program before any thread starts, so
// that the user's Applications folder is one the tests can fill.
const test_support::EnvironnementTemporaire maison_de_test("velmora-maison");
// Home folder of the test environment; its Applications folder is the user location the detector
// looks at.
const fs::path& maison() { return maison_de_test.maison(); }

// One string entry of an Info.plist dictionary.
struct Cle {
  const char* nom;
  std::string valeur;
};

// Builds an XML plist whose entries are all strings. The padding spaces before the closing tag let
// a test reach an exact file size without changing the content.
std::string plist_xml(const std::vector<Cle>& cles, std::size_t bourrage = 0) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  for (const auto& c : cles) s += std::string("<key>") + c.nom + "</key><string>" + c.valeur + "</string>\n";
  s += "</dict>\n" + std::string(bourrage, ' ') + "</plist>\n";
  return s;
}

// Same content in binary form through libplist. plist_to_bin allocates with malloc, so the bytes
// are copied into a string before the buffer is freed.
std::string plist_binaire(const std::vector<Cle>& cles) {
  plist_t d = plist_new_dict();
  for (const auto& c : cles) plist_dict_set_item(d, c.nom, plist_new_string(c.valeur.c_str()));
  char* bin = nullptr;
  uint32_t n = 0;
  plist_to_bin(d, &bin, &n);
  std::string r(bin, n);
  std::free(bin);
  plist_free(d);
  return r;
}

// Writes only Contents/Info.plist, which is all detection reads, and returns the .app path.
fs::path bundle(const fs::path& racine, const std::string& nom, const std::string& info_plist) {
  const fs::path b = racine / (nom + ".app");
  test_support::ecrire_fichier(b / "Contents" / "Info.plist", info_plist);
  return b;
}

// An empty version leaves out the short version key entirely, rather than writing an empty string.
fs::path kellis(const fs::path& racine, const std::string& version, const std::string& id = "fr.velmora.kellis") {
  std::vector<Cle> cles{{"CFBundleIdentifier", id}};
  if (!version.empty()) cles.push_back({"CFBundleShortVersionString", version});
  return bundle(racine, "Velmora Kellis", plist_xml(cles));
}

// Gives the formatted version only when exactly one app was found and it has a version; otherwise
// there is nothing to compare.
std::optional<std::string> version_de(const std::vector<Installed>& r) {
  if (r.size() != 1 || !r[0].version) return std::nullopt;
  return r[0].version->fmt();
}

// The cases show a parsed version beats an absent or unparsable one, and the higher version wins.
// A prerelease ranks below its release. When neither side wins, the first root is kept. Temporary
// roots are not the user's Applications folder, hence Autre.
TEST(DetectIn, LaVersionLaPlusHauteGagneSinonLaPremiereRacine) {
  struct Cas {
    std::string v1, v2;
    int racine_attendue;  // 1 or 2
  };
  const Cas cas[] = {
      {"2.0.0", "2.1.0", 2}, {"2.1.0", "2.0.0", 1}, {"2.1.0", "v2.1", 1}, {"", "2.0.0", 2},
      {"2.0.0", "", 1},      {"", "", 1},           {"2.0.0-beta.1", "2.0.0", 2}, {"pas une version", "1.0.0", 2},
  };
  for (const Cas& c : cas) {
    test_support::DossierTemporaire tmp;
    kellis(tmp / "r1", c.v1);
    kellis(tmp / "r2", c.v2);
    const auto r = detection::detect_in({tmp / "r1", tmp / "r2"});
    ASSERT_EQ(r.size(), 1u) << c.v1 << " / " << c.v2;
    EXPECT_EQ(r[0].path, tmp / (c.racine_attendue == 1 ? "r1" : "r2") / "Velmora Kellis.app") << c.v1 << " / " << c.v2;
    EXPECT_EQ(r[0].key, catalogue::AppKey::Kellis);
    EXPECT_EQ(r[0].bundle_id, "fr.velmora.kellis");
    EXPECT_EQ(r[0].location, Location::Autre);
  }
}

TEST(DetectIn, BundlesRefusesOuAcceptes) {
  test_support::DossierTemporaire tmp;
  const fs::path r = tmp / "r";
  struct Cas {
    std::string nom;
    std::function<void()> preparer;
    std::optional<std::string> version;  // none: the app is not listed
  };
  const std::string un_mio(1 << 20, ' ');
  // Pads the plist to exactly total bytes. For example, with total = 1048576 the padding is
  // 1048576 minus the unpadded size, so the 1 MiB case sits on the limit and the next case is one
  // byte over it.
  const auto xml = [](std::size_t total) {
    std::string s = plist_xml({{"CFBundleIdentifier", "fr.velmora.kellis"}, {"CFBundleShortVersionString", "1.0.0"}});
    return plist_xml({{"CFBundleIdentifier", "fr.velmora.kellis"}, {"CFBundleShortVersionString", "1.0.0"}},
                     total - s.size());
  };
  // The alternate id is accepted and another publisher's is not. "1.2" is read as 1.2.0. A file of
  // exactly 1 MiB is read, and one byte more is refused.
  const Cas cas[] = {
      {"autre éditeur", [&] { kellis(r, "1.0.0", "com.autre.kellis"); }, std::nullopt},
      {"id alternatif", [&] { kellis(r, "1.0.0", "fr.velmorastudio.kellis"); }, "1.0.0"},
      {"version 1.2", [&] { kellis(r, "1.2"); }, "1.2.0"},
      {"plist binaire",
       [&] {
         bundle(r, "Velmora Kellis",
                plist_binaire({{"CFBundleIdentifier", "fr.velmora.kellis"}, {"CFBundleShortVersionString", "3.1.4"}}));
       },
       "3.1.4"},
      {"1 Mio tout juste", [&] { bundle(r, "Velmora Kellis", xml(1 << 20)); }, "1.0.0"},
      {"1 Mio plus un octet", [&] { bundle(r, "Velmora Kellis", xml((1 << 20) + 1)); }, std::nullopt},
      {"lien vers un vrai bundle",
       [&] {
         // A bundle reached through a link is not listed, even though its target is a valid Kellis
         // bundle.
         const fs::path vrai = kellis(tmp / "ailleurs", "1.0.0");
         fs::create_directories(r);
         fs::create_directory_symlink(vrai, r / "Velmora Kellis.app");
       },
       std::nullopt},
      {"sans identifiant", [&] { bundle(r, "Velmora Kellis", plist_xml({{"CFBundleShortVersionString", "1.0.0"}})); },
       std::nullopt},
      {"plist illisible", [&] { bundle(r, "Velmora Kellis", "<plist><dict><key>"); }, std::nullopt},
      {"plist vide", [&] { bundle(r, "Velmora Kellis", ""); }, std::nullopt},
      {"tableau au sommet",
       [&] { bundle(r, "Velmora Kellis", "<plist version=\"1.0\"><array><string>x</string></array></plist>"); },
       std::nullopt},
      {"FIFO",
       [&] {
         // Opening a FIFO for reading would block with no writer, so the time check below is what
         // makes this case meaningful.
         fs::create_directories(r / "Velmora Kellis.app" / "Contents");
         ::mkfifo((r / "Velmora Kellis.app" / "Contents" / "Info.plist").c_str(), 0600);
       },
       std::nullopt},
      {"lien vers un périphérique",
       [&] {
         fs::create_directories(r / "Velmora Kellis.app" / "Contents");
         // /dev/zero never ends, so an unbounded read would never finish.
         fs::create_symlink("/dev/zero", r / "Velmora Kellis.app" / "Contents" / "Info.plist");
       },
       std::nullopt},
  };
  for (const Cas& c : cas) {
    // Each case starts from an empty root and no link target left over from the previous one.
    fs::remove_all(r);
    fs::remove_all(tmp / "ailleurs");
    c.preparer();
    const auto debut = std::chrono::steady_clock::now();
    const auto trouves = detection::detect_in({r});
    // A read that blocked or never ended would exceed this bound instead of hanging the suite.
    EXPECT_LT(std::chrono::steady_clock::now() - debut, 20s) << c.nom;  // read with a bound, never waited on
    EXPECT_EQ(trouves.size(), c.version ? 1u : 0u) << c.nom;
    if (c.version) {
      EXPECT_EQ(version_de(trouves), c.version) << c.nom;
    }
  }
}

// A short version stored as an integer does not exclude the app; it is listed with no version.
TEST(DetectIn, VersionQuiNEstPasUnTexte) {
  test_support::DossierTemporaire tmp;
  const fs::path b = tmp / "Velmora Lurne.app";
  fs::create_directories(b / "Contents");
  test_support::ecrire_fichier(b / "Contents" / "Info.plist",
                               "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>fr.velmora.lurne</string>"
                               "<key>CFBundleShortVersionString</key><integer>3</integer></dict></plist>");
  const auto r = detection::detect_in({tmp.chemin()});
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].key, catalogue::AppKey::Lurne);
  EXPECT_FALSE(r[0].version.has_value());
}

TEST(DetectIn, OrdreDesAppsEtEmplacements) {
  test_support::DossierTemporaire tmp;
  const fs::path utilisateur = maison() / "Applications";
  // Clears apps left in the shared test home by earlier tests, so the counts below hold.
  fs::remove_all(utilisateur);
  bundle(utilisateur, "Velmora Harlo", plist_xml({{"CFBundleIdentifier", "fr.velmora.harlo"}}));
  bundle(tmp.chemin(), "Velmora Zindo", plist_xml({{"CFBundleIdentifier", "fr.velmora.zindo"}}));
  // Vorn has no bundle id: never listed, whatever lies on disk.
  bundle(tmp.chemin(), "Velmora Vorn", plist_xml({{"CFBundleIdentifier", "fr.velmorastudio.vorn"}}));

  // No roots means no apps, not a search of default folders.
  EXPECT_TRUE(detection::detect_in({}).empty());
  // The user's Applications folder is recognized with or without a trailing slash. Vorn is not
  // listed even though its bundle exists.
  for (const fs::path& racine_utilisateur : {utilisateur, fs::path(utilisateur.string() + "/")}) {
    const auto r = detection::detect_in({tmp.chemin(), racine_utilisateur});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].key, catalogue::AppKey::Zindo);
    EXPECT_EQ(r[0].location, Location::Autre);
    EXPECT_EQ(r[1].key, catalogue::AppKey::Harlo);
    EXPECT_EQ(r[1].location, Location::Utilisateur);
  }
  // detect_all looks in the user's Applications under HOME, not in the temporary folder, so Harlo
  // is found and Zindo is not.
  const auto tous = detection::detect_all();
  ASSERT_EQ(tous.size(), 1u);
  EXPECT_EQ(tous[0].path, utilisateur / "Velmora Harlo.app");
  // A folder below the user's Applications is another folder.
  bundle(utilisateur / "sous", "Velmora Qev", plist_xml({{"CFBundleIdentifier", "fr.velmora.qev"}}));
  const auto dessous = detection::detect_in({utilisateur / "sous"});
  ASSERT_EQ(dessous.size(), 1u);
  EXPECT_EQ(dessous[0].location, Location::Autre);
}

// A binary plist is read for its string keys. A missing key gives an empty optional, and a missing
// file gives no result at all.
TEST(LireInfoPlist, QuatreClesTextes) {
  test_support::DossierTemporaire tmp;
  const fs::path f = tmp / "Info.plist";
  test_support::ecrire_fichier(f, plist_binaire({{"CFBundleIdentifier", "fr.velmora.qev"},
                                                 {"CFBundleVersion", "77"},
                                                 {"CFBundleExecutable", "Velmora Qev"}}));
  const auto i = detection::lire_info_plist(f);
  ASSERT_TRUE(i.has_value());
  EXPECT_EQ(i->bundle_identifier, "fr.velmora.qev");
  EXPECT_EQ(i->bundle_version, "77");
  EXPECT_EQ(i->executable, "Velmora Qev");
  EXPECT_FALSE(i->short_version.has_value());
  EXPECT_FALSE(detection::lire_info_plist(tmp / "absent").has_value());
}

// A bundle whose executable is a copy of sleep, in a folder whose name needs
// escaping in the pattern.
class EnCours : public ::testing::Test {
 protected:
  test_support::DossierTemporaire tmp;
  fs::path racine = tmp / "Apps (essai+1) [x]";
  std::vector<int> pids;

  // The executable key is written only when given, so tests can cover a missing name.
  Installed preparer(const std::optional<std::string>& executable) {
    std::vector<Cle> cles{{"CFBundleIdentifier", "fr.velmora.kellis"}};
    if (executable) cles.push_back({"CFBundleExecutable", *executable});
    const fs::path b = bundle(racine, "Velmora Kellis", plist_xml(cles));
    return {b, "fr.velmora.kellis", std::nullopt, Location::Autre, catalogue::AppKey::Kellis};
  }

  // A copy of sleep, run for 30 seconds under the bundle's executable path, gives a real process
  // whose command line names that path.
  void demarrer(const fs::path& executable) {
    fs::create_directories(executable.parent_path());
    fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
    auto pid = processus::lancer_detache(executable.string(), {"30"});
    ASSERT_TRUE(pid.ok()) << pid.erreur().detail;
    pids.push_back(*pid);
  }

  // Until the app shows as running (or not); the test stops when it never does.
  static void attendre(const Installed& app, bool attendu) {
    test_support::attendre_ou_echouer(attendu ? "the app shown running" : "the app shown stopped",
                                      [&] { return detection::is_running(app) == attendu; });
  }

  void TearDown() override {
    // Also covers processes a test already killed, and those left behind when an assertion stops
    // the test early.
    for (int p : pids) ::kill(p, SIGKILL);
  }
};

// Polling the running state both ways checks that the answer follows the real process.
TEST_F(EnCours, VraiProcessusDemarreEtArrete) {
  const Installed app = preparer("Velmora Kellis");
  EXPECT_FALSE(detection::is_running(app));
  demarrer(app.path / "Contents" / "MacOS" / "Velmora Kellis");
  attendre(app, true);
  ::kill(pids.back(), SIGKILL);
  attendre(app, false);
}

// A process whose executable name only starts with the app's name still counts as the app running.
TEST_F(EnCours, CompagnonDontLeNomCommencePareil) {
  const Installed app = preparer("Velmora Kellis");
  demarrer(app.path / "Contents" / "MacOS" / "Velmora Kellis Helper");
  attendre(app, true);
}

// The process is really running from the bundle. A record whose executable name is missing, empty
// or contains a slash is still reported as not running. So is a bundle path that does not exist.
TEST_F(EnCours, ExecutableAbsentOuAvecBarre) {
  demarrer(racine / "Velmora Kellis.app" / "Contents" / "MacOS" / "Velmora Kellis");
  attendre(preparer("Velmora Kellis"), true);
  for (const std::optional<std::string>& exe : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                std::optional<std::string>{"../MacOS/Velmora Kellis"}}) {
    const Installed app = preparer(exe);
    EXPECT_FALSE(detection::is_running(app)) << exe.value_or("(absent)");
  }
  EXPECT_FALSE(detection::is_running(Installed{tmp / "absent.app", "fr.velmora.kellis", std::nullopt,
                                               Location::Autre, catalogue::AppKey::Kellis}));
}

// Each pgrep failure gives an error naming the tool with its exit status or signal. The boolean
// form reports the app as not running.
TEST_F(EnCours, SansReponseDePgrepRienNEstAffirme) {
  const Installed app = preparer("Velmora Kellis");
  const outils::Outils origine = outils::table();
  struct Cas {
    std::string nom;
    std::string corps;  // none: no tool at that path
    std::string detail;
  };
  const Cas cas[] = {
      {"absent", "", "pgrep : impossible de lancer " + (tmp / "absent").string() + " : No such file or directory"},
      {"erreur fatale", "exit 3", "pgrep : exit status: 3"},
      {"tué", "kill -9 $$", "pgrep : signal: 9"},
      {"motif refusé", "exit 2", "pgrep : exit status: 2"},
  };
  for (const Cas& c : cas) {
    outils::Outils t = origine;
    // An empty body stands for a tool path with no file behind it.
    t.pgrep = c.corps.empty() ? (tmp / "absent").string() : test_support::script(tmp / c.nom, c.corps);
    outils::remplacer_pour_tests(t);
    const auto r = detection::en_cours(app);
    const bool affiche_ouverte = detection::is_running(app);
    // Restored at once, since this fixture has no TearDown that would put the real table back.
    outils::remplacer_pour_tests(origine);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), c.detail) << c.nom;
    EXPECT_FALSE(affiche_ouverte) << c.nom << ": shown as closed, as the watcher shows it";
  }
  // With the real pgrep and no process, the answer is a definite false rather than an error.
  const auto arretee = detection::en_cours(app);
  ASSERT_TRUE(arretee.ok()) << arretee.erreur();
  EXPECT_FALSE(arretee.valeur());
}

}  // namespace
