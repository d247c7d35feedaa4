// Package download against a real loopback server, into real folders.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "support.hpp"
#include "telechargement.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using erreur::Erreur;
using telechargement::Phase;
using telechargement::Shared;

namespace {

// Hashes the whole string in one EVP_Digest call into a 32-byte array, then hands it to the code
// under test's hex formatter, so this helper and the downloader share one hex spelling.
std::string sha256_hex(const std::string& d) {
  std::array<std::uint8_t, 32> e{};
  unsigned int n = 0;
  EVP_Digest(d.data(), d.size(), e.data(), &n, EVP_sha256(), nullptr);
  return telechargement::hex_empreinte(e);
}

// Builds n bytes that look random but are the same on every run, so each served body is fixed. One
// changed byte (as in /faux) still changes the hash.
std::string donnees(std::size_t n) {
  std::string s(n, '\0');
  // Each step below applies the three xorshift operations to the state and keeps only its low byte
  // as the next character.
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// Lists file names in a folder. The error_code form gives an empty set when the folder is missing,
// so "nothing left" checks also pass when the download never created the folder.
std::set<std::string> contenu(const fs::path& dossier) {
  std::set<std::string> r;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dossier, ec)) r.insert(e.path().filename().string());
  return r;
}

// Lets the download use plain http to the loopback server. The default Policy{} refuses that URL,
// as the refused-address test shows.
const policy::Policy local{.http_local = true};

class Telechargement : public ::testing::Test {
 protected:
  // 300,000 bytes is the size every release declares by default, so each route's body is measured
  // against it.
  static constexpr std::size_t taille = 300'000;
  const std::string corps = donnees(taille);
  test_support::DossierTemporaire tmp;
  test_support::ServeurLocal serveur;
  std::atomic<bool> arret{false};
  // Written on the server's thread by /ok and read only after download_to has returned.
  std::string client_vu;

  void SetUp() override {
    auto& s = serveur.serveur();
    s.Get("/ok", [this](const httplib::Request& req, httplib::Response& res) {
      client_vu = req.get_header_value("X-Client");
      res.set_content(corps, "application/octet-stream");
    });
    s.Get("/long", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(corps + "x", "application/octet-stream");
    });
    s.Get("/court", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(corps.substr(1), "application/octet-stream");
    });
    s.Get("/faux", [this](const httplib::Request&, httplib::Response& res) {
      std::string autre = corps;
      // Flips the lowest bit of the middle byte. The length still matches, so only the hash check
      // can catch it.
      autre[taille / 2] ^= 1;
      res.set_content(autre, "application/octet-stream");
    });
    // No Content-Length: the body itself runs one byte over.
    s.Get("/sans-longueur", [this](const httplib::Request&, httplib::Response& res) {
      // A chunked answer carries no length header, so the extra byte can only be caught while the
      // body streams in.
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        const std::string tout = corps + "x";
        if (offset < tout.size()) {
          // Sends 8192-byte pieces. The 300,001-byte body takes 36 full pieces plus one of 5,089
          // bytes.
          sink.write(tout.data() + offset, std::min<std::size_t>(8192, tout.size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
    });
    s.Get("/301", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(serveur.base() + "/ok", 301); });
    s.Get("/302", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(serveur.base() + "/ok", 302); });
    s.Get("/403", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    // A body that trickles in, 1 KiB every 10 ms, until the client gives up.
    s.Get("/goutte", [this](const httplib::Request&, httplib::Response& res) {
      // Declares the full length up front but sends only 1 KiB every 10 ms. At that rate the whole
      // body would take about three seconds, which leaves time to stop it midway.
      res.set_content_provider(taille, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 // Once the fixture is tearing down, returning false ends the
                                 // answer so the server's thread stops sending.
                                 if (arret.load()) return false;
                                 std::this_thread::sleep_for(10ms);
                                 return sink.write(corps.data() + offset, std::min<std::size_t>(1024, taille - offset));
                               });
    });
    // An answer held back until the test opens the door: before the head,
    // or after the whole body but before its end.
    s.Get("/retenu", [this](const httplib::Request&, httplib::Response& res) {
      // Set before blocking, so the test knows the request arrived while the head is still held
      // back.
      requete_vue = true;
      porte.passer();
      res.set_content(corps, "application/octet-stream");
    });
    s.Get("/fin-retenue", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this](std::size_t offset, httplib::DataSink& sink) {
        // Sends the whole body in 64 KiB pieces. Only after the last byte does the handler block
        // at the door, before the terminating chunk.
        if (offset < taille) return sink.write(corps.data() + offset, std::min<std::size_t>(65536, taille - offset));
        porte.passer();
        sink.done();
        return true;
      });
    });
    serveur.demarrer();
  }

  // Releases any handler still waiting at the door or trickling data, so the server can stop when
  // the fixture is destroyed.
  void TearDown() override {
    arret = true;
    porte.ouvrir();
  }

  test_support::Porte porte;
  std::atomic<bool> requete_vue{false};

  // The expected hash is always that of the true body, whatever the path, so /faux, /long and
  // /court differ from what the release announces.
  manifeste::Release release(const std::string& chemin, std::uint64_t n = taille) const {
    manifeste::Release r;
    r.version = *version::Version::parse("1.4.0");
    r.url = serveur.base() + chemin;
    r.size = n;
    r.sha256 = sha256_hex(corps);
    return r;
  }
};

