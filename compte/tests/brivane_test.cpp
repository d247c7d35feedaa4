// The account-service client against real loopback servers (plain http for
// the service's API, TLS with a test authority for photos).
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

#include "brivane_agent.hpp"
#include "support.hpp"
#include "velmora_suite_brivane.hpp"

namespace {

namespace b = velmora_suite_brivane;
using b::Error;

// Prefixes the sentence with the variant's index, so a failing assertion names the case by its
// number as well as by its text.
std::string decrire(const Error& e) { return std::to_string(e.cas.index()) + " " + e.message(); }

// What the fake service answers, and what it saw.
struct Reponse {
  // Defaults to a 200 with no body, which is what the access route answers when a test sets only
  // the sign-in answer.
  int statut = 200;
  std::string corps;
};

// Runs one loopback server per test with both service routes. The mutex guards the answers, the
// count and the copied requests that the handler and the test body share.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    auto repondre = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard verrou(mutex_);
      ++requetes_;
      vues_.push_back(req);
      // Any path other than the sign-in gets the access answer; only these two routes are
      // registered, so nothing else reaches here.
      const Reponse& r = req.path == "/api/auth/login" ? login_ : acces_;
      res.status = r.statut;
      // An empty body sends no content, which the client reads as a null JSON and judges on the
      // status alone.
      if (!r.corps.empty()) res.set_content(r.corps, "application/json");
    };
    serveur_.serveur().Post("/api/auth/login", repondre);
    serveur_.serveur().Get("/api/labs/access", repondre);
    serveur_.demarrer();
  }

  // Sets both answers at once, so a test that gives only the sign-in answer resets the access one
  // to the default 200 with no body.
  void repondre(Reponse login, Reponse acces = {}) {
    std::lock_guard verrou(mutex_);
    login_ = std::move(login);
    acces_ = std::move(acces);
  }
  int requetes() {
    std::lock_guard verrou(mutex_);
    return requetes_;
  }
  // Returns a copy under the lock; at() throws if fewer requests arrived than the index asks for.
  httplib::Request vue(std::size_t i) {
    std::lock_guard verrou(mutex_);
    return vues_.at(i);
  }

  test_support::ServeurLocal serveur_;
  std::mutex mutex_;
  Reponse login_, acces_;
  int requetes_ = 0;
  std::vector<httplib::Request> vues_;
};

