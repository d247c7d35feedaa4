// The settings file and the launch at login, on real files.
#include <gtest/gtest.h>

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "reglages/reglages.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using reglages::Demarrage;
using reglages::Reglages;
using reglages::Theme;

Reglages reglages_de(Theme theme, bool ouvrir, bool compact, bool maj, std::set<std::string> prevenir) {
  Reglages r;
  r.theme = theme;
  r.ouvrir_au_demarrage = ouvrir;
  r.compact_au_demarrage = compact;
  r.maj_auto = maj;
  r.prevenir = std::move(prevenir);
  return r;
}

struct CasLecture {
  const char* nom;
  std::string fichier;
  Reglages attendu;
};

TEST(Reglages, ReadingTable) {
  const Reglages defauts;
  const Reglages tous = reglages_de(Theme::Sombre, true, true, false, {"kellis", "zindo"});
  const std::vector<CasLecture> cas = {
      {"empty file", "", defauts},
      {"null", "null", defauts},
      {"lower-case theme", R"({"theme": "sombre", "maj_auto": false})", defauts},
      {"accented theme", R"({"theme": "Système"})", defauts},
      {"only maj_auto", R"({"maj_auto": false})", reglages_de(Theme::Systeme, false, false, false, {})},
      {"extra key skipped", R"({"theme": "Clair", "fenetre": {"x": [1, 2]}})",
       reglages_de(Theme::Clair, false, false, true, {})},
      {"repeated key", R"({"theme": "Clair", "maj_auto": false, "theme": "Clair"})", defauts},
      {"trailing value", R"({"theme": "Clair"} {})", defauts},
      {"trailing comma", R"({"theme": "Clair",})", defauts},
      {"white space around", " \n\t{\"theme\": \"Clair\"}\r\n ", reglages_de(Theme::Clair, false, false, true, {})},
      {"byte-order mark", "\xEF\xBB\xBF{\"theme\": \"Clair\"}", defauts},
      {"invalid UTF-8", "{\"theme\": \"Clair\", \"prevenir\": [\"z\xC3\"]}", defauts},
      {"prevenir order and duplicates", R"({"prevenir": ["zindo", "kellis", "zindo"]})",
       reglages_de(Theme::Systeme, false, false, true, {"kellis", "zindo"})},
      {"prevenir not strings", R"({"theme": "Clair", "prevenir": ["zindo", 3]})", defauts},
      {"null boolean", R"({"theme": "Clair", "maj_auto": null})", defauts},
      {"number as boolean", R"({"theme": "Clair", "ouvrir_au_demarrage": 1})", defauts},
      {"whole record", R"({"theme":"Sombre","ouvrir_au_demarrage":true,"compact_au_demarrage":true,)"
                       R"("maj_auto":false,"prevenir":["zindo","kellis"]})",
       tous},
      {"array form, full", R"(["Sombre", true, true, false, ["zindo", "kellis"]])", tous},
      {"array form, shorter", R"(["Clair", true])", reglages_de(Theme::Clair, true, false, true, {})},
      {"array form, empty", "[]", defauts},
      {"array form, too long", R"(["Clair", true, true, false, [], 1])", defauts},
      {"array form, wrong type", R"(["Clair", "oui"])", defauts},
      {"a string", R"("Clair")", defauts},
  };
  for (const CasLecture& c : cas) {
    test_support::DossierTemporaire d;
    test_support::ecrire_fichier(d / "reglages.json", c.fichier);
    EXPECT_EQ(Reglages::lire(d.chemin()), c.attendu) << c.nom;
  }
}

TEST(Reglages, MissingFileOrFolderGivesDefaultsAndWritesNothing) {
  EXPECT_EQ(Reglages::lire(std::nullopt), Reglages{});
  test_support::DossierTemporaire d;
  EXPECT_EQ(Reglages::lire(d.chemin()), Reglages{});
  // A folder where the file should be is a read failure like any other.
  fs::create_directory(d / "reglages.json");
  EXPECT_EQ(Reglages::lire(d.chemin()), Reglages{});

  test_support::DossierTemporaire vide;
  reglages_de(Theme::Clair, true, true, false, {"zindo"}).ecrire(std::nullopt);
  EXPECT_TRUE(test_support::noms_dans(vide.chemin()).empty());
}

