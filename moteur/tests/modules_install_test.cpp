// Module folders: installation under the folder lock, the receipt, the state
// read back, and removal, with real files and an in-memory source.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <thread>
#include <functional>
#include <map>

#include "modules.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using erreur::Erreur;
using modules::Module;
using modules::ModuleFile;
using Cas = erreur::Erreur::Cas;

std::string sha(const std::string& s) { return test_support::sha256_hex(s); }

// The URL is only a label here, because SourceMemoire looks files up by name. The declared size
// and digest are taken from contenu, so any other content served for that name fails the size or
// digest check.
ModuleFile fichier(const std::string& nom, const std::string& contenu) {
  return {nom, "https://huggingface.co/" + nom, contenu.size(), sha(contenu)};
}

// The parse result is dereferenced without a check, so the version string must be parseable.
Module module_(const std::string& cle, const std::string& version, std::vector<ModuleFile> fichiers) {
  Module m;
  m.key = cle;
  m.version = *version::Version::parse(version);
  m.files = std::move(fichiers);
  return m;
}

// Serves each file's content in small chunks, or an error, and records opens.
class SourceMemoire : public modules::Source {
 public:
  // Hands out at most 7 bytes per call, so transfers always span several reads. For example, the
  // 11-byte vocab.txt arrives as 7 bytes, then 4, then a count of 0.
  class Lecteur : public modules::Lecteur {
   public:
    Lecteur(std::string d, std::optional<std::string> e) : donnees_(std::move(d)), erreur_(std::move(e)) {}
    // Returns min(taille, bytes left, 7) and advances pos_. Once every byte has been handed out,
    // it returns the configured error if there is one, and otherwise keeps returning 0 as end of
    // data.
    Resultat<std::size_t, std::string> lire(char* tampon, std::size_t taille) override {
      // The error is only reached after the whole content has been read. In the "lecture en échec"
      // case, 3 bytes are delivered first and then the error.
      if (pos_ == donnees_.size() && erreur_) return Echec{*erreur_};
      const std::size_t n = std::min({taille, donnees_.size() - pos_, std::size_t{7}});
      std::copy_n(donnees_.data() + pos_, n, tampon);
      pos_ += n;
      return n;
    }

   private:
    std::string donnees_;
    std::optional<std::string> erreur_;
    std::size_t pos_ = 0;
  };

  // Content served by name. open uses operator[], so a name missing from this map is served as an
  // empty file and the map gains that key.
  std::map<std::string, std::string> contenus;
  std::map<std::string, Erreur> refus;                  // open fails
  std::map<std::string, std::string> erreurs_lecture;   // read fails after the content
  // Every open call is recorded in order, including refused ones, and before the hook runs.
  std::vector<std::string> ouverts;
  // Runs on every open before the refusal check. Tests use it to fail on any unexpected download
  // or to raise cancel in the middle of an install.
  std::function<void(const std::string&)> a_l_ouverture;

  Resultat<std::unique_ptr<modules::Lecteur>, Erreur> open(const ModuleFile& f) override {
    ouverts.push_back(f.name);
    if (a_l_ouverture) a_l_ouverture(f.name);
    if (auto it = refus.find(f.name); it != refus.end()) return Echec{it->second};
    std::optional<std::string> e;
    if (auto it = erreurs_lecture.find(f.name); it != erreurs_lecture.end()) e = it->second;
    // Each open gets a fresh reader at position 0, with its own copy of the content and of the
    // optional read error.
    return std::unique_ptr<modules::Lecteur>(std::make_unique<Lecteur>(contenus[f.name], e));
  }
};

// Sorted names of the direct entries only. The error_code overload turns a missing folder into an
// empty list instead of an exception.
std::vector<std::string> entrees(const fs::path& dossier) {
  std::vector<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dossier, ec)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// lstat reports a symlink's own bits rather than its target's. Masking with 07777 keeps only the
// permission and special bits. The return value is not checked, so a failed lstat yields 0 from
// the zeroed struct.
unsigned mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Moves the modification time back by age so locks and .part files look stale. An ASSERT inside a
// void helper only leaves the helper, not the test.
void vieillir(const fs::path& p, std::chrono::seconds age) {
  std::error_code ec;
  fs::last_write_time(p, fs::file_time_type::clock::now() - age, ec);
  ASSERT_FALSE(ec) << ec.message();
}