TEST_F(Service, SignInSendsTrimmedAddressAndUnchangedPasswordThenChecks) {
  repondre({200, R"({"token":"jeton-1"})"},
           {200, R"({"access":true,"betaInvited":true,"user":{"name":"Ada L","email":"ada@x.fr",)"
                 R"("avatar":"https://img.brivane.cloud/a.png","label":"Talent"}})"});
  auto r = b::login(serveur_.base(), " \n ada@x.fr\t ", "  \"p\\w\n ");
  ASSERT_TRUE(r.ok()) << decrire(r.erreur());
  // Fields in declaration order: token, name, email, avatar, label, beta_invited, team. Team stays
  // false because neither the top level nor the user sets it.
  EXPECT_EQ(*r, (b::Account{"jeton-1", "Ada L", "ada@x.fr", "https://img.brivane.cloud/a.png", "Talent", true, false}));

  ASSERT_EQ(requetes(), 2);
  const auto connexion = vue(0);
  EXPECT_EQ(connexion.method, "POST");
  EXPECT_EQ(connexion.body, R"({"email":"ada@x.fr","password":"  \"p\\w\n "})");
  EXPECT_EQ(connexion.get_header_value("X-Client"), "desktop");
  EXPECT_EQ(connexion.get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(connexion.get_header_value("User-Agent"), "VelmoraSuite/0.1.6");
  // The sign-in carries no token; only the check that follows sends one.
  EXPECT_FALSE(connexion.has_header("Authorization"));

  const auto verification = vue(1);
  EXPECT_EQ(verification.method, "GET");
  EXPECT_EQ(verification.get_header_value("Authorization"), "Bearer jeton-1");
  EXPECT_EQ(verification.get_header_value("X-Client"), "desktop");
  EXPECT_TRUE(verification.body.empty());
}

TEST_F(Service, RefusalsBeforeAnyRequest) {
  repondre({200, R"({"token":"t"})"}, {200, R"({"access":true})"});
  // The address is only a no-break space and an ideographic space, so trimming leaves it empty and
  // no request is made, as the zero count below confirms.
  EXPECT_EQ(b::login(serveur_.base(), " \u00A0\u3000 ", "pw").erreur(), Error(Error::BadCredentials{}));
  EXPECT_EQ(b::login(serveur_.base(), "a@b.c", "").erreur(), Error(Error::BadCredentials{}));
  EXPECT_EQ(b::check(serveur_.base(), "").erreur(), Error(Error::SessionExpired{}));
  // A line break in the token would let it write headers of its own.
  EXPECT_EQ(b::check(serveur_.base(), "t\r\nX-Autre: 1").erreur(), Error(Error::SessionExpired{}));
  // DEL counts as a control character, like the line break above.
  EXPECT_EQ(b::check(serveur_.base(), "t\x7f").erreur(), Error(Error::SessionExpired{}));
  EXPECT_EQ(requetes(), 0);

  // A password of spaces is a password.
  EXPECT_TRUE(b::login(serveur_.base(), "a@b.c", "   ").ok());
  // Index 0: the refusals above sent nothing, so this sign-in is the first request the server saw.
  EXPECT_EQ(vue(0).body, R"({"email":"a@b.c","password":"   "})");
}

TEST_F(Service, SignInStatusTable) {
  struct Cas {
    Reponse reponse;
    Error attendu;
  };
  // Statuses 400 and 401 are BadCredentials whatever the body says. A 200 is judged only by its
  // token, so an error code there, a token that is not a string, an empty one or one with a line
  // break all give Http{200}. On other statuses a known error code beats the status. A
  // retryAfterSeconds that is negative, fractional, quoted or past 2^64 - 1 falls back to 900.
  const Cas cas[] = {
      {{400, R"({"error":"ACCOUNT_PENDING"})"}, Error::BadCredentials{}},
      {{401, R"({"error":"TOO_MANY_ATTEMPTS","retryAfterSeconds":5})"}, Error::BadCredentials{}},
      {{403, ""}, Error::SuiteDisabled{}},
      {{500, R"({"error":"TERMS_REQUIRED"})"}, Error::TermsRequired{}},
      {{200, R"({"error":"COMPLIANCE_LOCK"})"}, Error::Http{200}},
      {{200, R"({"token":42})"}, Error::Http{200}},
      {{200, R"({"token":""})"}, Error::Http{200}},
      {{200, R"({"token":"a\nb"})"}, Error::Http{200}},
      {{200, "pas du json"}, Error::Http{200}},
      {{429, R"({"retryAfterSeconds":61})"}, Error::TooManyAttempts{61}},
      {{429, R"({"retryAfterSeconds":-1})"}, Error::TooManyAttempts{900}},
      {{429, R"({"retryAfterSeconds":61.5})"}, Error::TooManyAttempts{900}},
      {{429, R"({"retryAfterSeconds":"61"})"}, Error::TooManyAttempts{900}},
      {{429, R"({"retryAfterSeconds":18446744073709551616})"}, Error::TooManyAttempts{900}},
      {{429, ""}, Error::TooManyAttempts{900}},
      {{418, R"({"error":"TOO_MANY_ATTEMPTS","retryAfterSeconds":0})"}, Error::TooManyAttempts{0}},
      {{403, R"({"error":"ACCOUNT_PENDING"})"}, Error::AccountPending{}},
      {{403, R"({"error":"account_pending"})"}, Error::SuiteDisabled{}},
      {{502, R"({"error":"SUITE_DISABLED"})"}, Error::SuiteDisabled{}},
      {{503, "[]"}, Error::Http{503}},
  };
  for (const auto& c : cas) {
    repondre(c.reponse);
    auto r = b::login(serveur_.base(), "a@b.c", "pw");
    ASSERT_FALSE(r.ok()) << c.reponse.corps;
    // A 418 with TOO_MANY_ATTEMPTS keeps its 0-second wait. "account_pending" in lower case is
    // unknown, which leaves the 403 to mean SuiteDisabled.
    EXPECT_EQ(r.erreur(), c.attendu) << c.reponse.statut << " " << c.reponse.corps << " -> " << decrire(r.erreur());
  }
  // One request per case: a successful sign-in would have added a second one, the access check.
  EXPECT_EQ(requetes(), static_cast<int>(std::size(cas)));  // no check after a failed sign-in
}

TEST_F(Service, SignInReturnsTheCheckFailure) {
  // The sign-in succeeds and the check's 403 carries COMPLIANCE_LOCK, which login passes through
  // as the check's own error rather than as a sign-in failure.
  repondre({200, R"({"token":"t"})"}, {403, R"({"error":"COMPLIANCE_LOCK"})"});
  EXPECT_EQ(b::login(serveur_.base(), "a@b.c", "pw").erreur(), Error(Error::ComplianceLock{}));
}

TEST_F(Service, CheckStatusTable) {
  struct Cas {
    Reponse reponse;
    Error attendu;
  };
  // Access must be the JSON boolean true; a string, a number or false on a 200 map to Http{200}
  // unless the body names a known error. Text after the object, even after a NUL byte, makes the
  // whole body unparsable, so it is judged as null. A 401 fails even with access true, because the
  // status is tested first.
  const Cas cas[] = {
      {{200, R"({"access":"true"})"}, Error::Http{200}},
      {{200, R"({"access":1})"}, Error::Http{200}},
      {{200, R"({"access":false})"}, Error::Http{200}},
      {{200, R"({"user":{}})"}, Error::Http{200}},
      {{200, R"({"access":false,"error":"ACCOUNT_PENDING"})"}, Error::AccountPending{}},
      {{200, R"({"access":true,"error":"TERMS_REQUIRED"} x)"}, Error::Http{200}},
      {{200, std::string(R"({"access":true,"user":{"name":"n"}})") + '\0' + "garbage"}, Error::Http{200}},
      {{401, R"({"access":true})"}, Error::SessionExpired{}},
      {{403, ""}, Error::SuiteDisabled{}},
      {{429, R"({"retryAfterSeconds":120})"}, Error::TooManyAttempts{120}},
      {{500, ""}, Error::Http{500}},
  };
  for (const auto& c : cas) {
    repondre({}, c.reponse);
    auto r = b::check(serveur_.base(), "jeton");
    ASSERT_FALSE(r.ok()) << c.reponse.corps;
    EXPECT_EQ(r.erreur(), c.attendu) << c.reponse.statut << " " << c.reponse.corps << " -> " << decrire(r.erreur());
  }
}

TEST_F(Service, AccountFromTheAnswer) {
  struct Cas {
    std::string corps;
    b::Account attendu;
  };
  const std::string long_nom(250, 'n');
  // 199 ASCII letters and two two-byte letters make 201 characters, cut to 200, so one é survives.
  const std::string nom_accents = std::string(199, 'a') + "éé";
  std::string etiquette_70;
  for (int i = 0; i < 70; ++i) etiquette_70 += "é";
  std::string etiquette_60;
  for (int i = 0; i < 60; ++i) etiquette_60 += "é";
  // The label of 59 x and " yyyy" is cut at 60 characters to the x's and a space, which trimming
  // then removes. The label with a tab, U+0001 and U+0085 becomes " Alpha Beta   " and then "Alpha
  // Beta".
  const Cas cas[] = {
      // No user: only the top-level flags count.
      {R"({"access":true,"team":true})", {"t", "", "", "", "", false, true}},
      {R"({"access":true,"user":"x","betaInvited":"true"})", {"t", "", "", "", "", false, false}},
      // Team precedence: the top-level true wins, else the user's boolean.
      {R"({"access":true,"team":false,"user":{"team":true}})", {"t", "", "", "", "", false, true}},
      {R"({"access":true,"team":"true","user":{"team":false}})", {"t", "", "", "", "", false, false}},
      {R"({"access":true,"team":true,"user":{"team":false}})", {"t", "", "", "", "", false, true}},
      {R"({"access":true,"user":{"team":"true"}})", {"t", "", "", "", "", false, false}},
      // Types must match; texts are cut by characters.
      {R"({"access":true,"user":{"name":7,"email":null,"avatar":true,"label":[]}})", {"t", "", "", "", "", false, false}},
      {R"({"access":true,"user":{"name":")" + long_nom + R"(","email":")" + nom_accents + R"("}})",
       {"t", std::string(200, 'n'), std::string(199, 'a') + "é", "", "", false, false}},
      // Labels: controls become spaces, then both ends are trimmed.
      {"{\"access\":true,\"user\":{\"label\":\"\\tAlpha\\u0001Beta\\u0085  \"}}", {"t", "", "", "", "Alpha Beta", false, false}},
      {R"({"access":true,"user":{"label":")" + etiquette_70 + R"("}})", {"t", "", "", "", etiquette_60, false, false}},
      {R"({"access":true,"user":{"label":")" + std::string(59, 'x') + R"( yyyy"}})",
       {"t", "", "", "", std::string(59, 'x'), false, false}},
      // Avatars: only allowed addresses are kept.
      {R"({"access":true,"user":{"avatar":"https://IMG.Brivane.cloud/p.jpg"}})",
       {"t", "", "", "https://IMG.Brivane.cloud/p.jpg", "", false, false}},
      {R"({"access":true,"user":{"avatar":"https://evil.example/p.jpg"}})", {"t", "", "", "", "", false, false}},
      {R"({"access":true,"user":{"avatar":"http://brivane.cloud/p.jpg"}})", {"t", "", "", "", "", false, false}},
  };
  // The upper-case avatar host passes because the check compares a lower-cased copy, and the
  // address is kept as given. The token "t" of each check ends up in every expected account.
  for (const auto& c : cas) {
    repondre({}, {200, c.corps});
    auto r = b::check(serveur_.base(), "t");
    ASSERT_TRUE(r.ok()) << c.corps << " -> " << decrire(r.erreur());
    EXPECT_EQ(*r, c.attendu) << c.corps;
  }
}

TEST_F(Service, JsonAnswersAreReadUpTo256KiB) {
  const std::string debut = R"({"access":true,"user":{"name":")";
  const std::string fin = R"("}})";
  const std::size_t limite = 256 * 1024;
  // Pads the name so the whole body is exactly 256 KiB, the JSON cap; the name is then cut to 200
  // characters.
  repondre({}, {200, debut + std::string(limite - debut.size() - fin.size(), 'n') + fin});
  auto juste = b::check(serveur_.base(), "t");
  ASSERT_TRUE(juste.ok()) << decrire(juste.erreur());
  EXPECT_EQ(juste->name, std::string(200, 'n'));

  // One byte more: the body is not read, the status alone decides.
  repondre({}, {200, debut + std::string(limite - debut.size() - fin.size() + 1, 'n') + fin});
  // One byte over, the body is unread, so access is not true and map_error gets a 200 with a null
  // body, giving Http{200}.
  EXPECT_EQ(b::check(serveur_.base(), "t").erreur(), Error(Error::Http{200}));
  // The wait lies in a body over the cap, so it is never read and the default of 900 seconds
  // applies.
  repondre({}, {429, R"({"retryAfterSeconds":60,"x":")" + std::string(limite, 'x') + R"("})"});
  EXPECT_EQ(b::check(serveur_.base(), "t").erreur(), Error(Error::TooManyAttempts{900}));
}

