// What one client can do to the service's connections, with real sockets:
// slow, idle and silent clients, pipelined requests, bodies announced too
// large, ranges, the TLS suites offered, and how fast answers leave.
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "banc.hpp"
#include "plafond.hpp"
#include "transport_tls.hpp"

namespace {

namespace fs = std::filesystem;
namespace vsb = velmora_suite_brivane;
using namespace std::chrono_literals;
using banc::attendre_renvoi;
using banc::ClientBrut;

const banc::CompteTest alice{"alice@exemple.fr", "mot de passe d'Alice", "Alice Martin"};
// Generous for a loaded machine; the service answers in milliseconds.
constexpr auto limite = 30s;

std::string requete(const std::string& ligne, const std::string& entetes = "") {
  return ligne + " HTTP/1.1\r\nHost: brivane.cloud\r\n" + entetes + "\r\n";
}

class Connexions : public ::testing::Test {
 protected:
  explicit Connexions(service::Delais delais = {}) : banc_({}, std::chrono::hours(1), {.delais = delais}) {
    banc::ajouter(banc_.donnees(), alice);
  }
  void SetUp() override { banc_.demarrer(); }
  std::unique_ptr<ClientBrut> client(ClientBrut::Tls tls = {}, ClientBrut::Tcp tcp = {}) {
    return std::make_unique<ClientBrut>(banc_.port(), banc_.certificats().ca, tls, tcp);
  }
  banc::Service banc_;
};

TEST_F(Connexions, ChaqueReponsePartSansAttendreLAccuseDeReception) {
  // Nagle's algorithm would hold each small answer until the client
  // acknowledges the last one: every connection the service accepted has it off.
  auto c = client();
  ASSERT_TRUE(c->etablie());
  ASSERT_TRUE(c->envoyer(requete("GET /login")));
  ASSERT_TRUE(c->lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; }, limite));
  const auto bouts = banc::bouts_du_service(banc_.port());
  for (const auto& b : bouts) {
    int oui = 0;
    socklen_t taille = sizeof oui;
    ASSERT_EQ(::getsockopt(b.fd, IPPROTO_TCP, TCP_NODELAY, &oui, &taille), 0);
    EXPECT_EQ(oui, 1) << "accepted socket " << b.fd;
  }
  EXPECT_EQ(bouts.size(), 1u);
}

TEST_F(Connexions, TrenteDeuxClientsLentsOuInactifsNeRetardentPasUneConnexion) {
  std::vector<std::unique_ptr<ClientBrut>> lents;
  // Never starting TLS.
  for (int i = 0; i < 11; ++i) lents.push_back(client({.demarrer = false}));
  // Sending the head of a sign-in one byte at a time.
  std::vector<ClientBrut*> goutte_a_goutte;
  for (int i = 0; i < 11; ++i) {
    lents.push_back(client());
    ASSERT_TRUE(lents.back()->etablie());
    ASSERT_TRUE(lents.back()->envoyer("POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\n"));
    goutte_a_goutte.push_back(lents.back().get());
  }
  // Idle after one answer, the connection kept alive.
  for (int i = 0; i < 10; ++i) {
    lents.push_back(client());
    ASSERT_TRUE(lents.back()->etablie());
    ASSERT_TRUE(lents.back()->envoyer(requete("GET /login")));
    ASSERT_TRUE(lents.back()->lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; },
                                          limite));
  }
  for (const auto& c : lents) ASSERT_TRUE(c->connecte());
  std::atomic<bool> fini{false};
  std::thread goutte([&] {
    while (!fini) {
      for (auto* c : goutte_a_goutte) (void)c->envoyer("X");
      std::this_thread::sleep_for(500ms);
    }
  });

  const auto debut = std::chrono::steady_clock::now();
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
  const auto duree = std::chrono::steady_clock::now() - debut;
  fini = true;
  goutte.join();
  ASSERT_TRUE(a) << a.erreur().message();
  std::cout << "fresh sign-in with 32 slow or idle connections open: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duree).count() << " ms\n";
  // The service answers it at once; the limit only stands for a loaded machine.
  EXPECT_LT(duree, 10s);
}

class ConnexionsCourtes : public Connexions {
 protected:
  ConnexionsCourtes()
      : Connexions({.poignee = 1000ms, .inactivite = 1000ms, .requete = 2000ms, .ecriture = 2000ms}) {}
};

TEST_F(ConnexionsCourtes, UnClientLentNeGardeSaConnexionQuUnTemps) {
  auto muet = client({.demarrer = false});
  auto inactif = client();
  auto goutte = client();
  ASSERT_TRUE(muet->connecte() && inactif->etablie() && goutte->etablie());
  ASSERT_TRUE(goutte->envoyer("GET /login HTTP/1.1\r\n"));
  // The head keeps coming, one byte at a time, long past its deadline; that
  // connection is used by its own thread only (a TLS connection is not shared).
  bool goutte_fermee = false;
  std::thread fil([&] {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin && goutte->envoyer("X")) std::this_thread::sleep_for(200ms);
    goutte_fermee = goutte->ferme_par_le_service(limite);
  });
  EXPECT_TRUE(muet->ferme_par_le_service(limite)) << "a client that never starts TLS";
  EXPECT_TRUE(inactif->ferme_par_le_service(limite)) << "a client that sends nothing";
  fil.join();
  EXPECT_TRUE(goutte_fermee) << "a client whose head never ends";
}

// A reader of a large answer: it takes `prise` bytes every `intervalle`
// (at most, as they come) for `lente`, or for the whole file when that is
// zero; then it reads as fast as the bytes come, or stops for good.
struct Lecteur {
  const char* nom;
  std::size_t taille;           // of the file
  int tampon_reception;         // the client's receive buffer; 0: the system's, growing as needed
  int tampon_envoi;             // the service's end's send buffer; 0: the system's, growing as needed
  std::size_t prise;
  std::chrono::milliseconds intervalle;
  std::chrono::milliseconds lente;
  bool s_arrete;                // stops reading after `lente`: the service must cut it
};

// What a Lecteur received, as it came on the socket (still encrypted), and
// how it ended: the service cut it, and how long after its last read.
struct Lu {
  std::size_t recus = 0;
  bool coupee = false;
  std::chrono::steady_clock::duration apres_derniere_lecture{};
};

Lu lire(const Lecteur& l, const ClientBrut& c, int port) {
  Lu lu;
  const auto debut = std::chrono::steady_clock::now();
  const auto fin = debut + (l.lente == 0ms ? l.intervalle * static_cast<long>(l.taille / l.prise + 1) : l.lente) +
                   test_support::delai_attente;
  auto prochaine = debut;
  auto derniere = debut;
  // One recv; false once the stream has ended.
  const auto recevoir = [&](std::size_t au_plus) {
    char tampon[16384];
    const ssize_t n = ::recv(c.fd(), tampon, std::min(sizeof tampon, au_plus), 0);
    if (n > 0) {
      lu.recus += static_cast<std::size_t>(n);
      derniere = std::chrono::steady_clock::now();
    }
    return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR));
  };
  while (lu.recus < l.taille && std::chrono::steady_clock::now() < fin) {
    const auto maintenant = std::chrono::steady_clock::now();
    if (l.lente == 0ms || maintenant < debut + l.lente) {
      if (maintenant < prochaine) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(prochaine - maintenant, 20ms));
        continue;
      }
      // One take: up to `prise` bytes, as long as they come at once.
      const std::size_t avant = lu.recus;
      const auto fin_prise = maintenant + l.intervalle / 2;
      while (lu.recus - avant < l.prise && std::chrono::steady_clock::now() < fin_prise) {
        if (!recevoir(l.prise - (lu.recus - avant))) {
          lu.coupee = true;
          return lu;
        }
      }
      prochaine += l.intervalle;
    } else if (l.s_arrete) {
      // Not a byte more: the service's end of the connection must go.
      lu.coupee = test_support::attendre_que([&] { return banc::bout_du_service(port, c.fd()) < 0; });
      lu.apres_derniere_lecture = std::chrono::steady_clock::now() - derniere;
      return lu;
    } else if (!recevoir(SIZE_MAX)) {
      lu.coupee = true;
      return lu;
    }
  }
  return lu;
}

