// The sign-in queue's bound, from the first request on and whatever came
// before: which sign-ins of a burst wait and which are turned away at once;
// the time of a hash the bound counts on, learnt from hashes only; and the
// places where the hashes run, taken in turn and within the queue's limit.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "banc.hpp"

namespace {

namespace vsb = velmora_suite_brivane;
using namespace std::chrono_literals;
using banc::attendre_renvoi;
using banc::ClientBrut;
using std::chrono::nanoseconds;

const banc::CompteTest alice{"alice@exemple.fr", "mot de passe d'Alice", "Alice Martin"};
// Generous for a loaded machine; the service answers in milliseconds.
constexpr auto limite = 30s;

std::string connexion(const std::string& corps) {
  return "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nContent-Type: application/json\r\n"
         "Content-Length: " +
         std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

std::string connexion(const std::string& email, const std::string& mot_de_passe) {
  return connexion(R"({"email":")" + email + R"(","password":")" + mot_de_passe + R"("})");
}

// An address no account has: its sign-in costs the decoy's hash, and is refused (401).
std::string inconnue(int i) { return "inconnu-" + std::to_string(i) + "@exemple.fr"; }

// One loop, so that the requests reach the queue in the order the test
// sends them; long limits for the clients and the queue, so that only the
// bound turns a sign-in away; a hash taking an hour until one is timed.
service::Serveur::Reglages reglages(std::size_t ouvriers, std::size_t places, std::size_t file,
                                   std::chrono::milliseconds visee = 1h,
                                   std::chrono::milliseconds attente_ouvrier = 10min) {
  return {.delais = {.inactivite = test_support::delai_attente}, .fils = 1, .ouvriers = ouvriers, .places = places,
          .file = file, .attente_visee = visee, .duree_etape = 1h, .attente_ouvrier = attente_ouvrier};
}

// The service with its password checks held at a door the test closes:
// while it is shut, a sign-in that took its place keeps it, whatever the
// machine's speed, and no hash ends to teach the queue its time. Each check
// records the password it checks, as it comes; the sign-ins whose hash
// began to wait for its place are counted.
class Banc {
 public:
  explicit Banc(const service::Serveur::Reglages& r, service::Limiteur::Reglages limites = {})
      : service_(limites, std::chrono::hours(1), suivre(r)) {
    service_.verification([this](const std::string& hachage, std::string_view mot_de_passe) {
      {
        const std::lock_guard g(m_);
        verifies_.emplace_back(mot_de_passe);
      }
      porte_.passer();
      return service::verifier_mot_de_passe(hachage, mot_de_passe);
    });
    banc::ajouter(service_.donnees(), alice);
    service_.demarrer();
  }
  ~Banc() { porte_.ouvrir(); }

  banc::Service& service() { return service_; }
  void fermer() { porte_.fermer(); }
  void ouvrir() { porte_.ouvrir(); }
  // Shuts the door; then a sign-in, "tenante", takes a place and holds it,
  // its check waiting there.
  std::unique_ptr<ClientBrut> tenir_une_place() {
    fermer();
    const std::size_t avant = verifies().size();
    auto c = client();
    EXPECT_TRUE(c->envoyer(connexion(inconnue(0), "tenante")));
    attendre_verifies(avant + 1);
    return c;
  }
  std::vector<std::string> verifies() {
    const std::lock_guard g(m_);
    return verifies_;
  }
  // Waits until `n` checks have begun.
  void attendre_verifies(std::size_t n) {
    test_support::attendre_ou_echouer(std::to_string(n) + " password checks begun",
                                      [&] { return verifies().size() >= n; });
  }
  // The sign-ins whose hash began to wait for its place so far.
  std::size_t en_ligne() {
    const std::lock_guard g(m_);
    return en_ligne_;
  }
  // Waits until `n` sign-ins' hashes have begun to wait for their place.
  void attendre_en_ligne(std::size_t n) {
    test_support::attendre_ou_echouer(std::to_string(n) + " sign-ins waiting for their hash's place",
                                      [&] { return en_ligne() >= n; });
  }

  std::unique_ptr<ClientBrut> client() {
    auto c = std::make_unique<ClientBrut>(service_.port(), service_.certificats().ca, ClientBrut::Tls{});
    EXPECT_TRUE(c->etablie());
    return c;
  }
  // Sends a sign-in and waits until the loop has queued it or turned it away.
  void envoyer_lu(ClientBrut& c, const std::string& octets) { deleguees_.envoyer_lu(service_.port(), c, octets); }
  // A request on a connection of its own, and the status of its answer (0: none).
  int statut(const std::string& octets) {
    auto c = client();
    if (!c->envoyer(octets) ||
        !c->lire_jusqua([](const std::string& r) { return r.find("\r\n\r\n") != std::string::npos; }, limite)) {
      return 0;
    }
    return std::atoi(c->recu().c_str() + 9);
  }

 private:
  service::Serveur::Reglages suivre(const service::Serveur::Reglages& r) {
    auto suivis = deleguees_.suivre(r);
    suivis.en_ligne = [this] {
      const std::lock_guard g(m_);
      ++en_ligne_;
    };
    return suivis;
  }

  test_support::Porte porte_;
  banc::Deleguees deleguees_;
  std::mutex m_;
  std::vector<std::string> verifies_;
  std::size_t en_ligne_ = 0;
  banc::Service service_;
};

bool refusee(ClientBrut& c) {
  return c.lire_jusqua([](const std::string& r) { return r.find("INVALID_CREDENTIALS") != std::string::npos; },
                       limite) &&
         c.recu().starts_with("HTTP/1.1 401");
}

TEST(BorneDeLaFile, UneRafaleNAttendQueCeQueLeTempsDesHachagesPermet) {
  // Four workers, two hashes at once, none let wait for its number alone,
  // 3 h 15 min aimed at. The n-th sign-in of a burst past the four the idle
  // workers take waits for n − 2 hashes to end. A hash takes an hour until
  // one is timed; each one timed moves that time a quarter of the way to
  // its own, a few milliseconds here. So a burst of 32 has 8 let wait at
  // start (6 × 1 h ≤ 6.5 h), and 10 once one sign-in has hashed (8 × 0.75 h);
  // requests that hash nothing change neither: sign-ins refused before
  // their hash, and those the limiter holds back; nor do hashes at another
  // cost than the service's, which every sign-in waiting is counted at.
  // Past those, each is turned away at once: while every hash is still held.
  struct Cas {
    const char* nom;
    std::function<void(Banc&)> avant;
    std::size_t attendent;
  };
  const auto une_connexion = [](Banc& b) {
    auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.service().transport());
    ASSERT_TRUE(a) << a.erreur().message();
  };
  const Cas cas[] = {
      {"the service just started", [](Banc&) {}, 8},
      {"one sign-in", une_connexion, 10},
      {"one sign-in, then 8 malformed ones",
       [&](Banc& b) {
         une_connexion(b);
         for (int i = 0; i < 8; ++i) ASSERT_EQ(b.statut(connexion("{")), 400) << "malformed sign-in " << i;
       },
       10},
      // 0.75⁵ h: 0.237 h, and 27 × 0.237 h ≤ 6.5 h.
      {"12 wrong passwords, 7 held back by the limiter",
       [](Banc& b) {
         int refusees = 0, retenues = 0;
         for (int i = 0; i < 12; ++i) {
           auto a = vsb::login(banc::origine, alice.email, "faux", b.service().transport());
           ASSERT_FALSE(a);
           refusees += a.erreur().est<vsb::Error::BadCredentials>() ? 1 : 0;
           retenues += a.erreur().est<vsb::Error::TooManyAttempts>() ? 1 : 0;
         }
         ASSERT_EQ(refusees, 5);
         ASSERT_EQ(retenues, 7);
       },
       29},
      // The service hashes at the smallest cost: each of these, learnt,
      // would take the time to 0.32 h, and 22 of the burst would wait.
      {"4 sign-ins on an account hashed at another cost",
       [](Banc& b) {
         banc::CompteTest autre{"autre@exemple.fr", "mot de passe d'un autre", "Un Autre"};
         autre.cout = service::CoutHachage::Interactif;
         banc::ajouter(b.service().donnees(), autre);
         for (int i = 0; i < 4; ++i) {
           auto a = vsb::login(banc::origine, autre.email, autre.mot_de_passe, b.service().transport());
           ASSERT_TRUE(a) << a.erreur().message();
         }
       },
       8},
  };
  constexpr int rafale = 32;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Banc b(reglages(4, 2, 0, 3h + 15min));
    ASSERT_NO_FATAL_FAILURE(c.avant(b));
    b.fermer();
    std::vector<std::unique_ptr<ClientBrut>> clients;
    for (int i = 0; i < rafale; ++i) {
      clients.push_back(b.client());
      ASSERT_NO_FATAL_FAILURE(b.envoyer_lu(*clients.back(), connexion(inconnue(i), "devine")));
    }
    for (std::size_t i = c.attendent; i < clients.size(); ++i) {
      ASSERT_NO_FATAL_FAILURE(attendre_renvoi(*clients[i], "sign-in " + std::to_string(i) + " of the burst"));
    }
    b.ouvrir();
    for (std::size_t i = 0; i < c.attendent; ++i) {
      EXPECT_TRUE(refusee(*clients[i])) << "sign-in " << i << " of the burst, let wait: " << clients[i]->recu();
    }
  }
}

