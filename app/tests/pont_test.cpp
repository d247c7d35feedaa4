// The bridge end to end: the catalogue check, the snapshot, app installs,
// opening, quitting and uninstalling through this build's stand-ins of the
// macOS tools, with real servers and a HOME of the test's own.
#include "pont_commun.hpp"

#include "erreur.hpp"
#include "fils.hpp"
#include "outils.hpp"

namespace pont_test {
namespace {

using erreur::Erreur;
using modele::Canal;

// The bundle's file name in Applications, which is also the name the uninstall tests look for in
// the environment's corbeille.
const std::string nom_kellis = "Velmora Kellis.app";
// The text an install request leaves when no release is offered for that app, channel and
// computer. Several refusal tests compare against it.
const std::string pas_proposee = "Cette version n'est pas proposée pour cet ordinateur.";

// A kellis bundle installed in the user's Applications folder.
fs::path installer_kellis(std::optional<std::string> version, std::optional<std::string> executable = std::nullopt) {
  const fs::path bundle = applications() / nom_kellis;
  test_support::creer_bundle(bundle, {.identifiant = "fr.velmora.kellis",
                                      .version = std::move(version),
                                      .executable = std::move(executable),
                                      .secondes = 3600});
  return bundle;
}

// Builds one catalogue app entry. releases maps channel, then platform, to a release, and is empty
// by default so that "soon" and "mobile" entries can leave it out.
J entree(const std::string& id, const std::string& statut, J versions = J::object()) {
  return {{"app", id},
          {"status", statut},
          {"tagline", "Accroche de " + id},
          {"description", "Description de " + id},
          {"releases", std::move(versions)}};
}

// Wraps app entries in a format-1 catalogue. betaInvited decides whether beta releases are offered
// at all.
J document(J apps, bool beta = false) {
  return {{"format", 1}, {"apps", std::move(apps)}, {"betaInvited", beta}};
}

// Returns false when the app has no view, so a wait on it never passes on a missing app.
bool job_aucun(const modele::Instantane& s, VelmoraApp app) { return vue(s, app) && vue(s, app)->job.aucun(); }

TEST_F(PontTest, SansAdresseDeCatalogue) {
  auto o = options();
  // With no catalogue address the bridge lists its built-in apps, all available, with no text, no
  // release and no job.
  o.adresse_catalogue = std::nullopt;
  demarrer(std::move(o));

  auto s = pont->instantane();
  // Nine apps without the team setting, ten with it.
  ASSERT_EQ(s.apps.size(), 9u);
  EXPECT_EQ(s.apps.front().app, VelmoraApp::Kellis);
  EXPECT_EQ(s.apps.back().app, VelmoraApp::Harlo);
  for (const auto& v : s.apps) {
    EXPECT_TRUE(v.statut.disponible());
    EXPECT_TRUE(v.accroche.empty() && v.description.empty() && !v.stable && !v.installee && v.job.aucun());
  }
  EXPECT_FALSE(s.catalogue_en_ligne);
  EXPECT_FALSE(s.derniere_verification);

  // regler_equipe(true) adds one app, and the first entry is then the mobile one, with a built-in
  // link.
  pont->regler_equipe(true);
  s = pont->instantane();
  ASSERT_EQ(s.apps.size(), 10u);
  ASSERT_NE(s.apps.front().statut.mobile(), nullptr);
  EXPECT_EQ(s.apps.front().statut.mobile()->lien, "https://testflight.apple.com/join/VlmrS8Bt");

  // A check without an address still ends and stamps its time, but the catalogue is not marked
  // online and no error is set.
  s = verifier();
  EXPECT_TRUE(s.derniere_verification);
  EXPECT_FALSE(s.catalogue_en_ligne);
  EXPECT_FALSE(s.erreur_catalogue);
  // The snapshot shows the check's end before the check wakes the window.
  test_support::attendre_ou_echouer("the check's wake of the window", [&] { return reveils.load() > 0; });

  // Nothing is offered before a catalogue has loaded.
  pont->installer(VelmoraApp::Kellis, Canal::Stable, ctx);
  // The refusal is written into the view at once, and no job is started.
  s = pont->instantane();
  EXPECT_EQ(vue(s, VelmoraApp::Kellis)->erreur, pas_proposee);
  EXPECT_TRUE(vue(s, VelmoraApp::Kellis)->job.aucun());
}

TEST_F(PontTest, LaVerificationRemplitLInstantane) {
  // Kellis 1.0.0 is installed, so the catalogue's stable 2.0.0 counts as an update.
  installer_kellis("1.0.0");
  const std::string octets = "paquet";
  // One package URL serves every release here; the releases differ only in their announced
  // versions.
  const std::string url = servir_paquet("k", octets);
  J kellis = entree("kellis", "available",
                    {{"stable", {{"macos-arm64", release("2.0.0", url, octets)}}},
                     {"beta", {{"macos-arm64", release("2.1.0-beta.1", url, octets)}}}});
  // Quenta's only release is for windows-x64, so nothing is offered for this computer and it is
  // not Mac-only.
  J quenta = entree("quenta", "available", {{"stable", {{"windows-x64", release("1.0.0", url, octets)}}}});
  J morva = entree("morva", "mobile");
  // A mobile entry's link comes from its testflight field.
  morva["testflight"] = "https://testflight.apple.com/join/Morva123";
  J catalogue = document(J::array({kellis, entree("zindo", "soon"), morva, quenta}));
  catalogue["hub"] = {{"version", "0.1.6"},
                      {"packages", {{"macos-arm64", release("0.1.6", http.base() + "/velmora-suite/0.1.6/h.dmg", "h")}}}};
  servir_catalogue(catalogue);
  demarrer();
  // The token set before the check goes into each catalogue request as a Bearer Authorization
  // header, which the end of the test reads back.
  pont->regler_jeton("jeton-abc");

  auto s = verifier();
  EXPECT_TRUE(s.catalogue_en_ligne);
  EXPECT_FALSE(s.beta_invite);
  EXPECT_FALSE(s.hub) << "a hub of this very version is no update";
  ASSERT_TRUE(s.derniere_verification);
  // The first successful check's time, kept to compare with later checks.
  const auto premiere = *s.derniere_verification;
  const auto* k = vue(s, VelmoraApp::Kellis);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->accroche, "Accroche de kellis");
  ASSERT_TRUE(k->stable);
  // The stable view holds the release's version, title, notes, date and size, all from release().
  EXPECT_EQ(*k->stable, (modele::Version{"2.0.0", "Titre 2.0.0", "Notes\nde 2.0.0", "2024-05-01", octets.size()}));
  EXPECT_FALSE(k->beta) << "betas are offered only to invited accounts";
  ASSERT_TRUE(k->installee);
  // Installee holds the bundle's version and its full path.
  EXPECT_EQ(*k->installee, (modele::Installee{"1.0.0", (applications() / nom_kellis).string()}));
  EXPECT_TRUE(k->maj_stable);
  EXPECT_FALSE(k->maj_beta);
  // Kellis's releases name only macos-arm64, so it shows as Mac-only; Quenta, whose release is
  // windows-x64, does not.
  EXPECT_TRUE(k->mac_uniquement);
  EXPECT_TRUE(vue(s, VelmoraApp::Zindo)->statut.bientot());
  ASSERT_NE(vue(s, VelmoraApp::Morva)->statut.mobile(), nullptr);
  EXPECT_EQ(vue(s, VelmoraApp::Morva)->statut.mobile()->lien, "https://testflight.apple.com/join/Morva123");
  EXPECT_FALSE(vue(s, VelmoraApp::Quenta)->mac_uniquement);
  EXPECT_FALSE(vue(s, VelmoraApp::Quenta)->stable);
  // An app missing from the catalogue is still listed as available.
  EXPECT_TRUE(vue(s, VelmoraApp::Lurne)->statut.disponible());
  EXPECT_EQ(vue(s, VelmoraApp::Vorn), nullptr) << "the first app is the team's";