modules::Recu recu_de(const std::string& cle, const std::string& version, std::vector<modules::RecuFile> f) {
  return {cle, version, std::move(f)};
}

// Writes module.json directly, bypassing install, so tests can plant foreign, old or malformed
// receipts.
void ecrire_recu(const fs::path& dossier, const std::string& texte) {
  test_support::ecrire_fichier(dossier / "module.json", texte);
}

struct ModuleInstallation : ::testing::Test {
  test_support::DossierTemporaire tmp;
  // Neither level of this path exists yet, so install has to create the parent folders itself.
  fs::path dossier = tmp / "Velmora Suite/Modules/voix-fr";
  const std::string a = "contenu du modèle, assez long pour plusieurs morceaux";
  const std::string b = "vocabulaire";
  // A pre-release version checks that the receipt keeps the full version text, suffix included.
  Module m = module_("voix-fr", "1.2.0-beta.1", {fichier("modele.bin", a), fichier("vocab.txt", b)});
  SourceMemoire source;
  modules::Avancement avancement;

  void SetUp() override {
    source.contenus = {{"modele.bin", a}, {"vocab.txt", b}};
  }
  // Always uses the fixture's avancement, so its counters carry over between calls within one
  // test.
  Resultat<void, Erreur> installer() { return modules::install(source, m, dossier, avancement); }
};

// The receipt has an exact format: two-space indents, key then version, files in catalogue order
// with name, size and sha256, and no final newline. The folder must be 0700, each written file
// 0600, and both counters equal the sum of the two sizes.
TEST_F(ModuleInstallation, EcritLesFichiersEtLeRecuExact) {
  ASSERT_TRUE(installer().ok());
  EXPECT_EQ(test_support::lire_fichier(dossier / "modele.bin"), a);
  EXPECT_EQ(test_support::lire_fichier(dossier / "vocab.txt"), b);
  const std::string attendu =
      "{\n"
      "  \"key\": \"voix-fr\",\n"
      "  \"version\": \"1.2.0-beta.1\",\n"
      "  \"files\": [\n"
      "    {\n"
      "      \"name\": \"modele.bin\",\n"
      "      \"size\": " + std::to_string(a.size()) + ",\n"
      "      \"sha256\": \"" + sha(a) + "\"\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"vocab.txt\",\n"
      "      \"size\": 11,\n"
      "      \"sha256\": \"" + sha(b) + "\"\n"
      "    }\n"
      "  ]\n"
      "}";
  EXPECT_EQ(test_support::lire_fichier(dossier / "module.json"), attendu);
  EXPECT_EQ(entrees(dossier), (std::vector<std::string>{"modele.bin", "module.json", "vocab.txt"}));
  EXPECT_EQ(mode(dossier), 0700u);
  EXPECT_EQ(mode(dossier / "module.json"), 0600u);
  EXPECT_EQ(mode(dossier / "modele.bin"), 0600u);
  EXPECT_EQ(avancement.total.load(), a.size() + b.size());
  EXPECT_EQ(avancement.done.load(), a.size() + b.size());

  const auto recu = modules::lire_recu(dossier);
  ASSERT_TRUE(recu);
  EXPECT_EQ(*recu, recu_de("voix-fr", "1.2.0-beta.1", {{"modele.bin", a.size(), sha(a)}, {"vocab.txt", 11, sha(b)}}));
  // With every catalogue file intact and a matching receipt, state_in reports the catalogue
  // version and the summed size.
  const auto etat = modules::state_in(m, dossier);
  ASSERT_TRUE(etat);
  EXPECT_EQ(etat->version, m.version);
  EXPECT_EQ(etat->total_size, a.size() + b.size());
}

// Even with no files, a receipt is written with an empty array. state_in still reports not
// installed, so a module without files never counts as present.
TEST_F(ModuleInstallation, ModuleSansFichierEcritUneListeVide) {
  m.files.clear();
  ASSERT_TRUE(installer().ok());
  EXPECT_EQ(test_support::lire_fichier(dossier / "module.json"),
            "{\n  \"key\": \"voix-fr\",\n  \"version\": \"1.2.0-beta.1\",\n  \"files\": []\n}");
  EXPECT_FALSE(modules::state_in(m, dossier));
}