TEST_F(ConnexionsCourtes, UnClientQuiPrendSansCesseRecoitToutLeFichierEtCeluiQuiSArreteEstCoupe) {
  // The write's limit is 2 s here. The system lets a socket hold megabytes
  // it has not sent, and says it is writable again only once a third of that
  // is gone: a slow reader takes bytes all along, yet the service may write
  // nothing for longer than its limit.
  const Lecteur lecteurs[] = {
      // 16 KiB/s in 12 s, with small buffers on both ends, so that what the
      // sockets hold between the two is small.
      {"16 KiB/s, small buffers on both ends", 192u << 10, 4096, 16u << 10, 4096, 250ms, 0ms, false},
      {"2 KiB every half second for 6 s with a 4 KiB receive buffer, then at full speed", 16u << 20, 4096, 0, 2u << 10,
       500ms, 6000ms, false},
      // With the system's buffers, a client's end lets more in only once
      // its application has read a good part of what it holds (half of it,
      // growing as the application reads faster): a steady pace that
      // fills it well within the 2 s here.
      {"128 KiB/s for 6 s with the system's buffers, then at full speed", 16u << 20, 0, 0, 16u << 10, 125ms, 6000ms,
       false},
      {"64 KiB every second for 6 s with a 32 KiB receive buffer, then at full speed", 16u << 20, 32u << 10, 0,
       64u << 10, 1000ms, 6000ms, false},
      {"64 KiB, then nothing", 16u << 20, 0, 0, 64u << 10, 1000ms, 1000ms, true},
  };
  const auto dossier = banc_.donnees() / "hotes" / "dl.brivane.cloud";
  fs::create_directories(dossier);
  for (const std::size_t taille : {std::size_t{192u << 10}, std::size_t{16u << 20}}) {
    test_support::ecrire_fichier(dossier / ("f" + std::to_string(taille) + ".dmg"), std::string(taille, 'v'));
  }
  for (const Lecteur& l : lecteurs) {
    // Segments of a real link: over loopback's 64 KiB ones, a client's end
    // opens its window again only once it has read a whole segment's room.
    auto c = client({}, {.tampon_reception = l.tampon_reception, .segment = 1400});
    ASSERT_TRUE(c->etablie()) << l.nom;
    if (l.tampon_envoi != 0) {
      const int bout = banc::bout_du_service(banc_.port(), c->fd());
      ASSERT_TRUE(bout >= 0 && ::setsockopt(bout, SOL_SOCKET, SO_SNDBUF, &l.tampon_envoi, sizeof l.tampon_envoi) == 0)
          << l.nom << ": the service's end of the connection";
    }
    ASSERT_TRUE(c->envoyer("GET /f" + std::to_string(l.taille) + ".dmg HTTP/1.1\r\nHost: dl.brivane.cloud\r\n\r\n"))
        << l.nom;
    const Lu lu = lire(l, *c, banc_.port());
    if (l.s_arrete) {
      EXPECT_TRUE(lu.coupee) << l.nom << ": waited for the service to cut it";
      // Its end acknowledged bytes a moment after its last read, until its buffer was full.
      EXPECT_GE(lu.apres_derniere_lecture, 2000ms) << l.nom << ": cut before its limit";
      std::cout << l.nom << ": cut " << std::chrono::duration_cast<std::chrono::milliseconds>(lu.apres_derniere_lecture).count()
                << " ms after its last read (limit 2000 ms)\n";
    } else {
      EXPECT_FALSE(lu.coupee) << l.nom << ": the service cut it after " << lu.recus << " bytes";
      // Once as many bytes came as the file holds, the service wrote all of it but its last record or so.
      EXPECT_GE(lu.recus, l.taille) << l.nom << ": waited for the whole file to come";
    }
  }
}

class ConnexionsEcritureLongue : public Connexions {
 protected:
  ConnexionsEcritureLongue() : Connexions({.ecriture = 20000ms}) {}
};

TEST_F(ConnexionsEcritureLongue, UnClientQuiSArreteEstCoupePeuApresSaLimite) {
  // What a client holding an answer took is what its end acknowledged, as
  // the kernel counts it, looked at every tenth of the write's limit: one
  // that stops is cut at most a tenth past the limit (22 s here) after its
  // end last acknowledged bytes, where a look once per limit would cut it up
  // to twice past it. Its end may acknowledge bytes a while after its last
  // read (until its buffer is full, or when a window probe finds room in it
  // later), so the time counts from what the service's end saw acknowledged,
  // looked at every 20 ms: the last growth came after `avant` and was seen at `vu`.
  using Horloge = std::chrono::steady_clock;
  const auto dossier = banc_.donnees() / "hotes" / "dl.brivane.cloud";
  fs::create_directories(dossier);
  test_support::ecrire_fichier(dossier / "f.dmg", std::string(16u << 20, 'v'));
  auto c = client({}, {.segment = 1400});
  ASSERT_TRUE(c->etablie());
  const int bout = banc::bout_du_service(banc_.port(), c->fd());
  // A small buffer at the service's end, grown below while the client takes nothing.
  const int petit = 32u << 10, grand = 200u << 10;
  ASSERT_TRUE(bout >= 0 && ::setsockopt(bout, SOL_SOCKET, SO_SNDBUF, &petit, sizeof petit) == 0)
      << "the service's end of the connection";
  std::uint64_t accuse = service::octets_acquittes(bout);
  auto avant = Horloge::now(), vu = avant, precedent = avant;
  const auto tenue = [&] { return banc::bout_du_service(banc_.port(), c->fd()) == bout; };
  // One look; false once the service no longer holds its end (what was read then is not its count).
  const auto regarder = [&] {
    const auto t = Horloge::now();
    const std::uint64_t a = service::octets_acquittes(bout);
    if (!tenue()) return false;
    if (a != accuse) {
      accuse = a;
      avant = precedent;
      vu = t;
    }
    precedent = t;
    return true;
  };
  ASSERT_TRUE(c->envoyer("GET /f.dmg HTTP/1.1\r\nHost: dl.brivane.cloud\r\n\r\n"));
  // 64 KiB of it (still encrypted), then nothing.
  std::size_t recus = 0;
  const auto fin_lecture = Horloge::now() + test_support::delai_attente;
  while (recus < (64u << 10) && Horloge::now() < fin_lecture) {
    char tampon[16384];
    const ssize_t n = ::recv(c->fd(), tampon, std::min(sizeof tampon, (64u << 10) - recus), 0);
    ASSERT_TRUE(n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) << "the answer ended after " << recus << " bytes";
    if (n > 0) recus += static_cast<std::size_t>(n);
    ASSERT_TRUE(regarder()) << "cut after " << recus << " bytes";
  }
  ASSERT_GE(recus, 64u << 10) << "waited for 64 KiB of the answer";
  // Once its end has acknowledged nothing for 12 s, the service's end's
  // buffer grows, as the system grows it on its own, and takes more of the
  // answer: no byte the client took.
  const auto fin_accuses = Horloge::now() + test_support::delai_attente;
  while (Horloge::now() - vu < 12s) {
    ASSERT_LT(Horloge::now(), fin_accuses) << "waited for the client's end to stop acknowledging bytes";
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(regarder()) << "cut within 12 s of its end's last acknowledgement";
  }
  const auto en_file = [&] {
    int n = 0;
    return ::ioctl(bout, SIOCOUTQ, &n) == 0 ? n : -1;
  };
  const int avant_croissance = en_file();
  ASSERT_EQ(::setsockopt(bout, SOL_SOCKET, SO_SNDBUF, &grand, sizeof grand), 0);
  test_support::attendre_ou_echouer("the service to write more of the answer into its end's grown buffer",
                                    [&] { return en_file() > avant_croissance || !tenue(); });
  // Then the cut.
  auto tenue_encore = Horloge::now();
  while (regarder()) {
    tenue_encore = Horloge::now();
    ASSERT_LT(tenue_encore - vu, 22s + test_support::delai_attente) << "waited for the service to cut it";
    std::this_thread::sleep_for(20ms);
  }
  const auto coupee = Horloge::now();
  const auto ms = [](Horloge::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  std::cout << "cut " << ms(tenue_encore - vu) << " to " << ms(coupee - avant)
            << " ms after its end last acknowledged bytes (limit 20000 ms)\n";
  EXPECT_GE(coupee - avant, 20s) << "cut before its limit";
  EXPECT_LT(tenue_encore - vu, 30s) << "cut long after its limit";
}

TEST_F(Connexions, UnCorpsTropGrandEstRefuseSurSonEntete) {
  for (const std::string attendre : {"", "Expect: 100-continue\r\n"}) {
    auto c = client();
    ASSERT_TRUE(c->etablie());
    ASSERT_TRUE(c->envoyer(requete("POST /api/auth/login", "Content-Type: application/json\r\n"
                                                           "Content-Length: 104857600\r\n" +
                                                               attendre)));
    // The body trickles in (it would take days); the answer must not wait for
    // it. One thread sends and reads: a TLS connection is not shared by two.
    bool repondu = false;
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!repondu && std::chrono::steady_clock::now() < fin) {
      if (!c->envoyer("{")) break;
      repondu =
          c->lire_jusqua([](const std::string& r) { return r.find("PAYLOAD_TOO_LARGE") != std::string::npos; }, 1s);
    }
    repondu = repondu ||
              c->lire_jusqua([](const std::string& r) { return r.find("PAYLOAD_TOO_LARGE") != std::string::npos; }, limite);
    ASSERT_TRUE(repondu) << attendre << c->recu();
    EXPECT_TRUE(c->recu().starts_with("HTTP/1.1 413")) << c->recu();
    EXPECT_NE(c->recu().find("Connection: close"), std::string::npos);
    EXPECT_TRUE(c->ferme_par_le_service(limite));
  }
}

