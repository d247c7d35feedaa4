// The signature stand-in, run as a real process: a signed bundle verifies,
// any change to it does not, requirements name the team that signed, and a
// signature written by hand is worth nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "constantes.hpp"
#include "json_strict.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using test_support::DossierTemporaire;
using test_support::executer_outil_macos;

namespace {

// A codesign requirement: an Apple generic anchor, a leaf certificate where that field exists, and
// the leaf's subject OU equal to the hub team constant.
const std::string exigence_hub =
    "-R=anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.13] exists and certificate "
    "leaf[subject.OU] = \"" + std::string(constantes::equipe_hub) + "\"";

// Builds a bundle with a data file and a relative link beside it, then signs it with equipe; "-"
// gives an ad hoc signature.
fs::path bundle_signe(const fs::path& dossier, const std::string& equipe = constantes::equipe_hub) {
  const fs::path b = dossier / "Velmora Kellis.app";
  test_support::creer_bundle(b, {.identifiant = "fr.velmorastudio.kellis"});
  test_support::ecrire_fichier(b / "Contents" / "Resources" / "donnees.txt", "données");
  fs::create_symlink("donnees.txt", b / "Contents" / "Resources" / "lien");
  test_support::signer_bundle(b, equipe);
  return b;
}

// Runs codesign as a process with --strict and --deep; a requirement, when given, goes before the
// bundle path.
processus::Sortie verifier(const fs::path& b, std::optional<std::string> exigence = std::nullopt) {
  std::vector<std::string> a = {"--verify", "--strict", "--deep"};
  if (exigence) a.push_back(*exigence);
  a.push_back(b.string());
  return executer_outil_macos("codesign", a);
}

fs::path fichier_signature(const fs::path& b) { return b / "Contents" / "_CodeSignature" / "signature.json"; }

}  // namespace

// The bundle must verify in place and again after ditto copies it into another folder, team
// requirement included.
TEST(Codesign, BundleSigneValideIciEtApresCopie) {
  DossierTemporaire d;
  const fs::path b = bundle_signe(d.chemin());
  const auto r = verifier(b);
  EXPECT_TRUE(r.reussi()) << r.erreurs;
  EXPECT_TRUE(verifier(b, exigence_hub).reussi());
  ASSERT_TRUE(executer_outil_macos("ditto", {b.string(), (d / "copie" / "Velmora Kellis.app").string()}).reussi());
  EXPECT_TRUE(verifier(d / "copie" / "Velmora Kellis.app", exigence_hub).reussi());
}

TEST(Codesign, BundleModifieRefuse) {
  struct Cas {
    std::string nom;
    std::function<void(const fs::path&)> changer;
    std::string ligne;  // what standard error names, before the file's path
    std::string fichier;
  };
  // Each case gives the change, the line codesign prints for it and the file that line names,
  // relative to the bundle.
  const Cas cas[] = {
      {"fichier change", [](const fs::path& b) { test_support::ecrire_fichier(b / "Contents/Resources/donnees.txt", "autre"); },
       "file modified: ", "Contents/Resources/donnees.txt"},
      {"executable change", [](const fs::path& b) { test_support::ecrire_fichier(b / "Contents/MacOS/exemple", "#!/bin/sh\n"); },
       "file modified: ", "Contents/MacOS/exemple"},
      {"fichier ajoute", [](const fs::path& b) { test_support::ecrire_fichier(b / "Contents/MacOS/greffon", "x"); },
       "file added: ", "Contents/MacOS/greffon"},
      {"ajout a cote de la signature",
       [](const fs::path& b) { test_support::ecrire_fichier(b / "Contents/_CodeSignature/autre", "x"); }, "file added: ",
       "Contents/_CodeSignature/autre"},
      {"fichier retire", [](const fs::path& b) { fs::remove(b / "Contents/Resources/donnees.txt"); }, "file missing: ",
       "Contents/Resources/donnees.txt"},
      {"lien redirige",
       [](const fs::path& b) {
         // Same link name with a different target must count as modified.
         fs::remove(b / "Contents/Resources/lien");
         fs::create_symlink("../Info.plist", b / "Contents/Resources/lien");
       },
       "file modified: ", "Contents/Resources/lien"},
      {"lien remplace par un fichier",
       [](const fs::path& b) {
         // The file gets the same bytes as the link's target, so only the change from link to file
         // can make verification fail.
         fs::remove(b / "Contents/Resources/lien");
         test_support::ecrire_fichier(b / "Contents/Resources/lien", "données");
       },
       "file modified: ", "Contents/Resources/lien"},
  };
  // Each case starts from a freshly signed bundle in its own temporary folder.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire d;
    const fs::path b = bundle_signe(d.chemin());
    c.changer(b);
    const auto r = verifier(b);
    EXPECT_EQ(r.statut, 1);
    // Both the summary line with the bundle path and the per-file line must appear on standard
    // error.
    EXPECT_NE(r.erreurs.find(b.string() + ": a sealed resource is missing or invalid"), std::string::npos) << r.erreurs;
    EXPECT_NE(r.erreurs.find(c.ligne + (b / c.fichier).string()), std::string::npos) << r.erreurs;
  }
}

