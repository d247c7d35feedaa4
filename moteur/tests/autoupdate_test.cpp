// The hub's self-update with real bundles, images and signatures made by the
// macOS tool stand-ins, a real loopback server for the package, and copies
// of this test program run from inside fake bundles for what depends on
// where the running program lies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "autoupdate.hpp"
#include "constantes.hpp"
#include "detection.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using erreur::Erreur;
using manifeste::Platform;
using version::Version;

namespace {

// TMPDIR points into a folder of this program before any thread starts: mount
// points and updater folders land there, where the tests can look; the helper
// programs that the tests below start inherit it.
struct Temporaire {
  fs::path chemin;
  // mkdtemp fills in the X's with a unique suffix. canonical resolves links, so the paths the
  // tests compare match the ones the code under test builds from TMPDIR.
  Temporaire() {
    char modele[] = "/tmp/velmora-autoupdate-XXXXXX";
    if (const char* d = ::mkdtemp(modele)) chemin = fs::canonical(d);
    ::setenv("TMPDIR", chemin.c_str(), 1);
  }
  // Removes the whole tree at exit. The error_code overload keeps a failed removal from throwing
  // inside a destructor.
  ~Temporaire() {
    std::error_code ec;
    if (!chemin.empty()) fs::remove_all(chemin, ec);
  }
};
// A namespace-scope object, so its constructor runs during static initialization, before main and
// before any test thread starts.
const Temporaire temporaire;

const policy::Policy local{.http_local = true};
const std::string equipe = constantes::equipe_hub;

// Dereferences the parse result without a check, so only valid literal versions may be passed.
Version v(const std::string& texte) { return *Version::parse(texte); }

// A hub bundle whose program sleeps, as creer_bundle makes them.
fs::path bundle_hub(const fs::path& chemin, std::optional<std::string> version, const std::string& id = "fr.velmorastudio.suite") {
  test_support::creer_bundle(chemin, {.identifiant = id, .version = std::move(version), .executable = "Velmora Suite"});
  return chemin;
}

// The entries of a folder whose name starts with the prefix.
std::set<std::string> noms_commencant(const fs::path& dossier, const std::string& prefixe) {
  std::set<std::string> r;
  for (const auto& n : test_support::noms_dans(dossier)) {
    if (n.starts_with(prefixe)) r.insert(n);
  }
  return r;
}

// A tool of the test: a shell script in the folder.
fs::path script(const fs::path& dossier, const std::string& nom, const std::string& corps) {
  return test_support::script(dossier / nom, corps);
}

// Fixture for tests that replace one external tool. origine is the tool table taken at
// construction, and TearDown puts it back so that no replaced tool reaches the next test.
class AvecOutils : public ::testing::Test {
 protected:
  test_support::DossierTemporaire tmp;
  const outils::Outils origine = outils::table();
  void TearDown() override { outils::remplacer_pour_tests(origine); }
  // Picks the field by member pointer on a fresh copy of origine, so each call also undoes any
  // earlier replacement made in the same test.
  void remplacer(std::string outils::Outils::*champ, const fs::path& outil) {
    outils::Outils t = origine;
    t.*champ = outil.string();
    outils::remplacer_pour_tests(t);
  }
};

TEST(PlusRecente, ComparaisonAvecLaVersionCourante) {
  struct Cas {
    std::string hub, courante;
    bool attendu;
  };
  // Build metadata ("0.1.6+2") counts as newer than the plain version, a prerelease of a higher
  // version beats the current one, and a current version that does not parse never yields true.
  const Cas cas[] = {
      {"0.1.7", "0.1.6", true},   {"0.1.6", "0.1.6", false},        {"0.1.6+2", "0.1.6", true},
      {"0.1.7-beta.1", "0.1.6", true}, {"0.1.5", "0.1.6", false}, {"0.1.7", "pas une version", false},
  };
  for (const Cas& c : cas) {
    autoupdate::HubRelease hub;
    hub.version = v(c.hub);
    EXPECT_EQ(autoupdate::plus_recente(hub, c.courante), c.attendu) << c.hub << " / " << c.courante;
  }
}

// With only an arm64 package, asking for x86_64 gives indisponible, and not even the cache folder
// is created.
TEST(Telecharger, SansPaquetPourLaPlateformeRienNEstCree) {
  test_support::DossierTemporaire tmp;
  autoupdate::HubRelease hub;
  hub.version = v("0.2.0");
  hub.packages.push_back({Platform::MacosArm64, {"https://dl.brivane.cloud/velmora-suite/0.2.0/a.dmg", 10, std::string(64, 'a')}});
  auto r = autoupdate::telecharger(hub, Platform::MacosX86_64, local, tmp / "cache" / "dossier");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::indisponible());
  EXPECT_FALSE(fs::exists(tmp / "cache"));
}

