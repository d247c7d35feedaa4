// Install jobs end to end: packages served by a real loopback server, made
// and installed by this build's stand-ins of the macOS tools, with the
// worker and the watchdog running on their own threads.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "fils.hpp"
#include "support.hpp"
#include "telechargement.hpp"
#include "telechargement_job.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using catalogue::AppKey;
using erreur::Erreur;
using telechargement::Job;
using telechargement::Phase;
using test_support::noms_dans;

namespace {

const policy::Policy local{.http_local = true};
const std::string nom_kellis = "Velmora Kellis.app";

std::string sha256_hex(const std::string& d) {
  std::array<std::uint8_t, 32> e{};
  unsigned int n = 0;
  EVP_Digest(d.data(), d.size(), e.data(), &n, EVP_sha256(), nullptr);
  return telechargement::hex_empreinte(e);
}

class JobTest : public ::testing::Test {
 protected:
  test_support::DossierTemporaire tmp;
  test_support::ServeurLocal serveur;
  std::mutex verrou;
  std::map<std::string, std::string> paquets;  // served at "/{name}"
  std::atomic<int> requetes{0};
  std::atomic<bool> arret{false};
  const fs::path cache = tmp / "cache";
  const fs::path applications = tmp / "Applications";

  void SetUp() override {
    auto& s = serveur.serveur();
    s.Get(R"(/paquet/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      ++requetes;
      std::lock_guard l(verrou);
      const auto it = paquets.find(req.matches[1]);
      if (it == paquets.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // Headers and a first chunk, then silence until the test ends.
    s.Get("/muet", [this](const httplib::Request&, httplib::Response& res) {
      ++requetes;
      res.set_content_provider(100'000, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(std::string(1000, 'a').data(), 1000);
                                 while (!arret.load()) std::this_thread::sleep_for(20ms);
                                 return false;
                               });
    });
    serveur.demarrer();
  }
  void TearDown() override { arret = true; }

  // A signed kellis bundle of that version in a disk image, served under `nom`.
  manifeste::Release servir(const std::string& nom, const std::string& version) {
    const fs::path travail = tmp / ("travail-" + nom);
    const fs::path bundle = travail / "source" / nom_kellis;
    test_support::creer_bundle(bundle,
                               {.identifiant = "fr.velmora.kellis", .version = version, .executable = "kellis"});
    test_support::signer_bundle(bundle, "V3LM0RA5TD");
    test_support::creer_image(travail / "source", travail / "paquet.dmg");
    return servir_octets(nom, version, test_support::lire_fichier(travail / "paquet.dmg"));
  }

  manifeste::Release servir_octets(const std::string& nom, const std::string& version, const std::string& octets) {
    {
      std::lock_guard l(verrou);
      paquets[nom] = octets;
    }
    manifeste::Release r;
    r.version = *version::Version::parse(version);
    r.url = serveur.base() + "/paquet/" + nom;
    r.size = octets.size();
    r.sha256 = sha256_hex(octets);
    return r;
  }

  manifeste::Release muet() const {
    manifeste::Release r;
    r.version = *version::Version::parse("2.1.0");
    r.url = serveur.base() + "/muet";
    r.size = 100'000;
    r.sha256 = std::string(64, '0');
    return r;
  }

  telechargement::JobOptions options() const { return {.dossier_cache = cache, .destination = applications}; }

  // The job's result, once it has finished; the test stops when it never does.
  static telechargement::ResultatJob attendre(const Job& job) {
    test_support::attendre_ou_echouer("the job's end", [&] { return job.is_finished(); });
    auto r = job.result();
    if (!r) return Echec{Erreur::catalogue_absent()};
    return *r;
  }

  std::set<std::string> parts() const {
    std::set<std::string> r;
    for (const auto& n : noms_dans(cache)) {
      if (n.ends_with(".part")) r.insert(n);
    }
    return r;
  }
};

TEST_F(JobTest, InstalleDepuisLeServeurPuisMetAJour) {
  const auto v20 = servir("v20", "2.0.0");
  Job job = Job::start_with(AppKey::Kellis, v20, local, options());
  auto r = attendre(job);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  const detection::Installed attendu{applications / nom_kellis, "fr.velmora.kellis", version::Version::parse("2.0.0"),
                                     detection::Location::Autre, AppKey::Kellis};
  EXPECT_EQ(*r, attendu);
  EXPECT_EQ(job.etat().phase(), Phase::Termine);
  EXPECT_EQ(job.etat().received.load(), v20.size);
  EXPECT_EQ(job.etat().total, v20.size);
  EXPECT_TRUE(noms_dans(cache).empty());  // the package is deleted once installed
  ASSERT_TRUE(job.result().has_value());
  EXPECT_EQ(job.result()->valeur(), attendu);  // the result stays
  test_support::ecrire_fichier(applications / nom_kellis / "Contents" / "ancienne", "marque");

  job = Job::start_with(AppKey::Kellis, servir("v21", "2.1.0"), local, options());
  r = attendre(job);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  EXPECT_EQ(r->version, version::Version::parse("2.1.0"));
  EXPECT_EQ(noms_dans(applications), std::set<std::string>{nom_kellis});
  EXPECT_FALSE(fs::exists(applications / nom_kellis / "Contents" / "ancienne"));
  EXPECT_TRUE(noms_dans(cache).empty());
}

TEST_F(JobTest, EchecsAvantToutTelechargement) {
  // vorn has no package for this computer; nothing is asked or written.
  Job vorn = Job::start_with(AppKey::Vorn, servir_octets("vorn", "1.0.0", "x"), local, options());
  EXPECT_EQ(attendre(vorn).erreur(), Erreur::indisponible());
  EXPECT_EQ(vorn.etat().phase(), Phase::Echoue);
  EXPECT_EQ(vorn.etat().received.load(), 0u);

  // A running copy in the destination is refused before any request.
  test_support::creer_bundle(applications / nom_kellis,
                             {.identifiant = "fr.velmora.kellis", .version = "2.0.0", .executable = "kellis"});
  const fs::path executable = applications / nom_kellis / "Contents" / "MacOS" / "kellis";
  ASSERT_TRUE(processus::lancer_detache(executable.string(), {}).ok());
  test_support::attendre_ou_echouer("the app's process",
                                    [&] { return !test_support::processus_lances_depuis(executable).empty(); });
  Job ouverte = Job::start_with(AppKey::Kellis, servir_octets("k", "2.1.0", "x"), local, options());
  EXPECT_EQ(attendre(ouverte).erreur(), Erreur::fermer_pour_mettre_a_jour("Velmora Kellis"));
  test_support::terminer(test_support::processus_lances_depuis(executable));

  // A worker that cannot start is the job's result, at once.
  fils::refuser_demarrages_pour_tests(1);
  Job sans_fil = Job::start_with(AppKey::Zindo, servir_octets("z", "1.0.0", "x"), local, options());
  ASSERT_TRUE(sans_fil.is_finished());
  EXPECT_EQ(sans_fil.etat().phase(), Phase::Echoue);
  const auto r = sans_fil.result();
  ASSERT_TRUE(r && !r->ok());
  EXPECT_EQ(r->erreur().cas(), Erreur::Cas::InstallationEchouee);
  EXPECT_TRUE(r->erreur().detail().starts_with("fil de fond : ")) << r->erreur().detail();

  EXPECT_EQ(requetes.load(), 0);
  EXPECT_TRUE(noms_dans(cache).empty());
}

TEST_F(JobTest, PaquetWindowsTelechargePuisSupprime) {
  auto o = options();
  o.plateforme = manifeste::Platform::WindowsX64;
  const auto rel = servir_octets("k.msi", "2.1.0", std::string(5000, 'm'));
  Job job = Job::start_with(AppKey::Kellis, rel, local, o);
  EXPECT_EQ(attendre(job).erreur(), Erreur::indisponible());
  EXPECT_EQ(job.etat().received.load(), rel.size);
  EXPECT_EQ(requetes.load(), 1);
  EXPECT_TRUE(noms_dans(cache).empty());
  EXPECT_FALSE(fs::exists(applications / nom_kellis));
}

TEST_F(JobTest, BlocageDetecteDansLaLimite) {
  auto o = options();
  o.limite_blocage = 2s;
  // Timed from before the start, which precedes the last byte: never shorter
  // than the limit, however late this thread runs. The bound above only tells
  // the limit given from the 60 s default, with room for a loaded machine.
  const auto debut = std::chrono::steady_clock::now();
  Job job = Job::start_with(AppKey::Kellis, muet(), local, o);
  test_support::attendre_ou_echouer("the download's first bytes", [&] { return job.etat().received.load() > 0; });
  const auto r = attendre(job);
  const auto duree = std::chrono::steady_clock::now() - debut;
  EXPECT_EQ(r.erreur(), Erreur::bloque());
  EXPECT_GE(duree, 2s);
  EXPECT_LT(duree, 30s);
  EXPECT_TRUE(job.etat().abort.load());
  EXPECT_EQ(job.etat().phase(), Phase::Echoue);

  // The blocked download sees the abort, removes its ".part" and offers its
  // own result, which is dropped.
  test_support::attendre_ou_echouer("the \".part\" file removed", [&] { return parts().empty(); });
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(job.result()->erreur(), Erreur::bloque());
}

TEST_F(JobTest, AnnulationPendantUneLectureBloquee) {
  Job job = Job::start_with(AppKey::Kellis, muet(), local, options());
  test_support::attendre_ou_echouer("the download's first bytes", [&] { return job.etat().received.load() > 0; });
  const auto debut = std::chrono::steady_clock::now();
  job.etat().cancel.store(true);
  const auto r = attendre(job);
  // Not the 60 s stall limit: the cancel ends the blocked read.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 30s);
  EXPECT_EQ(r.erreur(), Erreur::annule());
  test_support::attendre_ou_echouer("the \".part\" file removed", [&] { return parts().empty(); });
}

TEST(Veille, AnnulationNonSuivieEtPhasesApresLeTelechargement) {
  // Nobody heeds the cancel: the watchdog ends the job one second after first seeing it.
  auto etat = std::make_shared<telechargement::Shared>("kellis", AppKey::Kellis, 10);
  etat->cancel.store(true);
  const auto debut = std::chrono::steady_clock::now();
  telechargement::veiller(etat, std::make_shared<telechargement::Fin>(), 60s);
  const auto duree = std::chrono::steady_clock::now() - debut;
  EXPECT_GE(duree, 1s);
  EXPECT_LT(duree, 30s);  // not the 60 s stall limit
  EXPECT_EQ(etat->result()->erreur(), Erreur::annule());
  EXPECT_TRUE(etat->abort.load());

  // Once installing, neither a cancel nor a stall ends the job: the watchdog
  // waits for the worker's result. Its looks come 100 ms apart at the least
  // and the first sees the cancel: the job is checked once it has looked
  // past the second it gives a cancel (and so past its stall limit too).
  etat = std::make_shared<telechargement::Shared>("kellis", AppKey::Kellis, 10);
  etat->set_phase(Phase::Installation);
  etat->cancel.store(true);
  const auto fin = std::make_shared<telechargement::Fin>();
  std::thread veille([etat, fin] { telechargement::veiller(etat, fin, 100ms); });
  constexpr std::uint64_t regards = 1s / 100ms + 2;
  test_support::attendre_ou_echouer("the watchdog's looks past the second it gives a cancel", [&] {
    return fin->regards.load() >= regards || etat->is_finished();
  });
  EXPECT_FALSE(etat->is_finished());
  EXPECT_FALSE(etat->abort.load());
  etat->finish(Echec{Erreur::indisponible()});
  veille.join();
  EXPECT_EQ(etat->result()->erreur(), Erreur::indisponible());
}

TEST_F(JobTest, RienNEstInstalleSousUnJobDejaTermine) {
  // The watchdog ended the job just as the download was returning.
  auto etat = std::make_shared<telechargement::Shared>("kellis", AppKey::Kellis, 0);
  ASSERT_TRUE(etat->finish(Echec{Erreur::bloque()}));
  telechargement::travailler(etat, std::make_shared<telechargement::Fin>(), servir("v21", "2.1.0"), local, options());
  EXPECT_EQ(requetes.load(), 1);
  EXPECT_EQ(etat->result()->erreur(), Erreur::bloque());
  EXPECT_FALSE(fs::exists(applications / nom_kellis));
  EXPECT_TRUE(noms_dans(cache).empty());
}

}  // namespace
