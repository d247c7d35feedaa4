// The engine's HTTP agent against a real loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "agent_http.hpp"
#include "reseau.hpp"
#include "support.hpp"

namespace {

using namespace std::chrono_literals;
using telechargement::AgentHttp;
using telechargement::EchecTransfert;

// Collects one GET's output: the header block handed to the header callback, and every body chunk
// appended in the order it arrived.
struct Recu {
  std::string corps;
  telechargement::EnTetes en_tetes;
};

// Runs one GET with an extra X-Essai: 1 header and accepts every header block and chunk, since
// both callbacks return true. A failed transfer comes back as its EchecTransfert; otherwise the
// gathered headers and body come back. A non-2xx status still counts as a success here, as the 302
// and 503 cases below show.
Resultat<Recu, EchecTransfert> obtenir(const AgentHttp& agent, const std::string& url) {
  Recu recu;
  auto r = agent.get({url, {{"X-Essai", "1"}}}, [&](const auto& e) { recu.en_tetes = e; return true; },
                     [&](std::string_view d) { recu.corps.append(d); return true; });
  if (!r) return Echec{r.erreur()};
  return recu;
}

// A redirect comes back as is, with its Location header, and is not followed. A 503 with a body is
// a completed transfer, not an error: the status is the caller's to judge.
TEST(AgentHttp, StatutsEnTetesEtRedirectionNonSuivie) {
  test_support::ServeurLocal s;
  std::string agent_vu, essai_vu;
  s.serveur().Get("/ok", [&](const httplib::Request& req, httplib::Response& res) {
    agent_vu = req.get_header_value("User-Agent");
    essai_vu = req.get_header_value("X-Essai");
    res.set_content("bonjour", "text/plain");
  });
  s.serveur().Get("/redirige", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
  s.serveur().Get("/absent", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_content("indisponible", "text/plain");
  });
  s.demarrer();
  const auto agent = telechargement::agent_http(60);

  auto ok = obtenir(agent, s.base() + "/ok");
  ASSERT_TRUE(ok.ok()) << ok.erreur().detail;
  EXPECT_EQ(ok->en_tetes.statut, 200);
  // longueur is the announced body length: "bonjour" is 7 bytes.
  EXPECT_EQ(ok->en_tetes.longueur, 7u);
  EXPECT_EQ(ok->corps, "bonjour");
  // The agent sends its own User-Agent, and the caller's extra header reaches the server
  // unchanged.
  EXPECT_EQ(agent_vu, "VelmoraSuite/0.1.6");
  EXPECT_EQ(essai_vu, "1");

  auto redirige = obtenir(agent, s.base() + "/redirige");
  ASSERT_TRUE(redirige.ok());
  EXPECT_EQ(redirige->en_tetes.statut, 302);
  // The Location header is kept so that a caller can follow the redirect itself.
  ASSERT_NE(redirige->en_tetes.valeur("location"), nullptr);

  auto absent = obtenir(agent, s.base() + "/absent");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->en_tetes.statut, 503);
  EXPECT_EQ(absent->corps, "indisponible");
}

// Two ways the caller stops a transfer, both reported as Interrompu, and a failed connection
// reported as Reseau.
TEST(AgentHttp, ArretDemandeEtConnexionRefusee) {
  test_support::ServeurLocal s;
  s.serveur().Get("/gros", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
  });
  s.demarrer();
  const auto agent = telechargement::agent_http(60);
  std::size_t recu = 0;
  auto r = agent.get({s.base() + "/gros", {}}, nullptr, [&](std::string_view d) {
    recu += d.size();
    // The body callback returns false once at least 1000 bytes have arrived. The body is 1 << 20 =
    // 1048576 bytes, so the transfer is cut far from its end.
    return recu < 1000;
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().raison, EchecTransfert::Raison::Interrompu);

  // Refusing the header block, before any body byte, is also an interruption. A null body callback
  // is accepted.
  auto refuse = agent.get({s.base() + "/gros", {}}, [](const auto&) { return false; }, nullptr);
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().raison, EchecTransfert::Raison::Interrompu);

  const int port = s.port();
  // Both callbacks may be null. A connection that fails is classed as a network failure, not an
  // interruption.
  auto ferme = agent.get({"http://127.0.0.1:1/", {}}, nullptr, nullptr);
  ASSERT_FALSE(ferme.ok());
  EXPECT_EQ(ferme.erreur().raison, EchecTransfert::Raison::Reseau);
  (void)port;
}