// A sign-in under "/redirige" gets a 307 to the other server's sign-in. That target is plain http
// on another port, so the agent does not follow it and the 307 itself becomes Http{307}.
TEST_F(Service, RedirectsFollowedOnlyToHttps) {
  test_support::ServeurLocal autre;
  std::atomic<int> vus{0};
  autre.serveur().Post("/api/auth/login", [&](const httplib::Request&, httplib::Response& res) {
    ++vus;
    res.set_content(R"({"token":"t"})", "application/json");
  });
  autre.demarrer();
  serveur_.serveur().Post("/redirige/api/auth/login", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 307;
    res.set_header("Location", autre.base() + "/api/auth/login");
  });
  auto r = b::login(serveur_.base() + "/redirige", "a@b.c", "secret");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur(), Error(Error::Http{307})) << decrire(r.erreur());
  EXPECT_EQ(vus.load(), 0);
}

// Redirects over TLS between the service's host and another one, both routed
// to loopback servers: the password stays within the service's origin, the
// token is not sent to another host.
TEST(Redirections, SignInStaysWithinTheOriginAndTheTokenIsNotCarriedAway) {
  test_support::DossierTemporaire dossier;
  // A temporary folder holds a test authority and a certificate for both host names. The routes
  // below send each name's port 443 to its own loopback server, so the real names are used over
  // TLS.
  const auto certs = test_support::creer_certificats(dossier.chemin(), {"api.brivane.cloud", "autre.example"});
  test_support::ServeurLocal service(certs), autre(certs);
  std::mutex m;
  std::vector<httplib::Request> vus_service, vus_autre;
  service.serveur().Post("/vers-soi/api/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    vus_service.push_back(req);
    res.status = 308;
    res.set_header("Location", "https://api.brivane.cloud/api/auth/login");
  });
  service.serveur().Post("/ailleurs/api/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    vus_service.push_back(req);
    res.status = 307;
    res.set_header("Location", "https://autre.example/api/auth/login");
  });
  service.serveur().Post("/api/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    vus_service.push_back(req);
    res.set_content(R"({"token":"jeton"})", "application/json");
  });
  service.serveur().Get("/api/labs/access", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    vus_service.push_back(req);
    res.status = 307;
    res.set_header("Location", "https://autre.example/api/labs/access");
  });
  autre.serveur().Post("/api/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    vus_autre.push_back(req);
    res.set_content(R"({"token":"jeton"})", "application/json");
  });
  autre.serveur().Get("/api/labs/access", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard g(m);
    vus_autre.push_back(req);
    res.set_content(R"({"access":true,"user":{"name":"Ada"}})", "application/json");
  });
  service.demarrer();
  autre.demarrer();
  b::Transport t;
  t.ca_file = certs.ca.string();
  t.connect_to = {"api.brivane.cloud:443:127.0.0.1:" + std::to_string(service.port()),
                  "autre.example:443:127.0.0.1:" + std::to_string(autre.port())};

  // The check follows a redirect to another host, without the token.
  const auto soi = b::check("https://api.brivane.cloud", "jeton", t);
  {
    std::lock_guard g(m);
    // The check's redirect to the other host is followed, and the test expects the Authorization
    // header to be dropped on the way, so only the service sees the token.
    ASSERT_EQ(vus_autre.size(), 1u);
    EXPECT_FALSE(vus_autre[0].has_header("Authorization"));
    EXPECT_EQ(vus_service.at(0).get_header_value("Authorization"), "Bearer jeton");
    vus_service.clear();
    vus_autre.clear();
  }
  // The other host answered access true with a name, so the check itself succeeds.
  ASSERT_TRUE(soi.ok()) << decrire(soi.erreur());

  // Within the origin: the same POST, body included, reaches the service.
  auto r = b::login("https://api.brivane.cloud/vers-soi", "ada@x.fr", "secret", t);
  {
    std::lock_guard g(m);
    ASSERT_EQ(vus_service.size(), 2u);  // the redirect, then the sign-in itself
    EXPECT_EQ(vus_service[1].path, "/api/auth/login");
    // The 308 keeps the method and the body, and its target is in the same origin, so the password
    // reaches the service's sign-in.
    EXPECT_EQ(vus_service[1].method, "POST");
    EXPECT_EQ(vus_service[1].body, R"({"email":"ada@x.fr","password":"secret"})");
    vus_service.clear();
    vus_autre.clear();
  }
  // Signed in; the check then asks for ".../vers-soi/api/labs/access", unknown here.
  ASSERT_FALSE(r.ok());
  // The check builds its address from the same base, so it asks for "/vers-soi/api/labs/access",
  // which has no route. httplib answers 404, and map_error turns that into Http{404}.
  EXPECT_EQ(r.erreur(), Error(Error::Http{404})) << decrire(r.erreur());

  // Elsewhere: the redirect is the answer and the other host sees nothing.
  auto ailleurs = b::login("https://api.brivane.cloud/ailleurs", "ada@x.fr", "secret", t);
  ASSERT_FALSE(ailleurs.ok());
  // The 307 leads to another host, and the sign-in body is bound to its origin, so the redirect is
  // the answer.
  EXPECT_EQ(ailleurs.erreur(), Error(Error::Http{307})) << decrire(ailleurs.erreur());
  std::lock_guard g(m);
  EXPECT_TRUE(vus_autre.empty());
}

