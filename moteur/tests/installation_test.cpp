// Installation from disk images made, signed, mounted and copied by this
// build's stand-ins of the macOS tools, into real folders.
#include "installation.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "chemins.hpp"
#include "outils.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using catalogue::AppKey;
using erreur::Erreur;
using test_support::ecrire_fichier;
using test_support::lire_fichier;
using test_support::noms_dans;

namespace {

// HOME and TMPDIR point into a folder of this program before any thread
// starts: the user's Applications folder and the mount points are ours.
const test_support::EnvironnementTemporaire environnement("velmora-installation");
// The home folder of the temporary environment, under which the user's Applications folder lives
// for these tests.
const fs::path& maison() { return environnement.maison(); }

const catalogue::KnownApp& kellis = catalogue::app(AppKey::Kellis);
const std::string nom_kellis = "Velmora Kellis.app";

// A release with only a version and a size of 1. The parse result is dereferenced unchecked, so v
// must be a version the parser accepts.
manifeste::Release release(const std::string& v) {
  manifeste::Release r;
  r.version = *version::Version::parse(v);
  r.size = 1;
  return r;
}

// What goes into a test image.
struct Modele {
  // The defaults describe a well-formed, signed kellis 2.1.0 image. Each refusal case changes a
  // single field with a designated initialiser.
  std::string identifiant = "fr.velmora.kellis";
  std::optional<std::string> version = "2.1.0";
  bool signe = true;
  bool altere = false;  // a file added after signing
  bool lien = false;    // the bundle is a symbolic link to a folder
  bool chiffree = false;
  std::string nom = nom_kellis;
};

fs::path image(const fs::path& travail, const Modele& m = {}) {
  const fs::path source = travail / "source";
  // With lien set, the real bundle sits in "vrai" and the expected name becomes a relative link to
  // it. The image then holds the right name, but not as a folder.
  const fs::path bundle = source / (m.lien ? "vrai" : m.nom);
  test_support::creer_bundle(bundle, {.identifiant = m.identifiant, .version = m.version, .executable = "kellis"});
  if (m.signe) test_support::signer_bundle(bundle, "V3LM0RA5TD");
  // Added after signing, this file makes the signature check fail while the bundle still looks
  // complete.
  if (m.altere) ecrire_fichier(bundle / "Contents" / "Resources" / "ajout", "x");
  if (m.lien) fs::create_directory_symlink("vrai", source / m.nom);
  const fs::path dmg = travail / "paquet.dmg";
  test_support::creer_image(source, dmg, m.chiffree);
  return dmg;
}

// A kellis bundle installed in the folder, with a file that marks it as the previous one.
fs::path installee(const fs::path& dossier, const std::string& version = "2.0.0") {
  // Creates the bundle directly at the expected name inside dossier, with version 2.0.0 unless
  // told otherwise.
  const fs::path b = dossier / nom_kellis;
  test_support::creer_bundle(b, {.identifiant = "fr.velmora.kellis", .version = version, .executable = "kellis"});
  // The "ancienne" marker tells the old bundle from a newly installed one, whose tree lacks it.
  ecrire_fichier(b / "Contents" / "ancienne", "marque");
  return b;
}

// Everything below a folder: each entry with its kind and a file's contents.
std::map<std::string, std::string> arbre(const fs::path& dossier) {
  std::map<std::string, std::string> r;
  std::error_code ec;
  // Errors end the walk quietly, so a missing folder gives an empty map. Directory links are
  // listed with their target but not entered, as recursive_directory_iterator does not follow them
  // by default.
  for (fs::recursive_directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    const auto rel = fs::relative(it->path(), dossier).string();
    if (it->is_symlink()) {
      r[rel] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      r[rel] = "<dossier>";
    } else {
      r[rel] = lire_fichier(it->path());
    }
  }
  return r;
}

// Mount points left in the temporary folder.
std::set<std::string> montages_restants() {
  std::set<std::string> r;
  for (const auto& n : noms_dans(environnement.temporaire())) {
    // Only entries with the installer's mount-point prefix count, so other temporary files do not
    // affect the check.
    if (n.starts_with("velmora-suite-dmg")) r.insert(n);
  }
  return r;
}

// Empties the user's Applications folder at the end of a test.
struct ViderApplications {
  ~ViderApplications() {
    std::error_code ec;
    // The error-code overload keeps the destructor from throwing when the folder is already gone.
    fs::remove_all(maison() / "Applications", ec);
  }
};

using test_support::script;

// Restores the build's tool table and the real rename at the end of a test.
struct Restaurer {
  ~Restaurer() {
    // table_de_construction() brings back the tool paths the build set up, undoing any script
    // swapped in by the test.
    outils::remplacer_pour_tests(outils::table_de_construction());
    // An empty function stands for the real rename.
    installation::remplacer_renommage_pour_tests({});
  }
};

// A running copy of a bundle's executable, ended with the test.
struct EnMarche {
  fs::path executable;
  explicit EnMarche(const fs::path& bundle) : executable(bundle / "Contents" / "MacOS" / "kellis") {
    // The wait below lasts until a process launched from this exact path is listed, so
    // ensure_closed called afterwards already sees it.
    EXPECT_TRUE(processus::lancer_detache(executable.string(), {}).ok());
    test_support::attendre_ou_echouer("the running copy's process",
                                      [&] { return !test_support::processus_lances_depuis(executable).empty(); });
  }
  // Ends every process started from the path, not only the first one found.
  ~EnMarche() { test_support::terminer(test_support::processus_lances_depuis(executable)); }
};

TEST(Installation, NeuvePuisMiseAJourAvecLeBonEnregistrement) {
  ViderApplications vider;
  test_support::DossierTemporaire tmp;
  const fs::path applications = maison() / "Applications";

  // A first install with an explicit destination yields the full detection record: path, bundle
  // id, version, user location and app key.
  auto r =
      installation::install_macos_in(image(tmp / "v2.0", {.version = "2.0.0"}), kellis, release("2.0.0"), applications);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  const detection::Installed attendu{applications / nom_kellis, "fr.velmora.kellis", version::Version::parse("2.0.0"),
                                     detection::Location::Utilisateur, AppKey::Kellis};
  EXPECT_EQ(*r, attendu);
  EXPECT_EQ(noms_dans(applications), std::set<std::string>{nom_kellis});
  ecrire_fichier(applications / nom_kellis / "Contents" / "ancienne", "marque");

  // The update finds the installed copy itself, swaps it out and leaves
  // nothing else: no staging folder, no mount point, no previous bundle.
  r = installation::install_macos_in(image(tmp / "v2.1"), kellis, release("v2.1"), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_EQ(r->path, applications / nom_kellis);
  EXPECT_EQ(r->version, version::Version::parse("2.1.0"));
  EXPECT_EQ(r->location, detection::Location::Utilisateur);
  EXPECT_EQ(noms_dans(applications), std::set<std::string>{nom_kellis});
  EXPECT_FALSE(fs::exists(applications / nom_kellis / "Contents" / "ancienne"));
  // The swapped-in bundle must still pass codesign, so copying out of the image kept the signature
  // intact.
  EXPECT_TRUE(installation::codesign_verifier(r->path).ok());
  EXPECT_TRUE(montages_restants().empty());

  // Any other destination is recorded as such.
  const fs::path ailleurs = tmp / "ailleurs" / "profond";
  // Reuses the image built above. The nested destination does not exist yet and is created, and
  // any place other than the known roots is recorded as Autre.
  r = installation::install_macos_in(tmp / "v2.1" / "paquet.dmg", kellis, release("2.1.0"), ailleurs);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_EQ(r->location, detection::Location::Autre);
  EXPECT_EQ(r->path, ailleurs / nom_kellis);
}

// Each case prepares what stands at the target and takes a snapshot of the destination. The
// install must then fail with the given case and detail, leave the tree byte-identical and leave
// no mount point behind.
TEST(Installation, RefusLaissentLaDestinationIntacte) {
  struct Cas {
    std::string nom;
    Modele modele;
    std::function<void(const fs::path& cible)> preparer;  // what stands at the target
    Erreur::Cas attendu;
    std::string detail;  // "{cible}" stands for the target's path; empty: any
  };
  // installee puts the old kellis bundle in the target's folder, at exactly the target path.
  const auto ancienne = [](const fs::path& c) { installee(c.parent_path()); };
  const Cas cas[] = {
      {"chiffree", {.chiffree = true}, ancienne, Erreur::Cas::PaquetInvalide, "image disque chiffrée"},
      {"lien",
       {.lien = true},
       ancienne,
       Erreur::Cas::PaquetInvalide,
       "« Velmora Kellis.app » n'est pas un dossier d'app"},
      {"absente",
       {.nom = "Velmora Zindo.app"},
       ancienne,
       Erreur::Cas::PaquetInvalide,
       "« Velmora Kellis.app » absent de l'image"},
      {"identifiant",
       {.identifiant = "com.autre.kellis"},
       ancienne,
       Erreur::Cas::PaquetInvalide,
       "identifiant « com.autre.kellis » inattendu"},
      {"version", {.version = "2.0.5"}, ancienne, Erreur::Cas::PaquetInvalide, "version 2.0.5 au lieu de 2.1.0"},
      {"alteree", {.altere = true}, ancienne, Erreur::Cas::SignatureInvalide, ""},
      {"non signee", {.signe = false}, ancienne, Erreur::Cas::SignatureInvalide, ""},
      {"bundle etranger",
       {},
       [](const fs::path& c) { test_support::creer_bundle(c, {.identifiant = "com.autre.app"}); },
       Erreur::Cas::DossierApplications,
       "{cible} : identifiant « com.autre.app » étranger"},
      {"fichier",
       {},
       [](const fs::path& c) { ecrire_fichier(c, "pas une app"); },
       Erreur::Cas::DossierApplications,
       "{cible} : pas une app de la suite"},
      {"lien a la cible",
       {},
       [](const fs::path& c) {
         // A genuine kellis bundle sits in a sibling folder and the target is a relative link to
         // it. The link is still refused as not a suite app, so the target is judged without
         // following links.
         installee(c.parent_path() / "vraie");
         fs::create_directory_symlink("vraie/" + nom_kellis, c);
       },
       Erreur::Cas::DossierApplications,
       "{cible} : pas une app de la suite"},
  };
  for (const Cas& c : cas) {
    // A fresh temporary folder per case keeps one case's image and destination from leaking into
    // the next.
    test_support::DossierTemporaire tmp;
    const fs::path destination = tmp / "Applications";
    const fs::path cible = destination / nom_kellis;
    fs::create_directory(destination);
    c.preparer(cible);
    const auto avant = arbre(destination);

    auto r = installation::install_macos_in(image(tmp / "travail", c.modele), kellis, release("2.1.0"), destination);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur().cas(), c.attendu) << c.nom << " : " << r.erreur().detail();
    std::string detail = c.detail;
    // 7 is the length of "{cible}". Only the first occurrence is replaced, which is enough for
    // these details.
    if (const auto p = detail.find("{cible}"); p != std::string::npos) detail.replace(p, 7, cible.string());
    if (detail.empty()) {
      EXPECT_FALSE(r.erreur().detail().empty()) << c.nom;
    } else {
      EXPECT_EQ(r.erreur().detail(), detail) << c.nom;
    }
    // The comparison includes file contents and link targets, so a partial copy or a moved bundle
    // would show up.
    EXPECT_EQ(arbre(destination), avant) << c.nom;
    EXPECT_TRUE(montages_restants().empty()) << c.nom;
  }
}

TEST(Installation, ApplicationSansBundleEtApplicationOuverte) {
  Restaurer restaurer;
  test_support::DossierTemporaire tmp;
  const fs::path journal = tmp / "journal";
  auto table = outils::table();
  // The hdiutil script logs its arguments and fails, so a journal that exists shows the image tool
  // was run.
  table.hdiutil = script(tmp / "hdiutil", "echo \"$@\" >> '" + journal.string() + "'; exit 1");
  outils::remplacer_pour_tests(table);

  // vorn has no bundle id: refused before any tool runs.
  auto r = installation::install_macos_in(tmp / "x.dmg", catalogue::app(AppKey::Vorn), release("1.0.0"), tmp.chemin());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::indisponible());