TEST(BorneDeLaFile, LeTempsDUnHachageEstConnuAvantLaPremiereConnexion) {
  // Timed at start from the decoy hash: one worker, nothing let wait past
  // an idle worker for its number, no wait aimed at. The first sign-in
  // holds the worker; the second would wait for its hash, however short.
  auto r = reglages(1, 1, 0, 0ms);
  r.duree_etape = 0ns;
  Banc b(r);
  EXPECT_GT(b.service().duree_hachage(), 0ns) << "before the first sign-in";
  b.fermer();
  auto premiere = b.client();
  ASSERT_TRUE(premiere->envoyer(connexion(inconnue(0), "devine")));
  b.attendre_verifies(1);
  auto deuxieme = b.client();
  b.envoyer_lu(*deuxieme, connexion(inconnue(1), "devine"));
  attendre_renvoi(*deuxieme, "the second sign-in since the start");
  b.ouvrir();
  EXPECT_TRUE(refusee(*premiere)) << premiere->recu();
}

TEST(BorneDeLaFile, LeTempsConnuAuDemarrageEstCeluiDesHachagesQuiTournentEnsemble) {
  // On a busy machine a hash takes longer beside others than alone: the
  // decoy is hashed at start as many times at once as take a place
  // together (the places, or the workers when fewer), each held at a door
  // until all of them are in, and the time of a hash is what they took
  // together. A time set is taken as it is, the decoy hashed once.
  struct Cas {
    const char* nom;
    std::size_t ouvriers, places;
    nanoseconds duree;
    std::size_t ensemble;  // hashed at once at start
  };
  const Cas cas[] = {
      {"4 places, 8 workers", 8, 4, 0ns, 4},
      {"4 places, 2 workers", 2, 4, 0ns, 2},
      {"the time set", 8, 4, 1h, 1},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    std::mutex m;
    std::condition_variable entree;
    std::size_t dedans = 0, au_plus = 0, hachages = 0;
    std::chrono::steady_clock::time_point premier{};
    nanoseconds tenus{0};  // from the first hash's coming to the door's opening
    banc::Service s({}, std::chrono::hours(1),
                    {.delais = {}, .fils = 1, .ouvriers = c.ouvriers, .places = c.places, .duree_etape = c.duree});
    s.hachage([&](std::string_view mot_de_passe, service::CoutHachage cout) {
      {
        std::unique_lock g(m);
        if (hachages++ == 0) premier = std::chrono::steady_clock::now();
        au_plus = std::max(au_plus, ++dedans);
        entree.notify_all();
        entree.wait_for(g, test_support::delai_attente, [&] { return au_plus >= c.ensemble; });
        tenus = std::max(tenus, nanoseconds(std::chrono::steady_clock::now() - premier));
        --dedans;
      }
      return service::hacher_mot_de_passe(mot_de_passe, cout);
    });
    s.demarrer();
    EXPECT_EQ(au_plus, c.ensemble) << "decoy hashes at once at start (waited "
                                   << test_support::delai_attente.count() << " s for them all)";
    EXPECT_EQ(hachages, c.ensemble) << "decoy hashes at start";
    if (c.duree == 0ns) {
      EXPECT_GE(s.duree_hachage(), tenus) << "the time known at start, against the time the hashes were held";
    } else {
      EXPECT_EQ(s.duree_hachage(), c.duree);
    }
  }
}