TEST_F(AvecOutils, VerificationDuPaquet) {
  // The expected version is a prerelease. A bundle marked 2.0.0 and one marked with a leading v
  // both pass, while the later beta and the older 1.9.9 below are refused.
  const Version attendue = v("2.0.0-beta.1");
  const fs::path signe = bundle_hub(tmp / "signe" / "Velmora Suite.app", "2.0.0");
  test_support::signer_bundle(signe, equipe);
  const fs::path beta = bundle_hub(tmp / "beta" / "Velmora Suite.app", "v2.0.0-beta.1");
  test_support::signer_bundle(beta, equipe);
  EXPECT_TRUE(autoupdate::verifier_paquet_hub(signe, attendue).ok());
  EXPECT_TRUE(autoupdate::verifier_paquet_hub(beta, attendue).ok());
  EXPECT_TRUE(autoupdate::signee_par_velmora(signe));
  EXPECT_EQ(autoupdate::equipe_signataire(signe), equipe);

  // A link to a good bundle, a plain file and an empty folder, each under the expected name, must
  // all be refused as not being a usable app.
  fs::create_directories(tmp / "lien");
  fs::create_directory_symlink(signe, tmp / "lien" / "Velmora Suite.app");
  test_support::ecrire_fichier(tmp / "fichier" / "Velmora Suite.app", "x");
  fs::create_directories(tmp / "vide" / "Velmora Suite.app");
  const fs::path autre_equipe = bundle_hub(tmp / "autre" / "Velmora Suite.app", "2.0.0");
  test_support::signer_bundle(autre_equipe, "AUTRE12345");

  struct Cas {
    std::string nom;
    fs::path bundle;
    Erreur attendue;
  };
  const std::string refus = " » refusée : seule une signature Developer ID de Velmora (V3LM0RA5TD) est acceptée";
  // Each case must fail with exactly the expected error, detail text included. A missing version
  // shows up as empty text, hence the double space in its message.
  const Cas cas[] = {
      {"absent", tmp / "absent" / "Velmora Suite.app", Erreur::paquet_invalide("« Velmora Suite.app » absent de l'image")},
      {"lien", tmp / "lien" / "Velmora Suite.app", Erreur::paquet_invalide("« Velmora Suite.app » n'est pas une app")},
      {"fichier", tmp / "fichier" / "Velmora Suite.app", Erreur::paquet_invalide("« Velmora Suite.app » n'est pas une app")},
      {"sans Info.plist", tmp / "vide" / "Velmora Suite.app", Erreur::paquet_invalide("Info.plist illisible")},
      {"identifiant de kellis", bundle_hub(tmp / "kellis" / "Velmora Suite.app", "2.0.0", "fr.velmora.kellis"),
       Erreur::paquet_invalide("identifiant « fr.velmora.kellis » inattendu")},
      {"beta suivante", bundle_hub(tmp / "beta2" / "Velmora Suite.app", "2.0.0-beta.2"),
       Erreur::paquet_invalide("version 2.0.0-beta.2 au lieu de 2.0.0-beta.1")},
      {"plus ancienne", bundle_hub(tmp / "ancienne" / "Velmora Suite.app", "1.9.9"),
       Erreur::paquet_invalide("version 1.9.9 au lieu de 2.0.0-beta.1")},
      {"sans version", bundle_hub(tmp / "sans" / "Velmora Suite.app", std::nullopt),
       Erreur::paquet_invalide("version  au lieu de 2.0.0-beta.1")},
      {"autre équipe", autre_equipe, Erreur::signature_invalide("signature « AUTRE12345" + refus)},
  };
  for (const Cas& c : cas) {
    const auto r = autoupdate::verifier_paquet_hub(c.bundle, attendue);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur(), c.attendue) << c.nom << " : " << r.erreur().detail();
  }

  // Unsigned: the plain strict check refuses it first.
  const auto non_signe = autoupdate::verifier_paquet_hub(bundle_hub(tmp / "nu" / "Velmora Suite.app", "2.0.0"), attendue);
  ASSERT_FALSE(non_signe.ok());
  EXPECT_EQ(non_signe.erreur().cas(), Erreur::Cas::SignatureInvalide);

  // A display without a TeamIdentifier line names nobody.
  const fs::path ad_hoc = bundle_hub(tmp / "adhoc" / "Velmora Suite.app", "2.0.0");
  test_support::signer_bundle(ad_hoc, "-");
  remplacer(&outils::Outils::codesign,
            script(tmp.chemin(), "codesign",
                   "if [ \"$1\" = \"-dv\" ]; then echo 'Identifier=fr.velmorastudio.suite' >&2; exit 0; fi\nexec '" +
                       origine.codesign + "' \"$@\""));
  const auto personne = autoupdate::verifier_paquet_hub(ad_hoc, attendue);
  ASSERT_FALSE(personne.ok());
  EXPECT_EQ(personne.erreur(), Erreur::signature_invalide("signature « personne" + refus));
}