// A second install over intact files opens nothing and only rewrites the receipt to canonical
// text. It deletes ancien.bin, which the old receipt listed, and x.1.part, which is older than an
// hour (3610 s). It keeps x.2.part (3590 s), the bare ".part", and perso.txt, which no receipt
// names.
TEST_F(ModuleInstallation, DossierIntactLaisseEnPlaceEtRecuReecrit) {
  ASSERT_TRUE(installer().ok());
  // The same names in another layout, an old name, and leftovers of a crash.
  ecrire_recu(dossier, "{\"files\":[[\"modele.bin\",1,\"x\"],{\"name\":\"vocab.txt\",\"size\":1,\"sha256\":\"y\"},"
                       "{\"name\":\"ancien.bin\",\"size\":1,\"sha256\":\"z\"}],\"version\":\"0.9\",\"key\":\"voix-fr\"}");
  test_support::ecrire_fichier(dossier / "ancien.bin", "vieux");
  test_support::ecrire_fichier(dossier / "perso.txt", "à moi");
  test_support::ecrire_fichier(dossier / "x.1.part", "");
  test_support::ecrire_fichier(dossier / "x.2.part", "");
  test_support::ecrire_fichier(dossier / ".part", "");
  vieillir(dossier / "x.1.part", std::chrono::seconds(3610));
  vieillir(dossier / "x.2.part", std::chrono::seconds(3590));
  vieillir(dossier / ".part", std::chrono::seconds(99999));
  source.ouverts.clear();
  // Any download during the second install fails the test.
  source.a_l_ouverture = [](const std::string&) { ADD_FAILURE() << "aucun téléchargement attendu"; };
  // Resetting done shows that bytes already on disk are counted as progress even though nothing is
  // fetched.
  avancement.done = 0;

  ASSERT_TRUE(installer().ok());
  EXPECT_TRUE(source.ouverts.empty());
  EXPECT_EQ(avancement.done.load(), a.size() + b.size());
  EXPECT_EQ(test_support::lire_fichier(dossier / "module.json"), modules::texte_recu(m));
  EXPECT_EQ(entrees(dossier),
            (std::vector<std::string>{".part", "modele.bin", "module.json", "perso.txt", "vocab.txt", "x.2.part"}));
}

// Both a symlink to correct content and a same-size file with the wrong bytes count as damaged.
// Both are fetched again, in catalogue order.
TEST_F(ModuleInstallation, FichierAbimeOuLienTelechargeDeNouveau) {
  const fs::path ailleurs = tmp / "bon.bin";
  test_support::ecrire_fichier(ailleurs, a);
  test_support::ecrire_fichier(dossier / "vocab.txt", std::string(b.size(), 'x'));
  fs::create_symlink(ailleurs, dossier / "modele.bin");
  EXPECT_FALSE(modules::file_ok(dossier / "modele.bin", a.size(), sha(a)));
  EXPECT_TRUE(modules::file_ok(ailleurs, a.size(), sha(a)));

  ASSERT_TRUE(installer().ok());
  EXPECT_EQ(source.ouverts, (std::vector<std::string>{"modele.bin", "vocab.txt"}));
  // The link itself is replaced by a regular file, and its target is left untouched.
  EXPECT_FALSE(fs::is_symlink(dossier / "modele.bin"));
  EXPECT_EQ(test_support::lire_fichier(dossier / "modele.bin"), a);
  EXPECT_EQ(test_support::lire_fichier(dossier / "vocab.txt"), b);
  EXPECT_EQ(test_support::lire_fichier(ailleurs), a);
}