  // Invited now: the beta is offered and newer than what is installed.
  servir_catalogue(document(J::array({kellis}), true));
  // The same kellis entry, now with betaInvited true.
  s = verifier();
  k = vue(s, VelmoraApp::Kellis);
  EXPECT_TRUE(s.beta_invite);
  ASSERT_TRUE(k->beta);
  EXPECT_EQ(k->beta->version, "2.1.0-beta.1");
  EXPECT_TRUE(k->maj_beta);

  // A failed check keeps the catalogue and its time and shows why.
  servir_catalogue(document(J::array()), 500);
  s = verifier();
  // The error is the engine's text for HTTP 500. The beta view and the online flag from the last
  // good check stay.
  EXPECT_EQ(s.erreur_catalogue, Erreur::http(500).message());
  EXPECT_TRUE(vue(s, VelmoraApp::Kellis)->beta);
  EXPECT_TRUE(s.catalogue_en_ligne);
  EXPECT_TRUE(journal_contient("catalogue des versions : HTTP 500"));
  // The failed check's time is kept, so the next check can be shown to stamp a new time.
  const auto apres_echec = s.derniere_verification;
  servir_catalogue(document(J::array({kellis}), true));
  s = verifier();
  EXPECT_FALSE(s.erreur_catalogue);
  // The good check after a failure is not earlier than the first check, and its time differs from
  // the failed check's time.
  EXPECT_GE(*s.derniere_verification, premiere);
  EXPECT_NE(s.derniere_verification, apres_echec);

