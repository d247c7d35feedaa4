// A bounded load on the service: several clients at once sign in (some with a
// wrong password until they are held back), check their access and read the
// catalogue. Every answer must be the expected one, and the service must
// still answer afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "banc.hpp"
#include "manifeste.hpp"

namespace {

namespace vsb = velmora_suite_brivane;

// Clients 0 to 3 sign in with their right passwords; clients 4 to 6 send wrong ones, each on its
// own account.
constexpr int clients_honnetes = 4;
constexpr int clients_fautifs = 3;
constexpr int tours = 3;
// Each faulty client sends max_echecs + 2 wrong passwords: the first 3 must fail as bad
// credentials and the last 2 as too many attempts.
constexpr unsigned max_echecs = 3;

// Even indexes make team members with the beta channel, so clients 0 and 2 expect two apps while
// clients 1 and 3 expect one.
banc::CompteTest compte(int i) {
  return {"client" + std::to_string(i) + "@exemple.fr", "mot-de-passe-" + std::to_string(i),
          "Client " + std::to_string(i), i % 2 == 0, i % 2 == 0};
}

TEST(ServiceCharge, ClientsSimultanes) {
  service::Limiteur::Reglages limites;
  limites.max_echecs = max_echecs;
  banc::Service b(limites);
  for (int i = 0; i < clients_honnetes + clients_fautifs; ++i) banc::ajouter(b.donnees(), compte(i));
  b.demarrer();

  std::mutex m;
  std::vector<std::string> fautes;
  // Threads only record failures under the mutex; they are reported on the main thread once all
  // threads have joined.
  auto faute = [&](const std::string& f) {
    std::lock_guard v(m);
    fautes.push_back(f);
  };
  // Counts each request made, answered or not, and is checked against the planned total at the
  // end.
  std::atomic<int> reponses{0};

  std::vector<std::thread> fils;
  for (int i = 0; i < clients_honnetes; ++i) {
    fils.emplace_back([&, i] {
      const auto c = compte(i);
      for (int t = 0; t < tours; ++t) {
        auto a = vsb::login(banc::origine, c.email, c.mot_de_passe, b.transport());
        ++reponses;
        if (!a) {
          faute(c.email + " : connexion refusée : " + a.erreur().message());
          // Skipping the rest of the round also leaves reponses short of the planned total.
          continue;
        }
        if (a->team != c.equipe || a->name != c.nom) faute(c.email + " : profil inattendu");
        auto v = vsb::check(banc::origine, a->token, b.transport());
        ++reponses;
        if (!v || v->email != c.email) faute(c.email + " : accès refusé");
        auto client = b.client();
        auto r = client->Get("/api/labs/suite/catalogue", {{"Authorization", "Bearer " + a->token}});
        ++reponses;
        if (!r || r->status != 200) {
          faute(c.email + " : catalogue sans réponse");
          continue;
        }
        auto man = manifeste::Manifest::parse(r->body, policy::Policy{});
        if (!man) {
          faute(c.email + " : catalogue illisible");
          continue;
        }
        // Team members see the team-only app and the beta channel; others neither.
        const std::size_t attendues = c.equipe ? 2u : 1u;
        if (man->apps.size() != attendues || man->beta_invited != c.beta) faute(c.email + " : catalogue inattendu");
      }
    });
  }
  for (int i = clients_honnetes; i < clients_honnetes + clients_fautifs; ++i) {
    fils.emplace_back([&, i] {
      const auto c = compte(i);
      for (unsigned t = 0; t < max_echecs + 2; ++t) {
        auto r = vsb::login(banc::origine, c.email, "pas le bon", b.transport());
        ++reponses;
        if (r) {
          faute(c.email + " : connecté avec un mauvais mot de passe");
        } else if (t < max_echecs && !r.erreur().est<vsb::Error::BadCredentials>()) {
          faute(c.email + " : essai " + std::to_string(t) + " : " + r.erreur().message());
        } else if (t >= max_echecs && !r.erreur().est<vsb::Error::TooManyAttempts>()) {
          faute(c.email + " : essai " + std::to_string(t) + " pas limité : " + r.erreur().message());
        }
      }
      // Held back even with the right password.
      auto r = vsb::login(banc::origine, c.email, c.mot_de_passe, b.transport());
      ++reponses;
      if (r || !r.erreur().est<vsb::Error::TooManyAttempts>()) faute(c.email + " : la limite ne tient pas");
    });
  }
  for (auto& f : fils) f.join();

  for (const auto& f : fautes) ADD_FAILURE() << f;
  // The total is 4 clients × 3 rounds × 3 requests = 36, plus 3 faulty clients × (3 + 2 wrong + 1
  // right) = 18, which makes 54 in all.
  EXPECT_EQ(reponses.load(), clients_honnetes * tours * 3 + clients_fautifs * static_cast<int>(max_echecs + 3));

  // Still answering.
  auto a = vsb::login(banc::origine, compte(0).email, compte(0).mot_de_passe, b.transport());
  ASSERT_TRUE(a) << a.erreur().message();
  EXPECT_TRUE(vsb::check(banc::origine, a->token, b.transport()));
}

}  // namespace