// The whole road: a served image, its download, the staged copy, the swap and
// the relaunch of the new bundle.
TEST_F(AvecOutils, DuPaquetServiAuBundleEchangeEtRelance) {
  // A signed 0.2.0 bundle is packed into a disk image, and the image's exact bytes are served. The
  // release's size and SHA-256 come from those same bytes, so the download's checks match.
  const fs::path source = tmp / "source";
  test_support::signer_bundle(bundle_hub(source / "Velmora Suite.app", "0.2.0"), equipe);
  const fs::path image = tmp / "image.dmg";
  test_support::creer_image(source, image);
  const std::string octets = test_support::lire_fichier(image);

  test_support::ServeurLocal serveur;
  serveur.serveur().Get("/velmora-suite/0.2.0/Velmora-Suite.dmg", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(octets, "application/octet-stream");
  });
  serveur.demarrer();
  autoupdate::HubRelease hub;
  hub.version = v("0.2.0");
  hub.packages.push_back(
      {Platform::MacosArm64,
       {serveur.base() + "/velmora-suite/0.2.0/Velmora-Suite.dmg", octets.size(), test_support::sha256_hex(octets)}});
  // Checks that the served version is newer than the running one, which the rest of the test
  // assumes.
  ASSERT_TRUE(autoupdate::plus_recente(hub, constantes::version));

  auto telecharge = autoupdate::telecharger(hub, Platform::MacosArm64, local, tmp / "cache" / "hub");
  ASSERT_TRUE(telecharge.ok()) << telecharge.erreur().detail();
  // The stored file is named after the version, not after the URL's last segment.
  EXPECT_EQ(telecharge->filename(), "velmora-suite-0.2.0.dmg");

  const fs::path applications = tmp / "Applications";
  const fs::path courant = bundle_hub(applications / "Velmora Suite.app", "0.1.6");
  // The app is copied out of the image into a hidden name in the same folder as the current
  // bundle. The name is built from a fixed prefix, this process's pid and further parts.
  auto prepare = autoupdate::preparer_mac(*telecharge, courant, hub.version);
  ASSERT_TRUE(prepare.ok()) << prepare.erreur().detail();
  EXPECT_EQ(prepare->parent_path(), applications);
  EXPECT_TRUE(prepare->filename().string().starts_with(".Velmora Suite-maj-x-" + std::to_string(::getpid()) + "-"));
  // No mount folder is left under TMPDIR, so the image was detached once the copy was done.
  EXPECT_TRUE(noms_commencant(temporaire.chemin, "velmora-suite-dmg").empty()) << "the image stays attached";

  // A second preparation makes another name.
  auto seconde = autoupdate::preparer_mac(*telecharge, courant, hub.version);
  ASSERT_TRUE(seconde.ok()) << seconde.erreur().detail();
  EXPECT_NE(*seconde, *prepare);

  // The swap moves the old bundle aside under a hidden "-ancien-" name and puts the prepared one
  // at the original path. Exactly one old copy, still at 0.1.6, remains.
  ASSERT_TRUE(autoupdate::echanger_mac(*prepare, courant).ok());
  EXPECT_EQ(detection::read_bundle(courant)->version, v("0.2.0"));
  const auto anciens = noms_commencant(applications, ".Velmora Suite-ancien-x-");
  ASSERT_EQ(anciens.size(), 1u);
  EXPECT_EQ(detection::read_bundle(applications / *anciens.begin())->version, v("0.1.6"));

  const fs::path executable = courant / "Contents" / "MacOS" / "Velmora Suite";
  // relancer_mac starts the swapped-in executable. The test waits until some process runs from
  // that path, then ends it so that none is left running.
  ASSERT_TRUE(autoupdate::relancer_mac(courant).ok());
  test_support::attendre_ou_echouer("the relaunched hub's process",
                                    [&] { return !test_support::processus_lances_depuis(executable).empty(); });
  test_support::terminer(test_support::processus_lances_depuis(executable));
}