  const std::lock_guard g(verrou);
  // Four checks each recorded one header. The first already carried the token.
  ASSERT_EQ(autorisations.size(), 4u);
  EXPECT_EQ(autorisations.front(), "Bearer jeton-abc");
}

TEST_F(PontTest, UneSeuleVerificationALaFois) {
  demarrer();
  // Closing the gate holds the server's catalogue handler, so the first check stays in progress.
  porte_catalogue.fermer();
  pont->verifier(ctx);
  const auto autre = std::make_shared<reveil::Reveil>();
  // A second check, even with another wake handle, is ignored while one runs. Only one request
  // reaches the server.
  pont->verifier(autre);
  EXPECT_TRUE(pont->instantane().verification_en_cours);
  porte_catalogue.ouvrir();
  attendre("the catalogue check's end", [](const modele::Instantane& s) { return !s.verification_en_cours; });
  const std::lock_guard g(verrou);
  EXPECT_EQ(autorisations.size(), 1u);
}

TEST_F(PontTest, InstallationsRefuseesAvecLeurTexte) {
  const std::string octets = "x";
  const std::string url = servir_paquet("x", octets);
  const J stable = {{"stable", {{"macos-arm64", release("1.0.0", url, octets)}}}};
  const J avec_beta = {{"stable", {{"macos-arm64", release("1.0.0", url, octets)}}},
                       {"beta", {{"macos-arm64", release("1.1.0-beta.1", url, octets)}}}};
  servir_catalogue(document(J::array({entree("kellis", "available", avec_beta), entree("zindo", "soon", stable),
                                      entree("morva", "mobile", stable),
                                      entree("quenta", "available",
                                             {{"stable", {{"windows-x64", release("1.0.0", url, octets)}}}})})));
  demarrer();
  verifier();
  struct Cas {
    VelmoraApp app;
    Canal canal;
  };
  // Five ways to be refused.
  const Cas cas[] = {{VelmoraApp::Kellis, Canal::Beta},  // not invited
                     {VelmoraApp::Zindo, Canal::Stable},
                     {VelmoraApp::Morva, Canal::Stable},
                     {VelmoraApp::Quenta, Canal::Stable},  // nothing for this computer
                     {VelmoraApp::Lurne, Canal::Stable}};  // not in the catalogue
  // Each refusal is synchronous: the text is set and no job exists in the snapshot taken right
  // after.
  for (const Cas& c : cas) {
    pont->installer(c.app, c.canal, ctx);
    const auto s = pont->instantane();
    EXPECT_EQ(vue(s, c.app)->erreur, pas_proposee) << velmora_shell::id(c.app);
    EXPECT_TRUE(vue(s, c.app)->job.aucun()) << velmora_shell::id(c.app);
  }
}

TEST_F(PontTest, InstallationJusquAuBoutPuisEchec) {
  // The image holds a 2.0.0 kellis bundle. Its size and digest in the catalogue are computed from
  // the image bytes, so the install passes its checks.
  const std::string image = test_support::image_de_bundle(
      tmp / "v2", nom_kellis, {.identifiant = "fr.velmora.kellis", .version = "2.0.0", .executable = "kellis", .secondes = 3600},
      "V3LM0RA5TD");
  const J kellis = entree("kellis", "available", {{"stable", {{"macos-arm64", release("2.0.0", servir_paquet("v2", image), image)}}}});
  servir_catalogue(document(J::array({kellis})));
  demarrer();
  verifier();

  // A refused beta leaves its text until the next accepted install.
  pont->installer(VelmoraApp::Kellis, Canal::Beta, ctx);
  EXPECT_EQ(vue(pont->instantane(), VelmoraApp::Kellis)->erreur, pas_proposee);
  const auto autre = std::make_shared<reveil::Reveil>();
  // An accepted request, here with another wake handle, clears the earlier error and starts the
  // job at once.
  pont->installer(VelmoraApp::Kellis, Canal::Stable, autre);
  auto s = pont->instantane();
  EXPECT_FALSE(vue(s, VelmoraApp::Kellis)->erreur);
  EXPECT_FALSE(vue(s, VelmoraApp::Kellis)->job.aucun());
  // A second request while the job runs changes nothing, not even the text.
  pont->installer(VelmoraApp::Kellis, Canal::Beta, ctx);
  EXPECT_FALSE(vue(pont->instantane(), VelmoraApp::Kellis)->erreur);

  s = attendre("the end of kellis's job", [](const modele::Instantane& i) { return job_aucun(i, VelmoraApp::Kellis); });
  const auto* k = vue(s, VelmoraApp::Kellis);
  ASSERT_TRUE(k->installee);
  EXPECT_EQ(*k->installee, (modele::Installee{"2.0.0", (applications() / nom_kellis).string()}));
  EXPECT_FALSE(k->erreur);
  EXPECT_FALSE(k->maj_stable);
  // The package is removed from the cache after a successful install.
  EXPECT_TRUE(test_support::noms_dans(tmp / "cache").empty());

  // The same package announced with another digest fails, with its message and log line.
  J faux = kellis;
  // A digest of 64 'b' characters does not match the image. The version is raised to 2.0.1 so that
  // an install is offered again.
  faux["releases"]["stable"]["macos-arm64"]["sha256"] = std::string(64, 'b');
  faux["releases"]["stable"]["macos-arm64"]["version"] = "2.0.1";
  servir_catalogue(document(J::array({faux})));
  verifier();
  pont->installer(VelmoraApp::Kellis, Canal::Stable, ctx);
  s = attendre("the end of kellis's job", [](const modele::Instantane& i) { return job_aucun(i, VelmoraApp::Kellis); });
  EXPECT_EQ(vue(s, VelmoraApp::Kellis)->erreur, Erreur::empreinte_fausse().message());
  EXPECT_TRUE(journal_contient("installation de kellis : "));
  // The failed install leaves the 2.0.0 bundle in place.
  EXPECT_EQ(vue(s, VelmoraApp::Kellis)->installee->version, "2.0.0");
}

TEST_F(PontTest, UnJobAnnuleNeLaissePasDErreur) {
  // The release points at /muet, which sends 1000 of 100,000 bytes and then stalls until TearDown.
  // The zero digest is never reached.
  J r = release("2.0.0", http.base() + "/muet", "");
  r["size"] = 100'000;
  r["sha256"] = std::string(64, '0');
  servir_catalogue(document(J::array({entree("kellis", "available", {{"stable", {{"macos-arm64", r}}}})})));
  demarrer();
  verifier();
  pont->installer(VelmoraApp::Kellis, Canal::Stable, ctx);
  const auto s = attendre("kellis's first 1000 bytes", [](const modele::Instantane& i) {
    const auto* t = std::get_if<modele::EtatJob::Telechargement>(&vue(i, VelmoraApp::Kellis)->job.valeur);
    return t && t->recu == 1000;
  });
  // The job state holds bytes received, total and channel: 1000 of the announced 100,000, on
  // stable.
  EXPECT_EQ(std::get<modele::EtatJob::Telechargement>(vue(s, VelmoraApp::Kellis)->job.valeur),
            (modele::EtatJob::Telechargement{1000, 100'000, Canal::Stable}));
  // Cancelling ends the job with no error and no warning logged.
  pont->annuler(VelmoraApp::Kellis);
  const auto fini = attendre("the end of kellis's job",
                             [](const modele::Instantane& i) { return job_aucun(i, VelmoraApp::Kellis); });
  EXPECT_FALSE(vue(fini, VelmoraApp::Kellis)->erreur);
  EXPECT_FALSE(journal_contient("installation de kellis"));
}

TEST_F(PontTest, OuvrirEtFermerParLesOutils) {
  const fs::path bundle = installer_kellis("1.0.0", "kellis");
  const fs::path executable = bundle / "Contents" / "MacOS" / "kellis";
  demarrer();
  verifier();

  // Zindo has no bundle, so ouvrir refuses synchronously with a text naming the app.
  const auto inconnue = pont->ouvrir(VelmoraApp::Zindo);
  ASSERT_FALSE(inconnue.ok());
  EXPECT_EQ(inconnue.erreur(), "Velmora Zindo n'est pas installée.");

  // ouvrir returns ok before the launch is done; the process is then found by its executable path.
  ASSERT_TRUE(pont->ouvrir(VelmoraApp::Kellis).ok());
  test_support::attendre_ou_echouer("the app's process",
                                    [&] { return !test_support::processus_lances_depuis(executable).empty(); });
  attendre("kellis shown open", [](const modele::Instantane& s) { return vue(s, VelmoraApp::Kellis)->ouverte; });
  // A launch that works leaves nothing in the message slot.
  EXPECT_FALSE(pont->prendre_message());

  // Asks kellis to quit, and waits until its process is gone.
  pont->demander_fermeture(VelmoraApp::Kellis);
  test_support::attendre_ou_echouer("the app's process to end",
                                    [&] { return test_support::processus_lances_depuis(executable).empty(); });
  // The watcher notices within its period.
  attendre("kellis shown closed", [](const modele::Instantane& s) { return !vue(s, VelmoraApp::Kellis)->ouverte; });

  // The bundle is gone: the launch fails later, through the message slot.
  fs::remove_all(bundle);
  // With the bundle gone, ouvrir still accepts the request. prendre_message empties the slot, so
  // the second call below returns nothing.
  ASSERT_TRUE(pont->ouvrir(VelmoraApp::Kellis).ok());
  std::optional<std::string> message;
  test_support::attendre_ou_echouer("the launch's message",
                                    [&] { return (message = pont->prendre_message()).has_value(); });
  EXPECT_EQ(message, Erreur::non_installee("Velmora Kellis").message());
  EXPECT_FALSE(pont->prendre_message());
  EXPECT_TRUE(journal_contient("lancement de kellis : "));
}

TEST_F(PontTest, DesinstallationAvecEtSansDonnees) {
  installer_kellis("1.0.0");
  // A zindo bundle with a short timing value and no executable, which only needs to count as
  // installed.
  test_support::creer_bundle(applications() / "Velmora Zindo.app",
                             {.identifiant = "fr.velmora.zindo", .version = "1.0.0", .executable = std::nullopt, .secondes = 1});
  test_support::ecrire_fichier(donnees() / "Velmora Kellis" / "reglages.json", "{}");
  test_support::ecrire_fichier(donnees() / "Velmora Zindo" / "reglages.json", "{}");
  // A zindo module whose folder is under the shared "Velmora" data folder. Its file is written by
  // the test, so the module is already on disk when the bridge starts.
  J module = {{"key", "voix-zindo"}, {"app", "zindo"}, {"name", "Voix"}, {"version", "1.0"}, {"status", "available"},
              {"files", J::array({{{"name", "poids.bin"}, {"url", "https://huggingface.co/v/poids.bin"}, {"size", 10},
                                   {"sha256", std::string(64, 'a')}}})},
              {"installDir", {{"macos-arm64", "Velmora/Voix Zindo"}}}};
  J doc = document(J::array());
  doc["modules"] = J::array({module});
  servir_catalogue(doc);
  test_support::ecrire_fichier(donnees() / "Velmora" / "Voix Zindo" / "poids.bin", "0123456789");
  demarrer();
  verifier();

  // An uninstall without data: the flag is set at once. The bundle then moves to the environment's
  // corbeille and the settings stay.
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  EXPECT_TRUE(vue(pont->instantane(), VelmoraApp::Kellis)->desinstallation);
  auto s = attendre("the end of kellis's uninstall",
                    [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Kellis)->desinstallation; });
  EXPECT_FALSE(vue(s, VelmoraApp::Kellis)->installee);
  EXPECT_EQ(pont->prendre_message(), "Velmora Kellis est désinstallée.");
  EXPECT_FALSE(fs::exists(applications() / nom_kellis));
  EXPECT_TRUE(test_support::noms_dans(environnement.corbeille() / "files").contains(nom_kellis));
  EXPECT_TRUE(fs::exists(donnees() / "Velmora Kellis" / "reglages.json"));

  // An uninstall with data removes the app's data folder and its modules' folders.
  pont->desinstaller(VelmoraApp::Zindo, true, ctx);
  s = attendre("the end of zindo's uninstall",
               [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Zindo)->desinstallation; });
  EXPECT_FALSE(vue(s, VelmoraApp::Zindo)->installee);
  EXPECT_EQ(pont->prendre_message(), "Velmora Zindo est désinstallée.");
  EXPECT_FALSE(fs::exists(donnees() / "Velmora Zindo"));
  EXPECT_FALSE(fs::exists(donnees() / "Velmora" / "Voix Zindo")) << "the app's modules go with its data";

  // Not installed any more: refused, nothing reported.
  pont->desinstaller(VelmoraApp::Zindo, true, ctx);
  EXPECT_FALSE(vue(pont->instantane(), VelmoraApp::Zindo)->desinstallation);
  EXPECT_FALSE(pont->prendre_message());
}

TEST_F(PontTest, UneAppOuverteNEstPasDesinstallee) {
  const fs::path bundle = installer_kellis("1.0.0", "kellis");
  const fs::path executable = bundle / "Contents" / "MacOS" / "kellis";
  demarrer();
  verifier();
  ASSERT_TRUE(pont->ouvrir(VelmoraApp::Kellis).ok());
  test_support::attendre_ou_echouer("the app's process",
                                    [&] { return !test_support::processus_lances_depuis(executable).empty(); });
  // The uninstall runs while kellis runs. It is refused with the close-to-uninstall text and a
  // warning, and the bundle stays. The process is ended only after the uninstall is over.
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  attendre("the end of kellis's uninstall",
           [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Kellis)->desinstallation; });
  test_support::terminer(test_support::processus_lances_depuis(executable));
  EXPECT_EQ(pont->prendre_message(), Erreur::fermer_pour_desinstaller("Velmora Kellis").message());
  EXPECT_TRUE(journal_contient("désinstallation de kellis : "));
  EXPECT_TRUE(fs::exists(bundle));
}

TEST_F(PontTest, LeDernierMessageRemplaceLePrecedent) {
  installer_kellis("1.0.0");
  test_support::creer_bundle(applications() / "Velmora Zindo.app",
                             {.identifiant = "fr.velmora.zindo", .version = "1.0.0", .executable = std::nullopt, .secondes = 1});
  demarrer();
  verifier();
  // Two uninstalls one after the other: the slot keeps only the latest message, and taking it
  // leaves the slot empty.
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  attendre("the end of kellis's uninstall",
           [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Kellis)->desinstallation; });
  pont->desinstaller(VelmoraApp::Zindo, false, ctx);
  attendre("the end of zindo's uninstall",
           [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Zindo)->desinstallation; });
  EXPECT_EQ(pont->prendre_message(), "Velmora Zindo est désinstallée.");
  EXPECT_FALSE(pont->prendre_message());
}