  // A running copy in the destination stops it, before the image is looked at.
  const fs::path ici = tmp / "ici";
  const fs::path la = tmp / "la";
  // The copy in la runs; the one in ici stays idle, so only the folder being installed into
  // matters.
  EnMarche en_marche(installee(la));
  installee(ici);
  EXPECT_EQ(installation::ensure_closed(kellis, la).erreur(), Erreur::fermer_pour_mettre_a_jour("Velmora Kellis"));
  r = installation::install_macos_in(tmp / "x.dmg", kellis, release("1.0.0"), la);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::fermer_pour_mettre_a_jour("Velmora Kellis"));
  // No journal means the refusal came before the image was looked at.
  EXPECT_FALSE(fs::exists(journal));

  // With another destination, only that folder counts.
  EXPECT_TRUE(installation::ensure_closed(kellis, ici).ok());
  // A running kellis does not block zindo: only processes of the app being installed count.
  EXPECT_TRUE(installation::ensure_closed(catalogue::app(AppKey::Zindo), la).ok());

  // A copy whose state cannot be told counts as running.
  table.pgrep = script(tmp / "pgrep", "exit 3");
  outils::remplacer_pour_tests(table);
  EXPECT_EQ(installation::ensure_closed(kellis, ici).erreur(), Erreur::fermer_pour_mettre_a_jour("Velmora Kellis"));
}