TEST(Client, NoAnswerIsNetwork) {
  int port;
  {
    test_support::ServeurLocal ferme;
    ferme.demarrer();
    port = ferme.port();
  }
  auto r = b::check("http://127.0.0.1:" + std::to_string(port), "t");
  ASSERT_FALSE(r.ok());
  ASSERT_TRUE(r.erreur().est<Error::Network>());
  // The transport's description is kept in the error, but the sentence shown to the user never
  // includes it.
  EXPECT_FALSE(std::get<Error::Network>(r.erreur().cas).detail.empty());
  EXPECT_EQ(r.erreur().message(), "Impossible de joindre Brivane. Vérifie ta connexion internet.");
}

// An option libcurl refuses (an address past its 8 MB limit) is the
// exchange's failure, named after the option, and nothing is sent.
TEST(Client, RefusedOptionIsTheFailure) {
  b::agent::Requete requete;
  // 9 << 20 = 9,437,184 characters of path alone. The failure text starts with the option's name,
  // and only its first 200 characters are printed when the assertion fails.
  requete.url = "https://127.0.0.1/" + std::string(9 << 20, 'a');
  const auto r = b::agent::envoyer(requete, b::Transport{}, 1024);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().starts_with("CURLOPT_URL refusé par libcurl : ")) << r.erreur().substr(0, 200);
}