// The target folder is three levels deep and none of them exist yet, so download_to must create
// each one.
TEST_F(Telechargement, ReussitEtDonneUnFichierVerifie) {
  const fs::path dossier = tmp / "a" / "b" / "cache";
  Shared etat("kellis", catalogue::AppKey::Kellis, taille);
  auto r = telechargement::download_to(etat, release("/ok"), local, dossier, "dmg");
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_EQ(*r, dossier / "kellis-1.4.0.dmg");
  EXPECT_EQ(test_support::lire_fichier(*r), corps);
  EXPECT_EQ(contenu(dossier), std::set<std::string>{"kellis-1.4.0.dmg"});
  EXPECT_EQ(etat.received.load(), taille);
  // download_to leaves the state in Verification and unfinished; marking it finished is not its
  // job.
  EXPECT_EQ(etat.phase(), Phase::Verification);
  EXPECT_FALSE(etat.is_finished());
  EXPECT_EQ(client_vu, "desktop");

  // Every new folder is private; the file has the usual mode for new files.
  struct stat st {};
  for (const fs::path& p : {tmp / "a", tmp / "a" / "b", dossier}) {
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
  }
  // umask can only be read by setting it, so it is set to 0 and restored at once. With a mask of
  // 022 the expected mode is 0644.
  const mode_t masque = ::umask(0);
  ::umask(masque);
  ASSERT_EQ(::stat(r->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u & ~masque);
}

// The folder already exists with mode 0755 and holds an old file under the target name. The
// download must overwrite the file and tighten the folder to 0700.
TEST_F(Telechargement, RemplaceUnAncienFichierEtRestreintLeDossier) {
  const fs::path dossier = tmp / "cache";
  fs::create_directory(dossier);
  fs::permissions(dossier, fs::perms(0755));
  test_support::ecrire_fichier(dossier / "velmora-suite-1.4.0.dmg", "ancien");
  auto r = telechargement::download_named("velmora-suite", release("/ok"), local, dossier, "dmg");
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_EQ(test_support::lire_fichier(dossier / "velmora-suite-1.4.0.dmg"), corps);
  EXPECT_EQ(fs::status(dossier).permissions(), fs::perms(0700));
}

TEST_F(Telechargement, EchecsNeLaissentRien) {
  struct Cas {
    std::string chemin;
    Erreur attendue;
    Phase phase;
  };
  // 301 and 302 count as failures, so redirects are not followed. /absent has no handler and
  // yields 404. Only the hash mismatch fails in the Verification phase.
  const Cas cas[] = {
      {"/long", Erreur::trop_gros(), Phase::Telechargement},
      {"/court", Erreur::incomplet(), Phase::Telechargement},
      {"/sans-longueur", Erreur::trop_gros(), Phase::Telechargement},
      {"/faux", Erreur::empreinte_fausse(), Phase::Verification},
      {"/301", Erreur::http(301), Phase::Telechargement},
      {"/302", Erreur::http(302), Phase::Telechargement},
      {"/403", Erreur::http(403), Phase::Telechargement},
      {"/absent", Erreur::http(404), Phase::Telechargement},
  };
  for (const Cas& c : cas) {
    // Appending the path string gives one subfolder per case, e.g. cache/long, so one case's
    // leftovers cannot hide another's.
    const fs::path dossier = tmp / ("cache" + c.chemin);
    Shared etat("zindo", catalogue::AppKey::Zindo, taille);
    auto r = telechargement::download_to(etat, release(c.chemin), local, dossier, "dmg");
    ASSERT_FALSE(r.ok()) << c.chemin;
    EXPECT_EQ(r.erreur(), c.attendue) << c.chemin << " : " << r.erreur().detail();
    EXPECT_EQ(etat.phase(), c.phase) << c.chemin;
    EXPECT_TRUE(contenu(dossier).empty()) << c.chemin;
  }
}

// The address check must come first: the folder may not even be created when the URL is refused.
TEST_F(Telechargement, AdresseRefuseeAvantToutAccesAuDisque) {
  const fs::path dossier = tmp / "jamais";
  Shared etat("zindo", catalogue::AppKey::Zindo, taille);
  auto r = telechargement::download_to(etat, release("/ok"), policy::Policy{}, dossier, "dmg");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Erreur::Cas::AdresseRefusee);
  EXPECT_FALSE(fs::exists(dossier));
}