// Only the body limit is short (1 s). The server sends "debut" and then nothing more, so the agent
// must fail with DelaiCorps after delivering those 5 bytes, and well inside the 30 s header limit.
TEST(AgentHttp, DelaiDeCorpsCoupeUnCorpsBloque) {
  test_support::ServeurLocal s;
  std::atomic<bool> fin{false};
  s.serveur().Get("/bloque", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call writes 5 of the 1000 announced bytes. Every later
                               // call waits on fin, so the body stalls after "debut".
                               if (offset == 0) return sink.write("debut", 5);
                               while (!fin) std::this_thread::sleep_for(20ms);
                               return false;
                             });
  });
  s.demarrer();
  // The three limits are named fields: connection, header and body.
  AgentHttp agent({.connexion = 15s, .en_tete = 30s, .corps = 1s});
  const auto debut = std::chrono::steady_clock::now();
  std::string corps;
  auto r = agent.get({s.base() + "/bloque", {}}, nullptr, [&](std::string_view d) { corps.append(d); return true; });
  // Set only after get returns, so the stall lasts for the whole call; it then frees the server's
  // handler thread so the server can stop.
  fin = true;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().raison, EchecTransfert::Raison::DelaiCorps);
  EXPECT_EQ(corps, "debut");
  EXPECT_LT(std::chrono::steady_clock::now() - debut, 20s);  // well before the 30 s header limit
}

// A cancel must not wait for the next byte: a stalled body stops long before its
// 600 s limit (the bound leaves room for a loaded machine).
TEST(AgentHttp, ArretPendantUnCorpsBloque) {
  test_support::ServeurLocal s;
  std::atomic<bool> fin{false};
  s.serveur().Get("/bloque", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("debut", 5);
      while (!fin) std::this_thread::sleep_for(20ms);
      return false;
    });
  });
  s.demarrer();
  const auto agent = telechargement::agent_http(600);
  std::atomic<bool> arret{false};
  std::thread annuleur([&] {
    std::this_thread::sleep_for(300ms);
    arret = true;
  });
  const auto debut = std::chrono::steady_clock::now();
  // The request's third field is a stop predicate that the agent polls while it waits. The thread
  // raises arret after 300 ms, during the stall, so the call must end as Interrompu well before
  // the 600 s body limit.
  auto r = agent.get({s.base() + "/bloque", {}, [&] { return arret.load(); }}, nullptr, nullptr);
  const auto duree = std::chrono::steady_clock::now() - debut;
  fin = true;
  // Joined before the asserts, so the thread never outlives arret, whatever the result.
  annuleur.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().raison, EchecTransfert::Raison::Interrompu);
  EXPECT_LT(duree, 30s);
}

TEST(AgentHttp, DelaiDEnTete) {
  test_support::ServeurLocal s;
  std::atomic<bool> fin{false};
  s.serveur().Get("/muet", [&](const httplib::Request&, httplib::Response& res) {
    // Sleeps up to 250 × 20 ms = 5 s before answering, past the 1 s header limit, so no status
    // line arrives in time.
    for (int i = 0; i < 250 && !fin; ++i) std::this_thread::sleep_for(20ms);
    res.set_content("tard", "text/plain");
  });
  s.demarrer();
  AgentHttp agent({.connexion = 15s, .en_tete = 1s, .corps = 60s});
  auto r = agent.get({s.base() + "/muet", {}}, nullptr, nullptr);
  // Lets the handler finish early, so the server stops without waiting out the 5 s.
  fin = true;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().raison, EchecTransfert::Raison::DelaiEnTete);
}

// A production run never sets the process's transport: the system's trust
// store and direct connections, so a name that does not resolve reaches nobody.
TEST(AgentHttp, ParDefautAucuneRoute) {
  // By default the process-wide transport has no extra trust authority and no routes that could
  // steer a host name to the local server.
  EXPECT_TRUE(reseau::acheminement().autorite.empty());
  EXPECT_TRUE(reseau::acheminement().routes.empty());
  test_support::DossierTemporaire dossier;
  // The local server holds a certificate for that very host name, so a route to it would succeed.
  // vues stays 0 only if the request never reached the server.
  test_support::ServeurLocal s(test_support::creer_certificats(dossier.chemin(), {"dl.brivane.cloud"}));
  std::atomic<int> vues{0};
  s.serveur().Get("/x", [&](const httplib::Request&, httplib::Response& res) {
    ++vues;
    res.set_content("x", "text/plain");
  });
  s.demarrer();
  auto r = obtenir(telechargement::agent_http(60), "https://dl.brivane.cloud/x");
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(vues.load(), 0);
}

}  // namespace