TEST_F(AvecOutils, EchecsDePreparationSansRienLaisser) {
  const fs::path source = tmp / "source";
  test_support::signer_bundle(bundle_hub(source / "Velmora Suite.app", "0.2.0"), equipe);
  const fs::path image = tmp / "image.dmg";
  test_support::creer_image(source, image);
  const fs::path applications = tmp / "Applications";
  const fs::path courant = bundle_hub(applications / "Velmora Suite.app", "0.1.6");

  struct Cas {
    std::string nom;
    fs::path ditto;
    Version attendue;
    Erreur erreur;
  };
  const fs::path absent = tmp / "absent";
  // Every failing preparation must leave the Applications folder holding only the current bundle,
  // with no mount folder left under TMPDIR, even when the copy tool left a partial copy behind.
  const Cas cas[] = {
      // A read-only folder: the copy tool leaves a partial copy and fails.
      {"copie refusée", script(tmp.chemin(), "ditto-ko", "mkdir -p \"$2/Contents\"\nexit 1"), v("0.2.0"),
       Erreur::dossier_applications("copie impossible dans " + applications.string() + " (dossier en lecture seule ?)")},
      {"outil introuvable", absent, v("0.2.0"),
       Erreur::installation_echouee("ditto : impossible de lancer " + absent.string() + " : No such file or directory")},
      {"autre version", origine.ditto, v("0.3.0"), Erreur::paquet_invalide("version 0.2.0 au lieu de 0.3.0")},
      // The copy is examined again: one that differs from the image is refused.
      {"copie altérée", script(tmp.chemin(), "ditto-altere", "'" + origine.ditto + "' \"$1\" \"$2\" && echo x > \"$2/Contents/ajout\""),
       v("0.2.0"), Erreur::signature_invalide("")},
  };
  for (const Cas& c : cas) {
    // remplacer starts again from origine each time, so one case's ditto never carries over into
    // the next.
    remplacer(&outils::Outils::ditto, c.ditto);
    const auto r = autoupdate::preparer_mac(image, courant, c.attendue);
    ASSERT_FALSE(r.ok()) << c.nom;
    // For the altered copy only the kind of error is compared, because its detail comes from the
    // signature tool's output.
    if (c.erreur.cas() == Erreur::Cas::SignatureInvalide) {
      EXPECT_EQ(r.erreur().cas(), c.erreur.cas()) << c.nom << " : " << r.erreur().detail();
    } else {
      EXPECT_EQ(r.erreur(), c.erreur) << c.nom << " : " << r.erreur().detail();
    }
    EXPECT_EQ(test_support::noms_dans(applications), std::set<std::string>{"Velmora Suite.app"}) << c.nom;
    EXPECT_TRUE(noms_commencant(temporaire.chemin, "velmora-suite-dmg").empty()) << c.nom;
  }
  // A bare relative name has no parent folder, so preparation stops at once with that reason.
  const auto sans_parent = autoupdate::preparer_mac(image, "Velmora Suite.app", v("0.2.0"));
  ASSERT_FALSE(sans_parent.ok());
  EXPECT_EQ(sans_parent.erreur(), Erreur::installation_echouee("dossier de l'app"));
}

