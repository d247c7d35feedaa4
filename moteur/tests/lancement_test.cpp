// Quitting and opening apps and showing folders, through the tool table with
// small scripts of the tests standing in for the tools.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "commandes.hpp"
#include "fils.hpp"
#include "detection.hpp"
#include "lancement.hpp"
#include "outils.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using erreur::Erreur;

namespace {

class Outils : public ::testing::Test {
 protected:
  test_support::DossierTemporaire tmp;
  const outils::Outils origine = outils::table();

  // Restores the table saved when the fixture was built, so a tool swapped in by one test never
  // reaches the next test.
  void TearDown() override { outils::remplacer_pour_tests(origine); }

  // A tool that writes its arguments, one a line, next to itself, prints
  // `erreurs` on standard error and exits with `statut`.
  fs::path outil(const std::string& nom, int statut, const std::string& erreurs = "") {
    const fs::path p = tmp / nom;
    // The script writes each argument on its own line to its own path plus ".args", which
    // arguments() reads back. `erreurs` goes inside single quotes, so it must not itself hold a
    // single quote.
    test_support::ecrire_fichier(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nprintf '%s' '" + erreurs +
                                        "' >&2\nexit " + std::to_string(statut) + "\n");
    fs::permissions(p, fs::perms(0755));
    return p;
  }
  // Starts from the saved table and replaces only open and osascript, so every other tool keeps
  // its real path.
  void installer(const fs::path& open, const fs::path& osascript) {
    outils::Outils t = origine;
    t.open = open.string();
    t.osascript = osascript.string();
    outils::remplacer_pour_tests(t);
  }
  static std::string arguments(const fs::path& outil) { return test_support::lire_fichier(outil.string() + ".args"); }

  // Every call uses the same bundle folder under tmp and creates it, so existence checks pass. The
  // key, not the folder name, sets the name shown in errors: Kellis gives "Velmora Kellis".
  detection::Installed app(catalogue::AppKey cle, std::string id) {
    const fs::path b = tmp / "Velmora App.app";
    fs::create_directories(b);
    return {b, std::move(id), std::nullopt, detection::Location::Autre, cle};
  }
};

TEST_F(Outils, DemanderDeQuitter) {
  const fs::path ok = outil("osascript-ok", 0), ko = outil("osascript-ko", 3);
  // open points to a missing path, so only osascript can answer here.
  installer(tmp / "absent", ok);
  ASSERT_TRUE(detection::request_quit(app(catalogue::AppKey::Kellis, "fr.velmora.kellis")).ok());
  EXPECT_EQ(arguments(ok), "-e\nquit app id \"fr.velmora.kellis\"\n");

  struct Cas {
    std::string nom;
    fs::path outil;
    detection::Installed app;
    Erreur attendue;
  };
  // The id holding a quote is refused as not installed before any tool runs, just as the Vorn key
  // is. Only the third case reaches the tool and reports its exit status 3.
  const Cas cas[] = {
      {"vorn", ok, app(catalogue::AppKey::Vorn, "fr.velmorastudio.vorn"), Erreur::non_installee("Velmora Vorn")},
      {"id étranger", ok, app(catalogue::AppKey::Kellis, "com.autre\" to quit"), Erreur::non_installee("Velmora Kellis")},
      {"échec de l'outil", ko, app(catalogue::AppKey::Zindo, "fr.velmora.zindo"),
       Erreur::ouverture("osascript : exit status: 3")},
  };
  for (const Cas& c : cas) {
    // Deletes the previous run's record, so the check below sees only what this case started.
    fs::remove(ok.string() + ".args");
    installer(tmp / "absent", c.outil);
    auto r = detection::request_quit(c.app);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), c.attendue) << c.nom << " : " << r.erreur().detail();
    if (c.attendue.cas() == Erreur::Cas::NonInstallee) {
      EXPECT_FALSE(fs::exists(ok.string() + ".args")) << c.nom;
    }
  }

  // With osascript missing, only the error kind and the "osascript : " prefix are fixed; the rest
  // of the detail comes from the failed start.
  installer(tmp / "absent", tmp / "absent");
  auto r = detection::request_quit(app(catalogue::AppKey::Kellis, "fr.velmora.kellis"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Erreur::Cas::Ouverture);
  EXPECT_TRUE(r.erreur().detail().starts_with("osascript : ")) << r.erreur().detail();
}