// Whatever stands at the settings path, reading returns at once with the
// defaults, as for a broken file: a FIFO that no writer opens, a link to an
// endless device, a valid file past the 1 MiB cap.
TEST(Reglages, PlantedFilesGiveTheDefaultsWithoutWaiting) {
  test_support::DossierTemporaire d;
  const fs::path chemin = d / "reglages.json";
  const std::string clair = R"({"theme": "Clair"})";
  struct Cas {
    const char* nom;
    std::function<void()> planter;
  };
  const Cas cas[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(chemin.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", chemin); }},
      {"past the cap", [&] { test_support::ecrire_fichier(chemin, clair + std::string((1 << 20) - clair.size() + 1, ' ')); }},
  };
  for (const Cas& c : cas) {
    fs::remove(chemin);
    c.planter();
    EXPECT_EQ(Reglages::lire(d.chemin()), Reglages{}) << c.nom;
  }
  // At the cap exactly, the file is read.
  fs::remove(chemin);
  test_support::ecrire_fichier(chemin, clair + std::string((1 << 20) - clair.size(), ' '));
  EXPECT_EQ(Reglages::lire(d.chemin()).theme, Theme::Clair);
}

TEST(Reglages, ExactBytes) {
  test_support::DossierTemporaire d;
  Reglages{}.ecrire(d.chemin());
  EXPECT_EQ(test_support::lire_fichier(d / "reglages.json"),
            "{\n"
            "  \"theme\": \"Systeme\",\n"
            "  \"ouvrir_au_demarrage\": false,\n"
            "  \"compact_au_demarrage\": false,\n"
            "  \"maj_auto\": true,\n"
            "  \"prevenir\": []\n"
            "}");

  // Read from the duplicated list and written back in byte order.
  test_support::ecrire_fichier(d / "reglages.json",
                               R"({"theme": "Sombre", "ouvrir_au_demarrage": true, "compact_au_demarrage": true,)"
                               R"( "maj_auto": false, "prevenir": ["zindo", "kellis", "zindo", "a\"b\\c\u0001é"]})");
  const Reglages lu = Reglages::lire(d.chemin());
  lu.ecrire(d.chemin());
  EXPECT_EQ(test_support::lire_fichier(d / "reglages.json"),
            "{\n"
            "  \"theme\": \"Sombre\",\n"
            "  \"ouvrir_au_demarrage\": true,\n"
            "  \"compact_au_demarrage\": true,\n"
            "  \"maj_auto\": false,\n"
            "  \"prevenir\": [\n"
            "    \"a\\\"b\\\\c\\u0001é\",\n"
            "    \"kellis\",\n"
            "    \"zindo\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(Reglages::lire(d.chemin()), lu);
  EXPECT_EQ(test_support::noms_dans(d.chemin()), std::set<std::string>{"reglages.json"});
}

TEST(Reglages, FailedSaveKeepsThePreviousFile) {
  test_support::DossierTemporaire d;
  // A plain file stands where the data folder should be.
  test_support::ecrire_fichier(d / "donnees", "pas un dossier");
  reglages_de(Theme::Clair, false, false, true, {}).ecrire(d / "donnees");
  EXPECT_EQ(test_support::lire_fichier(d / "donnees"), "pas un dossier");
}

TEST(Plist, ExactTextAndEscapesInOrder) {
  const std::string attendu_debut =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>Label</key>\n"
      "\t<string>fr.velmorastudio.suite</string>\n"
      "\t<key>ProgramArguments</key>\n"
      "\t<array>\n"
      "\t\t<string>";
  const std::string attendu_fin =
      "</string>\n"
      "\t\t<string>--compact</string>\n"
      "\t</array>\n"
      "\t<key>RunAtLoad</key>\n"
      "\t<true/>\n"
      "\t<key>ProcessType</key>\n"
      "\t<string>Interactive</string>\n"
      "</dict>\n"
      "</plist>\n";
  struct Cas {
    std::string chemin;
    std::string echappe;
  };
  const std::vector<Cas> cas = {
      {"/Applications/Velmora Suite.app/Contents/MacOS/velmora-suite",
       "/Applications/Velmora Suite.app/Contents/MacOS/velmora-suite"},
      {"/a&b\"c/hub", "/a&amp;b&quot;c/hub"},
      {"/x&lt;y/hub", "/x&amp;lt;y/hub"},
      {"/<'>/hub", "/&lt;'&gt;/hub"},
      {"/bad\xFF/hub", "/bad\xEF\xBF\xBD/hub"},
  };
  for (const Cas& c : cas) {
    const std::string texte = reglages::contenu_plist(c.chemin);
    EXPECT_EQ(texte, attendu_debut + c.echappe + attendu_fin) << c.chemin;
    EXPECT_EQ(std::count(texte.begin(), texte.end(), '\n'), 17);
  }
}