TEST(Echanger, RetourArriereQuandLeBundlePrepareManque) {
  test_support::DossierTemporaire tmp;
  const fs::path courant = bundle_hub(tmp / "Velmora Suite.app", "0.1.6");
  // The old bundle is first moved aside. When the prepared bundle turns out to be missing, the old
  // one is put back, so the folder ends as it began, with 0.1.6 in place.
  const auto r = autoupdate::echanger_mac(tmp / ".Velmora Suite-maj-x-1-2-3.app", courant);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(),
            Erreur::installation_echouee("mise en place : No such file or directory (l'ancienne version est restée)"));
  EXPECT_EQ(test_support::noms_dans(tmp.chemin()), std::set<std::string>{"Velmora Suite.app"});
  EXPECT_EQ(detection::read_bundle(courant)->version, v("0.1.6"));

  // With no current bundle, the first step, moving it aside, already fails.
  const auto sans_bundle = autoupdate::echanger_mac(tmp / "prepare.app", tmp / "absent.app");
  ASSERT_FALSE(sans_bundle.ok());
  EXPECT_EQ(sans_bundle.erreur(),
            Erreur::installation_echouee("mise de côté de l'ancienne version : No such file or directory"));
}

TEST(AideWindows, LaCopieDuProgrammeDemarreAvecSesArguments) {
  test_support::DossierTemporaire tmp;
  const fs::path trace = tmp / "arguments";
  // The script writes $0 and then each argument, one per line, to the trace file.
  const fs::path programme = script(tmp.chemin(), "velmora.exe", "printf '%s\\n' \"$0\" \"$@\" > '" + trace.string() + "'");
  ASSERT_TRUE(autoupdate::lancer_aide_windows(programme, "C:/paquet.msi", "C:/note.txt").ok());
  test_support::attendre_ou_echouer("the helper's trace of its arguments",
                                    [&] { return fs::exists(trace) && !test_support::lire_fichier(trace).empty(); });
  const auto dossiers = noms_commencant(temporaire.chemin, "velmora-suite-maj-");
  ASSERT_EQ(dossiers.size(), 1u);
  const fs::path aide = temporaire.chemin / *dossiers.begin() / "Velmora Suite (mise a jour).exe";
  // The program was copied into one fresh velmora-suite-maj- folder under TMPDIR, under a fixed
  // name. That copy was started with --appliquer-mise-a-jour, the package, this process's pid and
  // the note, in that order.
  EXPECT_EQ(test_support::lire_fichier(trace), aide.string() + "\n--appliquer-mise-a-jour\nC:/paquet.msi\n" +
                                                   std::to_string(::getpid()) + "\nC:/note.txt\n");
  std::error_code ec;
  fs::remove_all(temporaire.chemin / *dossiers.begin(), ec);

  // A program that does not exist fails with the Disque kind.
  const auto introuvable = autoupdate::lancer_aide_windows(tmp / "absent.exe", "p.msi", "n.txt");
  ASSERT_FALSE(introuvable.ok());
  EXPECT_EQ(introuvable.erreur().cas(), Erreur::Cas::Disque);
}

// ---- Where the running program lies ----------------------------------------

// Runs a copy of the helper program (enfant_autoupdate.cpp) at `chemin`, with
// its action; its output.
std::string executer_copie(const fs::path& chemin, const std::string& action) {
  std::error_code ec;
  fs::create_directories(chemin.parent_path(), ec);
  const fs::path enfant = VELMORA_ENFANT_AUTOUPDATE;
  fs::create_hard_link(enfant, chemin, ec);
  if (ec) fs::copy_file(enfant, chemin, ec);
  auto s = processus::executer(chemin.string(), {action}, {.delai = std::chrono::seconds(60)});
  if (!s) return "impossible : " + s.erreur().detail;
  if (!s->reussi()) return "échec : " + s->sortie + s->erreurs;
  return s->sortie;
}