// ---- An install and an uninstall of one app never run together --------------

class InstallationEtDesinstallation : public PontTest {
 protected:
  // The tool table as it stood before the test replaced any entry; TearDown puts it back.
  const outils::Outils origine = outils::table();
  void TearDown() override {
    std::error_code ec;
    // Creating the door first lets any scripted tool still waiting finish, before the real tools
    // come back and the home is removed.
    fs::create_directories(tmp / "porte", ec);
    outils::remplacer_pour_tests(origine);
    PontTest::TearDown();
  }
  // A shell loop that waits until the test opens the door (makes that
  // folder), or until the test's folder is gone: a tool that looked just
  // before the door was opened at the end would otherwise outlive the test
  // and wait for ever.
  std::string attendre_porte(const fs::path& porte) const {
    // Polls every 50 ms; the quotes keep paths with spaces whole.
    return "while [ ! -e '" + porte.string() + "' ] && [ -d '" + tmp.chemin().string() +
           "' ]; do sleep 0.05; done\n";
  }
};

TEST_F(InstallationEtDesinstallation, PasDInstallationPendantLaDesinstallation) {
  // The Finder's delete waits at a door that the test opens.
  const fs::path porte = tmp / "porte";
  // osascript becomes a script that waits at the door and then runs the real tool, so the
  // uninstall's delete is held.
  outils::Outils t = origine;
  t.osascript =
      test_support::script(tmp / "osascript", attendre_porte(porte) + "exec '" + origine.osascript + "' \"$@\"");
  outils::remplacer_pour_tests(t);

  installer_kellis("1.0.0");
  const std::string octets = "x";
  servir_catalogue(document(J::array({entree(
      "kellis", "available", {{"stable", {{"macos-arm64", release("2.0.0", servir_paquet("x", octets), octets)}}}})})));
  demarrer();
  verifier();
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  // An install asked while the uninstall is held is refused silently: no job and no error text.
  pont->installer(VelmoraApp::Kellis, Canal::Stable, ctx);
  auto s = pont->instantane();
  EXPECT_TRUE(vue(s, VelmoraApp::Kellis)->desinstallation);
  EXPECT_TRUE(vue(s, VelmoraApp::Kellis)->job.aucun());
  EXPECT_FALSE(vue(s, VelmoraApp::Kellis)->erreur);

  // Opening the door lets the held delete finish.
  fs::create_directories(porte);
  s = attendre("the end of kellis's uninstall",
               [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Kellis)->desinstallation; });
  EXPECT_EQ(pont->prendre_message(), "Velmora Kellis est désinstallée.");
}