TEST(Installation, CopieOuverteDansLesApplicationsDeLUtilisateur) {
  ViderApplications vider;
  test_support::DossierTemporaire tmp;
  const fs::path applications = maison() / "Applications";
  EnMarche en_marche(installee(applications));
  // default_roots() includes the user's Applications folder, so the running copy is the single
  // installation found.
  EXPECT_EQ(installation::installations_de(kellis, detection::default_roots()).size(), 1u);
  // Without a destination every known installation counts, and the running one blocks. An explicit
  // folder elsewhere does not.
  EXPECT_EQ(installation::ensure_closed(kellis, std::nullopt).erreur(),
            Erreur::fermer_pour_mettre_a_jour("Velmora Kellis"));
  EXPECT_TRUE(installation::ensure_closed(kellis, tmp.chemin()).ok());
}

TEST(Installation, EchangeEtRetourArriere) {
  struct Cas {
    std::string nom;
    std::set<int> echecs;  // which renames fail, counting from 1
    std::string detail;    // "{e}" is the injected error's text, "{ancienne}" where the old bundle stays
    bool reste_en_staging;
  };
  // The text of EXDEV as the platform prints it, since the expected details embed it verbatim.
  const std::string e = std::error_code(EXDEV, std::generic_category()).message();
  // Renames are counted in order. The first moves the old bundle aside, the second puts the new
  // one in place, the third moves the old one back. Failing 2 alone means a successful rollback;
  // failing 2 and 3 leaves the old bundle in staging.
  const Cas cas[] = {
      {"mise de cote", {1}, "mise de côté de l'ancienne version : {e}", false},
      {"mise en place", {2}, "mise en place : {e}", false},
      {"retour impossible",
       {2, 3},
       "mise en place : {e} ; retour arrière impossible ({e}) : l'ancienne version est restée dans {ancienne}",
       true},
  };
  for (const Cas& c : cas) {
    Restaurer restaurer;
    test_support::DossierTemporaire tmp;
    const fs::path destination = tmp / "Applications";
    installee(destination);
    const auto avant = arbre(destination / nom_kellis);
    const fs::path dmg = image(tmp / "travail");

    int appels = 0;
    installation::remplacer_renommage_pour_tests([&](const fs::path& de, const fs::path& vers) {
      // The counter goes up on every call, so the set names call positions even after an earlier
      // injected failure.
      if (c.echecs.contains(++appels)) return std::error_code(EXDEV, std::generic_category());
      std::error_code ec;
      fs::rename(de, vers, ec);
      return ec;
    });
    auto r = installation::install_macos_in(dmg, kellis, release("2.1.0"), destination);
    ASSERT_FALSE(r.ok()) << c.nom;
    EXPECT_EQ(r.erreur().cas(), Erreur::Cas::InstallationEchouee) << c.nom;

    std::string detail = c.detail;
    // Replaces every "{e}" (3 characters), since the rollback detail holds two of them.
    for (auto p = detail.find("{e}"); p != std::string::npos; p = detail.find("{e}")) detail.replace(p, 3, e);
    const auto restes = noms_dans(destination);
    if (!c.reste_en_staging) {
      EXPECT_EQ(r.erreur().detail(), detail) << c.nom;
      EXPECT_EQ(restes, std::set<std::string>{nom_kellis}) << c.nom;
      EXPECT_EQ(arbre(destination / nom_kellis), avant) << c.nom;
      // After a successful rollback, the only entry left is the old bundle, unchanged, and the
      // staging folder is gone.
      continue;
    }
    // The previous bundle stays in the kept staging folder, which the
    // start-up clean-up puts back in place.
    ASSERT_EQ(restes.size(), 1u) << c.nom;
    const fs::path staging = destination / *restes.begin();
    EXPECT_TRUE(staging.filename().string().starts_with(".kellis-")) << staging;
    const fs::path ancienne = staging / "ancienne-version.app";
    // 10 is the length of "{ancienne}".
    detail.replace(detail.find("{ancienne}"), 10, ancienne.string());
    EXPECT_EQ(r.erreur().detail(), detail);
    EXPECT_EQ(arbre(ancienne), avant);

    installation::remplacer_renommage_pour_tests({});
    // With the real rename back and an age limit of zero, clean-up handles the fresh staging
    // folder at once. It puts the old bundle back under its name and reports one leftover.
    EXPECT_EQ(installation::clean_leftovers_in({destination}, 0ns), 1u);
    EXPECT_EQ(noms_dans(destination), std::set<std::string>{nom_kellis});
    EXPECT_EQ(arbre(destination / nom_kellis), avant);
  }
}