// Takes the text between "bundle_courant=[" and the next "]\n". 16 is the marker's length, so
// "bundle_courant=[/a.app]\n" yields "/a.app". Without the marker the whole output is returned, so
// a failure is visible in the comparison.
std::string bundle_vu(const fs::path& executable) {
  const std::string sortie = executer_copie(executable, "bundle");
  const auto debut = sortie.find("bundle_courant=[");
  if (debut == std::string::npos) return sortie;
  const auto fin = sortie.find("]\n", debut);
  return sortie.substr(debut + 16, fin - debut - 16);
}

TEST(BundleCourant, SeulementDepuisContentsMacOSDUnDossierApp) {
  test_support::DossierTemporaire tmp;
  struct Cas {
    fs::path executable;
    std::string attendu;
  };
  // A bundle counts only when the executable lies directly in Contents/MacOS of a folder whose
  // name ends in ".app" with something before it. ".apps", a bare ".app" and Contents/Resources
  // all give "aucun".
  const Cas cas[] = {
      {tmp / "Velmora Suite.app" / "Contents" / "MacOS" / "velmora", (tmp / "Velmora Suite.app").string()},
      {tmp / "build" / "velmora", "aucun"},
      {tmp / "Velmora Suite.apps" / "Contents" / "MacOS" / "velmora", "aucun"},
      {tmp / ".app" / "Contents" / "MacOS" / "velmora", "aucun"},
      {tmp / "Velmora Suite.app" / "Contents" / "Resources" / "velmora", "aucun"},
  };
  for (const Cas& c : cas) EXPECT_EQ(bundle_vu(c.executable), c.attendu) << c.executable;
  // The test program itself runs from a build folder, so it has no bundle.
  EXPECT_EQ(autoupdate::bundle_courant(), std::nullopt);
}

// The helper runs from inside a hidden bundle, so that bundle must survive.
TEST(Menage, RestesRetiresSaufLeBundleCourantEtLesAutresNoms) {
  test_support::DossierTemporaire tmp;
  const fs::path t = temporaire.chemin;
  // Leftovers under TMPDIR named velmora-suite-maj-… are removed whether they are a folder, a file
  // or a link. "velmora-suite-majeur" lacks the dash after the prefix and stays.
  fs::create_directories(t / "velmora-suite-maj-1-2-3" / "sous");
  test_support::ecrire_fichier(t / "velmora-suite-maj-fichier", "x");
  fs::create_directories(tmp / "cible");
  fs::create_directory_symlink(tmp / "cible", t / "velmora-suite-maj-lien");
  fs::create_directories(t / "velmora-suite-majeur");

  // The running bundle bears a hidden name, as after a failed way back.
  const fs::path apps = tmp / "Applications";
  const std::string courant = ".Velmora Suite-ancien-x-1-1-1.app";
  for (const std::string nom : {".Velmora Suite-ancien-x-4-5-6.app", ".Velmora Suite-maj-x-7-8-9.app",
                                ".Velmora Suite-maj-x-7-8-9", ".Autre-maj-x-1-2-3.app", "Velmora Suite.app"}) {
    fs::create_directories(apps / nom / "Contents");
  }
  const std::string sortie = executer_copie(apps / courant / "Contents" / "MacOS" / "velmora", "menage");
  EXPECT_EQ(sortie, "menage=fait\n");

  // Only the other hidden -ancien- and -maj- .app folders go. A name without .app, one with
  // another prefix, and the visible bundle stay.
  EXPECT_EQ(test_support::noms_dans(apps),
            (std::set<std::string>{courant, ".Velmora Suite-maj-x-7-8-9", ".Autre-maj-x-1-2-3.app", "Velmora Suite.app"}));
  EXPECT_EQ(noms_commencant(t, "velmora-suite-maj"),
            (std::set<std::string>{"velmora-suite-maj-fichier", "velmora-suite-majeur"}));
  // The link's target survives: removal takes the link itself and does not follow it.
  EXPECT_TRUE(fs::exists(tmp / "cible"));
}

}  // namespace
