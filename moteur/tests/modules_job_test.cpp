// Module jobs and the HTTPS source against a real TLS loopback server whose
// certificate authority the test makes and hands to the source.
#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <thread>

#include "fils.hpp"
#include "module_job.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using erreur::Erreur;
using Cas = erreur::Erreur::Cas;

std::string sha(const std::string& s) { return test_support::sha256_hex(s); }

// Members are destroyed in reverse order, so the content and flags outlive the server whose
// handlers read them.
struct ModuleHttps : ::testing::Test {
  using ModuleJobIssue = modules::ModuleJob::Issue;
  // Declared before the server, whose handlers use them until it stops.
  const std::string contenu = std::string(200'000, 'm') + "fin";
  // Set in TearDown so the stalling content providers return false and let the server stop.
  std::atomic<bool> fin{false};
  // The initial "absent" stays only if no Authorization header ever arrives.
  std::string agent_vu, autorisation_vue = "absent";
  test_support::DossierTemporaire tmp;
  // The certificate authority is made by the test. The server uses its certificates, and reglages
  // hands its authority to the source.
  test_support::Certificats certs = test_support::creer_certificats(tmp / "certs");
  test_support::ServeurLocal serveur{certs};

  void SetUp() override {
    auto& s = serveur.serveur();
    s.Get("/modele.bin", [this](const httplib::Request& req, httplib::Response& res) {
      agent_vu = req.get_header_value("User-Agent");
      if (req.has_header("Authorization")) autorisation_vue = req.get_header_value("Authorization");
      res.set_content(contenu, "application/octet-stream");
    });
    s.Get("/partiel", [](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      res.set_content("x", "application/octet-stream");
    });
    s.Get("/introuvable", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    // A relative redirect to the real file, which the source is expected to follow.
    s.Get("/redirige", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/modele.bin"); });
    // Redirects to plain http, which the source must refuse even on loopback.
    s.Get("/en-clair", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(serveur.port()) + "/modele.bin");
    });
    // Redirects to itself, so any follow limit is exceeded.
    s.Get("/boucle", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/boucle"); });
    // Sends 7 more bytes than the declared size.
    s.Get("/trop", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(contenu + "en trop", "application/octet-stream");
    });
    // Sends the first 1000 bytes and then stalls until fin, so only the read timeout can end the
    // transfer.
    s.Get("/bloque", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(contenu.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(contenu.data(), 1000);
                                 while (!fin) std::this_thread::sleep_for(20ms);
                                 return false;
                               });
    });
    // One byte every 100 ms would take hours for 200 003 bytes, so only the total deadline can end
    // the transfer.
    s.Get("/goutte", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(contenu.size(), "application/octet-stream",
                               [this](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (fin) return false;
                                 std::this_thread::sleep_for(100ms);
                                 return sink.write(contenu.data() + offset, 1);
                               });
    });
    serveur.demarrer();
  }
  void TearDown() override { fin = true; }

  // A 1 s read timeout keeps stalled-transfer tests short.
  modules::Https::Reglages reglages() const {
    modules::Https::Reglages r;
    r.autorites = certs.ca;
    r.lecture = 1s;
    return r;
  }
  // Whatever the route, the file is named modele.bin and declares the size and digest of contenu.
  modules::ModuleFile fichier(const std::string& chemin) const {
    return {"modele.bin", serveur.base() + chemin, contenu.size(), sha(contenu)};
  }
  modules::Module module_(const std::string& chemin) const {
    modules::Module m;
    m.key = "voix-fr";
    m.version = *version::Version::parse("1.0");
    m.files = {fichier(chemin)};
    return m;
  }
  // Runs a job to its end and returns its result.
  ModuleJobIssue executer(const std::string& chemin, const fs::path& dossier,
                          std::shared_ptr<modules::Source> source = nullptr) {
    if (!source) source = std::make_shared<modules::Https>(reglages());
    const auto job = modules::ModuleJob::start(module_(chemin), dossier, std::move(source));
    test_support::attendre_ou_echouer("the module job's end", [&] { return job.result().has_value(); });
    return *job.result();
  }
};

// The redirect is followed, the progress total and done both equal the content size, a User-Agent
// is sent, and no Authorization header is sent.
TEST_F(ModuleHttps, JobInstalleLeModuleSansJetonEtRedirectionSuivie) {
  const fs::path dossier = tmp / "Velmora/voix-fr";
  const auto job = modules::ModuleJob::start(module_("/redirige"), dossier,
                                             std::make_shared<modules::Https>(reglages()));
  test_support::attendre_ou_echouer("the module job's end", [&] { return job.result().has_value(); });
  EXPECT_TRUE(job.result()->ok());
  EXPECT_TRUE(job.result()->ok());
  EXPECT_EQ(job.avancement->done.load(), contenu.size());
  EXPECT_EQ(job.avancement->total.load(), contenu.size());
  EXPECT_EQ(test_support::lire_fichier(dossier / "modele.bin"), contenu);
  EXPECT_EQ(agent_vu, "VelmoraSuite/0.1.6");
  EXPECT_EQ(autorisation_vue, "absent");
}