TEST(Installation, NettoyageParNomEtAge) {
  test_support::DossierTemporaire tmp;
  const fs::path racine = tmp / "racine";
  fs::create_directory(racine);
  // Nanoseconds since the epoch, the unit of the timestamp field in staging names, so il_y_a(2h)
  // gives a name two hours old.
  const auto maintenant =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto il_y_a = [&](std::chrono::nanoseconds d) { return std::to_string(maintenant - d.count()); };
  const std::string vieux = il_y_a(2h);
  struct Cas {
    std::string nom;
    char sorte;  // 'd' folder, 'f' file, 'l' link to a folder
    bool retire;
  };
  // Names read .<app>-<number>-<timestamp>-<number>. Only folders with this exact shape, a known
  // lowercase app, decimal fields and an age over the limit are removed. That covers two rows
  // here. A recent or future timestamp, a non-numeric or extra or missing field, an empty number,
  // timestamps too long to read as a time, a plain file and a link all stay.
  const Cas cas[] = {
      {".kellis-12-" + il_y_a(30min) + "-0", 'd', false},
      {".kellis-12-" + vieux + "-0", 'd', true},
      {".zindo-1-" + vieux + "-77", 'd', true},
      {".kellis-12-" + vieux + "-a", 'd', false},
      {".kellis-12-" + vieux + "-0-1", 'd', false},
      {".kellis-12-" + vieux, 'd', false},
      {".inconnue-12-" + vieux + "-0", 'd', false},
      {".Kellis-12-" + vieux + "-0", 'd', false},
      {"kellis-12-" + vieux + "-0", 'd', false},
      {".kellis--" + vieux + "-0", 'd', false},
      {".kellis-12-" + std::to_string(maintenant + 3'600'000'000'000) + "-0", 'd', false},
      {".kellis-12-" + std::string(41, '1') + "-0", 'd', false},
      {".kellis-12-" + std::string(40, '9') + "-0", 'd', false},
      {".kellis-13-" + vieux + "-0", 'f', false},
      {".kellis-14-" + vieux + "-0", 'l', false},
  };
  fs::create_directory(tmp / "cible-de-lien");
  for (const Cas& c : cas) {
    const fs::path p = racine / c.nom;
    if (c.sorte == 'd') ecrire_fichier(p / "Velmora Kellis.app" / "x", "copie");
    if (c.sorte == 'f') ecrire_fichier(p, "x");
    if (c.sorte == 'l') fs::create_directory_symlink(tmp / "cible-de-lien", p);
  }
  std::set<std::string> attendus;
  for (const Cas& c : cas) {
    if (!c.retire) attendus.insert(c.nom);
  }
  // A missing root is skipped without failing the other, and the count is the two folders removed.
  EXPECT_EQ(installation::clean_leftovers_in({tmp / "absente", racine}, 3600s), 2u);
  EXPECT_EQ(noms_dans(racine), attendus);
  EXPECT_TRUE(fs::exists(tmp / "cible-de-lien"));

  // A previous bundle left aside goes back when its name is free, and is
  // dropped with its folder when the name is taken.
  const fs::path libre = tmp / "libre";
  const fs::path prise = tmp / "prise";
  // Each root gets a leftover holding only an old bundle set aside, old enough to be handled.
  for (const fs::path& r : {libre, prise})
    ecrire_fichier(r / (".kellis-1-" + vieux + "-0") / "ancienne-version.app" / "v", "ancienne");
  ecrire_fichier(prise / nom_kellis / "v", "nouvelle");
  // Both leftovers count. In libre the old bundle takes the free name; in prise the installed
  // "nouvelle" copy wins and the leftover is deleted.
  EXPECT_EQ(installation::clean_leftovers_in({libre, prise}, 3600s), 2u);
  EXPECT_EQ(arbre(libre),
            (std::map<std::string, std::string>{{nom_kellis, "<dossier>"}, {nom_kellis + "/v", "ancienne"}}));
  EXPECT_EQ(arbre(prise),
            (std::map<std::string, std::string>{{nom_kellis, "<dossier>"}, {nom_kellis + "/v", "nouvelle"}}));
}