TEST_F(Connexions, LesRequetesEnchaineesDansUnEnregistrementSontToutesServies) {
  auto c = client();
  ASSERT_TRUE(c->etablie());
  const std::string corps = R"({"email":"alice@exemple.fr","password":"faux"})";
  // One TLS record: a sign-in with its body, then two more requests.
  ASSERT_TRUE(c->envoyer(requete("POST /api/auth/login", "Content-Type: application/json\r\nContent-Length: " +
                                                             std::to_string(corps.size()) + "\r\n") +
                         corps + requete("GET /api/labs/access") + requete("GET /api/labs/access")));
  ASSERT_TRUE(c->lire_jusqua([&](const std::string&) { return c->reponses() == 3; }, limite)) << c->recu();
  // In order: the sign-in refused, then two access checks without a token.
  const std::string& r = c->recu();
  const auto refus = r.find("INVALID_CREDENTIALS");
  const auto expiree = r.find("SESSION_EXPIRED");
  ASSERT_NE(refus, std::string::npos) << r;
  ASSERT_NE(expiree, std::string::npos) << r;
  EXPECT_LT(refus, expiree);
  EXPECT_NE(r.find("SESSION_EXPIRED", expiree + 1), std::string::npos) << r;
  // The connection stays open for more.
  ASSERT_TRUE(c->envoyer(requete("GET /login")));
  EXPECT_TRUE(c->lire_jusqua([](const std::string& x) { return x.find("</html>") != std::string::npos; }, limite));
}

// The status of each answer received, in order.
std::vector<int> statuts(const std::string& recu) {
  std::vector<int> s;
  for (std::size_t p = 0; (p = recu.find("HTTP/1.1 ", p)) != std::string::npos; p += 9) {
    s.push_back(std::atoi(recu.c_str() + p + 9));
  }
  return s;
}

TEST_F(Connexions, ChaqueRequeteEstLueEntiereOuRefuseeEtLaConnexionFermee) {
  const std::string corps = R"({"email":"alice@exemple.fr","password":"faux"})";
  const std::string connexion = "POST /api/auth/login HTTP/1.1";
  const std::string json = "Content-Type: application/json\r\n";
  const std::string longueur = "Content-Length: " + std::to_string(corps.size()) + "\r\n";
  const auto avec = [](const std::string& ligne, const std::string& champs) {
    return ligne + "\r\nHost: brivane.cloud\r\n" + champs + "\r\n";
  };
  std::string morceaux_trop_longs = "4000\r\n" + std::string(0x4000, 'a') + "\r\n10\r\n" + std::string(16, 'b') + "\r\n0\r\n\r\n";
  const std::string dans_le_corps = requete("GET /api/labs/access");
  struct Cas {
    const char* nom;
    std::string octets;
    std::vector<int> statuts;  // the answers, in order
    bool ferme;                // the service closes the connection after the last one
    // Sent after `octets`: in a TLS record of its own, in the same TCP
    // segment, or once the first answer came (`apres_reponse`).
    std::string suite = {};
    bool apres_reponse = false;
  };
  const std::vector<Cas> cas = {
      {"a GET with a body, then another GET",
       requete("GET /login", "Content-Length: 20\r\n") + std::string(20, 'x') + requete("GET /login"), {200, 200}, false},
      {"a GET whose body is a request",
       requete("GET /login", "Content-Length: " + std::to_string(dans_le_corps.size()) + "\r\n") + dans_le_corps, {200},
       false},
      // The second record is read from the socket with the first, and waits
      // inside the TLS library, where the socket's readiness never shows it.
      {"a GET, then another in a record of its own right behind it", requete("GET /login"), {200, 200}, false,
       requete("GET /login")},
      {"a sign-in whose body waits for the go-ahead", avec(connexion, json + longueur + "Expect: 100-continue\r\n"),
       {100, 401}, false, corps, true},
      {"a sign-in in chunks", avec(connexion, json + "Transfer-Encoding: chunked\r\n") + "5\r\n" + corps.substr(0, 5) +
                                  "\r\n" + [&] {
                                    char hex[16];
                                    std::snprintf(hex, sizeof hex, "%zx", corps.size() - 5);
                                    return std::string(hex);
                                  }() + "\r\n" + corps.substr(5) + "\r\n0\r\n\r\n",
       {401}, false},
      {"a sign-in with its length twice", avec(connexion, json + longueur + longueur) + corps, {401}, false},
      {"a lower-case method", requete("get /login"), {400}, true},
      {"HTTP/1.2", "GET /login HTTP/1.2\r\nHost: brivane.cloud\r\n\r\n", {400}, true},
      {"HTTP/2.0", "GET /login HTTP/2.0\r\nHost: brivane.cloud\r\n\r\n", {400}, true},
      {"no version", "GET /login\r\nHost: brivane.cloud\r\n\r\n", {400}, true},
      {"a NUL in the request line", std::string("GET /lo\0gin HTTP/1.1\r\nHost: brivane.cloud\r\n\r\n", 45), {400}, true},
      {"an unknown method with headers", avec("BREW /login HTTP/1.1", "Accept: */*\r\nX-A: b\r\n"), {400}, true},
      {"a 40 KiB header line", requete("GET /login", "X-Long: " + std::string(40 << 10, 'a') + "\r\n"), {431}, true},
      {"a POST without a length", avec(connexion, json) + corps, {411}, true},
      {"a POST whose length line ends in a bare LF",
       avec(connexion, json + "Content-Length: " + std::to_string(corps.size()) + "\n") + corps, {400}, true},
      {"chunks past 16 KiB", avec(connexion, json + "Transfer-Encoding: chunked\r\n") + morceaux_trop_longs, {413}, true},
      {"two lengths that differ",
       avec(connexion, json + longueur + "Content-Length: " + std::to_string(corps.size() + 1) + "\r\n") + corps + "x",
       {400}, true},
  };
  for (const Cas& c : cas) {
    auto client = this->client();
    ASSERT_TRUE(client->etablie()) << c.nom;
    // The case, then a request that shows whether the connection still
    // serves (a missing file: 404).
    const std::string fin = requete("GET /fin-du-cas");
    if (c.suite.empty()) {
      ASSERT_TRUE(client->envoyer(c.octets + fin)) << c.nom;
    } else if (!c.apres_reponse) {
      ASSERT_TRUE(client->envoyer_ensemble({c.octets, c.suite + fin})) << c.nom;
    } else {
      ASSERT_TRUE(client->envoyer(c.octets)) << c.nom;
      EXPECT_TRUE(client->lire_jusqua([](const std::string& r) { return !statuts(r).empty(); }, limite))
          << c.nom << ": waited for a first answer";
      ASSERT_TRUE(client->envoyer(c.suite + fin)) << c.nom;
    }
    std::vector<int> attendus = c.statuts;
    if (c.ferme) {
      EXPECT_TRUE(client->ferme_par_le_service(limite)) << c.nom;
      EXPECT_EQ(client->recu().find("NOT_FOUND"), std::string::npos) << c.nom << ": nothing is read past a refusal";
      EXPECT_NE(client->recu().find("Connection: close"), std::string::npos) << c.nom;
    } else {
      attendus.push_back(404);
      EXPECT_TRUE(client->lire_jusqua([](const std::string& r) { return r.find("NOT_FOUND") != std::string::npos; },
                                      limite))
          << c.nom;
    }
    EXPECT_EQ(statuts(client->recu()), attendus) << c.nom << "\n" << client->recu().substr(0, 2000);
  }
}

TEST_F(Connexions, DesClientsGardesEnVieSurTousLesFilsNeFontPasAttendreUnNouveau) {
  // As many clients as the service has threads, each asking for a cheap page
  // every 2 s on its kept-alive connection (within the 5 s the service waits
  // for a next request). One thread makes them and speaks on all of them: a
  // TLS connection is not shared by two.
  constexpr std::size_t foule = 256;  // the service's threads
  std::atomic<bool> prete{false}, fini{false};
  std::atomic<std::size_t> etablies{0};
  std::thread gardien([&] {
    std::vector<std::unique_ptr<ClientBrut>> clients;
    std::vector<std::size_t> demandes;
    auto prochain_tour = std::chrono::steady_clock::now();
    while (!fini) {
      if (std::chrono::steady_clock::now() >= prochain_tour) {
        prochain_tour = std::chrono::steady_clock::now() + 2s;
        for (std::size_t i = 0; i < clients.size(); ++i) {
          if (clients[i] && clients[i]->envoyer(requete("GET /login"))) ++demandes[i];
        }
        for (std::size_t i = 0; i < clients.size() && !fini; ++i) {
          auto& c = clients[i];
          if (c && !c->lire_jusqua([&](const std::string&) { return c->reponses() >= demandes[i]; }, 10s)) c.reset();
        }
        if (clients.size() == foule) prete = true;
      } else if (clients.size() < foule) {
        clients.push_back(client());
        demandes.push_back(0);
        if (clients.back()->etablie()) ++etablies;
      } else {
        std::this_thread::sleep_for(20ms);
      }
    }
  });
  // Only the fresh client is timed, not the crowd's making (256 handshakes:
  // a while on a loaded machine under a sanitizer).
  const auto attente_foule = 2 * test_support::delai_attente;
  const bool foule_prete = test_support::attendre_que([&] { return prete.load(); }, attente_foule);
  std::optional<Resultat<vsb::Account, vsb::Error>> a;
  std::chrono::steady_clock::duration duree{};
  if (foule_prete) {
    const auto debut = std::chrono::steady_clock::now();
    a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
    duree = std::chrono::steady_clock::now() - debut;
  }
  fini = true;
  gardien.join();
  ASSERT_TRUE(foule_prete) << "waited " << attente_foule.count() << " s for the crowd of " << foule
                           << " kept-alive connections";
  ASSERT_EQ(etablies, foule) << "connections of the crowd established";
  ASSERT_TRUE(*a) << a->erreur().message();
  std::cout << "fresh sign-in with " << foule << " kept-alive connections: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duree).count() << " ms\n";
  // Within a few seconds: one idle connection gives its thread up, or an
  // answer ends its connection. Held until the crowd's connections end,
  // the sign-in would wait minutes.
  EXPECT_LT(duree, 5s);
}