// An unsigned bundle and a missing path both give status 1, with different messages.
TEST(Codesign, BundleNonSigneOuAbsentRefuse) {
  DossierTemporaire d;
  const fs::path b = d / "Velmora Kellis.app";
  test_support::creer_bundle(b);
  auto r = verifier(b);
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("code object is not signed at all"), std::string::npos);
  r = verifier(d / "absent.app");
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("No such file or directory"), std::string::npos);
}

// Three bundles differ only by signer: the hub team, another team and ad hoc.
TEST(Codesign, ExigencesDeLEquipe) {
  DossierTemporaire d;
  const fs::path equipe = bundle_signe(d / "equipe");
  const fs::path autre = bundle_signe(d / "autre", "AUTRE12345");
  const fs::path adhoc = bundle_signe(d / "adhoc", "-");
  struct Cas {
    fs::path bundle;
    std::string exigence;
    int statut;
  };
  // Status 3 means the signature is valid but the requirement fails; "anchor apple" alone is
  // expected to fail for a team signature.
  const Cas cas[] = {
      {equipe, exigence_hub, 0},
      {autre, exigence_hub, 3},
      {adhoc, exigence_hub, 3},
      {autre, "-R=certificate leaf[subject.OU] = \"AUTRE12345\"", 0},
      {equipe, "-R=identifier \"fr.velmorastudio.kellis\" and anchor apple generic", 0},
      {equipe, "-R=identifier \"fr.velmorastudio.zindo\"", 3},
      {equipe, "-R=anchor apple", 3},  // Apple's own code only
      {equipe, "-R=certificate leaf[field.1.2.3] exists", 3},
  };
  for (const auto& c : cas) {
    const auto r = verifier(c.bundle, c.exigence);
    EXPECT_EQ(r.statut, c.statut) << c.bundle << " " << c.exigence << "\n" << r.erreurs;
  }
  // Without a requirement an ad hoc bundle verifies.
  EXPECT_TRUE(verifier(adhoc).reussi());  // ad hoc is valid, just from nobody
  // A requirement ending in "or true" must not make verification succeed.
  EXPECT_NE(verifier(equipe, "-R=anchor apple generic or true").statut, 0);
  // The requirement may also come as "-R" then "=TEXT".
  EXPECT_EQ(executer_outil_macos("codesign", {"--verify", "-R", exigence_hub.substr(2), autre.string()}).statut, 3);
}