TEST(BorneDeLaFile, LeTempsDUnHachageNApprendQueDesHachages) {
  // Two workers, one hash at a time; one failure holds an address back.
  service::Limiteur::Reglages limites;
  limites.max_echecs = 1;
  Banc b(reglages(2, 1, 16), limites);
  const auto duree = [&] { return b.service().duree_hachage(); };
  // A hash timed moves the time a quarter of the way to its own, far below an hour here.
  const auto un_hachage_de_plus = [](nanoseconds avant, nanoseconds apres) {
    return apres >= avant * 3 / 4 && apres < avant;
  };
  const nanoseconds debut = duree();
  EXPECT_EQ(debut, 1h) << "before the first sign-in";
  ASSERT_EQ(b.statut(connexion(R"({"email":"alice@exemple.fr"})")), 400);
  EXPECT_EQ(duree(), debut) << "after a malformed sign-in";
  ASSERT_EQ(b.statut(connexion(inconnue(0), "devine")), 401);
  const nanoseconds apres_leurre = duree();
  EXPECT_TRUE(un_hachage_de_plus(debut, apres_leurre))
      << "after an unknown address: " << apres_leurre.count() << " ns, from " << debut.count();
  ASSERT_EQ(b.statut(connexion(alice.email, "faux")), 401);
  const nanoseconds apres_echec = duree();
  EXPECT_TRUE(un_hachage_de_plus(apres_leurre, apres_echec))
      << "after a wrong password: " << apres_echec.count() << " ns, from " << apres_leurre.count();
  ASSERT_EQ(b.statut(connexion(alice.email, "faux")), 429);
  EXPECT_EQ(duree(), apres_echec) << "after a sign-in the limiter held back";

  // A sign-in holds the place; another one's client leaves while it waits
  // for its hash's place, a worker having it. It closes its side only: the
  // service's end stays until the service has done with it.
  b.fermer();
  auto tenante = b.client();
  ASSERT_TRUE(tenante->envoyer(connexion(inconnue(1), "tenante")));
  b.attendre_verifies(3);
  auto partie = b.client();
  const std::size_t en_ligne = b.en_ligne();
  b.envoyer_lu(*partie, connexion(inconnue(2), "partie"));
  b.attendre_en_ligne(en_ligne + 1);
  ASSERT_EQ(::shutdown(partie->fd(), SHUT_WR), 0);
  EXPECT_EQ(duree(), apres_echec) << "while a hash is held";
  b.ouvrir();
  EXPECT_TRUE(refusee(*tenante)) << tenante->recu();
  test_support::attendre_ou_echouer("the service to hold no connection but the one whose sign-in hashed",
                                    [&] { return banc::bouts_du_service(b.service().port()).size() == 1; });
  const nanoseconds apres_depart = duree();
  EXPECT_TRUE(un_hachage_de_plus(apres_echec, apres_depart))
      << "after one hash and a client that left: " << apres_depart.count() << " ns, from " << apres_echec.count();
  const auto v = b.verifies();
  EXPECT_EQ(std::count(v.begin(), v.end(), "partie"), 0) << "the password of a client that left was checked";
}