TEST(Client, Messages) {
  // Waits round up to whole minutes with a floor of one: 60 s is 1 minute, 61 s is 2 and 900 s is
  // 15. The largest value gives floor(max / 60) + 1 = 307445734561825861, since max is not a
  // multiple of 60. Only a count above one takes the plural.
  const std::pair<Error, std::string> cas[] = {
      {Error::BadCredentials{}, "E-mail ou mot de passe incorrect."},
      {Error::TooManyAttempts{0}, "Trop d'essais. Réessaie dans 1 minute."},
      {Error::TooManyAttempts{60}, "Trop d'essais. Réessaie dans 1 minute."},
      {Error::TooManyAttempts{61}, "Trop d'essais. Réessaie dans 2 minutes."},
      {Error::TooManyAttempts{900}, "Trop d'essais. Réessaie dans 15 minutes."},
      {Error::TooManyAttempts{std::numeric_limits<std::uint64_t>::max()},
       "Trop d'essais. Réessaie dans 307445734561825861 minutes."},
      {Error::SuiteDisabled{},
       "Ton accès à la suite Velmora n'est pas activé. Demande à Velmora de l'activer dans Brivane."},
      {Error::AccountPending{}, "Ton compte Brivane n'est pas encore actif (en attente de validation ou suspendu)."},
      {Error::ComplianceLock{},
       "Ton compte Brivane est en pause\xE2\x80\xAF: des documents légaux sont à régulariser sur Brivane."},
      {Error::TermsRequired{}, "Accepte d'abord les nouvelles conditions d'utilisation sur Brivane."},
      {Error::SessionExpired{}, "Ta session a expiré. Reconnecte-toi."},
      {Error::Network{"détail technique"}, "Impossible de joindre Brivane. Vérifie ta connexion internet."},
      {Error::Http{0}, "Brivane ne répond pas correctement (erreur 0). Réessaie dans un instant."},
      {Error::Http{503}, "Brivane ne répond pas correctement (erreur 503). Réessaie dans un instant."},
  };
  for (const auto& [e, texte] : cas) EXPECT_EQ(e.message(), texte);
}