// Four connections at a cap of four, each answered once, the first one
// twice: a fifth makes the service close the idlest, the second.
void la_plus_inactive_fait_place(std::size_t fils) {
  // The requests each connection's loop had answered when it last filed it
  // as waiting for the next one, by the service's end: the cap sees a
  // connection only once it is filed, which its loop does after its last
  // write returns, maybe well after the client has read the answer.
  std::mutex m;
  std::map<int, std::size_t> classees;
  // Long limits: only the cap may close a connection here.
  banc::Service b({}, std::chrono::hours(1),
                  {.delais = {.poignee = 10min, .inactivite = 10min},
                   .fils = fils,
                   .connexions = 4,
                   .classee =
                       [&](const service::Connexion& c) {
                         std::lock_guard verrou(m);
                         if (c.phase() == service::Connexion::Phase::Attente) classees[c.descripteur()] = c.servies();
                       }});
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  const auto classee_apres = [&](const ClientBrut& c, std::size_t reponses) {
    const int bout = banc::bout_du_service(b.port(), c.fd());
    test_support::attendre_ou_echouer("the service to file the connection after its answer " + std::to_string(reponses),
                                      [&] {
                                        std::lock_guard verrou(m);
                                        const auto i = classees.find(bout);
                                        return i != classees.end() && i->second == reponses;
                                      });
  };
  // A connection that has had one answer: the service took the request,
  // sent the answer and filed the connection before this returns.
  const auto ouvrir = [&] {
    auto c = std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{});
    EXPECT_TRUE(c->etablie());
    EXPECT_TRUE(c->envoyer(requete("GET /login")));
    EXPECT_TRUE(c->lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; }, limite));
    classee_apres(*c, 1);
    return c;
  };
  const auto tenues = [&] {
    std::vector<int> ports;
    for (const auto& bout : banc::bouts_du_service(b.port())) ports.push_back(bout.port_client);
    std::sort(ports.begin(), ports.end());
    return ports;
  };
  const auto port_de = [](const ClientBrut& c) {
    sockaddr_in a{};
    socklen_t l = sizeof a;
    ::getsockname(c.fd(), reinterpret_cast<sockaddr*>(&a), &l);
    return static_cast<int>(ntohs(a.sin_port));
  };
  // Four connections, one after another.
  std::vector<std::unique_ptr<ClientBrut>> c;
  for (int i = 0; i < 4; ++i) c.push_back(ouvrir());
  // The first one asks for a page again: of the four, the second is now idle longest.
  ASSERT_TRUE(c[0]->envoyer(requete("GET /login")));
  ASSERT_TRUE(c[0]->lire_jusqua([&](const std::string&) { return c[0]->reponses() == 2; }, limite));
  classee_apres(*c[0], 2);

  auto cinquieme = ouvrir();
  EXPECT_TRUE(c[1]->ferme_par_le_service(limite)) << "the connection idle longest";
  std::vector<int> attendues = {port_de(*c[0]), port_de(*c[2]), port_de(*c[3]), port_de(*cinquieme)};
  std::sort(attendues.begin(), attendues.end());
  // The service shut the idlest one at once; its socket closes a moment later.
  const auto ports = [](const std::vector<int>& v) {
    std::string s;
    for (const int p : v) s += " " + std::to_string(p);
    return s;
  };
  EXPECT_TRUE(test_support::attendre_que([&] { return tenues() == attendues; }))
      << "waited for the service to hold the first, third, fourth and fifth connections only (ports"
      << ports(attendues) << "); it holds" << ports(tenues()) << ", the five clients being, in order,"
      << ports({port_de(*c[0]), port_de(*c[1]), port_de(*c[2]), port_de(*c[3]), port_de(*cinquieme)});
}

TEST(ServiceConnexionsMax, PleinUneRequeteEnCoursNeFaitPlaceQuApresLesConnexionsLibres) {
  // Long limits: only the cap may close a connection here. One loop, which
  // takes each step in turn: once it has answered a connection, it has filed
  // those that came before (a loop of its own could still be taking one in
  // when the cap is reached, and the cap sees only the connections filed).
  banc::Service b({}, std::chrono::hours(1),
                  {.delais = {.poignee = 10min, .inactivite = 10min, .requete = 10min}, .fils = 1, .connexions = 3});
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  const auto tenue = [&](const ClientBrut& c) { return banc::bout_du_service(b.port(), c.fd()) >= 0; };
  // The idlest of the three: half a request head, sent first.
  auto en_cours = std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{});
  ASSERT_TRUE(en_cours->etablie());
  ASSERT_TRUE(en_cours->envoyer("GET /login HTTP/1.1\r\nHost: brivane.cloud\r\n"));
  test_support::attendre_ou_echouer("the service to hold the connection with half a head", [&] { return tenue(*en_cours); });
  // Then a handshake not yet begun, and a connection kept alive after one answer.
  auto poignee = std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{.demarrer = false});
  ASSERT_TRUE(poignee->connecte());
  test_support::attendre_ou_echouer("the service to hold the handshake", [&] { return tenue(*poignee); });
  auto inactive = std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{});
  ASSERT_TRUE(inactive->etablie());
  ASSERT_TRUE(inactive->envoyer(requete("GET /login")));
  ASSERT_TRUE(inactive->lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; }, limite));

  // Each new connection closes one with no request under way, the idlest
  // first, though the one with half a head has been idle longer.
  auto quatrieme = std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{});
  ASSERT_TRUE(quatrieme->etablie());
  EXPECT_TRUE(poignee->ferme_par_le_service(limite)) << "the handshake, idlest of those with no request";
  auto cinquieme = std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{});
  ASSERT_TRUE(cinquieme->etablie());
  EXPECT_TRUE(inactive->ferme_par_le_service(limite)) << "the connection kept alive";
  EXPECT_TRUE(tenue(*en_cours)) << "the request under way outlived both";
  // It still gets its answer.
  ASSERT_TRUE(en_cours->envoyer("\r\n"));
  EXPECT_TRUE(en_cours->lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; }, limite));
}

const banc::CompteTest bob{"bob@exemple.fr", "mot de passe de Bob", "Bob Durand"};

// A sign-in's request, whole.
std::string demande_connexion(const banc::CompteTest& c, const std::string& mot_de_passe) {
  const std::string corps = R"({"email":")" + c.email + R"(","password":")" + mot_de_passe + R"("})";
  return requete("POST /api/auth/login", "Content-Type: application/json\r\nContent-Length: " +
                                             std::to_string(corps.size()) + "\r\n") +
         corps;
}

// One worker; two sign-ins may always wait for it, and any more is turned
// away once the workers' pace is known (any wait past those two is too long).
service::Serveur::Reglages file_courte(std::chrono::milliseconds attente_ouvrier = test_support::delai_attente) {
  return {.delais = {.inactivite = test_support::delai_attente}, .fils = 1, .ouvriers = 1, .file = 2,
          .attente_visee = 0ms, .attente_ouvrier = attente_ouvrier};
}

// The service with one loop (so that the requests reach the queue in the
// order the test sends them) and its sign-ins' token writes held at a door
// the test closes: while it is shut, a worker that took a sign-in is busy
// with it, whatever the machine's speed, and what comes meanwhile waits.
class FileDesConnexions : public ::testing::Test {
 protected:
  explicit FileDesConnexions(service::Serveur::Reglages reglages = file_courte(),
                             service::Limiteur::Reglages limites = {})
      : banc_(limites, std::chrono::hours(1), deleguees_.suivre(reglages),
              [this](const fs::path& f, std::string_view texte) {
                {
                  const std::lock_guard g(ecrits_m_);
                  ecrits_.emplace_back(texte);
                }
                ++ecritures_;
                disque_.passer();
                return service::ecrire_donnees(f, texte);
              }) {
    banc::ajouter(banc_.donnees(), alice);
    banc::ajouter(banc_.donnees(), bob);
  }
  void SetUp() override { banc_.demarrer(); }
  void TearDown() override { disque_.ouvrir(); }

  std::unique_ptr<ClientBrut> client() {
    auto c = std::make_unique<ClientBrut>(banc_.port(), banc_.certificats().ca, ClientBrut::Tls{});
    EXPECT_TRUE(c->etablie());
    return c;
  }
  // Sends a sign-in and waits until the loop has queued it or turned it away.
  void envoyer_lu(ClientBrut& c, const std::string& octets) { deleguees_.envoyer_lu(banc_.port(), c, octets); }
  // A sign-in answered whole: the workers' pace is known from then on.
  void connexion_servie() {
    auto a = vsb::login(banc::origine, bob.email, bob.mot_de_passe, banc_.transport());
    ASSERT_TRUE(a) << "a sign-in before the test: " << a.erreur().message();
  }
  // The worker takes a sign-in and stays busy writing its token until the door opens.
  void occuper_l_ouvrier() {
    disque_.fermer();
    const int avant = ecritures_;
    occupant_ = client();
    ASSERT_TRUE(occupant_->envoyer(demande_connexion(alice, alice.mot_de_passe)));
    test_support::attendre_ou_echouer("the worker writing the token of the sign-in that keeps it busy",
                                      [&] { return ecritures_ == avant + 1; });
  }