TEST(Installation, ReponsesDeIsencrypted) {
  Restaurer restaurer;
  test_support::DossierTemporaire tmp;
  struct Cas {
    std::string corps;
    std::optional<Erreur> attendu;
  };
  // Only "no", in any letter case, passes. "maybe" counts as encrypted, and so does a "no"
  // followed by a "yes". A failing tool gives paquet_invalide with its stderr trimmed of
  // surrounding spaces.
  const Cas cas[] = {
      {"echo 'ENCRYPTED: NO'", std::nullopt},
      {"echo 'encrypted: no'", std::nullopt},
      {"echo 'encrypted: maybe'", Erreur::paquet_invalide("image disque chiffrée")},
      {"printf 'encrypted: no\\nencrypted: yes\\n'", Erreur::paquet_invalide("image disque chiffrée")},
      {"echo '  ne peut pas lire ' >&2; exit 2", Erreur::paquet_invalide("hdiutil isencrypted : ne peut pas lire")},
  };
  int n = 0;
  for (const Cas& c : cas) {
    auto table = outils::table();
    // A distinct script file per case avoids rewriting a script that an earlier case has already
    // run.
    table.hdiutil = script(tmp / ("hdiutil-" + std::to_string(n++)), c.corps);
    outils::remplacer_pour_tests(table);
    auto r = installation::image_chiffree(tmp / "x.dmg");
    if (!c.attendu) {
      EXPECT_TRUE(r.ok()) << c.corps << " : " << r.erreur().detail();
    } else {
      ASSERT_FALSE(r.ok()) << c.corps;
      EXPECT_EQ(r.erreur(), *c.attendu) << c.corps;
    }
  }
  auto table = outils::table();
  // A tool that cannot be started gives InstallationEchouee, not PaquetInvalide: the failure lies
  // with this machine, not with the image.
  table.hdiutil = (tmp / "absent").string();
  outils::remplacer_pour_tests(table);
  auto r = installation::image_chiffree(tmp / "x.dmg");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Erreur::Cas::InstallationEchouee);
  EXPECT_TRUE(r.erreur().detail().starts_with("hdiutil isencrypted : ")) << r.erreur().detail();
}