TEST(Client, PhotoUrlAllowed) {
  const std::string longue = "https://brivane.cloud/" + std::string(1000 - 22, 'a');
  // A scheme in capitals fails the case-sensitive prefix test. A port, user info, brackets or a
  // percent sign put a refused character in the host, which runs to the first slash, question mark
  // or hash. The asset host counts only by exact match, so neither its parent nor its subdomains
  // pass.
  const std::pair<std::string, bool> cas[] = {
      {"https://brivane.cloud/p.png", true},
      {"https://img.brivane.cloud", true},
      {"https://a-1.b2.brivane.cloud?x=1", true},
      {"https://CDN.BRIVANE.CLOUD/p.png", true},
      {"https://assets.velmorastudio.com/u/1.jpg#f", true},
      {longue, true},
      {longue + "a", false},
      {"HTTPS://brivane.cloud/p.png", false},
      {"http://brivane.cloud/p.png", false},
      {"https://", false},
      {"https:///p.png", false},
      {"https://brivane.cloud:443/p.png", false},
      {"https://user@brivane.cloud/p.png", false},
      {"https://[::1]/p.png", false},
      {"https://img%2e.brivane.cloud/p.png", false},
      {"https://a..brivane.cloud/p.png", false},
      {"https://a_b.brivane.cloud/p.png", false},
      {"https://.brivane.cloud/p.png", false},
      {"https://evilbrivane.cloud/p.png", false},
      {"https://brivane.cloud.evil.com/p.png", false},
      {"https://velmorastudio.com/p.png", false},
      {"https://x.assets.velmorastudio.com/p.png", false},
      {"https://brivane.cloud/a b.png", false},
      {"https://brivane.cloud/a\u00A0b.png", false},
      {"https://brivane.cloud/a\u202Fb.png", false},
      {"https://brivane.cloud/a\tb.png", false},
      {"https://brivane.cloud/a\u0085b.png", false},
      {"https://brivane.cloud/a\x7f.png", false},
      {"https://brivane.cloud\\@evil.com/p.png", false},
  };
  // The backslash case fails at the latest on its host "brivane.cloud\@evil.com", which holds an
  // '@'.
  for (const auto& [url, attendu] : cas) EXPECT_EQ(b::photo_url_allowed(url), attendu) << url;
}

