// The demo data that scripts/run serves, made by scripts/demo with this
// build's programs, read the way the hub reads it: the demo accounts sign in
// through the account client trusting only the demo authority, the engine
// accepts the catalogue each account gets, and a package installs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "banc.hpp"
#include "catalogue.hpp"
#include "comptes_demo.hpp"
#include "installation.hpp"
#include "manifeste.hpp"

namespace {

namespace fs = std::filesystem;
namespace vsb = velmora_suite_brivane;

TEST(DemoDonnees, ServiesEtLuesCommeParLeHub) {
  test_support::DossierTemporaire tmp;
  const fs::path demo = tmp / "demo";
  const std::string commande = "bash '" VELMORA_SOURCES "/scripts/demo' --cout-hachage minimal '" VELMORA_BUILD "' '" +
                               demo.string() + "'";
  const int s = std::system(commande.c_str());
  ASSERT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
  EXPECT_EQ(fs::status(demo / "comptes.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const auto comptes = comptes_demo::mots_de_passe(demo / "comptes.txt");
  ASSERT_EQ(comptes.size(), 2u);
  for (const auto& [email, mdp] : comptes) {
    EXPECT_EQ(test_support::lire_fichier(demo / "donnees" / "comptes.json").find(mdp), std::string::npos);
  }

  service::Options o;
  o.donnees = demo / "donnees";
  o.certificat = demo / "serveur.pem";
  o.cle = demo / "serveur-cle.pem";
  o.cout_hachage = service::CoutHachage::Minimal;
  auto svc = service::Service::creer(o);
  ASSERT_TRUE(svc) << svc.erreur();
  auto port = (*svc)->lier();
  ASSERT_TRUE(port);
  std::thread fil([&] {
    const auto servi = (*svc)->servir();
    EXPECT_TRUE(servi) << servi.erreur();
  });

  vsb::Transport t;
  t.ca_file = (demo / "ca.pem").string();
  t.connect_to = {"::127.0.0.1:" + std::to_string(*port)};

  // A client of one host name, reaching the service and checking the name
  // against the demo certificate.
  auto client_de = [&](const std::string& hote) {
    auto c = std::make_unique<httplib::SSLClient>(hote, *port);
    c->set_hostname_addr_map({{hote, "127.0.0.1"}});
    c->set_ca_cert_path((demo / "ca.pem").c_str());
    c->enable_server_certificate_verification(true);
    return c;
  };

  std::map<std::string, manifeste::Manifest> catalogues;
  for (const auto& [email, mdp] : comptes) {
    auto a = vsb::login(banc::origine, email, mdp, t);
    ASSERT_TRUE(a) << email << " : " << a.erreur().message();
    EXPECT_FALSE(a->avatar.empty());
    // The photo comes from the maker's host, under the same authority.
    auto photo = vsb::download_image(a->avatar, t);
    ASSERT_TRUE(photo) << a->avatar;
    EXPECT_GT(photo->size(), 8u);

    auto c = client_de("brivane.cloud");
    auto r = c->Get("/api/labs/suite/catalogue", {{"Authorization", "Bearer " + a->token}});
    ASSERT_TRUE(r && r->status == 200);
    auto m = manifeste::Manifest::parse(r->body, policy::Policy{});
    ASSERT_TRUE(m) << m.erreur().detail();
    catalogues[a->team ? "equipe" : "client"] = *m;
  }
  ASSERT_EQ(catalogues.size(), 2u);
  const auto& equipe = catalogues["equipe"];
  const auto& client = catalogues["client"];
  EXPECT_EQ(equipe.apps.size(), 10u);
  EXPECT_EQ(client.apps.size(), 9u);  // not the team-only app
  EXPECT_TRUE(equipe.beta_invited);
  EXPECT_FALSE(client.beta_invited);
  std::set<manifeste::Status> statuts;
  bool beta = false;
  for (const auto& e : equipe.apps) {
    statuts.insert(e.status);
    beta = beta || e.beta.slot(manifeste::Platform::MacosArm64).has_value();
    if (e.status == manifeste::Status::Mobile) {
      EXPECT_TRUE(e.testflight);
    }
    if (e.status == manifeste::Status::Available) {
      EXPECT_TRUE(e.stable.slot(manifeste::Platform::MacosArm64));
    }
  }
  EXPECT_EQ(statuts.size(), 3u);
  EXPECT_TRUE(beta);
  EXPECT_GE(equipe.modules.size(), 2u);

  // Every package and module file is served with the size and digest the
  // catalogue gives; Kellis installs from its image.
  auto telecharger = [&](const std::string& url, std::uint64_t taille, const std::string& sha) {
    const std::string schema = "https://";
    const auto barre = url.find('/', schema.size());
    EXPECT_TRUE(url.starts_with(schema) && barre != std::string::npos) << url;
    if (barre == std::string::npos) return std::string();
    auto r = client_de(url.substr(schema.size(), barre - schema.size()))->Get(url.substr(barre).c_str());
    EXPECT_TRUE(r && r->status == 200) << url;
    if (!r) return std::string();
    EXPECT_EQ(r->body.size(), taille) << url;
    EXPECT_EQ(test_support::sha256_hex(r->body), sha) << url;
    return r->body;
  };
  for (const auto& e : equipe.apps) {
    for (const auto* canal : {&e.stable, &e.beta}) {
      if (const auto& rel = canal->slot(manifeste::Platform::MacosArm64)) {
        const std::string octets = telecharger(rel->url, rel->size, rel->sha256);
        if (e.key == catalogue::AppKey::Kellis) {
          test_support::ecrire_fichier(tmp / "kellis.dmg", octets);
          fs::create_directories(tmp / "Applications");
          auto installee =
              installation::install_macos_in(tmp / "kellis.dmg", catalogue::app(e.key), *rel, tmp / "Applications");
          ASSERT_TRUE(installee) << installee.erreur().detail();
          EXPECT_EQ(installee->version->fmt(), rel->version.fmt());
        }
      }
    }
  }
  for (const auto& mod : equipe.modules) {
    for (const auto& f : mod.files) telecharger(f.url, f.size, f.sha256);
  }
  // The older Kellis waits in the demo home, so that an update shows.
  EXPECT_TRUE(fs::is_directory(demo / "home" / "Applications" / "Velmora Kellis.app"));

  (*svc)->arreter();
  fil.join();
}

}  // namespace