// Each case edits the JSON signature file of a signed bundle and writes it back; verification must
// then give status 1 and name an invalid signature, not status 3.
TEST(Codesign, SignatureEcriteALaMainRefusee) {
  struct Cas {
    std::string nom;
    std::function<void(json_strict::Json&)> changer;
  };
  const Cas cas[] = {
      {"autre equipe", [](json_strict::Json& j) { j["equipe"] = "AUTRE12345"; }},
      {"sans sceau", [](json_strict::Json& j) { j.erase("sceau"); }},
      {"sceau invente", [](json_strict::Json& j) { j["sceau"] = std::string(64, '0'); }},
      {"ad hoc devenue equipe", [](json_strict::Json& j) { j["equipe"] = constantes::equipe_hub; }},
      {"identifiant change", [](json_strict::Json& j) { j["identifiant"] = "fr.velmorastudio.suite"; }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire d;
    // The ad hoc case starts from an ad hoc bundle and claims the hub team in the file.
    const fs::path b = bundle_signe(d.chemin(), c.nom == "ad hoc devenue equipe" ? "-" : constantes::equipe_hub);
    auto j = json_strict::lire(test_support::lire_fichier(fichier_signature(b)));
    ASSERT_TRUE(j.ok());
    c.changer(*j);
    test_support::ecrire_fichier(fichier_signature(b), j->dump());
    const auto r = verifier(b, exigence_hub);
    EXPECT_EQ(r.statut, 1);
    EXPECT_NE(r.erreurs.find("invalid signature"), std::string::npos) << r.erreurs;
  }
}

// -dv with --verbose=2 prints the identity on standard error only; standard output stays empty.
TEST(Codesign, AffichageDeLIdentiteSurLaSortieDErreur) {
  DossierTemporaire d;
  struct Cas {
    std::string equipe, ligne_equipe;
  };
  const Cas cas[] = {{constantes::equipe_hub, "TeamIdentifier=" + std::string(constantes::equipe_hub) + "\n"},
                     {"-", "TeamIdentifier=not set\n"}};
  for (const auto& c : cas) {
    // An ad hoc signature shows "TeamIdentifier=not set".
    const fs::path b = bundle_signe(d / (c.equipe == "-" ? "adhoc" : c.equipe), c.equipe);
    const auto r = executer_outil_macos("codesign", {"-dv", "--verbose=2", b.string()});
    EXPECT_TRUE(r.reussi());
    EXPECT_TRUE(r.sortie.empty());
    EXPECT_NE(r.erreurs.find("\nIdentifier=fr.velmorastudio.kellis\n"), std::string::npos) << r.erreurs;
    EXPECT_NE(r.erreurs.find(c.ligne_equipe), std::string::npos) << r.erreurs;
  }
  // An unsigned bundle gives status 1 and no team line.
  test_support::creer_bundle(d / "nu.app");
  const auto r = executer_outil_macos("codesign", {"-dv", "--verbose=2", (d / "nu.app").string()});
  EXPECT_EQ(r.statut, 1);
  EXPECT_EQ(r.erreurs.find("TeamIdentifier="), std::string::npos);
}

// A link climbing out of the bundle is refused by --strict; plain --verify still accepts the same
// bundle.
TEST(Codesign, LienSortantDuBundleRefuseEnModeStrict) {
  DossierTemporaire d;
  const fs::path b = d / "Velmora Kellis.app";
  test_support::creer_bundle(b);
  fs::create_directories(b / "Contents" / "Resources");
  fs::create_symlink("../../../ailleurs", b / "Contents" / "Resources" / "sortie");
  test_support::signer_bundle(b, constantes::equipe_hub);
  const auto r = verifier(b);
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("invalid destination for symbolic link in bundle"), std::string::npos) << r.erreurs;
  EXPECT_TRUE(executer_outil_macos("codesign", {"--verify", b.string()}).reussi());
}

// Signing a signed bundle without force fails and leaves the old signature valid; -f with -s
// replaces it, identifier included.
TEST(Codesign, SignatureExistanteRemplaceeSeulementAvecForce) {
  DossierTemporaire d;
  const fs::path b = bundle_signe(d.chemin());
  auto r = executer_outil_macos("codesign", {"--sign", "AUTRE12345", b.string()});
  EXPECT_EQ(r.statut, 1);
  EXPECT_NE(r.erreurs.find("is already signed"), std::string::npos);
  EXPECT_TRUE(verifier(b, exigence_hub).reussi());
  r = executer_outil_macos("codesign", {"-f", "-s", "AUTRE12345", "--identifier", "autre.id", b.string()});
  EXPECT_TRUE(r.reussi()) << r.erreurs;
  EXPECT_EQ(verifier(b, exigence_hub).statut, 3);
  EXPECT_NE(executer_outil_macos("codesign", {"-dv", b.string()}).erreurs.find("Identifier=autre.id\n"), std::string::npos);
  // An unknown option gives status 2.
  EXPECT_EQ(executer_outil_macos("codesign", {"--frobnicate", b.string()}).statut, 2);
}