TEST_F(Outils, Ouvrir) {
  const fs::path ok = outil("open-ok", 0);
  const auto a = app(catalogue::AppKey::Kellis, "fr.velmora.kellis");
  installer(ok, tmp / "absent");
  ASSERT_TRUE(lancement::launch(a).ok());
  EXPECT_EQ(arguments(ok), a.path.string() + "\n");

  // Standard error, trimmed and cut to 300 characters, is the detail.
  const std::string long_texte(350, 'e');
  // Standard error is two spaces, a two-byte é, 350 'e' and two spaces. The expected detail is é
  // plus 299 'e', 300 characters in all: the spaces are trimmed first and the cut counts é as one
  // character, not two bytes.
  installer(outil("open-ko", 1, "  \xc3\xa9" + long_texte + "  "), tmp / "absent");
  auto r = lancement::launch(a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::ouverture("\xc3\xa9" + long_texte.substr(0, 299)));

  installer(tmp / "absent", tmp / "absent");
  r = lancement::launch(a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Erreur::Cas::Ouverture);
  EXPECT_NE(r.erreur().detail().find((tmp / "absent").string()), std::string::npos);

  // A deleted bundle is reported without starting anything.
  fs::remove(ok.string() + ".args");
  installer(ok, tmp / "absent");
  fs::remove_all(a.path);
  r = lancement::launch(a);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::non_installee("Velmora Kellis"));
  EXPECT_FALSE(fs::exists(ok.string() + ".args"));
}

// The folder handed to the opener, and its answer once it came: the call
// itself returns at once.
Resultat<void, std::string> ouvrir(const fs::path& dossier, std::chrono::milliseconds attente) {
  // The promise is shared with the callback, so the callback can still set it after this function
  // has given up waiting and returned.
  auto promesse = std::make_shared<std::promise<Resultat<void, std::string>>>();
  std::future<Resultat<void, std::string>> fin = promesse->get_future();
  commandes::open_folder(
      dossier, [promesse](Resultat<void, std::string> r) { promesse->set_value(std::move(r)); }, attente);
  // Waits only up to the shared test delay, so an answer that never comes fails the test instead
  // of hanging it.
  if (fin.wait_for(test_support::delai_attente) != std::future_status::ready) {
    ADD_FAILURE() << "no answer for " << dossier;
    return Echec{std::string("pas de réponse")};
  }
  return fin.get();
}

TEST_F(Outils, OuvrirUnDossierRapporteLaReponseDeLOutil) {
  // Generous: only a tool that never answers makes the answer wait that long.
  constexpr auto attente = 60s;
  const fs::path ok = outil("open-dossier", 0);
  installer(ok, tmp / "absent");
  ASSERT_TRUE(ouvrir(tmp / "un dossier", attente).ok());
  EXPECT_EQ(arguments(ok), (tmp / "un dossier").string() + "\n");

  // The tool's refusal, with its words; a tool that cannot start; no thread.
  installer(outil("open-ko", 1, "The file /x does not exist."), tmp / "absent");
  auto r = ouvrir(tmp / "autre", attente);
  ASSERT_FALSE(r.ok());
  // The refusal reads as the tool's path, " : exit status: 1", then its standard error in
  // parentheses.
  EXPECT_EQ(r.erreur(), (tmp / "open-ko").string() + " : exit status: 1 (The file /x does not exist.)");
  installer(tmp / "absent", tmp / "absent");
  r = ouvrir(tmp / "autre", attente);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.erreur().find("impossible de lancer " + (tmp / "absent").string()), std::string::npos) << r.erreur();
  installer(ok, tmp / "absent");
  fs::remove(ok.string() + ".args");
  // The next thread start is refused: the error names the thread, and no ".args" file shows the
  // tool never ran.
  fils::refuser_demarrages_pour_tests(1);
  r = ouvrir(tmp / "autre", attente);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), "le fil velmora-suite-dossier n'a pas pu démarrer");
  EXPECT_FALSE(fs::exists(ok.string() + ".args"));
}

TEST_F(Outils, UnOuvreurQuiResteAPrisLeDossier) {
  // An opener that stays with what it started (until the test lets it go):
  // its answer does not wait for it.
  const fs::path reste = tmp / "open-reste";
  // The script loops until "$1.fin" appears or the parent folder of $1 disappears, so it also
  // stops once tmp is removed. It then creates "$1.fini" and exits with 3.
  test_support::ecrire_fichier(reste,
                               "#!/bin/sh\nwhile [ ! -e \"$1.fin\" ] && [ -d \"${1%/*}\" ]; do sleep 0.05; done\n"
                               ": > \"$1.fini\"\nexit 3\n");
  fs::permissions(reste, fs::perms(0755));
  installer(reste, tmp / "absent");
  // With a 100 ms wait the answer is success, even though the tool is still running and will later
  // exit with 3.
  EXPECT_TRUE(ouvrir(tmp / "dossier", 100ms).ok());
  EXPECT_FALSE(fs::exists(tmp / "dossier.fini"));
  test_support::ecrire_fichier(tmp / "dossier.fin", "");
  // Lets the opener go, then allows it up to 30 s to show that it ended.
  EXPECT_TRUE(test_support::attendre_que([&] { return fs::exists(tmp / "dossier.fini"); }, 30s))
      << "the opener to end once let go";
}

}  // namespace
