// Quitting and opening apps and showing folders, through the tool table with
// small scripts of the tests standing in for the tools.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

  void TearDown() override { outils::remplacer_pour_tests(origine); }

  // A tool that writes its arguments, one a line, next to itself, prints
  // `erreurs` on standard error and exits with `statut`.
  fs::path outil(const std::string& nom, int statut, const std::string& erreurs = "") {
    const fs::path p = tmp / nom;
    test_support::ecrire_fichier(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nprintf '%s' '" + erreurs +
                                        "' >&2\nexit " + std::to_string(statut) + "\n");
    fs::permissions(p, fs::perms(0755));
    return p;
  }
  void installer(const fs::path& open, const fs::path& osascript) {
    outils::Outils t = origine;
    t.open = open.string();
    t.osascript = osascript.string();
    outils::remplacer_pour_tests(t);
  }
  static std::string arguments(const fs::path& outil) { return test_support::lire_fichier(outil.string() + ".args"); }

  detection::Installed app(catalogue::AppKey cle, std::string id) {
    const fs::path b = tmp / "Velmora App.app";
    fs::create_directories(b);
    return {b, std::move(id), std::nullopt, detection::Location::Autre, cle};
  }
};

TEST_F(Outils, DemanderDeQuitter) {
  const fs::path ok = outil("osascript-ok", 0), ko = outil("osascript-ko", 3);
  installer(tmp / "absent", ok);
  ASSERT_TRUE(detection::request_quit(app(catalogue::AppKey::Kellis, "fr.velmora.kellis")).ok());
  EXPECT_EQ(arguments(ok), "-e\nquit app id \"fr.velmora.kellis\"\n");

  struct Cas {
    std::string nom;
    fs::path outil;
    detection::Installed app;
    Erreur attendue;
  };
  const Cas cas[] = {
      {"vorn", ok, app(catalogue::AppKey::Vorn, "fr.velmorastudio.vorn"), Erreur::non_installee("Velmora Vorn")},
      {"id étranger", ok, app(catalogue::AppKey::Kellis, "com.autre\" to quit"), Erreur::non_installee("Velmora Kellis")},
      {"échec de l'outil", ko, app(catalogue::AppKey::Zindo, "fr.velmora.zindo"),
       Erreur::ouverture("osascript : exit status: 3")},
  };
  for (const Cas& c : cas) {
    fs::remove(ok.string() + ".args");
    installer(tmp / "absent", c.outil);
    auto r = detection::request_quit(c.app);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), c.attendue) << c.nom << " : " << r.erreur().detail();
    if (c.attendue.cas() == Erreur::Cas::NonInstallee) {
      EXPECT_FALSE(fs::exists(ok.string() + ".args")) << c.nom;
    }
  }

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

TEST_F(Outils, OuvrirUnDossierSansAttendre) {
  const fs::path ok = outil("open-dossier", 0);
  installer(ok, tmp / "absent");
  commandes::open_folder(tmp / "un dossier");
  test_support::attendre_ou_echouer("the folder opener's arguments", [&] { return !arguments(ok).empty(); });
  EXPECT_EQ(arguments(ok), (tmp / "un dossier").string() + "\n");

  // A thread that cannot start is not an error for the caller.
  fils::refuser_demarrages_pour_tests(1);
  commandes::open_folder(tmp / "autre");
}

}  // namespace