TEST(BorneDeLaFile, UneConnexionFinieSansHachageLaisseSaPlaceAuSuivant) {
  // Three workers, one hash at a time, a limit far off in the queue. While
  // a first sign-in holds the place, another worker answers a malformed
  // sign-in; then one whose client leaves while it waits for the place, and
  // a valid one, wait behind it. Neither the malformed one nor the one whose
  // client left hashes: once the place frees, the valid one takes it, and
  // the other's connection ends. Kept by either, the place would come to
  // the one behind it only at its limit.
  Banc b(reglages(3, 1, 16));
  auto tenante = b.tenir_une_place();
  ASSERT_EQ(b.statut(connexion("{")), 400) << "a malformed sign-in";
  auto partie = b.client();
  auto suivante = b.client();
  const std::size_t en_ligne = b.en_ligne();
  b.envoyer_lu(*partie, connexion(inconnue(1), "partie"));
  b.attendre_en_ligne(en_ligne + 1);
  b.envoyer_lu(*suivante, connexion(inconnue(2), "suivante"));
  b.attendre_en_ligne(en_ligne + 2);
  // Its side closed only: the service's end stays until the service has done with it.
  ASSERT_EQ(::shutdown(partie->fd(), SHUT_WR), 0);
  b.ouvrir();
  EXPECT_TRUE(refusee(*tenante)) << tenante->recu();
  EXPECT_TRUE(refusee(*suivante)) << "the valid sign-in behind them: " << suivante->recu();
  test_support::attendre_ou_echouer("the service to end the connection of the client that left", [&] {
    return banc::bout_du_service(b.service().port(), partie->fd()) < 0;
  });
  EXPECT_EQ(b.verifies(), (std::vector<std::string>{"tenante", "suivante"})) << "the passwords checked, in order";
}