// Each case spoils only vocab.txt, which comes after modele.bin. With 11 bytes declared, serving
// 12 gives trop_gros, serving 10 gives incomplet, and serving 11 wrong bytes gives
// empreinte_fausse.
TEST_F(ModuleInstallation, ContenuFautifArreteSansFichierTemporaire) {
  struct Cas_ {
    const char* quoi;
    std::string contenu;
    std::optional<Erreur> refus;
    std::optional<std::string> erreur_lecture;
    Erreur attendu;
  };
  const Cas_ cas[] = {
      {"un octet de trop", b + "!", {}, {}, Erreur::trop_gros()},
      {"un octet de moins", b.substr(1), {}, {}, Erreur::incomplet()},
      {"autre empreinte", std::string(b.size(), 'v'), {}, {}, Erreur::empreinte_fausse()},
      {"refus de la source", b, Erreur::http(404), {}, Erreur::http(404)},
      {"lecture en échec", b.substr(0, 3), {}, "connexion coupée", Erreur::reseau("connexion coupée")},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    // Each case gets a fresh folder, so leftovers from one case cannot hide those of another.
    test_support::DossierTemporaire t;
    const fs::path d = t / "Velmora/m";
    SourceMemoire s;
    s.contenus = {{"modele.bin", a}, {"vocab.txt", c.contenu}};
    if (c.refus) s.refus.emplace("vocab.txt", *c.refus);
    if (c.erreur_lecture) s.erreurs_lecture.emplace("vocab.txt", *c.erreur_lecture);
    modules::Avancement av;
    // Uses the fixture's m, whose sizes and digests were computed from a and b.
    const auto r = modules::install(s, m, d, av);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur(), c.attendu);
    // The first file stays, nothing half-written, no receipt, no lock.
    EXPECT_EQ(entrees(d), (std::vector<std::string>{"modele.bin"}));
  }
}

TEST_F(ModuleInstallation, AnnulationPriseEnCompteAuTelechargementSuivant) {
  ASSERT_TRUE(installer().ok());
  const std::string recu_avant = test_support::lire_fichier(dossier / "module.json");
  const std::string c = "nouveau";
  m.files.push_back(fichier("extra.bin", c));
  source.contenus["extra.bin"] = c;
  source.a_l_ouverture = [&](const std::string&) { avancement.cancel = true; };
  const auto r = installer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Erreur::annule());
  EXPECT_EQ(source.ouverts.back(), "extra.bin");
  EXPECT_EQ(avancement.done.load(), a.size() + b.size());
  EXPECT_EQ(test_support::lire_fichier(dossier / "module.json"), recu_avant);
  EXPECT_EQ(entrees(dossier), (std::vector<std::string>{"modele.bin", "module.json", "vocab.txt"}));
}

// A receipt carrying another key is ignored by state_in. Installing over it keeps vieux.bin,
// because only this module's own receipt can mark files for deletion.
TEST_F(ModuleInstallation, RecuDUnAutreModuleIgnore) {
  test_support::ecrire_fichier(dossier / "vieux.bin", "v");
  ecrire_recu(dossier, modules::texte_recu(module_("autre", "9.9.9", {fichier("vieux.bin", "v")})));
  // State: the receipt of another module does not count; the catalogue decides.
  EXPECT_FALSE(modules::state_in(m, dossier));
  ASSERT_TRUE(installer().ok());
  EXPECT_TRUE(fs::exists(dossier / "vieux.bin"));
  EXPECT_EQ(modules::lire_recu(dossier)->key, "voix-fr");
  // After a good install, a foreign receipt no longer matters: the intact catalogue files alone
  // make the module count as installed.
  ecrire_recu(dossier, modules::texte_recu(module_("autre", "9.9.9", {fichier("vieux.bin", "v")})));
  const auto etat = modules::state_in(m, dossier);
  ASSERT_TRUE(etat);
  EXPECT_EQ(etat->version, m.version);

  // uninstall removes only this module's files and receipt. vieux.bin remains, and so does the
  // folder holding it.
  ASSERT_TRUE(modules::uninstall(m, dossier).ok());
  EXPECT_EQ(entrees(dossier), (std::vector<std::string>{"vieux.bin"}));
}

