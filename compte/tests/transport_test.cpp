// The account client's transport defaults are the process's: with the
// process's authority and route set, as a demo build does at start, a
// default transport reaches the service's host on a loopback server.
#include <gtest/gtest.h>

#include "reseau.hpp"
#include "support.hpp"
#include "velmora_suite_brivane.hpp"

namespace {

namespace b = velmora_suite_brivane;

TEST(Transport, LesValeursParDefautSontCellesDuProcessus) {
  test_support::DossierTemporaire dossier;
  const auto certs = test_support::creer_certificats(dossier.chemin(), {"api.brivane.cloud"});
  test_support::ServeurLocal serveur(certs);
  serveur.serveur().Get("/api/labs/access", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer jeton") {
      res.set_content(R"({"access":true,"user":{"name":"Ada"}})", "application/json");
    } else {
      res.status = 401;
    }
  });
  serveur.demarrer();

  // Not set yet: the system's store and no route, so the name reaches nobody.
  auto avant = b::check("https://api.brivane.cloud", "jeton");
  ASSERT_FALSE(avant.ok());
  EXPECT_TRUE(avant.erreur().est<b::Error::Network>());

  ASSERT_TRUE(reseau::fixer_acheminement(
      {certs.ca, {"api.brivane.cloud:443:127.0.0.1:" + std::to_string(serveur.port())}}));
  auto r = b::check("https://api.brivane.cloud", "jeton");
  ASSERT_TRUE(r.ok()) << r.erreur().message();
  EXPECT_EQ(r->name, "Ada");

  // A transport that names its own authority overrides the process's.
  test_support::DossierTemporaire autre;
  b::Transport propre;
  propre.ca_file = test_support::creer_certificats(autre.chemin()).ca.string();
  auto refuse = b::check("https://api.brivane.cloud", "jeton", propre);
  ASSERT_FALSE(refuse.ok());
  EXPECT_TRUE(refuse.erreur().est<b::Error::Network>());
}

}  // namespace