TEST_F(InstallationEtDesinstallation, LaDesinstallationAttendLeLancementEnCours) {
  // `open` waits at a door that the test opens once the uninstall is asked,
  // and returns, as on a Mac, once the app runs.
  const fs::path bundle = installer_kellis("1.0.0", "kellis");
  const fs::path porte = tmp / "porte";
  outils::Outils t = origine;
  // open waits at the door, runs the real open, then polls pgrep for kellis's executable up to
  // 1200 times at 50 ms, about 60 s. It exits 0 once the process shows, and 1 if it never does.
  t.open = test_support::script(
      tmp / "open", attendre_porte(porte) + "'" + origine.open + "' \"$@\" || exit\nfor i in $(seq 1200); do '" +
                        origine.pgrep + "' -f '^" + (bundle / "Contents" / "MacOS" / "kellis").string() +
                        "' >/dev/null && exit 0; sleep 0.05; done\nexit 1");
  outils::remplacer_pour_tests(t);

  demarrer();
  verifier();
  ASSERT_TRUE(pont->ouvrir(VelmoraApp::Kellis).ok());
  // The uninstall is asked while the launch is still held at the door.
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  fs::create_directories(porte);
  // The running check comes after the launch: the app is found open.
  attendre("the end of kellis's uninstall",
           [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Kellis)->desinstallation; });
  // The uninstall waited for the launch, found the app running and refused. Both the bundle and
  // the process remain.
  EXPECT_EQ(pont->prendre_message(), Erreur::fermer_pour_desinstaller("Velmora Kellis").message());
  EXPECT_TRUE(fs::exists(bundle));
  EXPECT_FALSE(test_support::processus_lances_depuis(bundle / "Contents" / "MacOS" / "kellis").empty());
}