// With v2 as the catalogue, a valid receipt whose listed files are intact supplies the version and
// a total equal to the listed sizes. Any rejected receipt falls back to the catalogue version
// 2.0.0 and the full total, because both files are still intact.
TEST_F(ModuleInstallation, EtatParLeRecuPuisParLeCatalogue) {
  ASSERT_TRUE(installer().ok());
  const auto v2 = module_("voix-fr", "2.0.0", m.files);
  const modules::RecuFile fa{"modele.bin", a.size(), sha(a)};
  const modules::RecuFile fb{"vocab.txt", b.size(), sha(b)};
  // Builds canonical receipt text through texte_recu. The empty URLs do not appear in the receipt.
  auto recu = [&](const std::string& version, const std::vector<modules::RecuFile>& f) {
    Module r = module_("voix-fr", version, {});
    for (const auto& e : f) r.files.push_back({e.name, "", e.size, e.sha256});
    return modules::texte_recu(r);
  };
  struct Cas_ {
    const char* quoi;
    std::string recu;
    std::optional<std::string> version;  // none: not installed
    std::uint64_t total;
  };
  // Accepted: the array form, whose "1.1" prints as 1.1.0, and trailing whitespace even past 65
  // 536 bytes. Rejected: an empty list, a name containing "..", a wrong digest, an unparseable
  // version, a duplicate key, trailing data, and leading padding that pushes the value past 65 536
  // bytes.
  const Cas_ cas[] = {
      {"reçu d'une version plus ancienne", recu("1.0.0", {fa}), "1.0.0", a.size()},
      {"reçu sous forme de tableaux",
       "[\"voix-fr\",\"1.1\",[[\"vocab.txt\"," + std::to_string(b.size()) + ",\"" + sha(b) + "\"]]]", "1.1.0",
       b.size()},
      {"reçu sans fichier", recu("1.0.0", {}), "2.0.0", a.size() + b.size()},
      {"nom refusé", recu("1.0.0", {fa, {"../vocab.txt", fb.size, fb.sha256}}), "2.0.0", a.size() + b.size()},
      {"fichier du reçu abîmé", recu("1.0.0", {{"modele.bin", a.size(), sha("x")}}), "2.0.0", a.size() + b.size()},
      {"version illisible", recu("1.0.0", {fa}).replace(recu("1.0.0", {fa}).find("1.0.0"), 5, "abc"), "2.0.0",
       a.size() + b.size()},
      {"clé répétée", "{\"key\":\"autre\"," + recu("1.0.0", {fa}).substr(1), "2.0.0", a.size() + b.size()},
      {"données après la valeur", recu("1.0.0", {fa}) + " x", "2.0.0", a.size() + b.size()},
      {"blancs après la valeur", recu("1.0.0", {fa}) + " \r\n\t", "1.0.0", a.size()},
      {"valeur au-delà de 65 536 octets", "{" + std::string(70000, ' ') + recu("1.0.0", {fa}).substr(1), "2.0.0",
       a.size() + b.size()},
      {"blancs au-delà de 65 536 octets", recu("1.0.0", {fa}) + std::string(70000, ' '), "1.0.0", a.size()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    ecrire_recu(dossier, c.recu);
    const auto etat = modules::state_in(v2, dossier);
    ASSERT_TRUE(etat);
    EXPECT_EQ(etat->version.fmt(), *c.version);
    EXPECT_EQ(etat->total_size, c.total);
  }
  // Without a receipt, the intact catalogue files are enough. A damaged file, a missing folder, or
  // a module with no files all give no state.
  fs::remove(dossier / "module.json");
  EXPECT_TRUE(modules::state_in(v2, dossier));
  test_support::ecrire_fichier(dossier / "vocab.txt", "abîmé");
  EXPECT_FALSE(modules::state_in(v2, dossier));
  EXPECT_FALSE(modules::state_in(v2, tmp / "absent"));
  EXPECT_FALSE(modules::state_in(module_("voix-fr", "2.0.0", {}), dossier));
}

// Size and digest must match exactly, and the digest is compared as lowercase hex text, so an
// uppercase copy of the right digest fails.
TEST_F(ModuleInstallation, FileOkExigeLaTailleEtLEmpreinteExactes) {
  test_support::ecrire_fichier(tmp / "f", a);
  EXPECT_TRUE(modules::file_ok(tmp / "f", a.size(), sha(a)));
  EXPECT_TRUE(modules::file_ok(tmp / "f", a.size(), sha(a)));  // from the cache
  EXPECT_FALSE(modules::file_ok(tmp / "f", a.size() + 1, sha(a)));
  std::string majuscules = sha(a);
  for (char& ch : majuscules) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_FALSE(modules::file_ok(tmp / "f", a.size(), majuscules));
  // A directory and a missing path are rejected even when size 0 and the digest of empty content
  // are asked for.
  EXPECT_FALSE(modules::file_ok(tmp.chemin(), 0, sha("")));
  EXPECT_FALSE(modules::file_ok(tmp / "absent", 0, sha("")));
}

TEST_F(ModuleInstallation, Desinstallation) {
  // A missing folder and a plain file are left as they are.
  EXPECT_TRUE(modules::uninstall(m, tmp / "absent").ok());
  test_support::ecrire_fichier(tmp / "fichier", "x");
  EXPECT_TRUE(modules::uninstall(m, tmp / "fichier").ok());
  EXPECT_EQ(test_support::lire_fichier(tmp / "fichier"), "x");

  ASSERT_TRUE(installer().ok());
  // An older receipt naming a file the catalogue dropped, and one it still lists.
  Module ancien = module_("voix-fr", "1.0.0", {fichier("vieux.bin", "v"), fichier("vocab.txt", b)});
  ecrire_recu(dossier, modules::texte_recu(ancien));
  test_support::ecrire_fichier(dossier / "vieux.bin", "v");

  // A directory at the lock path counts as held, so uninstall refuses with InstallationEchouee and
  // deletes nothing.
  fs::create_directory(dossier / "download.lock");
  const auto occupe = modules::uninstall(m, dossier);
  ASSERT_FALSE(occupe.ok());
  EXPECT_EQ(occupe.erreur().cas(), Cas::InstallationEchouee);
  EXPECT_TRUE(fs::exists(dossier / "modele.bin"));
  fs::remove(dossier / "download.lock");

  // Removes the catalogue files, the files named by the receipt and the receipt itself, then the
  // now-empty folder, but never its parent.
  ASSERT_TRUE(modules::uninstall(m, dossier).ok());
  EXPECT_FALSE(fs::exists(dossier));
  EXPECT_TRUE(fs::exists(dossier.parent_path()));

  // Files the module does not know keep the folder.
  ASSERT_TRUE(installer().ok());
  test_support::ecrire_fichier(dossier / "perso.txt", "à moi");
  ASSERT_TRUE(modules::uninstall(m, dossier).ok());
  EXPECT_EQ(entrees(dossier), (std::vector<std::string>{"perso.txt"}));
}

TEST_F(ModuleInstallation, CreationDuDossierImpossible) {
  // A plain file where a parent folder must go makes folder creation fail, and this is reported as
  // Disque.
  test_support::ecrire_fichier(tmp / "Velmora", "un fichier là où il faut un dossier");
  dossier = tmp / "Velmora/m";
  const auto r = installer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::Disque);
}