// Photos over TLS: the service's host is routed to a loopback server whose
// certificate is signed by an authority made by the test.
class Photo : public ::testing::Test {
 protected:
  // dossier_ is declared before certs_ and serveur_, so it already exists when certs_ is built
  // inside it. The route sends img.brivane.cloud:443 to the loopback server, whose certificate the
  // test authority signed.
  Photo()
      : certs_(test_support::creer_certificats(dossier_ / "tls", {"img.brivane.cloud"})),
        serveur_(certs_) {
    serveur_.serveur().Get("/p.png", [this](const httplib::Request& req, httplib::Response& res) {
      ++vues_;
      // Photo requests carry neither the token nor X-Client, since download_image passes no header
      // lines.
      entetes_ok_ = !req.has_header("Authorization") && !req.has_header("X-Client");
      res.set_content(std::string(taille_, '\x89'), "image/png");
    });
    serveur_.serveur().Get("/absente.png", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    serveur_.serveur().Get("/ailleurs.png", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("https://img.brivane.cloud/p.png");
    });
    serveur_.demarrer();
    transport_.ca_file = certs_.ca.string();
    transport_.connect_to = {"img.brivane.cloud:443:127.0.0.1:" + std::to_string(serveur_.port())};
  }

  test_support::DossierTemporaire dossier_;
  test_support::Certificats certs_;
  test_support::ServeurLocal serveur_;
  b::Transport transport_;
  // These are atomics because the handler reads and writes them while the test body changes or
  // reads them.
  std::atomic<std::size_t> taille_{3 * 1024 * 1024};
  std::atomic<int> vues_{0};
  std::atomic<bool> entetes_ok_{false};
};

