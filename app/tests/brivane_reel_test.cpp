// The real account backend: errors reduced to three kinds, against a loopback service.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "connexion/brivane_reel.hpp"
#include "support.hpp"

namespace {

using connexion::EchecBackend;
using velmora_suite_brivane::Error;

// Each backend error falls into one of three kinds, and its message is passed on as the error
// gives it, without the network error's detail text.
TEST(ErreurBackend, KindsAndMessages) {
  const std::pair<Error, EchecBackend::Genre> cas[] = {
      {Error::BadCredentials{}, EchecBackend::Invalide}, {Error::TooManyAttempts{61}, EchecBackend::Temporaire},
      {Error::SuiteDisabled{}, EchecBackend::Refuse},    {Error::AccountPending{}, EchecBackend::Refuse},
      {Error::ComplianceLock{}, EchecBackend::Refuse},   {Error::TermsRequired{}, EchecBackend::Refuse},
      {Error::SessionExpired{}, EchecBackend::Invalide}, {Error::Network{"secret-detail"}, EchecBackend::Temporaire},
      {Error::Http{502}, EchecBackend::Temporaire},
  };
  for (const auto& [erreur, genre] : cas) {
    const EchecBackend e = brivane_reel::erreur_backend(erreur);
    EXPECT_EQ(e.genre, genre) << erreur.message();
    EXPECT_EQ(e.message, erreur.message());
    EXPECT_EQ(e.message.find("secret-detail"), std::string::npos);
  }
}

TEST(Brivane, ForwardsToTheService) {
  test_support::ServeurLocal s;
  std::atomic<int> statut{200};
  std::atomic<int> requetes{0};
  s.serveur().Post("/api/auth/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"token":"jeton"})", "application/json");
  });
  // Each access request is counted and answered with the status the test sets in statut; a body
  // comes only when the bearer token is the one login returned.
  s.serveur().Get("/api/labs/access", [&](const httplib::Request& req, httplib::Response& res) {
    ++requetes;
    res.status = statut;
    if (req.get_header_value("Authorization") == "Bearer jeton") {
      res.set_content(R"({"access":true,"retryAfterSeconds":61,"user":{"name":"Ada"}})", "application/json");
    }
  });
  s.demarrer();
  const std::shared_ptr<const connexion::Backend> backend = std::make_shared<brivane_reel::Brivane>(s.base());
  EXPECT_EQ(backend->server(), s.base());

  // The name "Ada" exists only in the access route's reply, so a successful login here has queried
  // both routes, with spaces around the address.
  auto compte = backend->login(" ada@x.fr ", "pw");
  ASSERT_TRUE(compte.ok()) << compte.erreur().message;
  EXPECT_EQ(compte->token, "jeton");
  EXPECT_EQ(compte->name, "Ada");

  const int avant = requetes;
  // An empty token fails as an expired session without any request: the counter stays where it
  // was.
  EXPECT_EQ(backend->check("").erreur(), (EchecBackend{EchecBackend::Invalide, "Ta session a expiré. Reconnecte-toi."}));
  EXPECT_EQ(requetes.load(), avant);

  // With 429, the reply's retryAfterSeconds of 61 shows as "2 minutes" in the message.
  statut = 429;
  EXPECT_EQ(backend->check("jeton").erreur(),
            (EchecBackend{EchecBackend::Temporaire, "Trop d'essais. Réessaie dans 2 minutes."}));
  // The token "autre" gets no body, so the kind comes from the status alone: 403 gives Refuse and
  // 401 gives Invalide.
  statut = 403;
  EXPECT_EQ(backend->check("autre").erreur().genre, EchecBackend::Refuse);
  statut = 401;
  EXPECT_EQ(backend->check("autre").erreur().genre, EchecBackend::Invalide);
}

TEST(Brivane, PhotoFailuresGiveNothing) {
  const brivane_reel::Brivane backend("https://brivane.cloud");
  // A photo address on a host other than the service's gives nothing.
  EXPECT_EQ(backend.download("https://evil.example/p.png"), std::nullopt);
  // An allowed host that this computer cannot reach (nothing listens on the route).
  velmora_suite_brivane::Transport ferme;
  int port;
  {
    test_support::ServeurLocal s;
    s.demarrer();
    port = s.port();
  }
  // Port 443 of the image host is sent to that closed loopback port, so the download cannot
  // connect.
  ferme.connect_to = {"img.brivane.cloud:443:127.0.0.1:" + std::to_string(port)};
  const brivane_reel::Brivane injoignable("https://brivane.cloud", ferme);
  EXPECT_EQ(injoignable.download("https://img.brivane.cloud/p.png"), std::nullopt);
}

}  // namespace