// Creates the module folder up front, since these tests call acquerir_verrou directly.
struct ModuleVerrou : ModuleInstallation {
  void SetUp() override {
    ModuleInstallation::SetUp();
    fs::create_directories(dossier);
  }
  fs::path verrou() const { return dossier / "download.lock"; }
};

// The lock file holds the holder's token and is 0600. A second acquire and an install both fail
// with the same message. drop deletes the file, and the next holder gets a different token.
TEST_F(ModuleVerrou, PrisPuisRelache) {
  auto v = modules::acquerir_verrou(dossier);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(test_support::lire_fichier(verrou()), v->token());
  EXPECT_EQ(mode(verrou()), 0600u);
  const auto second = modules::acquerir_verrou(dossier);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.erreur(), Erreur::installation_echouee(
                                 "le module est déjà en cours de téléchargement (par l'app ou une autre fenêtre)"));
  const auto installe = installer();
  ASSERT_FALSE(installe.ok());
  EXPECT_EQ(installe.erreur(), second.erreur());
  v->drop();
  EXPECT_FALSE(fs::exists(verrou()));
  auto v2 = modules::acquerir_verrou(dossier);
  ASSERT_TRUE(v2.ok());
  EXPECT_NE(v2->token(), v->token());
}

// Leaving the scope releases v, yet the file stays because its content no longer equals v's token,
// so another holder's lock is never deleted.
TEST_F(ModuleVerrou, UnVerrouRepritParUnAutreSurvitALaLiberation) {
  {
    auto v = modules::acquerir_verrou(dossier);
    ASSERT_TRUE(v.ok());
    test_support::ecrire_fichier(verrou(), v->token() + "0");
  }
  EXPECT_TRUE(fs::exists(verrou()));
}