  test_support::Porte disque_;
  std::atomic<int> ecritures_{0};
  std::mutex ecrits_m_;
  std::vector<std::string> ecrits_;  // each write of the token file, in order
  banc::Deleguees deleguees_;
  banc::Service banc_;
  std::unique_ptr<ClientBrut> occupant_;
};

bool jeton_recu(ClientBrut& c) {
  return c.lire_jusqua([](const std::string& r) { return r.find("\"token\"") != std::string::npos; },
                       test_support::delai_attente);
}

TEST_F(FileDesConnexions, UneConnexionQuiAttendraitTropEstRenvoyeeAussitot) {
  connexion_servie();
  occuper_l_ouvrier();
  // Two wait; the next two would wait longer and are turned away while the
  // worker is still busy (the door is shut until the end).
  std::vector<std::unique_ptr<ClientBrut>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(client());
    envoyer_lu(*clients.back(), demande_connexion(bob, bob.mot_de_passe));
  }
  attendre_renvoi(*clients[2], "the third sign-in waiting");
  attendre_renvoi(*clients[3], "the fourth sign-in waiting");
  disque_.ouvrir();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(jeton_recu(*clients[i])) << "sign-in " << i << " waiting: " << clients[i]->recu();
  EXPECT_TRUE(jeton_recu(*occupant_)) << occupant_->recu();
}

TEST(ServiceFile, LeRangDUneAttenteEstCompteAuDelaDesOuvriersLibres) {
  using namespace std::chrono;
  struct Cas {
    const char* nom;
    std::size_t rang, plancher, plafond, places;
    nanoseconds duree, visee;
    bool admise;
  };
  const Cas cas[] = {
      {"an idle worker takes it", 0, 0, 1, 1, 1h, 0ns, true},
      {"within the floor, whatever the pace", 16, 16, 100, 8, 1h, 3s, true},
      {"past the ceiling, whatever the pace", 101, 16, 100, 8, 0ns, 3s, false},
      {"24 ahead, 8 places at 1 s: 3 s", 24, 16, 100, 8, 1s, 3s, true},
      {"25 ahead, 8 places at 1 s: 3.125 s", 25, 16, 100, 8, 1s, 3s, false},
      {"120 ahead, 4 places at 100 ms: 3 s", 100, 16, 1000, 4, 120ms, 3s, true},
      {"no place counted: one", 3, 0, 100, 0, 1s, 3s, true},
      {"no place counted, 4 ahead at 1 s", 4, 0, 100, 0, 1s, 3s, false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(service::FileDAttente::admise(c.rang, c.plancher, c.plafond, c.places, c.duree, c.visee), c.admise) << c.nom;
  }
}

TEST(ServiceFile, DesOuvriersLibresPrennentTouteUneRafale) {
  // Four workers, not one sign-in let wait for a busy one: a burst as large
  // as the idle workers never waits, whether or not their threads have
  // taken their requests yet.
  banc::Service b({}, std::chrono::hours(1),
                  {.delais = {.inactivite = test_support::delai_attente}, .fils = 1, .ouvriers = 4, .file = 0,
                   .attente_visee = 0ms});
  banc::ajouter(b.donnees(), bob);
  b.demarrer();
  ASSERT_TRUE(vsb::login(banc::origine, bob.email, bob.mot_de_passe, b.transport())) << "a sign-in before the test";
  std::vector<std::unique_ptr<ClientBrut>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{}));
    ASSERT_TRUE(clients.back()->etablie());
  }
  for (auto& c : clients) ASSERT_TRUE(c->envoyer(demande_connexion(bob, bob.mot_de_passe)));
  for (std::size_t i = 0; i < clients.size(); ++i) {
    EXPECT_TRUE(jeton_recu(*clients[i])) << "sign-in " << i << " of the burst: " << clients[i]->recu();
  }
}

class FileDesConnexionsLongue : public FileDesConnexions {
 protected:
  // However many wait: the wait ahead alone bounds them, and it is not known to be long here.
  FileDesConnexionsLongue()
      : FileDesConnexions({.delais = {.inactivite = test_support::delai_attente}, .fils = 1, .ouvriers = 1,
                           .attente_visee = std::chrono::hours(1)},
                          echecs_limites()) {}
  static service::Limiteur::Reglages echecs_limites() {
    service::Limiteur::Reglages l;
    l.max_echecs = 3;
    return l;
  }
};

TEST_F(FileDesConnexionsLongue, UneRafaleNEstPasRenvoyeeParSonNombre) {
  occuper_l_ouvrier();
  // Far more than the 16 that may always wait.
  constexpr int rafale = 40;
  std::vector<std::unique_ptr<ClientBrut>> clients;
  for (int i = 0; i < rafale; ++i) {
    clients.push_back(client());
    envoyer_lu(*clients.back(), demande_connexion(bob, bob.mot_de_passe));
  }
  disque_.ouvrir();
  int servies = 0;
  for (auto& c : clients) servies += jeton_recu(*c) ? 1 : 0;
  EXPECT_EQ(servies, rafale) << "sign-ins of the burst answered with a token";
}

TEST_F(FileDesConnexionsLongue, UneConnexionDontLeClientEstPartiNEstPasVerifiee) {
  occuper_l_ouvrier();
  // Wrong passwords, more than the limiter lets through; each client leaves
  // as soon as the service has its request, three closing, two resetting.
  // Checked, they would hold Bob back.
  for (int i = 0; i < 5; ++i) {
    auto c = client();
    envoyer_lu(*c, demande_connexion(bob, "faux"));
    if (i >= 3) {
      const linger reinitialiser{1, 0};
      ASSERT_EQ(::setsockopt(c->fd(), SOL_SOCKET, SO_LINGER, &reinitialiser, sizeof reinitialiser), 0);
    }
  }
  disque_.ouvrir();
  ASSERT_TRUE(jeton_recu(*occupant_)) << occupant_->recu();
  test_support::attendre_ou_echouer("the service to hold no connection but the one that kept the worker busy",
                                    [&] { return banc::bouts_du_service(banc_.port()).size() == 1; });
  auto a = vsb::login(banc::origine, bob.email, bob.mot_de_passe, banc_.transport());
  EXPECT_TRUE(a) << "Bob, after sign-ins whose clients left: " << a.erreur().message();
}

TEST_F(FileDesConnexionsLongue, LesConnexionsEnchaineesRepassentParLaFile) {
  // One client sends, in one record, sign-ins and a page, one of its
  // passwords wrong; another sends a sign-in while the worker is busy with
  // the first one's first. Bob's token is written right after that first
  // one: the first client's next sign-in waited its turn behind him.
  disque_.fermer();
  auto enchainees = client();
  ASSERT_TRUE(enchainees->envoyer(demande_connexion(alice, alice.mot_de_passe) + requete("GET /login") +
                                  demande_connexion(alice, "faux") + demande_connexion(alice, alice.mot_de_passe)));
  test_support::attendre_ou_echouer("the worker writing the first token", [&] { return ecritures_ == 1; });
  auto bob_client = client();
  envoyer_lu(*bob_client, demande_connexion(bob, bob.mot_de_passe));
  disque_.ouvrir();
  EXPECT_TRUE(jeton_recu(*bob_client)) << bob_client->recu();
  ASSERT_TRUE(enchainees->lire_jusqua([&](const std::string&) { return enchainees->reponses() == 4; }, limite))
      << enchainees->recu();
  // The first write holding Bob's token: how many of Alice's it holds.
  const auto compter = [](std::string_view texte, std::string_view email) {
    int n = 0;
    for (std::size_t p = 0; (p = texte.find(email, p)) != std::string_view::npos; p += email.size()) ++n;
    return n;
  };
  int alice_avant_bob = -1;
  {
    const std::lock_guard g(ecrits_m_);
    for (const std::string& texte : ecrits_) {
      if (compter(texte, bob.email) > 0) {
        alice_avant_bob = compter(texte, alice.email);
        break;
      }
    }
  }
  EXPECT_EQ(alice_avant_bob, 1) << "Alice's tokens in the token file when Bob's was first written";
  // Each answer in the order of its request.
  const std::string& r = enchainees->recu();
  std::vector<std::size_t> positions;
  for (const char* marque : {"\"token\"", "</html>", "INVALID_CREDENTIALS", "\"token\""}) {
    const std::size_t apres = positions.empty() ? 0 : positions.back() + 1;
    positions.push_back(r.find(marque, apres));
    EXPECT_NE(positions.back(), std::string::npos) << marque << " after the answers before it: " << r;
  }
}

class FileDesConnexionsCourte : public FileDesConnexions {
 protected:
  FileDesConnexionsCourte() : FileDesConnexions(file_courte(300ms)) {}
};

TEST_F(FileDesConnexionsCourte, UneConnexionQuiAttenduTropEstRenvoyee) {
  occuper_l_ouvrier();
  auto c = client();
  ASSERT_TRUE(c->envoyer(demande_connexion(bob, bob.mot_de_passe)));
  // The worker is still busy (the door is shut until the end).
  attendre_renvoi(*c, "a sign-in that waited past its limit");
}