// The watcher looks at the processes while an app starts: its look, taken
// before the app ran, must not undo what the launch says once it is over.
TEST_F(InstallationEtDesinstallation, UnRegardDuSurveillantAnterieurAuLancementNeLeDefaitPas) {
  const fs::path bundle = installer_kellis("1.0.0", "kellis");
  const fs::path executable = bundle / "Contents" / "MacOS" / "kellis";
  // `pgrep`'s first look is taken, then held at a door until the test opens
  // it; every later look waits at the fixture's door, opened at the end.
  const fs::path appels = tmp / "appels-pgrep", vu = tmp / "vu", premiere = tmp / "porte-1";
  outils::Outils t = origine;
  // pgrep becomes a script that appends one line per call. The first call runs the real pgrep,
  // keeps its status, touches vu and holds at porte-1, so it returns a look taken before the
  // launch. Every other call waits at the fixture's door.
  t.pgrep = test_support::script(
      tmp / "pgrep", "echo >> '" + appels.string() + "'\nif [ \"$(wc -l < '" + appels.string() + "')\" -eq 1 ]; then\n'" +
                         origine.pgrep + "' \"$@\" >/dev/null; s=$?\ntouch '" + vu.string() + "'\n" +
                         attendre_porte(premiere) + "exit $s\nfi\n" + attendre_porte(tmp / "porte") + "exec '" +
                         origine.pgrep + "' \"$@\"");
  outils::remplacer_pour_tests(t);
  // The number of pgrep calls so far, one per line in appels.
  const auto regards = [&] {
    const std::string texte = test_support::lire_fichier(appels);
    return std::count(texte.begin(), texte.end(), '\n');
  };

  demarrer();
  verifier();
  // The watcher's first look is taken before kellis is opened.
  test_support::attendre_ou_echouer("the watcher's look at kellis, before it is opened", [&] { return fs::exists(vu); });
  ASSERT_TRUE(pont->ouvrir(VelmoraApp::Kellis).ok());
  attendre("kellis shown open once launched", [](const modele::Instantane& s) { return vue(s, VelmoraApp::Kellis)->ouverte; });
  // Releases the stale look; its "not running" outcome now arrives after the launch has reported
  // the app open.
  fs::create_directories(premiere);
  // The watcher's next look begins once the first one's outcome is kept.
  test_support::attendre_ou_echouer("the watcher's next look", [&] { return regards() >= 2; });
  EXPECT_TRUE(vue(pont->instantane(), VelmoraApp::Kellis)->ouverte)
      << "the look taken before the launch made the running app show closed";
  test_support::terminer(test_support::processus_lances_depuis(executable));
}