TEST_F(Telechargement, DossierInutilisable) {
  // A file where the folder should be, and a link standing for the folder.
  test_support::ecrire_fichier(tmp / "fichier", "x");
  fs::create_directory(tmp / "vrai");
  fs::create_directory_symlink(tmp / "vrai", tmp / "lien");
  // The three paths are: a folder under a regular file, a regular file itself, and a link to a
  // real folder. Each must fail as a disk error whose detail begins with the path.
  for (const fs::path& dossier : {tmp / "fichier" / "cache", tmp / "fichier", tmp / "lien"}) {
    Shared etat("zindo", catalogue::AppKey::Zindo, taille);
    auto r = telechargement::download_to(etat, release("/ok"), local, dossier, "dmg");
    ASSERT_FALSE(r.ok()) << dossier;
    EXPECT_EQ(r.erreur().cas(), Erreur::Cas::Disque) << dossier;
    EXPECT_TRUE(r.erreur().detail().starts_with(dossier.string() + " : ")) << r.erreur().detail();
  }
  // The link was not followed: nothing was written into the real folder it points to.
  EXPECT_TRUE(contenu(tmp / "vrai").empty());
}

TEST_F(Telechargement, ServeurInjoignable) {
  manifeste::Release r = release("/ok");
  // Nothing under test answers at this address. download_to must report a network error and leave
  // the folder empty.
  r.url = "http://127.0.0.1:1/paquet.dmg";
  Shared etat("zindo", catalogue::AppKey::Zindo, taille);
  auto res = telechargement::download_to(etat, r, local, tmp / "cache", "dmg");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.erreur().cas(), Erreur::Cas::Reseau);
  EXPECT_TRUE(contenu(tmp / "cache").empty());
}