TEST(ServiceConnexionsMax, PleinLaConnexionLaPlusInactiveFaitPlace) {
  // The connections handed to eight loops in turn, one in each; or all in
  // one loop, where the idlest must be told from that loop's others.
  for (const std::size_t fils : {std::size_t{8}, std::size_t{1}}) {
    SCOPED_TRACE(std::to_string(fils) + " loops");
    la_plus_inactive_fait_place(fils);
  }
}

// What the cap makes of a reader that takes `prise` bytes every
// `intervalle` for 3 s, each take seen as it comes (by its loop, or by the
// cap's look), looked at `depuis` after its last take: its last activity, as
// of `maintenant`, and the bytes a second it took lately.
service::plafond::Candidat lecteur(service::Instant maintenant, std::size_t prise, std::chrono::milliseconds intervalle,
                                  std::chrono::milliseconds depuis) {
  double debit = 0;
  for (auto t = intervalle; t <= 3000ms; t += intervalle) debit = service::plafond::debit_recent(debit, intervalle, prise);
  return {maintenant - depuis, true, service::plafond::debit_recent(debit, depuis, 0)};
}

TEST(ServiceConnexionsMax, PleinUnClientQuiPrendBienPlusQueLaFouleNEstPasLePlusInactif) {
  const auto maintenant = std::chrono::steady_clock::now();
  // A crowd taking 2 KiB every 0.1 s, each last seen 40 to 80 ms ago: the
  // first of them is the idlest.
  const std::vector<service::plafond::Candidat> foule = {
      lecteur(maintenant, 2048, 100ms, 80ms), lecteur(maintenant, 2048, 100ms, 60ms),
      lecteur(maintenant, 2048, 100ms, 40ms)};
  // A crowd of slow heads, each the start of a request that its client
  // sends a byte at a time, the last 0.1 to 0.4 s ago: they take nothing.
  const std::vector<service::plafond::Candidat> tetes = {
      {maintenant - 400ms, false, 0}, {maintenant - 250ms, false, 0}, {maintenant - 100ms, false, 0}};
  struct Cas {
    const char* nom;
    const std::vector<service::plafond::Candidat>& foule;
    service::plafond::Candidat autre;  // beside the crowd, idler than all of it
    bool ferme;                       // it is the one closed (else the crowd's idlest)
  };
  const Cas cas[] = {
      {"200 KiB/s in 64 KiB steps, 0.3 s after its last", foule, lecteur(maintenant, 64u << 10, 320ms, 300ms), false},
      {"200 KiB/s in 200 KiB steps, 0.9 s after its last", foule, lecteur(maintenant, 200u << 10, 1000ms, 900ms),
       false},
      {"200 KiB/s, stopped 3 s ago", foule, lecteur(maintenant, 64u << 10, 320ms, 3000ms), true},
      {"twice the crowd's pace, 0.3 s after its last", foule, lecteur(maintenant, 8u << 10, 200ms, 300ms), true},
      {"no answer held back, 0.3 s after its last byte", foule, {maintenant - 300ms, false, 0}, true},
      {"200 KiB/s in 200 KiB steps, 0.9 s after its last, beside slow heads", tetes,
       lecteur(maintenant, 200u << 10, 1000ms, 900ms), false},
      {"200 KiB taken at its answer's first writes, 0.45 s ago, beside slow heads", tetes,
       {maintenant - 450ms, true, service::plafond::debit_recent(200u << 10, 450ms, 0)}, false},
      {"200 KiB/s, stopped 5 s ago, beside slow heads", tetes, lecteur(maintenant, 64u << 10, 320ms, 5000ms), true},
  };
  for (const Cas& c : cas) {
    std::vector<service::plafond::Candidat> candidats = c.foule;
    candidats.push_back(c.autre);
    EXPECT_EQ(service::plafond::a_fermer(candidats), c.ferme ? c.foule.size() : 0) << c.nom;
  }
  // The pace of a client, about 20 KiB/s here, however often it is seen:
  // at each take, or as a look once in 3 s sees it (60 KiB at once).
  const double vu_rarement = service::plafond::debit_recent(20u << 10, 3000ms, 60u << 10);
  EXPECT_NEAR(foule.front().debit, 20u << 10, 3u << 10);
  EXPECT_NEAR(vu_rarement, 20u << 10, 3u << 10);
  std::vector<service::plafond::Candidat> rarement = foule;
  for (auto& c : rarement) c.debit = vu_rarement;
  rarement.push_back(cas[0].autre);
  EXPECT_EQ(service::plafond::a_fermer(rarement), 0u) << "the crowd seen once in 3 s";
}

bool inscriptible(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

// A file larger than what the sockets between the service and a
// download's client hold.
constexpr std::size_t taille_gros_fichier = 16u << 20;
void ajouter_gros_fichier(const banc::Service& b) {
  const auto hote = b.donnees() / "hotes" / "dl.brivane.cloud";
  fs::create_directories(hote);
  test_support::ecrire_fichier(hote / "gros.dmg", std::string(taille_gros_fichier, 'v'));
}

// Asks for that file on a client with a small receive buffer, the
// service's end of it given a send buffer of `envoi` bytes (small beside
// the file): the service fills the sockets between them, then waits for
// the client. The service's end; -1 when the download could not start.
int demander_gros_fichier(int port, ClientBrut& c, int envoi = 1u << 20) {
  const int bout = banc::bout_du_service(port, c.fd());
  if (bout < 0 || ::setsockopt(bout, SOL_SOCKET, SO_SNDBUF, &envoi, sizeof envoi) != 0 ||
      !c.envoyer("GET /gros.dmg HTTP/1.1\r\nHost: dl.brivane.cloud\r\n\r\n")) {
    return -1;
  }
  return bout;
}

// Reads the rest of that download as fast as it comes (still encrypted: a
// little more than the file), `lus` bytes having come already: whether the
// service cut it.
bool lire_le_reste(const ClientBrut& c, std::size_t& lus) {
  const auto fin = std::chrono::steady_clock::now() + test_support::delai_attente;
  bool coupe = false;
  while (lus < taille_gros_fichier && !coupe && std::chrono::steady_clock::now() < fin) {
    char tampon[65536];
    const ssize_t n = ::recv(c.fd(), tampon, sizeof tampon, 0);
    if (n > 0) lus += static_cast<std::size_t>(n);
    coupe = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
  }
  return coupe;
}

TEST(ServiceConnexionsMax, PleinUnTelechargementNeFaitPlaceQueSIlNAvancePlus) {
  // A download whose client holds its answer back, then a client in the
  // middle of a request, more recently active than the download was when
  // its loop last looked at it. Whether the download makes room at the cap
  // depends on what its client took since: bytes its loop has not heard of,
  // or none.
  struct Cas {
    const char* nom;
    std::size_t pris;                    // what the download's client takes, then
    std::chrono::milliseconds ecriture;  // the write's limit: its loop looks at the download every tenth
    bool telechargement;                 // the download makes room (else the half request)
  };
  const Cas cas[] = {
      // The loop never looks on its own at what the download's client took.
      {"the download taken since", 256u << 10, 10min, false},
      // The loop looks every 6 s: the last bytes the client's end took
      // before it stopped are heard of before the half request comes.
      {"the download stalled", 0, 60s, true},
  };
  for (const Cas& cas_ : cas) {
    SCOPED_TRACE(cas_.nom);
    // How many times the loop filed each connection as waiting on its client, by its socket.
    std::mutex m;
    std::map<int, std::size_t> classements;
    // One loop, which takes each step below in turn; long limits, so that
    // only the cap closes a connection.
    banc::Service b({}, std::chrono::hours(1),
                    {.delais = {.poignee = 10min, .inactivite = 10min, .requete = 10min, .ecriture = cas_.ecriture},
                     .fils = 1, .connexions = 2, .classee = [&](const service::Connexion& c) {
                       const std::lock_guard g(m);
                       ++classements[c.descripteur()];
                     }});
    ajouter_gros_fichier(b);
    b.demarrer();

    // A download whose client reads nothing yet: the service fills the
    // sockets between them, then waits for the client.
    ClientBrut telechargement(b.port(), b.certificats().ca, {}, {.tampon_reception = 64u << 10, .segment = 1400});
    ASSERT_TRUE(telechargement.etablie());
    const int bout = demander_gros_fichier(b.port(), telechargement);
    ASSERT_GE(bout, 0) << "the download could not start";
    test_support::attendre_ou_echouer("the service's end of the download full", [&] { return !inscriptible(bout); });
    if (cas_.pris == 0) {
      // Its client's end takes nothing more once all that was sent to it is
      // acknowledged while the rest waits unsent (its window shut); then its
      // loop looks at it twice: the first look may be the one that counts
      // the answer's first writes as taken since the answer began, a pace
      // the download keeps for a second or so; the second sees it take none.
      test_support::attendre_ou_echouer("the download's client to take no more", [&] {
        int en_file = 0, non_envoyes = 0;
        return ::ioctl(bout, SIOCOUTQ, &en_file) == 0 && ::ioctl(bout, SIOCOUTQNSD, &non_envoyes) == 0 &&
               non_envoyes > 0 && en_file == non_envoyes;
      });
      const auto classements_de = [&] {
        const std::lock_guard g(m);
        return classements[bout];
      };
      const std::size_t avant = classements_de();
      test_support::attendre_ou_echouer("the download's loop to look at it twice more",
                                        [&] { return classements_de() > avant + 1; });
    }
    // Then a client that was answered and has sent half a request since: its
    // loop hears from it after it last looked at the download.
    ClientBrut demi(b.port(), b.certificats().ca, {});
    ASSERT_TRUE(demi.etablie());
    ASSERT_TRUE(demi.envoyer(requete("GET /login")));
    ASSERT_TRUE(demi.lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; }, limite));
    ASSERT_TRUE(demi.envoyer("GET /login HTTP/1.1\r\n"));
    test_support::attendre_ou_echouer("the service to read the half request",
                                      [&] { return banc::non_lus(b.port(), demi.fd()) == 0; });
    // The download's client takes bytes now, if any, too few for its loop
    // to hear of it: the socket is not writable again.
    const std::uint64_t pris = service::octets_acquittes(bout);
    std::size_t lus = 0;
    while (lus < cas_.pris) {
      char tampon[16384];
      const ssize_t n = ::recv(telechargement.fd(), tampon, sizeof tampon, 0);
      ASSERT_TRUE(n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) << "the download ended";
      if (n > 0) lus += static_cast<std::size_t>(n);
    }
    if (cas_.pris > 0) {
      test_support::attendre_ou_echouer("the download's client to acknowledge more",
                                        [&] { return service::octets_acquittes(bout) > pris; });
    }
    ASSERT_FALSE(inscriptible(bout)) << "the download's socket became writable: its loop hears of its client on its own";

    // A third connection at the cap of two: the idler of the two makes room.
    ClientBrut troisieme(b.port(), b.certificats().ca, {});
    ASSERT_TRUE(troisieme.etablie());
    if (cas_.telechargement) {
      test_support::attendre_ou_echouer("the service to close the stalled download", [&] {
        return banc::bout_du_service(b.port(), telechargement.fd()) < 0;
      });
      EXPECT_GE(banc::bout_du_service(b.port(), demi.fd()), 0) << "the half request, more recently active";
      continue;
    }
    EXPECT_TRUE(demi.ferme_par_le_service(limite)) << "the half request, idler than the download";
    EXPECT_GE(banc::bout_du_service(b.port(), telechargement.fd()), 0) << "the download, still being taken";
    EXPECT_FALSE(lire_le_reste(telechargement, lus)) << "the download cut after " << lus << " bytes";
    EXPECT_GE(lus, taille_gros_fichier) << "waited for the whole file to come";
  }
}