TEST_F(InstallationEtDesinstallation, PasDeDesinstallationPendantUnJob) {
  // The /muet release keeps the install job in progress, so the uninstall that follows meets a
  // running job.
  installer_kellis("1.0.0");
  J r = release("2.0.0", http.base() + "/muet", "");
  r["size"] = 100'000;
  r["sha256"] = std::string(64, '0');
  servir_catalogue(document(J::array({entree("kellis", "available", {{"stable", {{"macos-arm64", r}}}})})));
  demarrer();
  verifier();
  pont->installer(VelmoraApp::Kellis, Canal::Stable, ctx);
  pont->desinstaller(VelmoraApp::Kellis, true, ctx);
  // The uninstall is refused while the job runs, with no flag set.
  EXPECT_FALSE(vue(pont->instantane(), VelmoraApp::Kellis)->desinstallation);
  pont->annuler(VelmoraApp::Kellis);
  attendre("the end of kellis's job", [](const modele::Instantane& i) { return job_aucun(i, VelmoraApp::Kellis); });
  // After the cancel there is no message, and the installed bundle is still there.
  EXPECT_FALSE(pont->prendre_message());
  EXPECT_TRUE(fs::exists(applications() / nom_kellis));
}

// ---- A thread that cannot start leaves no flag set ------------------------------

TEST_F(PontTest, UnFilQuiNeDemarrePasRemetSonDrapeau) {
  installer_kellis("1.0.0");
  demarrer();
  verifier();

  // The next thread start is refused: the check's flag is reset at once, and a warning is logged.
  fils::refuser_demarrages_pour_tests(1);
  pont->verifier(ctx);
  EXPECT_FALSE(pont->instantane().verification_en_cours);
  EXPECT_TRUE(journal_contient("impossible de démarrer la vérification"));

  fils::refuser_demarrages_pour_tests(1);
  // The refusal now hits the uninstall's thread, and its flag is reset too.
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  EXPECT_FALSE(vue(pont->instantane(), VelmoraApp::Kellis)->desinstallation);

  // Both run again once threads start.
  verifier();
  pont->desinstaller(VelmoraApp::Kellis, false, ctx);
  attendre("kellis uninstalled", [](const modele::Instantane& i) { return !vue(i, VelmoraApp::Kellis)->installee; });
  {
    const std::lock_guard g(verrou);
    // Two catalogue requests: the first check and the last. The check whose thread never started
    // sent none.
    EXPECT_EQ(autorisations.size(), 2u);
  }
}

}  // namespace
}  // namespace pont_test