TEST(Installation, VersionsEtIdentifiantsDuBundle) {
  test_support::DossierTemporaire tmp;
  struct Cas {
    std::optional<std::string> identifiant, courte, build;
    std::string detail;  // empty: accepted
  };
  // The short version is compared as a version, so "2.1" and "v2.1.0" equal 2.1.0. When it does
  // not parse, CFBundleVersion "2.1.0" is accepted instead. Pre-release and build suffixes are
  // refused. The detail quotes the short version text, empty when that key is absent, and a
  // missing identifier shows as empty quotes. Two identifier prefixes are accepted for kellis.
  const Cas cas[] = {
      {"fr.velmora.kellis", "2.1", std::nullopt, ""},
      {"fr.velmorastudio.kellis", "v2.1.0", std::nullopt, ""},
      {"fr.velmora.kellis", "pas une version", "2.1.0", ""},
      {"fr.velmora.kellis", "2.1.0-beta.1", std::nullopt, "version 2.1.0-beta.1 au lieu de 2.1.0"},
      {"fr.velmora.kellis", "2.1.0+7", std::nullopt, "version 2.1.0+7 au lieu de 2.1.0"},
      {"fr.velmora.kellis", std::nullopt, "2.0", "version  au lieu de 2.1.0"},
      {std::nullopt, "2.1.0", std::nullopt, "identifiant «  » inattendu"},
      {"fr.velmora.zindo", "2.1.0", std::nullopt, "identifiant « fr.velmora.zindo » inattendu"},
  };
  int n = 0;
  for (const Cas& c : cas) {
    const fs::path bundle = tmp / std::to_string(n++) / nom_kellis;
    // The plist is written by hand so that each key can be left out on its own.
    std::string plist = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const auto cle = [&](const char* k, const std::optional<std::string>& v) {
      if (v) plist += std::string("<key>") + k + "</key><string>" + *v + "</string>\n";
    };
    cle("CFBundleIdentifier", c.identifiant);
    cle("CFBundleShortVersionString", c.courte);
    cle("CFBundleVersion", c.build);
    ecrire_fichier(bundle / "Contents" / "Info.plist", plist + "</dict>\n</plist>\n");
    auto r = installation::verifier_app_image(bundle, kellis, release("2.1.0"));
    if (c.detail.empty()) {
      EXPECT_TRUE(r.ok()) << n << " : " << r.erreur().detail();
    } else {
      ASSERT_FALSE(r.ok()) << n;
      EXPECT_EQ(r.erreur(), Erreur::paquet_invalide(c.detail));
    }
  }
  // A file that is no plist at all gives a fixed detail, not the parser's message.
  ecrire_fichier(tmp / "illisible" / nom_kellis / "Contents" / "Info.plist", "pas un plist");
  EXPECT_EQ(installation::verifier_app_image(tmp / "illisible" / nom_kellis, kellis, release("2.1.0")).erreur(),
            Erreur::paquet_invalide("Info.plist illisible"));
}