TEST(ServiceConnexionsMax, PleinUnTelechargementQuiCommenceNeFaitPasPlaceADesTetesLentes) {
  // One loop, which takes each step below in turn; long limits, so that only
  // the cap closes a connection and the loop never looks on its own at what
  // the download's client took. How the loop last filed each connection, by
  // the service's end: the cap sees a connection only once it is filed.
  constexpr std::size_t tetes = 3;
  std::mutex m;
  std::map<int, service::Connexion::Phase> classees;
  banc::Service b({}, std::chrono::hours(1),
                  {.delais = {.poignee = 10min, .inactivite = 10min, .requete = 10min, .ecriture = 10min},
                   .fils = 1,
                   .connexions = 1 + tetes,
                   .classee =
                       [&](const service::Connexion& c) {
                         std::lock_guard verrou(m);
                         classees[c.descripteur()] = c.phase();
                       }});
  ajouter_gros_fichier(b);
  b.demarrer();
  const auto classee = [&](int bout, service::Connexion::Phase phase, const std::string& quoi) {
    test_support::attendre_ou_echouer(quoi, [&] {
      std::lock_guard verrou(m);
      const auto i = classees.find(bout);
      return i != classees.end() && i->second == phase;
    });
  };

  // A download just begun. Its client's end takes the answer's first writes
  // and acknowledges them as they come, as the end of a client reading the
  // answer does, while the service fills its large send buffer: the loop
  // files the download as waiting for more with all of that acknowledged
  // (an end that reads nothing acknowledges a moment later, and the loop's
  // next look would see it come). Its next step would be seconds on.
  ClientBrut telechargement(b.port(), b.certificats().ca, {}, {.tampon_reception = 6u << 10});
  ASSERT_TRUE(telechargement.etablie());
  const int bout = banc::bout_du_service(b.port(), telechargement.fd());
  ASSERT_GE(bout, 0);
  const std::uint64_t avant = service::octets_acquittes(bout);
  {
    std::jthread accuser([fd = telechargement.fd()](std::stop_token fin) {
      const int attente = ::epoll_create1(EPOLL_CLOEXEC);
      epoll_event e{};
      e.events = EPOLLIN | EPOLLET;
      e.data.fd = fd;
      (void)::epoll_ctl(attente, EPOLL_CTL_ADD, fd, &e);
      const int oui = 1;
      while (!fin.stop_requested()) {
        if (::epoll_wait(attente, &e, 1, 10) > 0) (void)::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &oui, sizeof oui);
      }
      ::close(attente);
    });
    ASSERT_GE(demander_gros_fichier(b.port(), telechargement, 4u << 20), 0) << "the download could not start";
    classee(bout, service::Connexion::Phase::Ecriture, "the service to file the download after its first writes");
  }
  test_support::attendre_ou_echouer("the download's client to acknowledge the answer's first writes",
                                    [&] { return service::octets_acquittes(bout) >= avant + 4096; });
  // Then slow heads, each the start of a request, all more recently active
  // than the download's client.
  std::vector<std::unique_ptr<ClientBrut>> lentes;
  for (std::size_t i = 0; i < tetes; ++i) {
    lentes.push_back(std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{}));
    ASSERT_TRUE(lentes.back()->etablie());
    ASSERT_TRUE(lentes.back()->envoyer("GET /login HTTP/1.1\r\n"));
    classee(banc::bout_du_service(b.port(), lentes.back()->fd()), service::Connexion::Phase::Requete,
            "the service to file slow head " + std::to_string(i));
  }

  // A newcomer at the cap: the idlest slow head makes room, not the download.
  ClientBrut nouvelle(b.port(), b.certificats().ca, {});
  ASSERT_TRUE(nouvelle.etablie());
  test_support::attendre_ou_echouer("the service to close a connection to make room for the newcomer",
                                    [&] { return banc::bouts_du_service(b.port()).size() == 1 + tetes; });
  EXPECT_GE(banc::bout_du_service(b.port(), telechargement.fd()), 0) << "the download just begun was closed";
  EXPECT_LT(banc::bout_du_service(b.port(), lentes.front()->fd()), 0) << "the idlest slow head is still held";
  // Its client takes it all now.
  std::size_t lus = 0;
  EXPECT_FALSE(lire_le_reste(telechargement, lus)) << "the download cut after " << lus << " bytes";
  EXPECT_GE(lus, taille_gros_fichier) << "waited for the whole file to come";
}

TEST(ServiceConnexionsMax, PleinUneConnexionQuiNeFaitQueFinirFaitPlaceAvantUnNouveau) {
  // One loop; long limits, the closing one's too: only the cap closes a connection.
  banc::Service b({}, std::chrono::hours(1),
                  {.delais = {.poignee = 10min, .inactivite = 10min, .fin = 10min}, .fils = 1, .connexions = 2});
  b.demarrer();
  // Answered for the last time (its client asked for it), the service only
  // waits for its client to stop sending before it closes it.
  ClientBrut finie(b.port(), b.certificats().ca, {});
  ASSERT_TRUE(finie.etablie());
  ASSERT_TRUE(finie.envoyer(requete("GET /login", "Connection: close\r\n")));
  ASSERT_TRUE(finie.lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; }, limite));
  // Then a newcomer whose handshake has not begun.
  ClientBrut nouvelle(b.port(), b.certificats().ca, {.demarrer = false});
  ASSERT_TRUE(nouvelle.connecte());
  test_support::attendre_ou_echouer("the service to take the newcomer in",
                                    [&] { return banc::bout_du_service(b.port(), nouvelle.fd()) >= 0; });
  ClientBrut troisieme(b.port(), b.certificats().ca, {});
  ASSERT_TRUE(troisieme.etablie());
  test_support::attendre_ou_echouer("the service to close the connection it had already answered",
                                    [&] { return banc::bout_du_service(b.port(), finie.fd()) < 0; });
  EXPECT_GE(banc::bout_du_service(b.port(), nouvelle.fd()), 0) << "the newcomer";
}