// Cancel (by the bridge) and abort (by the watchdog) both stop the download
// at the next chunk and remove its temporary file.
TEST_F(Telechargement, AnnulationPendantUnCorpsAuCompteGouttes) {
  // The false pass sets cancel; the true pass sets abort. Both must end in the same "cancelled"
  // error.
  for (const bool par_veille : {false, true}) {
    const fs::path dossier = tmp / (par_veille ? "veille" : "annule");
    Shared etat("morva", catalogue::AppKey::Morva, taille);
    std::optional<Resultat<fs::path, Erreur>> r;
    std::thread t([&] { r.emplace(telechargement::download_to(etat, release("/goutte"), local, dossier, "dmg")); });
    // The thread is joined before any assertion can end the test.
    const bool coule = test_support::attendre_que([&] { return etat.received.load() >= 4096; });
    // Counted while data still flows, to prove a temporary file existed before the stop.
    const std::size_t pendant = contenu(dossier).size();
    (par_veille ? etat.abort : etat.cancel).store(true, std::memory_order_release);
    t.join();
    ASSERT_TRUE(coule) << "waited for the first 4096 bytes";
    EXPECT_EQ(pendant, 1u);  // the ".part" file, while it flows
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->erreur(), Erreur::annule());
    EXPECT_GE(etat.received.load(), 4096u);
    // Fewer than 300,000 bytes arrived, so the download stopped midway rather than finishing
    // first.
    EXPECT_LT(etat.received.load(), taille);
    EXPECT_EQ(etat.phase(), Phase::Telechargement);
    EXPECT_TRUE(contenu(dossier).empty());
  }
}

// A stop asked while nothing moves is the user's, never a network failure:
// while the server has not answered yet, and while the end of a complete body
// is awaited.
TEST_F(Telechargement, AnnulationSansDonneesQuiArriventEstAnnule) {
  struct Cas {
    const char* chemin;
    bool par_veille;
  };
  for (const Cas c : {Cas{"/retenu", false}, Cas{"/retenu", true}, Cas{"/fin-retenue", false},
                      Cas{"/fin-retenue", true}}) {
    // Each pass closes the door so the handler blocks, and clears the flag left from the pass
    // before.
    porte.fermer();
    requete_vue = false;
    // c.chemin + 1 skips the leading slash, e.g. "/retenu" with abort becomes folder
    // "retenu-veille".
    const fs::path dossier = tmp / (std::string(c.chemin + 1) + (c.par_veille ? "-veille" : "-annule"));
    Shared etat("morva", catalogue::AppKey::Morva, taille);
    std::optional<Resultat<fs::path, Erreur>> r;
    std::thread t([&] { r.emplace(telechargement::download_to(etat, release(c.chemin), local, dossier, "dmg")); });
    // For /retenu the stop comes before any head arrives. For /fin-retenue it comes once all
    // 300,000 bytes are in and only the end is missing.
    const bool avant_en_tete = std::string_view(c.chemin) == "/retenu";
    const bool en_attente = test_support::attendre_que(
        [&] { return avant_en_tete ? requete_vue.load() : etat.received.load() == taille; });
    (c.par_veille ? etat.abort : etat.cancel).store(true, std::memory_order_release);
    t.join();
    // The door opens only after the join, so download_to must return while the server is still
    // held.
    porte.ouvrir();
    ASSERT_TRUE(en_attente) << c.chemin << ": waited for " << (avant_en_tete ? "the request" : "the whole body");
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->ok());
    EXPECT_EQ(r->erreur(), Erreur::annule()) << c.chemin << " " << c.par_veille << " : " << r->erreur().detail();
    EXPECT_TRUE(contenu(dossier).empty()) << c.chemin;
  }
}