// The autostart entry read back the way desktops read it: the key file's
// string unescaping, field codes, then the shell-like quoting.
std::vector<std::string> argv_de_entree(const std::string& contenu) {
  std::vector<std::string> r;
  GKeyFile* kf = g_key_file_new();
  if (g_key_file_load_from_data(kf, contenu.data(), contenu.size(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    if (exec != nullptr) {
      std::string sans_codes;
      for (const char* p = exec; *p != '\0'; ++p) {
        if (*p == '%' && p[1] == '%') ++p;
        else if (*p == '%') { r.push_back("<field code>"); continue; }
        sans_codes += *p;
      }
      gint argc = 0;
      gchar** argv = nullptr;
      if (g_shell_parse_argv(sans_codes.c_str(), &argc, &argv, nullptr)) {
        for (gint i = 0; i < argc; ++i) r.emplace_back(argv[i]);
        g_strfreev(argv);
      }
      g_free(exec);
    }
  }
  g_key_file_free(kf);
  return r;
}

TEST(Autostart, ExecRunsExactlyThatPath) {
  for (const std::string chemin : {"/home/a b/Velmora \"Suite\"/velmora_suite", "/x/$HOME `id` \\n %U ';|&/hub",
                                   "/plain/velmora_suite", "/new\nline/hub"}) {
    const std::string entree = reglages::contenu_autostart(chemin);
    EXPECT_EQ(argv_de_entree(entree), (std::vector<std::string>{chemin, "--compact"})) << entree;
    EXPECT_TRUE(entree.starts_with("[Desktop Entry]\nType=Application\n")) << entree;
  }
}

class Demarrer : public ::testing::Test {
 protected:
  // No test thread runs yet: the environment may change.
  void SetUp() override { ::unsetenv("XDG_CONFIG_HOME"); }
  void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
  test_support::DossierTemporaire d;
};

TEST_F(Demarrer, WritesAndRemovesTheAgentAndTheAutostartEntryTwice) {
  const Demarrage dem{d / "maison", "/opt/Velmora \"Suite\"/velmora_suite"};
  const fs::path agent = d / "maison/Library/LaunchAgents/fr.velmorastudio.suite.plist";
  const fs::path entree = d / "maison/.config/autostart/fr.velmorastudio.suite.desktop";
  EXPECT_EQ(dem.plist(), agent);
  EXPECT_EQ(dem.autostart(), entree);

  ASSERT_TRUE(dem.regler(true));
  EXPECT_EQ(test_support::lire_fichier(agent), reglages::contenu_plist(dem.executable));
  EXPECT_EQ(test_support::lire_fichier(entree), reglages::contenu_autostart(dem.executable));
  EXPECT_EQ(argv_de_entree(test_support::lire_fichier(entree)),
            (std::vector<std::string>{dem.executable, "--compact"}));

  // Written again over an older, longer file: truncated, not appended.
  test_support::ecrire_fichier(agent, std::string(5000, 'x'));
  ASSERT_TRUE(dem.regler(true));
  EXPECT_EQ(test_support::lire_fichier(agent), reglages::contenu_plist(dem.executable));

  for (int fois = 0; fois < 2; ++fois) {
    const auto r = dem.regler(false);
    EXPECT_TRUE(r) << fois;
    EXPECT_FALSE(fs::exists(agent));
    EXPECT_FALSE(fs::exists(entree));
  }
}

// A path holding "%" cannot be started by an autostart entry (see the GLib
// launch below): launch at login is refused with a text saying why, and
// nothing is written.
TEST_F(Demarrer, APathHoldingAPercentSignIsRefusedBeforeAnythingIsWritten) {
  const Demarrage dem{d / "maison", "/opt/100%/velmora_suite"};
  const auto r = dem.regler(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(),
            "Impossible d'activer l'ouverture au démarrage\u202f: le chemin de Velmora Suite contient «\u202f%\u202f».");
  EXPECT_FALSE(fs::exists(d / "maison"));
  EXPECT_TRUE(dem.regler(false));
}

TEST_F(Demarrer, AutostartFollowsAnAbsoluteXdgConfigHome) {
  ::setenv("XDG_CONFIG_HOME", (d / "conf").c_str(), 1);
  const Demarrage dem{d / "maison", "/opt/hub"};
  EXPECT_EQ(dem.autostart(), d / "conf/autostart/fr.velmorastudio.suite.desktop");
  ASSERT_TRUE(dem.regler(true));
  EXPECT_TRUE(fs::exists(d / "conf/autostart/fr.velmorastudio.suite.desktop"));
  ASSERT_TRUE(dem.regler(false));
  EXPECT_FALSE(fs::exists(d / "conf/autostart/fr.velmorastudio.suite.desktop"));

  // A relative value is not a valid base folder.
  ::setenv("XDG_CONFIG_HOME", "conf", 1);
  EXPECT_EQ(dem.autostart(), d / "maison/.config/autostart/fr.velmorastudio.suite.desktop");
}

TEST_F(Demarrer, FailuresGiveTheFrenchTexts) {
  // A plain file where the LaunchAgents folder should be.
  test_support::ecrire_fichier(d / "m1/Library", "fichier");
  auto r = Demarrage{d / "m1", "/opt/hub"}.regler(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(), "Impossible de créer le dossier de démarrage.");
  // Nothing can lie under a file: turning it off has nothing to remove, as
  // when the autostart entry's parent is a file too.
  const Demarrage m1{d / "m1", "/opt/hub"};
  EXPECT_TRUE(m1.regler(false));
  test_support::ecrire_fichier(d / "m1/.config", "fichier");
  EXPECT_TRUE(m1.regler(false));

  // A folder where the agent file should be: cannot be written, nor removed.
  fs::create_directories(d / "m2/Library/LaunchAgents/fr.velmorastudio.suite.plist");
  r = Demarrage{d / "m2", "/opt/hub"}.regler(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(), "Impossible d'activer l'ouverture au démarrage.");
  r = Demarrage{d / "m2", "/opt/hub"}.regler(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(), "Impossible de retirer l'ouverture au démarrage.");

  // The autostart folder blocked: same text, and the agent is taken back.
  test_support::ecrire_fichier(d / "m3/.config", "fichier");
  r = Demarrage{d / "m3", "/opt/hub"}.regler(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(), "Impossible de créer le dossier de démarrage.");
  EXPECT_FALSE(fs::exists(d / "m3/Library/LaunchAgents/fr.velmorastudio.suite.plist"));

  // The autostart entry itself blocked by a folder: both texts of its kind.
  const Demarrage m4{d / "m4", "/opt/hub"};
  fs::create_directories(m4.autostart());
  r = m4.regler(true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(), "Impossible d'activer l'ouverture au démarrage.");
  EXPECT_FALSE(fs::exists(m4.plist()));
  r = m4.regler(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.erreur(), "Impossible de retirer l'ouverture au démarrage.");
}

// Last, since GLib may start threads of its own: the entry as a desktop
// starts it. GLib loads it (it drops an entry whose program it cannot find)
// and launches it; the program, a script at an awkward path, writes down the
// arguments it was given. A "%" written "%%", as the rules say, makes GLib
// look for a program named with "%%" and drop the entry, and a single "%" is
// a field code: the reason launch at login refuses such a path.
TEST(AutostartGLib, LaunchesExactlyThatPath) {
  test_support::DossierTemporaire d;
  const fs::path vus = d / "vus.txt";
  struct Cas {
    std::string dossier;
    bool lance;
  };
  const Cas cas[] = {{"a b/Velmora \"Suite\"", true}, {"$HOME `id` \\n ';|&", true}, {"new\nline", true},
                     {"plain", true}, {"100%", false}, {"%U", false}};
  for (const Cas& c : cas) {
    const fs::path executable = d / c.dossier / "velmora_suite";
    fs::create_directories(executable.parent_path());
    test_support::ecrire_fichier(executable, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + vus.string() + ".tmp'\n" +
                                                 "mv '" + vus.string() + ".tmp' '" + vus.string() + "'\n");
    fs::permissions(executable, fs::perms::owner_all);
    const fs::path entree = d / "entree.desktop";
    test_support::ecrire_fichier(entree, reglages::contenu_autostart(executable));
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entree.c_str());
    if (!c.lance) {
      EXPECT_EQ(info, nullptr) << "GLib now starts an entry for " << c.dossier << ": the refusal can go";
      if (info != nullptr) g_object_unref(info);
      continue;
    }
    ASSERT_NE(info, nullptr) << "GLib drops the entry for " << c.dossier;
    GError* erreur = nullptr;
    fs::remove(vus);
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &erreur)) << (erreur ? erreur->message : "");
    if (erreur != nullptr) g_error_free(erreur);
    g_object_unref(info);
    ASSERT_TRUE(test_support::attendre_que([&] { return fs::exists(vus); }, std::chrono::seconds(30)))
        << "the program of the entry for " << c.dossier << " did not run";
    EXPECT_EQ(test_support::lire_fichier(vus), executable.string() + "\n--compact\n");
  }
}

}  // namespace