TEST(ServiceOuvriers, UneConnexionEnCoursNeRetientPasLesAutresDeSaBoucle) {
  // A slow disk: each write of the token file waits at the door while it is closed.
  test_support::Porte disque;
  std::atomic<int> ecritures{0};
  // One loop: every connection is that loop's. The page's connection may
  // wait for its request as long as a loaded machine takes to bring the
  // sign-in to its write.
  banc::Service b({}, std::chrono::hours(1), {.delais = {.inactivite = test_support::delai_attente}, .fils = 1},
                  [&](const fs::path& f, std::string_view texte) {
                    ++ecritures;
                    disque.passer();
                    return service::ecrire_donnees(f, texte);
                  });
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  ClientBrut connexion(b.port(), b.certificats().ca, {});
  ClientBrut page(b.port(), b.certificats().ca, {});
  ASSERT_TRUE(connexion.etablie() && page.etablie());

  disque.fermer();
  struct Ouvrir {
    test_support::Porte& porte;
    ~Ouvrir() { porte.ouvrir(); }
  } ouvrir_a_la_fin{disque};
  const std::string corps = R"({"email":"alice@exemple.fr","password":"mot de passe d'Alice"})";
  ASSERT_TRUE(connexion.envoyer(requete("POST /api/auth/login", "Content-Type: application/json\r\nContent-Length: " +
                                                                    std::to_string(corps.size()) + "\r\n") +
                                corps));
  test_support::attendre_ou_echouer("the sign-in writing its token", [&] { return ecritures == 1; });
  ASSERT_TRUE(page.envoyer(requete("GET /login")));
  const bool servie = page.lire_jusqua([](const std::string& r) { return r.find("</html>") != std::string::npos; },
                                       test_support::delai_attente);
  disque.ouvrir();
  EXPECT_TRUE(servie) << "waited " << test_support::delai_attente.count()
                      << " s for a page on the loop of a sign-in whose token was being written";
  EXPECT_TRUE(connexion.lire_jusqua([](const std::string& r) { return r.find("\"token\"") != std::string::npos; },
                                    limite))
      << connexion.recu();
}

TEST_F(Connexions, LesFichiersSontServisEntiersQuelQueSoitRange) {
  const auto dossier = banc_.donnees() / "hotes" / "dl.brivane.cloud";
  fs::create_directories(dossier);
  test_support::ecrire_fichier(dossier / "paquet.dmg", "0123456789abcdefghij");
  auto h = banc_.client();
  struct Cas {
    const char* range;
    const char* chemin;
    int statut;
  };
  for (const Cas& cas : {Cas{"bytes=0-9", "/paquet.dmg", 200}, Cas{"bytes=15-", "/paquet.dmg", 200},
                         Cas{"bytes=100-200", "/paquet.dmg", 200}, Cas{"bytes=0-1,5-6", "/paquet.dmg", 200},
                         Cas{"bytes=0-3", "/absent.dmg", 404}}) {
    auto r = h->Get(cas.chemin, {{"Host", "dl.brivane.cloud"}, {"Range", cas.range}});
    ASSERT_TRUE(r) << cas.range;
    EXPECT_EQ(r->status, cas.statut) << cas.range;
    EXPECT_FALSE(r->has_header("Content-Range")) << cas.range;
    if (cas.statut == 200) {
      EXPECT_EQ(r->body, "0123456789abcdefghij") << cas.range;
      EXPECT_EQ(r->get_header_value("Accept-Ranges"), "none");
    } else {
      EXPECT_EQ(r->body, R"({"error":"NOT_FOUND"})") << cas.range;
    }
  }
}

TEST_F(Connexions, SeulsDesFichiersOrdinairesAtteintsSansLienSontServis) {
  const auto hote = banc_.donnees() / "hotes" / "dl.brivane.cloud";
  fs::create_directories(hote / "paquets");
  test_support::ecrire_fichier(hote / "paquets" / "k.dmg", "paquet");
  ASSERT_EQ(::mkfifo((hote / "paquets" / "tube.dmg").c_str(), 0644), 0);
  fs::create_directory_symlink(banc_.donnees(), hote / "interne");
  fs::create_directory_symlink("/etc", hote / "etc");
  fs::create_directory_symlink(hote / "paquets", hote / "raccourci");
  auto h = banc_.client();
  for (const char* chemin : {"/paquets/tube.dmg", "/interne/comptes.json", "/etc/passwd", "/raccourci/k.dmg"}) {
    auto r = h->Get(chemin, {{"Host", "dl.brivane.cloud"}});
    ASSERT_TRUE(r) << chemin;
    EXPECT_EQ(r->status, 404) << chemin;
    EXPECT_EQ(r->body, R"({"error":"NOT_FOUND"})") << chemin;
  }
  auto r = h->Get("/paquets/k.dmg", {{"Host", "dl.brivane.cloud"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "paquet");
}

TEST_F(Connexions, TLS12NOffreQueDesSuitesAEAD) {
  // Every TLS 1.2 suite this OpenSSL knows, offered one at a time.
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_security_level(ctx, 0);
  ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "ALL:COMPLEMENTOFALL"), 1);
  SSL* ssl = SSL_new(ctx);
  std::vector<std::pair<std::string, bool>> suites;
  STACK_OF(SSL_CIPHER)* liste = SSL_get1_supported_ciphers(ssl);
  for (int i = 0; i < sk_SSL_CIPHER_num(liste); ++i) {
    const SSL_CIPHER* s = sk_SSL_CIPHER_value(liste, i);
    if (std::string(SSL_CIPHER_get_version(s)) != "TLSv1.3") suites.emplace_back(SSL_CIPHER_get_name(s), SSL_CIPHER_is_aead(s));
  }
  sk_SSL_CIPHER_free(liste);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ASSERT_GT(suites.size(), 10u);

  int acceptees = 0;
  for (const auto& [nom, aead] : suites) {
    auto c = client({.version_max = TLS1_2_VERSION, .suites = nom});
    if (!c->etablie()) continue;
    ++acceptees;
    EXPECT_TRUE(aead) << nom << " accepted";
  }
  EXPECT_GT(acceptees, 0);
}

TEST(ServiceDemarrage, LesTemporairesDUnEcrivainTueSontRetires) {
  banc::Service b;
  // A token file write cut by a kill leaves ".jetons.json.PID-NS.tmp" behind.
  const pid_t mort = ::fork();
  if (mort == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(mort, nullptr, 0), mort);
  // Killed a moment ago, a writer may not be reaped yet: a zombie holds no lock.
  const pid_t zombie = ::fork();
  if (zombie == 0) ::_exit(0);
  siginfo_t fini{};
  test_support::attendre_ou_echouer("the child to end, left unreaped", [&] {
    return ::waitid(P_PID, static_cast<id_t>(zombie), &fini, WEXITED | WNOHANG | WNOWAIT) == 0 && fini.si_pid == zombie;
  });
  const auto d = b.donnees();
  const auto temporaire = [](pid_t pid) { return ".jetons.json." + std::to_string(pid) + "-1700000000000000000.tmp"; };
  const std::string laisse = temporaire(mort), laisse_zombie = temporaire(zombie), vivant = temporaire(::getpid());
  for (const auto& nom :
       {laisse, laisse_zombie, vivant, std::string(".comptes.json.1-2.tmp"), std::string("autre.tmp")}) {
    test_support::ecrire_fichier(d / nom, "{");
  }
  b.demarrer();
  ASSERT_EQ(::waitpid(zombie, nullptr, 0), zombie);
  EXPECT_FALSE(fs::exists(d / laisse));
  EXPECT_FALSE(fs::exists(d / laisse_zombie)) << "a zombie writer's file goes";
  // A writer at work holds its file locked; the process its name gives tells nothing.
  EXPECT_FALSE(fs::exists(d / vivant)) << "a file no writer holds locked goes, though its process runs";
  EXPECT_TRUE(fs::exists(d / ".comptes.json.1-2.tmp"));
  EXPECT_TRUE(fs::exists(d / "autre.tmp"));
}

TEST(ServiceLimite, DesEssaisEnParalleleNePassentPasLaLimite) {
  service::Limiteur::Reglages limites;
  limites.max_echecs = 5;
  // The connections are all made before any sends: the first waits for its
  // request as long as the others take to come (seconds on a loaded machine),
  // which the service's own idle limit is not meant to cover here.
  banc::Service b(limites, std::chrono::hours(1), {.delais = {.inactivite = test_support::delai_attente}});
  // The real cost, so that the checks overlap as they would in production.
  banc::CompteTest lent = alice;
  lent.cout = service::CoutHachage::Interactif;
  banc::ajouter(b.donnees(), lent);
  b.demarrer();

  constexpr int essais = 20;
  const std::string corps = R"({"email":"alice@exemple.fr","password":"faux"})";
  const std::string demande = requete("POST /api/auth/login", "Content-Type: application/json\r\nContent-Length: " +
                                                                  std::to_string(corps.size()) + "\r\n") +
                              corps;
  std::vector<std::unique_ptr<ClientBrut>> clients;
  for (int i = 0; i < essais; ++i) {
    clients.push_back(std::make_unique<ClientBrut>(b.port(), b.certificats().ca, ClientBrut::Tls{}));
    ASSERT_TRUE(clients.back()->etablie());
  }
  std::barrier depart(essais);
  std::vector<std::thread> fils;
  for (auto& c : clients) {
    fils.emplace_back([&, c = c.get()] {
      depart.arrive_and_wait();
      if (c->envoyer(demande)) {
        c->lire_jusqua([&](const std::string&) { return c->reponses() == 1; }, test_support::delai_attente);
      }
    });
  }
  for (auto& f : fils) f.join();
  int verifies = 0, retenus = 0;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    const std::string& r = clients[i]->recu();
    if (r.starts_with("HTTP/1.1 401")) ++verifies;
    else if (r.starts_with("HTTP/1.1 429")) ++retenus;
    else ADD_FAILURE() << "try " << i << " answered neither 401 nor 429: \"" << r.substr(0, r.find('\r')) << '"';
  }
  EXPECT_EQ(verifies, 5) << "passwords checked";
  EXPECT_EQ(retenus, essais - 5);
}

}  // namespace