// 3 MiB is the cap itself, so the body is read whole. One byte more leaves corps_lu false, and the
// error is Network with the agent's detail.
TEST_F(Photo, ThreeMebibytesAtTheByte) {
  auto r = b::download_image("https://img.brivane.cloud/p.png", transport_);
  ASSERT_TRUE(r.ok()) << decrire(r.erreur());
  EXPECT_EQ(r->size(), 3u * 1024 * 1024);
  EXPECT_TRUE(entetes_ok_.load());

  taille_ = 3 * 1024 * 1024 + 1;
  auto trop = b::download_image("https://img.brivane.cloud/p.png", transport_);
  ASSERT_FALSE(trop.ok());
  EXPECT_TRUE(trop.erreur().est<Error::Network>()) << decrire(trop.erreur());
}

// The redirect from "/ailleurs.png" points to the same host, so it is followed and the ten-byte
// photo comes back.
TEST_F(Photo, StatusRedirectAndRefusedAddress) {
  taille_ = 10;
  EXPECT_EQ(b::download_image("https://img.brivane.cloud/absente.png", transport_).erreur(), Error(Error::Http{404}));
  auto redirigee = b::download_image("https://img.brivane.cloud/ailleurs.png", transport_);
  ASSERT_TRUE(redirigee.ok()) << decrire(redirigee.erreur());
  EXPECT_EQ(redirigee->size(), 10u);

  const int avant = vues_;
  // An explicit port or plain http fails photo_url_allowed and gives Http{0} before any request,
  // as the unchanged count confirms.
  EXPECT_EQ(b::download_image("https://img.brivane.cloud:443/p.png", transport_).erreur(), Error(Error::Http{0}));
  EXPECT_EQ(b::download_image("http://img.brivane.cloud/p.png", transport_).erreur(), Error(Error::Http{0}));
  EXPECT_EQ(vues_.load(), avant);
}

TEST_F(Photo, UntrustedCertificateRefused) {
  // The system's trust store does not know the test authority.
  b::Transport systeme;
  systeme.connect_to = transport_.connect_to;
  // The failed handshake is a transport failure, so it comes back as Network.
  auto r = b::download_image("https://img.brivane.cloud/p.png", systeme);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.erreur().est<Error::Network>()) << decrire(r.erreur());

  // Nor does another authority.
  test_support::DossierTemporaire autre;
  b::Transport etranger = transport_;
  // A fresh authority from another temporary folder, not the one that signed the server's
  // certificate.
  etranger.ca_file = test_support::creer_certificats(autre.chemin()).ca.string();
  auto r2 = b::download_image("https://img.brivane.cloud/p.png", etranger);
  ASSERT_FALSE(r2.ok());
  EXPECT_TRUE(r2.erreur().est<Error::Network>()) << decrire(r2.erreur());
  // Neither failed handshake reached the handler.
  EXPECT_EQ(vues_.load(), 0);
}

}  // namespace