TEST(ClearCache, NeSupprimeQueLesPaquetsEtTemporaires) {
  test_support::DossierTemporaire tmp;
  struct Entree {
    std::string nom;
    bool supprime;
  };
  // Only lowercase .dmg, .part and .msi files go. An uppercase extension, a .bak, or a bare file
  // named "dmg" stay.
  const Entree fichiers[] = {
      {"kellis-1.4.0.dmg", true},       {"zindo-2.0.0-1-2-3.part", true}, {"kellis-1.4.0.msi", true},
      {"kellis-1.4.0.DMG", false},      {"kellis.dmg.bak", false},        {"notes.txt", false},
      {"dmg", false},
  };
  for (const auto& f : fichiers) test_support::ecrire_fichier(tmp / f.nom, "x");
  fs::create_directory(tmp / "dossier.dmg");
  test_support::ecrire_fichier(tmp / "dossier.dmg" / "dedans.dmg", "x");
  // The link's target lies beside the temporary folder, outside it, to check that deletion neither
  // follows nor removes the link.
  test_support::ecrire_fichier(tmp.chemin().parent_path() / (tmp.chemin().filename().string() + "-cible.dmg"), "x");
  const fs::path cible = tmp.chemin().parent_path() / (tmp.chemin().filename().string() + "-cible.dmg");
  fs::create_symlink(cible, tmp / "lien.dmg");

  telechargement::clear_cache(tmp.chemin());
  for (const auto& f : fichiers) EXPECT_EQ(fs::exists(tmp / f.nom), !f.supprime) << f.nom;
  // A folder with a package-like name is not entered, nor is it removed.
  EXPECT_TRUE(fs::exists(tmp / "dossier.dmg" / "dedans.dmg"));
  EXPECT_TRUE(fs::is_symlink(tmp / "lien.dmg"));
  EXPECT_TRUE(fs::exists(cible));
  fs::remove(cible);

  telechargement::clear_cache(tmp / "absent");  // nothing to do, nothing reported
}

// A linked folder is refused as a whole, and so is a folder owned by another user.
TEST(ClearCache, RefuseUnLienOuLeDossierDAutrui) {
  test_support::DossierTemporaire tmp;
  fs::create_directory(tmp / "vrai");
  test_support::ecrire_fichier(tmp / "vrai" / "a.dmg", "x");
  fs::create_directory_symlink(tmp / "vrai", tmp / "lien");
  telechargement::clear_cache(tmp / "lien");
  EXPECT_TRUE(fs::exists(tmp / "vrai" / "a.dmg"));

  // chown to another owner needs root, so the second half runs only as root.
  if (::geteuid() != 0) GTEST_SKIP() << "changer de propriétaire demande root";
  ASSERT_EQ(::chown((tmp / "vrai").c_str(), 65534, 65534), 0);
  telechargement::clear_cache(tmp / "vrai");
  EXPECT_TRUE(fs::exists(tmp / "vrai" / "a.dmg"));
  Shared etat("zindo", catalogue::AppKey::Zindo, 1);
  manifeste::Release r;
  r.version = *version::Version::parse("1.0.0");
  r.url = "http://127.0.0.1:1/x.dmg";
  r.size = 1;
  // This URL gives a network error when the folder is usable. A disk error here shows the folder
  // was refused before any connection.
  auto res = telechargement::download_to(etat, r, local, tmp / "vrai", "dmg");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.erreur().cas(), Erreur::Cas::Disque);
}

TEST(HexEmpreinte, ChiffresMinusculesZerosInclus) {
  std::array<std::uint8_t, 32> e{};
  // 0x0a checks that a leading zero digit is kept, 0xf0 a trailing zero, and the all-zero bytes
  // between them come out as "00".
  e[0] = 0x0a;
  e[1] = 0xf0;
  e[31] = 0xff;
  const std::string h = telechargement::hex_empreinte(e);
  EXPECT_EQ(h.size(), 64u);
  EXPECT_EQ(h.substr(0, 4), "0af0");
  EXPECT_EQ(h.substr(60), "00ff");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Erreurs, TextesDisque) {
  const auto ec = std::make_error_code(std::errc::no_space_on_device);
  // erreur_disque joins path and message with " : ", while erreur_io gives the message alone.
  EXPECT_EQ(telechargement::erreur_disque("/x/y.part", ec).detail(), "/x/y.part : " + ec.message());
  EXPECT_EQ(telechargement::erreur_io(ec).detail(), ec.message());
}

}  // namespace