// Status codes are compared exactly for 206 and 404. Plain-http redirects and redirect loops are
// network errors, and an oversized body is TropGros. No case leaves the target file.
TEST_F(ModuleHttps, ReponsesRefusees) {
  struct Cas_ {
    const char* chemin;
    Erreur::Cas cas;
    std::uint16_t statut;
  };
  const Cas_ cas[] = {
      {"/partiel", Cas::Http, 206},    {"/introuvable", Cas::Http, 404}, {"/en-clair", Cas::Reseau, 0},
      {"/boucle", Cas::Reseau, 0},     {"/trop", Cas::TropGros, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.chemin);
    test_support::DossierTemporaire t;
    const auto r = executer(c.chemin, t / "Velmora/m");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.erreur().cas(), c.cas) << r.erreur().detail();
    if (c.statut) {
      EXPECT_EQ(r.erreur(), Erreur::http(c.statut));
    }
    EXPECT_FALSE(fs::exists(t / "Velmora/m/modele.bin"));
  }
}

// A plain http URL is refused at open, before any transfer.
TEST_F(ModuleHttps, AdresseEnClairRefusee) {
  modules::Https source(reglages());
  auto f = fichier("/modele.bin");
  f.url = "http://127.0.0.1:" + std::to_string(serveur.port()) + "/modele.bin";
  const auto r = source.open(f);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::Reseau);
}

// A server certificate from a different authority fails with a non-empty detail.
TEST_F(ModuleHttps, CertificatNonReconnuRefuse) {
  auto reglages_autres = reglages();
  reglages_autres.autorites = test_support::creer_certificats(tmp / "autres").ca;
  modules::Https source(reglages_autres);
  const auto r = source.open(fichier("/modele.bin"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::Reseau);
  EXPECT_FALSE(r.erreur().detail().empty());
}

TEST_F(ModuleHttps, CorpsBloqueCoupeParLeDelaiDeLecture) {
  const auto debut = std::chrono::steady_clock::now();
  const auto r = executer("/bloque", tmp / "Velmora/m");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().cas(), Cas::Reseau);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 20s);  // not the 30 s default
  // The folder exists but is empty: no partial file survives the timeout.
  EXPECT_EQ(fs::directory_iterator(tmp / "Velmora/m"), fs::directory_iterator());
}

TEST_F(ModuleHttps, TelechargementTropLongCoupeParLeDelaiTotal) {
  // A 1.5 s total deadline ends the trickle long before it completes.
  auto r = reglages();
  r.total = 1500ms;
  const auto debut = std::chrono::steady_clock::now();
  const auto issue = executer("/goutte", tmp / "Velmora/m", std::make_shared<modules::Https>(r));
  ASSERT_FALSE(issue.ok());
  EXPECT_EQ(issue.erreur().cas(), Cas::Reseau);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 20s);  // not the 30 min default
}

// The reader stops at the declared size plus one byte: "/trop" sends contenu then "en trop", but
// only contenu plus "e" comes out, enough to detect an oversize body without reading it all.
TEST_F(ModuleHttps, LecteurLimiteALaTaillePlusUnOctet) {
  modules::Https source(reglages());
  auto f = fichier("/trop");
  auto lecteur = source.open(f);
  ASSERT_TRUE(lecteur.ok()) << lecteur.erreur().detail();
  std::string lu;
  std::vector<char> tampon(65536);
  for (;;) {
    auto n = (*lecteur)->lire(tampon.data(), tampon.size());
    ASSERT_TRUE(n.ok()) << n.erreur();
    if (*n == 0) break;
    lu.append(tampon.data(), *n);
  }
  EXPECT_EQ(lu, contenu + "e");
}

TEST_F(ModuleHttps, AbandonDuJobNeLArretePas) {
  const fs::path dossier = tmp / "Velmora/voix-fr";
  const auto m = module_("/modele.bin");
  // The returned job is discarded at once, yet the install still completes in the background.
  modules::ModuleJob::start(m, dossier, std::make_shared<modules::Https>(reglages()));
  test_support::attendre_ou_echouer("the module installed by the abandoned job", [&] {
    return fs::exists(dossier / "module.json") && !fs::exists(dossier / "download.lock");
  });
  EXPECT_TRUE(modules::state_in(m, dossier));
}

TEST_F(ModuleHttps, FilImpossibleADemarrerDonneUneErreur) {
  // Refusing one thread start makes the result available immediately, with no waiting, as
  // InstallationEchouee.
  fils::refuser_demarrages_pour_tests(1);
  const auto job = modules::ModuleJob::start(module_("/modele.bin"), tmp / "Velmora/m",
                                             std::make_shared<modules::Https>(reglages()));
  const auto r = job.result();
  ASSERT_TRUE(r);
  ASSERT_FALSE(r->ok());
  EXPECT_EQ(r->erreur().cas(), Cas::InstallationEchouee);
}

// The default timeouts and redirect limit, and an empty list of authorities.
TEST(ModuleHttpsProduit, ReglagesDuProduit) {
  const modules::Https h;
  EXPECT_EQ(h.agent().total, 1800s);
  EXPECT_EQ(h.agent().connexion, 15s);
  EXPECT_EQ(h.agent().en_tete, 30s);
  EXPECT_EQ(h.agent().lecture, 30s);
  EXPECT_EQ(h.agent().redirections, 5);
  EXPECT_TRUE(h.agent().autorites.empty());
}

}  // namespace