// A directory or a symlink at the lock path blocks acquisition even when 10 hours old, and the
// symlink is not removed.
TEST_F(ModuleVerrou, DossierOuLienBloqueToujours) {
  fs::create_directory(verrou());
  vieillir(verrou(), std::chrono::hours(10));
  auto r = modules::acquerir_verrou(dossier);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::InstallationEchouee);
  fs::remove(verrou());

  test_support::ecrire_fichier(tmp / "cible", "");
  vieillir(tmp / "cible", std::chrono::hours(10));
  fs::create_symlink(tmp / "cible", verrou());
  r = modules::acquerir_verrou(dossier);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::InstallationEchouee);
  EXPECT_TRUE(fs::is_symlink(verrou()));
}

// The staleness limit lies between 1790 s and 1810 s. Past it, install takes the lock over,
// finishes, and leaves no lock behind.
TEST_F(ModuleVerrou, PerimeApresUneDemiHeure) {
  test_support::ecrire_fichier(verrou(), "ancien");
  vieillir(verrou(), std::chrono::seconds(1790));
  EXPECT_FALSE(modules::acquerir_verrou(dossier).ok());
  vieillir(verrou(), std::chrono::seconds(1810));
  ASSERT_TRUE(installer().ok());
  EXPECT_FALSE(fs::exists(verrou()));
  EXPECT_TRUE(modules::state_in(m, dossier));
}

// Installers that find the same stale lock at once: exactly one takes the
// folder each round, and nothing is left behind once they let go.
TEST_F(ModuleVerrou, UnVerrouPerimeRepritParUnSeulInstallateur) {
  // Each round has three barrier phases. Rank 0 plants a stale lock, then everyone tries to
  // acquire it, then rank 0 reads the holder count while holders drop, and a final barrier keeps
  // the next round's rewrite from racing those drops.
  constexpr int fils = 8;
  constexpr int tours = 2000;
  std::barrier<> rendez_vous(fils);
  std::atomic<int> tenus{0};
  std::vector<int> detenteurs(tours, 0);
  auto corps = [&](int rang) {
    for (int tour = 0; tour < tours; ++tour) {
      if (rang == 0) {
        test_support::ecrire_fichier(verrou(), "ancien-" + std::to_string(tour));
        vieillir(verrou(), std::chrono::hours(1));
        // tenus is reset before the first barrier, so it counts only this round's successful
        // acquisitions.
        tenus = 0;
      }
      rendez_vous.arrive_and_wait();
      auto v = modules::acquerir_verrou(dossier);
      if (v) ++tenus;
      rendez_vous.arrive_and_wait();
      if (rang == 0) detenteurs[static_cast<std::size_t>(tour)] = tenus.load();
      if (v) v->drop();
      rendez_vous.arrive_and_wait();
    }
  };
  std::vector<std::thread> t;
  for (int i = 0; i < fils; ++i) t.emplace_back(corps, i);
  for (auto& f : t) f.join();
  // Exactly one holder in every one of the 2000 rounds.
  EXPECT_EQ(std::count(detenteurs.begin(), detenteurs.end(), 1), tours);
  // After the last drop, no lock or temporary file is left in the folder.
  EXPECT_TRUE(test_support::noms_dans(dossier).empty());
}

TEST_F(ModuleVerrou, JetonImpossibleAEcrireNeBloquePasLeDossier) {
  // A file-size limit of zero makes the token's write fail for real.
  struct sigaction ignorer {}, avant {};
  // With SIGXFSZ ignored, exceeding the size limit makes write return an error instead of killing
  // the test process.
  ignorer.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignorer, &avant);
  rlimit ancienne{};
  getrlimit(RLIMIT_FSIZE, &ancienne);
  rlimit zero = ancienne;
  zero.rlim_cur = 0;
  setrlimit(RLIMIT_FSIZE, &zero);
  auto r = modules::acquerir_verrou(dossier);
  // The limit and the signal handler are restored before any assertion, so later file writes in
  // the test work again.
  setrlimit(RLIMIT_FSIZE, &ancienne);
  sigaction(SIGXFSZ, &avant, nullptr);

  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::Disque);
  // A failed token write leaves no lock file, so the next acquire succeeds.
  EXPECT_FALSE(fs::exists(verrou()));
  EXPECT_TRUE(modules::acquerir_verrou(dossier).ok());
}

}  // namespace