TEST(BorneDeLaFile, UnOuvrierQuiFinitNeLibereQueLui) {
  // Two workers, two hashes at once, nothing let wait past an idle worker:
  // a hash takes an hour, 20 min are aimed at.
  Banc b(reglages(2, 2, 0, 20min));
  b.fermer();
  auto premiere = b.client();
  ASSERT_TRUE(premiere->envoyer(connexion(inconnue(0), "devine")));
  b.attendre_verifies(1);
  // The other worker answers a malformed sign-in, and is idle again.
  ASSERT_EQ(b.statut(connexion("{")), 400);
  auto deuxieme = b.client();
  b.envoyer_lu(*deuxieme, connexion(inconnue(1), "devine"));
  // Both workers are busy now: the next would wait an hour.
  auto troisieme = b.client();
  b.envoyer_lu(*troisieme, connexion(inconnue(2), "devine"));
  attendre_renvoi(*troisieme, "a sign-in with both workers busy");
  b.ouvrir();
  EXPECT_TRUE(refusee(*premiere)) << premiere->recu();
  EXPECT_TRUE(refusee(*deuxieme)) << deuxieme->recu();
}

TEST(BorneDeLaFile, UneConnexionQuiAttendSaPlaceJusquASaLimiteEstRenvoyee) {
  // Two workers, one hash at a time, 300 ms in all for a worker and a place;
  // one failure holds an address back.
  service::Limiteur::Reglages limites;
  limites.max_echecs = 1;
  Banc b(reglages(2, 1, 16, 1h, 300ms), limites);
  b.fermer();
  auto tenante = b.client();
  ASSERT_TRUE(tenante->envoyer(connexion(inconnue(0), "devine")));
  b.attendre_verifies(1);
  // An idle worker takes Alice's sign-in; its hash waits for the place until its limit.
  auto c = b.client();
  ASSERT_TRUE(c->envoyer(connexion(alice.email, alice.mot_de_passe)));
  attendre_renvoi(*c, "a sign-in waiting for its place past its limit");
  b.ouvrir();
  EXPECT_TRUE(refusee(*tenante)) << tenante->recu();
  // Turned away, her try was not counted: she is not held back.
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.service().transport());
  EXPECT_TRUE(a) << a.erreur().message();
}

TEST(BorneDeLaFile, LesPlacesVontDansLOrdreDArrivee) {
  // Six workers, one hash at a time: five sign-ins wait for the place
  // while the first holds it, each on a worker of its own.
  Banc b(reglages(6, 1, 16));
  auto tenante = b.tenir_une_place();
  std::vector<std::unique_ptr<ClientBrut>> clients;
  std::vector<std::string> attendus = {"tenante"};
  for (int i = 1; i <= 5; ++i) {
    clients.push_back(b.client());
    attendus.push_back("devine-" + std::to_string(i));
    b.envoyer_lu(*clients.back(), connexion(inconnue(i), attendus.back()));
  }
  b.ouvrir();
  EXPECT_TRUE(refusee(*tenante)) << tenante->recu();
  for (auto& c : clients) EXPECT_TRUE(refusee(*c)) << c->recu();
  EXPECT_EQ(b.verifies(), attendus) << "the passwords checked, in order";
}

}  // namespace