TEST(Installation, MontageEtDetachementForce) {
  Restaurer restaurer;
  test_support::DossierTemporaire tmp;
  // An image the tool cannot attach leaves no mount point.
  ecrire_fichier(tmp / "abime.dmg", std::string(4096, 'z'));
  // 4096 bytes of 'z' are no disk image. attach fails, and the detail starts with the tool's name
  // and subcommand.
  auto monte = installation::mac::monter_dmg(tmp / "abime.dmg");
  ASSERT_FALSE(monte.ok());
  EXPECT_EQ(monte.erreur().cas(), Erreur::Cas::PaquetInvalide);
  EXPECT_TRUE(monte.erreur().detail().starts_with("hdiutil attach : ")) << monte.erreur().detail();
  EXPECT_TRUE(montages_restants().empty());

  // A detach that fails is retried once, forced, half a second later.
  const fs::path journal = tmp / "journal";
  auto table = outils::table();
  // Each call logs a timestamp line and then its arguments, and fails. This gives exactly two
  // lines per call.
  table.hdiutil = script(
      tmp / "hdiutil", "date +%s.%N >> '" + journal.string() + "'; echo \"$@\" >> '" + journal.string() + "'; exit 1");
  outils::remplacer_pour_tests(table);
  const fs::path point = tmp / "point";
  fs::create_directory(point);
  {
    installation::mac::Mounted m(point);
    m.attached = true;
  }
  const std::string lignes = lire_fichier(journal);
  std::vector<std::string> l;
  for (std::size_t d = 0, f; (f = lignes.find('\n', d)) != std::string::npos; d = f + 1)
    l.push_back(lignes.substr(d, f - d));
  // Four lines mean two calls: the plain detach, then one forced retry and no more.
  ASSERT_EQ(l.size(), 4u) << lignes;
  EXPECT_EQ(l[1], "detach " + point.string());
  EXPECT_EQ(l[3], "detach -force " + point.string());
  // The timestamps of the two calls are at least half a second apart.
  EXPECT_GE(std::stod(l[2]) - std::stod(l[0]), 0.5);
  // The mount point folder is removed even though both detaches failed.
  EXPECT_FALSE(fs::exists(point));
}

