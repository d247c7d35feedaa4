// The bridge's add-on modules over a real TLS server, the hub's own update
// from a served image to the relaunched bundle, and the start-up clean-up.
#include "pont_commun.hpp"

#include "detection.hpp"
#include "erreur.hpp"
#include "fils.hpp"
#include "pont/etat.hpp"

namespace pont_test {
namespace {

using erreur::Erreur;

// Builds one module-file entry. The URL keeps a public host, and SourceLocale keeps only the part
// from the first slash after the scheme, so "/v/poids.bin" is fetched from the TLS loopback server
// at that same path. The size and sha256 are taken from the content, so a download of the served
// bytes passes both checks.
J fichier(const std::string& chemin, const std::string& contenu) {
  return {{"name", "poids.bin"},
          {"url", "https://huggingface.co" + chemin},
          {"size", contenu.size()},
          {"sha256", test_support::sha256_hex(contenu)}};
}

// Builds one catalogue module for the kellis app. installDir maps a platform key to a folder under
// the data directory, and the tests below use a map without "macos-arm64" to get a module that is
// not for this computer.
J module(const std::string& cle, const std::string& version, J fichiers, J dossiers) {
  return {{"key", cle},          {"app", "kellis"},      {"name", "Module " + cle}, {"version", version},
          {"status", "available"}, {"files", std::move(fichiers)}, {"installDir", std::move(dossiers)}};
}

// Serves two module files over TLS: one of 50,000 bytes, and one of 200,000 bytes whose path
// contains "lent". After its first 1000 bytes the fixture's handler sends that second file one
// byte every 50 ms, so a download can be caught and cancelled part way through.
class ModulesTest : public PontTest {
 protected:
  const std::string contenu = std::string(50'000, 'v');
  const std::string contenu_lent = std::string(200'000, 'l');

  // Builds a catalogue with four modules: voix, which carries the optional fields checked below;
  // lent, with the slow file; windows, whose only folder is for windows-x64; and bientot, with
  // status "soon" and no files. version_voix lets a test announce a newer voix.
  J catalogue_modules(const std::string& version_voix) {
    J voix = module("voix", version_voix, J::array({fichier("/v/poids.bin", contenu)}),
                    {{"macos-arm64", "Velmora Kellis/Voix"}});
    voix["license"] = "MIT";
    voix["minHardware"] = "16 Go";
    voix["slowOn"] = J::array({"apple", "cpu"});
    voix["slowWarning"] = "Lent ici";
    J bientot = module("bientot", "3.0", J::array(), {{"macos-arm64", "Velmora/Bientot"}});
    bientot["status"] = "soon";
    return {{"format", 1},
            {"apps", J::array()},
            {"modules", J::array({voix,
                                  module("lent", "1.0", J::array({fichier("/lent/poids.bin", contenu_lent)}),
                                         {{"macos-arm64", "Velmora/Lent"}}),
                                  module("windows", "1.0", J::array({fichier("/v/poids.bin", contenu)}),
                                         {{"windows-x64", "Velmora/Win"}}),
                                  bientot})}};
  }
  // The base SetUp starts the servers first. The file map is filled under the lock because the
  // HTTPS handler reads it from the server's threads.
  void SetUp() override {
    PontTest::SetUp();
    const std::lock_guard g(verrou);
    fichiers["/v/poids.bin"] = contenu;
    fichiers["/lent/poids.bin"] = contenu_lent;
  }
};

// Returns the module's state as alternative T, or null when the module is missing or in another
// state, so one pointer test checks both.
template <class T>
const T* etat(const modele::Instantane& s, const std::string& id) {
  const auto* m = module_vu(s, id);
  return m ? std::get_if<T>(&m->etat.valeur) : nullptr;
}

TEST_F(ModulesTest, InstallerMettreAJourDesinstaller) {
  servir_catalogue(catalogue_modules("1.0"));
  demarrer();
  auto s = verifier();
  // Four modules, so an entry with status "soon" is listed too.
  ASSERT_EQ(s.modules.size(), 4u);
  const auto* voix = module_vu(s, "voix");
  EXPECT_EQ(voix->app, VelmoraApp::Kellis);
  // The catalogue says "1.0", and the view shows "1.0.0".
  EXPECT_EQ(voix->version, "1.0.0");
  EXPECT_EQ(voix->taille, contenu.size());
  EXPECT_EQ(voix->machine, "Mac à puce M");
  EXPECT_EQ(voix->lenteur, "Lent ici");
  EXPECT_EQ(voix->licence, "MIT");
  EXPECT_TRUE(voix->pour_cet_ordinateur);
  EXPECT_TRUE(etat<modele::EtatModule::NonInstalle>(s, "voix"));
  EXPECT_FALSE(module_vu(s, "windows")->pour_cet_ordinateur);
  EXPECT_TRUE(module_vu(s, "bientot")->bientot);
  // An announced-only module shows no version and is not offered here, even though its folder map
  // names macos-arm64.
  EXPECT_EQ(module_vu(s, "bientot")->version, "");
  EXPECT_FALSE(module_vu(s, "bientot")->pour_cet_ordinateur);

  // No folder for this computer: the engine's text, and no job.
  pont->installer_module("windows", ctx);
  // The refusal is synchronous: the snapshot taken right after already carries the error, and the
  // state is unchanged.
  s = pont->instantane();
  EXPECT_EQ(module_vu(s, "windows")->erreur, Erreur::indisponible().message());
  EXPECT_TRUE(etat<modele::EtatModule::NonInstalle>(s, "windows"));
  // A "soon" module is refused as well, and stays not installed.
  pont->installer_module("bientot", ctx);
  EXPECT_TRUE(etat<modele::EtatModule::NonInstalle>(pont->instantane(), "bientot"));

  // The wake count is read before the install, so the wait below counts only wakes that come after
  // this job starts.
  const int avant = reveils.load();
  pont->installer_module("voix", ctx);
  s = attendre("voix installed",
               [](const modele::Instantane& i) { return etat<modele::EtatModule::Installe>(i, "voix") != nullptr; });
  EXPECT_EQ(*etat<modele::EtatModule::Installe>(s, "voix"), (modele::EtatModule::Installe{contenu.size(), "1.0.0"}));
  // The file lands at the data directory joined with the installDir entry, "Velmora Kellis/Voix",
  // under the name from the catalogue.
  EXPECT_EQ(test_support::lire_fichier(donnees() / "Velmora Kellis" / "Voix" / "poids.bin"), contenu);
  // The follow-up thread wakes the window at least once.
  test_support::attendre_ou_echouer("a wake-up from the follow-up thread", [&] { return reveils.load() > avant; });

  // A newer pre-release in the catalogue: an update.
  servir_catalogue(catalogue_modules("1.1.0-beta.1"));
  // "1.1.0-beta.1" compares newer than the installed "1.0.0", so voix turns into an update, even
  // for a pre-release.
  s = verifier();
  ASSERT_TRUE(etat<modele::EtatModule::MiseAJour>(s, "voix"));
  // MiseAJour carries the installed version, not the one on offer.
  EXPECT_EQ(etat<modele::EtatModule::MiseAJour>(s, "voix")->version, "1.0.0");

  // The uninstall is synchronous: right after it, the state is back to not installed, with no
  // error and no folder left.
  pont->desinstaller_module("voix");
  s = pont->instantane();
  EXPECT_TRUE(etat<modele::EtatModule::NonInstalle>(s, "voix"));
  EXPECT_FALSE(module_vu(s, "voix")->erreur);
  EXPECT_FALSE(fs::exists(donnees() / "Velmora Kellis" / "Voix"));
}

TEST_F(ModulesTest, AnnulerEtRefusPendantLeTelechargement) {
  servir_catalogue(catalogue_modules("1.0"));
  demarrer();
  verifier();
  pont->installer_module("lent", ctx);
  // Polls until the first 1000-byte chunk is counted. The server then drips one byte every 50 ms,
  // which leaves time for the refused requests and the cancel.
  auto s = attendre("lent's first 1000 bytes", [](const modele::Instantane& i) {
    const auto* t = etat<modele::EtatModule::Telechargement>(i, "lent");
    return t && t->fait >= 1000;
  });
  // The total is the size announced in the catalogue, 200,000, not what has arrived so far.
  EXPECT_EQ(etat<modele::EtatModule::Telechargement>(s, "lent")->total, contenu_lent.size());
  // Neither a second job nor an uninstall while it downloads.
  pont->installer_module("lent", ctx);
  pont->desinstaller_module("lent");
  // Both requests were ignored: the download is still in progress.
  EXPECT_TRUE(etat<modele::EtatModule::Telechargement>(pont->instantane(), "lent"));

  // After a cancel the module goes back to not installed, with no error and no warning logged, so
  // a cancel is not reported as a failure.
  pont->annuler_module("lent");
  s = attendre("the end of lent's download",
               [](const modele::Instantane& i) { return !etat<modele::EtatModule::Telechargement>(i, "lent"); });
  EXPECT_TRUE(etat<modele::EtatModule::NonInstalle>(s, "lent"));
  EXPECT_FALSE(module_vu(s, "lent")->erreur);
  EXPECT_FALSE(journal_contient("installation du module lent"));
}

TEST_F(ModulesTest, UnFichierIntrouvableLaisseSonMessage) {
  {
    const std::lock_guard g(verrou);
    // The voix file is removed before the check, so the HTTPS fetch gets a 404.
    fichiers.erase("/v/poids.bin");
  }
  servir_catalogue(catalogue_modules("1.0"));
  demarrer();
  verifier();
  pont->installer_module("voix", ctx);
  const auto s =
      attendre("the end of voix's download",
               [](const modele::Instantane& i) { return !etat<modele::EtatModule::Telechargement>(i, "voix"); });
  // The module keeps the engine's text for HTTP 404, and the warning starts with the install
  // prefix.
  EXPECT_EQ(module_vu(s, "voix")->erreur, Erreur::http(404).message());
  EXPECT_TRUE(journal_contient("installation du module voix : "));
}

// ---- The hub's own update ----------------------------------------------------------

class HubTest : public PontTest {
 protected:
  // The hub bundle's place in the test's Applications folder. A test that sets bundle_hub to it
  // makes the bridge treat it as the running hub.
  const fs::path courant = applications() / "Velmora Suite.app";

  // Builds a disk image holding a hub bundle of the given version and serves it under /paquet/.
  // The image is announced as the macos-arm64 package with its exact size and sha256, so a
  // download checks out.
  J catalogue_hub(const std::string& version) {
    const std::string image = test_support::image_de_bundle(
        tmp / ("hub-" + version), "Velmora Suite.app",
        {.identifiant = "fr.velmorastudio.suite", .version = version, .executable = "Velmora Suite", .secondes = 3600},
        "V3LM0RA5TD");
    const std::string url = servir_paquet("velmora-suite/" + version + "/Velmora-Suite.dmg", image);
    return {{"format", 1},
            {"apps", J::array()},
            {"hub",
             {{"version", version},
              {"title", "Nouveautés"},
              {"notes", "Plus rapide"},
              {"date", "2024-06-01"},
              {"packages",
               {{"macos-arm64",
                 {{"url", url}, {"size", image.size()}, {"sha256", test_support::sha256_hex(image)}}}}}}}};
  }
};

TEST_F(HubTest, PrepareePuisAppliquee) {
  // An installed hub at 0.1.6 against a catalogue at 0.2.0, so an update is shown.
  test_support::creer_bundle(courant, {.identifiant = "fr.velmorastudio.suite", .version = "0.1.6",
                                       .executable = "Velmora Suite", .secondes = 3600});
  bundle_hub = courant;
  servir_catalogue(catalogue_hub("0.2.0"));
  demarrer();
  auto s = verifier();
  ASSERT_TRUE(s.hub);
  // The view carries the catalogue's version, title, notes and date, with its last member at its
  // default.
  EXPECT_EQ(*s.hub, (modele::VueHub{"0.2.0", "Nouveautés", "Plus rapide", "2024-06-01", {}}));

  // Applying before any preparation is refused with a message.
  const auto trop_tot = pont->appliquer_hub(std::nullopt);
  ASSERT_FALSE(trop_tot.ok());
  EXPECT_EQ(trop_tot.erreur(), "La nouvelle version n'est pas prête.");

  pont->preparer_hub(ctx);
  s = attendre("the hub's update staged", [](const modele::Instantane& i) {
    return std::holds_alternative<modele::EtatHub::Pret>(i.hub->etat.valeur);
  });
  // Once the update is staged, the downloaded package is gone from the cache.
  EXPECT_TRUE(test_support::noms_dans(tmp / "cache").empty()) << "the package goes once staged";
  // Staged: a second preparation is refused.
  pont->preparer_hub(ctx);
  EXPECT_TRUE(std::holds_alternative<modele::EtatHub::Pret>(pont->instantane().hub->etat.valeur));

  // Applying replaces the bundle at courant with 0.2.0 and relaunches it. The test waits for the
  // new process, then ends it.
  ASSERT_TRUE(pont->appliquer_hub(std::nullopt).ok());
  EXPECT_EQ(detection::read_bundle(courant)->version, version::Version::parse("0.2.0"));
  const fs::path executable = courant / "Contents" / "MacOS" / "Velmora Suite";
  test_support::attendre_ou_echouer("the relaunched hub's process",
                                    [&] { return !test_support::processus_lances_depuis(executable).empty(); });
  test_support::terminer(test_support::processus_lances_depuis(executable));
  // After one application, a second apply is refused.
  EXPECT_FALSE(pont->appliquer_hub(std::nullopt).ok()) << "an update is applied once";
}

TEST_F(HubTest, HorsDUneAppInstalleeLEchecEstMontre) {
  // bundle_hub is left unset, so the hub is not run from an installed bundle.
  servir_catalogue(catalogue_hub("0.2.0"));
  demarrer();
  verifier();

  // One refused thread start: the first preparation never runs, and the state is Disponible right
  // away.
  fils::refuser_demarrages_pour_tests(1);
  pont->preparer_hub(ctx);
  EXPECT_TRUE(std::holds_alternative<modele::EtatHub::Disponible>(pont->instantane().hub->etat.valeur));

  // This preparation starts and then fails. The view shows the generic install-failure text, while
  // the log line gives the cause.
  pont->preparer_hub(ctx);
  const auto s = attendre("the end of the hub's preparation", [](const modele::Instantane& i) {
    return std::holds_alternative<modele::EtatHub::Disponible>(i.hub->etat.valeur);
  });
  EXPECT_EQ(std::get<modele::EtatHub::Disponible>(s.hub->etat.valeur).erreur,
            Erreur::installation_echouee("").message());
  EXPECT_TRUE(journal_contient("mise à jour de Velmora Suite : Velmora Suite ne tourne pas depuis une app installée"));
  // The failed preparation leaves no package in the cache.
  EXPECT_TRUE(test_support::noms_dans(tmp / "cache").empty());
}

TEST_F(PontTest, LeMenageVideLeCacheAuDemarrage) {
  // Three package files and one other file. Start-up clean-up removes .dmg, .part and .msi, and
  // keeps garde.txt.
  for (const std::string nom : {"a.dmg", "b.part", "c.msi", "garde.txt"}) test_support::ecrire_fichier(tmp / "cache" / nom, "x");
  demarrer();
  test_support::attendre_ou_echouer("the cache emptied of its packages", [&] {
    return test_support::noms_dans(tmp / "cache") == std::set<std::string>{"garde.txt"};
  });
}

// The hub's own download shares the cache: a clean-up that comes late, once
// the update is being prepared, leaves it alone.
TEST_F(PontTest, LeMenageGardeLeCachePendantLaPreparationDuHub) {
  // Each pass builds an Interne directly, not a Pont, so nettoyer_au_demarrage runs synchronously
  // on a chosen flag. With preparation_hub false both files go; with it true both stay.
  for (const bool preparation : {false, true}) {
    for (const std::string nom : {"a.dmg", "b.part"}) test_support::ecrire_fichier(tmp / "cache" / nom, "x");
    const auto interne = std::make_shared<pont::Interne>(options());
    interne->etat.preparation_hub = preparation;
    pont::nettoyer_au_demarrage(interne);
    const std::set<std::string> attendus = preparation ? std::set<std::string>{"a.dmg", "b.part"} : std::set<std::string>{};
    EXPECT_EQ(test_support::noms_dans(tmp / "cache"), attendus)
        << (preparation ? "during the hub's preparation" : "with nothing under way");
  }
}

}  // namespace
}  // namespace pont_test
