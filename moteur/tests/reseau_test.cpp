// The process's transport, set once as a demo build would at start: every
// libcurl user of the engine reaches an unresolvable host name through its
// route and trusts only the given authority.
#include <gtest/gtest.h>

#include <atomic>

#include "agent_http.hpp"
#include "module_job.hpp"
#include "reseau.hpp"
#include "reseau_option.hpp"
#include "support.hpp"

namespace {

using telechargement::EchecTransfert;

// Two TLS servers: one signed by the authority the process trusts, one by
// another; both reached only through routes.
struct Monde {
  test_support::DossierTemporaire dossier;
  test_support::Certificats confiance = test_support::creer_certificats(dossier / "confiance", {"dl.brivane.cloud"});
  test_support::Certificats etrangere =
      test_support::creer_certificats(dossier / "etrangere", {"autre.brivane.cloud"});
  test_support::ServeurLocal serveur{confiance};
  test_support::ServeurLocal intrus{etrangere};
  std::atomic<int> vues{0};
  std::atomic<int> vues_intrus{0};

  Monde() {
    serveur.serveur().Get("/x", [this](const httplib::Request&, httplib::Response& res) {
      ++vues;
      res.set_content("contenu", "application/octet-stream");
    });
    intrus.serveur().Get("/x", [this](const httplib::Request&, httplib::Response& res) {
      ++vues_intrus;
      res.set_content("contenu", "application/octet-stream");
    });
    serveur.demarrer();
    intrus.demarrer();
  }
};

Monde& monde() {
  static Monde m;
  static const bool fixe = reseau::fixer_acheminement(
      {m.confiance.ca,
       {"dl.brivane.cloud:443:127.0.0.1:" + std::to_string(m.serveur.port()),
        "autre.brivane.cloud:443:127.0.0.1:" + std::to_string(m.intrus.port())}});
  EXPECT_TRUE(fixe);
  return m;
}

Resultat<std::string, EchecTransfert> obtenir(const std::string& url) {
  std::string corps;
  auto r = telechargement::agent_http(60).get({url, {}}, nullptr, [&](std::string_view d) {
    corps.append(d);
    return true;
  });
  if (!r) return Echec{r.erreur()};
  if (r->statut != 200) return Echec{EchecTransfert{EchecTransfert::Raison::Reseau, "statut"}};
  return corps;
}

TEST(Reseau, FixeUneSeuleFois) {
  Monde& m = monde();
  EXPECT_FALSE(reseau::fixer_acheminement({}));
  EXPECT_EQ(reseau::acheminement().autorite, m.confiance.ca);
  EXPECT_EQ(reseau::acheminement().routes.size(), 2u);
}

TEST(Reseau, LAgentSuitLaRouteEtNeCroitQueLAutoriteDonnee) {
  Monde& m = monde();
  auto r = obtenir("https://dl.brivane.cloud/x");
  ASSERT_TRUE(r.ok()) << r.erreur().detail;
  EXPECT_EQ(*r, "contenu");
  EXPECT_GE(m.vues.load(), 1);

  // Routed as well, but its certificate comes from an authority not trusted.
  auto refuse = obtenir("https://autre.brivane.cloud/x");
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().raison, EchecTransfert::Raison::Reseau);
  EXPECT_EQ(m.vues_intrus.load(), 0);
}

TEST(Reseau, LeTelechargeurDeModulesAussi) {
  Monde& m = monde();
  modules::Https https;
  auto lecteur = https.open(modules::ModuleFile{"x", "https://dl.brivane.cloud/x", 7, std::string(64, '0')});
  ASSERT_TRUE(lecteur.ok()) << lecteur.erreur().detail();
  char tampon[16] = {};
  auto n = (*lecteur)->lire(tampon, sizeof tampon);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(tampon, *n), "contenu");

  auto refuse = https.open(modules::ModuleFile{"x", "https://autre.brivane.cloud/x", 7, std::string(64, '0')});
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().cas(), erreur::Erreur::Cas::Reseau);
  EXPECT_EQ(m.vues_intrus.load(), 0);
}

// An agent given its own authority trusts that one instead of the process's.
TEST(Reseau, UnAgentPeutNommerSaPropreAutorite) {
  Monde& m = monde();
  modules::Https::Reglages reglages;
  reglages.autorites = m.etrangere.ca;
  modules::Https https(reglages);
  const int avant = m.vues.load();
  auto refuse = https.open(modules::ModuleFile{"x", "https://dl.brivane.cloud/x", 7, std::string(64, '0')});
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().cas(), erreur::Erreur::Cas::Reseau);
  EXPECT_EQ(m.vues.load(), avant);
}

// An option libcurl refuses is a failure named after it; in a transfer it is
// the caller's own failure and nothing is sent: an address past libcurl's
// 8 MB limit, and a redirect limit below -1.
TEST(Reseau, UneOptionRefuseeEstLEchecDeLAppelant) {
  auto poignee = reseau::Poignee::creer();
  ASSERT_TRUE(poignee.ok()) << poignee.erreur();
  EXPECT_TRUE(reseau::regler(poignee->curl(), CURLOPT_MAXREDIRS, 3L).ok());
  const auto refus = reseau::regler(poignee->curl(), CURLOPT_MAXREDIRS, -2L);
  ASSERT_FALSE(refus.ok());
  EXPECT_EQ(refus.erreur(),
            std::string("CURLOPT_MAXREDIRS refusé par libcurl : ") + curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT));

  Monde& m = monde();
  const int avant = m.vues.load();
  const std::string longue = "https://dl.brivane.cloud/x?" + std::string(9 << 20, 'a');
  const std::string attendu = "CURLOPT_URL refusé par libcurl : ";
  auto agent = obtenir(longue);
  ASSERT_FALSE(agent.ok());
  EXPECT_EQ(agent.erreur().raison, EchecTransfert::Raison::Reseau);
  EXPECT_TRUE(agent.erreur().detail.starts_with(attendu)) << agent.erreur().detail;

  modules::Https https;
  auto module = https.open(modules::ModuleFile{"x", longue, 7, std::string(64, '0')});
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(module.erreur().cas(), erreur::Erreur::Cas::Reseau);
  EXPECT_TRUE(module.erreur().detail().starts_with(attendu)) << module.erreur().detail();
  EXPECT_EQ(m.vues.load(), avant);
}

}  // namespace