TEST(Installation, ChoixDeLaDestination) {
  ViderApplications vider;
  test_support::DossierTemporaire tmp;
  // A destination that is a file is the only folder refused.
  ecrire_fichier(tmp / "fichier", "x");
  auto r = installation::choisir_destination(AppKey::Kellis, tmp / "fichier");
  ASSERT_FALSE(r.ok());
  // The detail is the refused path itself.
  EXPECT_EQ(r.erreur(), Erreur::dossier_applications((tmp / "fichier").string()));

  // A missing destination is created; the staging folder is hidden and named after the app's id.
  {
    auto d = installation::choisir_destination(AppKey::Kellis, tmp / "a" / "b");
    ASSERT_TRUE(d.ok()) << d.erreur().detail();
    EXPECT_EQ(d->dossier, tmp / "a" / "b");
    EXPECT_EQ(d->staging.chemin().parent_path(), tmp / "a" / "b");
    EXPECT_TRUE(d->staging.chemin().filename().string().starts_with(".kellis-"));
    EXPECT_TRUE(fs::is_directory(d->staging.chemin()));
  }
  EXPECT_TRUE(noms_dans(tmp / "a" / "b").empty());

  // Without a destination and without a home folder (no HOME, no entry in
  // the user database), "/Applications" is the only candidate.
  ASSERT_FALSE(fs::exists("/Applications"));
  const std::string home = std::getenv("HOME");
  ::unsetenv("HOME");
  chemins::remplacer_annuaire_pour_tests([] { return std::optional<fs::path>(); });
  auto seul = installation::choisir_destination(AppKey::Kellis, std::nullopt);
  // HOME and the user database are restored before any assertion, so a failing ASSERT cannot leave
  // the next tests without a home folder.
  chemins::remplacer_annuaire_pour_tests(nullptr);
  ::setenv("HOME", home.c_str(), 1);
  ASSERT_FALSE(seul.ok());
  EXPECT_EQ(seul.erreur(), Erreur::dossier_applications("/Applications"));

  // With HOME, the user's folder follows and is created.
  auto d = installation::choisir_destination(AppKey::Kellis, std::nullopt);
  ASSERT_TRUE(d.ok()) << d.erreur().detail();
  // With HOME back, the user's Applications folder is chosen. ViderApplications removes it at the
  // end.
  EXPECT_EQ(d->dossier, maison() / "Applications");
}

}  // namespace
