// Crowds of slow clients, each opening a new connection as soon as it learns
// that the service ended its last one: a fresh sign-in still goes through
// within a few seconds, whichever wait the crowd holds its connections in,
// and clients that are slow but honest are never cut.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "banc.hpp"

namespace {

namespace vsb = velmora_suite_brivane;
using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

const banc::CompteTest alice{"alice@exemple.fr", "mot de passe d'Alice", "Alice Martin"};

// The crowd of a kind, and of the readers that do not read (each holds a
// large answer in the sockets' buffers).
constexpr std::size_t foule = 1000;
constexpr std::size_t foule_de_lecteurs = 250;

// A file larger than what the sockets between the service and a reader
// with small buffers hold, which a reader at 200 KiB/s takes in 10 s.
constexpr std::size_t taille_fichier = 2u << 20;

struct Lenteur {
  const char* nom;
  bool tls;           // the client finishes its TLS handshake
  std::string debut;  // what it sends first
  bool goutte;        // then a byte every half second
  bool lit;           // it reads what comes; one that does not looks at nothing
                      // past its request, with small socket buffers
  std::size_t nombre;
};
void PrintTo(const Lenteur& l, std::ostream* os) { *os << l.nom; }

const Lenteur lenteurs[] = {
    // A handshake record announcing 512 bytes, and 2 of them.
    {"PoigneesInachevees", false, std::string("\x16\x03\x01\x02\x00\x01\x00", 7), false, true, foule},
    {"TetesLentes", true, "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nX-Lent: ", true, true, foule},
    {"CorpsLents", true,
     "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nContent-Type: application/json\r\n"
     "Content-Length: 1000\r\n\r\n{",
     true, true, foule},
    {"LecteursQuiNeLisentPas", true, "GET /gros.dmg HTTP/1.1\r\nHost: dl.brivane.cloud\r\n\r\n", false, false,
     foule_de_lecteurs},
};

// The slow clients, driven by one thread without blocking: each opens a
// connection, sends what its kind of slowness sends first, then trickles
// bytes, and opens a new connection once it sees that the service ended
// its last one (a reader that does not read never sees it).
class Foule {
 public:
  Foule(int port, const Lenteur& lenteur, std::size_t nombre) : port_(port), lenteur_(lenteur), clients_(nombre) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    fil_ = std::thread([this] { boucle(); });
  }
  ~Foule() {
    fini_ = true;
    fil_.join();
    for (auto& c : clients_) fermer(c);
    SSL_CTX_free(ctx_);
  }
  Foule(const Foule&) = delete;
  Foule& operator=(const Foule&) = delete;

  // Clients whose first connection is open (the service may not have taken it in yet).
  std::size_t connectes() const { return connectes_; }
  // Connections the crowd saw ended, each followed by a new one.
  std::size_t reprises() const { return reprises_; }

 private:
  struct Client {
    int fd = -1;
    SSL* ssl = nullptr;
    bool etablie = false;  // TCP connected and, for the kinds that speak TLS, the handshake done
    bool debut_envoye = false;
    bool deja_connecte = false;
    Horloge::time_point prochain_octet{};
  };

  void ouvrir(Client& c) {
    c = Client{.deja_connecte = c.deja_connecte};
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) return;
    if (!lenteur_.lit) {
      const int reception = 4096, segment = 1024;
      ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &reception, sizeof reception);
      ::setsockopt(c.fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  static void fermer(Client& c) {
    if (c.ssl) SSL_free(c.ssl);
    if (c.fd >= 0) ::close(c.fd);
    c.ssl = nullptr;
    c.fd = -1;
  }

  static bool envoyer(Client& c, const std::string& octets) {
    if (c.ssl) return SSL_write(c.ssl, octets.data(), static_cast<int>(octets.size())) == static_cast<int>(octets.size());
    return ::send(c.fd, octets.data(), octets.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(octets.size());
  }

  // One step on an event of the client's socket; false once the service ended the connection.
  bool avancer(Client& c, short evenements) {
    if (evenements & (POLLERR | POLLNVAL)) return false;
    if (c.ssl == nullptr && !c.etablie) {
      // The TCP connection, made once the socket is writable.
      if (!(evenements & POLLOUT)) return true;
      int erreur = 0;
      socklen_t l = sizeof erreur;
      if (::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &erreur, &l) != 0 || erreur != 0) return false;
      if (!c.deja_connecte) {
        c.deja_connecte = true;
        ++connectes_;
      }
      if (lenteur_.tls) {
        c.ssl = SSL_new(ctx_);
        SSL_set_fd(c.ssl, c.fd);
        SSL_set_tlsext_host_name(c.ssl, "brivane.cloud");
      } else {
        c.etablie = true;
      }
    }
    if (c.ssl && !c.etablie) {
      const int r = SSL_connect(c.ssl);
      if (r != 1) {
        const int e = SSL_get_error(c.ssl, r);
        return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
      }
      c.etablie = true;
    }
    if (c.etablie && !c.debut_envoye) {
      if (!envoyer(c, lenteur_.debut)) return false;
      c.debut_envoye = true;
      c.prochain_octet = Horloge::now() + 500ms;
    }
    if (evenements & (POLLIN | POLLHUP)) {
      // No request of the crowd ever ends: what comes is the end of the
      // connection (or, in TLS 1.3, session tickets).
      char tampon[4096];
      if (c.ssl) {
        const int n = SSL_read(c.ssl, tampon, sizeof tampon);
        if (n <= 0 && SSL_get_error(c.ssl, n) != SSL_ERROR_WANT_READ) return false;
      } else {
        const ssize_t n = ::recv(c.fd, tampon, sizeof tampon, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return false;
      }
    }
    return true;
  }

  void boucle() {
    for (auto& c : clients_) ouvrir(c);
    std::vector<pollfd> attentes(clients_.size());
    while (!fini_) {
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        const Client& c = clients_[i];
        // Writable matters only while the TCP connection is being made.
        const bool connexion = c.ssl == nullptr && !c.etablie;
        const bool sourd = !lenteur_.lit && c.debut_envoye;
        attentes[i] = {c.fd, static_cast<short>(connexion ? POLLOUT : sourd ? 0 : POLLIN), 0};
      }
      (void)::poll(attentes.data(), attentes.size(), 50);
      const auto maintenant = Horloge::now();
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        bool ouverte = c.fd >= 0 && (attentes[i].revents == 0 || avancer(c, attentes[i].revents));
        if (ouverte && c.debut_envoye && lenteur_.goutte && maintenant >= c.prochain_octet) {
          ouverte = envoyer(c, " ");
          c.prochain_octet = maintenant + 500ms;
        }
        if (!ouverte) {
          fermer(c);
          ++reprises_;
          ouvrir(c);
        }
      }
    }
  }

  const int port_;
  const Lenteur& lenteur_;
  std::vector<Client> clients_;
  SSL_CTX* ctx_ = nullptr;
  std::atomic<bool> fini_{false};
  std::atomic<std::size_t> connectes_{0};
  std::atomic<std::size_t> reprises_{0};
  std::thread fil_;
};

// Sign-ins sent in two parts 300 ms apart, one after another, each on a
// connection of its own: how many were answered with a token.
int connexions_en_deux_parties(int port, const std::filesystem::path& ca, int connexions) {
  const std::string corps = R"({"email":"alice@exemple.fr","password":"mot de passe d'Alice"})";
  const std::string demande = "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nContent-Type: "
                              "application/json\r\nContent-Length: " +
                              std::to_string(corps.size()) + "\r\n\r\n" + corps;
  int servies = 0;
  for (int i = 0; i < connexions; ++i) {
    banc::ClientBrut c(port, ca, {});
    if (!c.etablie() || !c.envoyer(demande.substr(0, demande.size() / 2))) continue;
    std::this_thread::sleep_for(300ms);
    if (!c.envoyer(demande.substr(demande.size() / 2))) continue;
    if (c.lire_jusqua([](const std::string& r) { return r.find("\"token\"") != std::string::npos; },
                      test_support::delai_attente)) {
      ++servies;
    }
  }
  return servies;
}

// The service with an account and a large file; the crowds need about two
// descriptors a client in this process, one for each end.
class AvecFoule {
 protected:
  AvecFoule() {
    banc::ajouter(banc_.donnees(), alice);
    const auto hote = banc_.donnees() / "hotes" / "dl.brivane.cloud";
    std::filesystem::create_directories(hote);
    test_support::ecrire_fichier(hote / "gros.dmg", std::string(taille_fichier, 'v'));
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
  }
  // Until the crowd is connected and the service holds most of it (some of
  // its clients may be between two connections).
  void attendre(const Foule& f, std::size_t nombre) {
    rlimit l{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &l), 0);
    ASSERT_GE(l.rlim_cur, 2 * nombre + 100) << "open-file limit of this process, for both ends of the crowd";
    test_support::attendre_ou_echouer(
        "every client of the crowd connected, the service holding nine in ten of them", [&] {
          return f.connectes() == nombre && banc::bouts_du_service(banc_.port()).size() >= nombre * 9 / 10;
        },
        2 * test_support::delai_attente);
  }
  banc::Service banc_;
};

class ServiceFoule : public AvecFoule, public ::testing::TestWithParam<Lenteur> {
 protected:
  void SetUp() override { banc_.demarrer(); }
};

TEST_P(ServiceFoule, UneConnexionNeuvePasseDevantLesClientsLents) {
  Foule lents(banc_.port(), GetParam(), GetParam().nombre);
  attendre(lents, GetParam().nombre);
  const auto debut = Horloge::now();
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
  const auto duree = Horloge::now() - debut;
  ASSERT_TRUE(a) << "a sign-in beside the crowd: " << a.erreur().message();
  std::cout << "fresh sign-in beside " << GetParam().nombre << " slow clients: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(duree).count() << " ms (the crowd saw "
            << lents.reprises() << " of its connections ended meanwhile)\n";
  // A connection that waits on its client holds no thread: the sign-in and
  // its access check are served at once. Were they held until the crowd's
  // own limits end its connections (5 s for a handshake, 10 s for a
  // request, 30 s for a write), they would wait that long.
  EXPECT_LT(duree, 5s);
}

INSTANTIATE_TEST_SUITE_P(Lenteurs, ServiceFoule, ::testing::ValuesIn(lenteurs),
                         [](const ::testing::TestParamInfo<Lenteur>& i) { return std::string(i.param.nom); });

class ServiceFouleHonnetes : public AvecFoule, public ::testing::Test {
 protected:
  void SetUp() override { banc_.demarrer(); }
};

TEST_F(ServiceFouleHonnetes, LesClientsLentsMaisHonnetesNeSontJamaisCoupes) {
  // Clients that send half a handshake and open a new connection as soon as
  // the service drops one.
  Foule attaquants(banc_.port(), lenteurs[0], foule);
  attendre(attaquants, foule);

  // A download read at 200 KiB/s over a link with a real segment size, the
  // service's end of it with a small buffer so that it soon waits on the reader.
  constexpr double octets_par_seconde = 200u << 10;
  std::atomic<bool> telechargement_pret{false};
  banc::LectureLente telechargement;
  std::string echec_telechargement;
  std::thread lecteur([&] {
    banc::ClientBrut c(banc_.port(), banc_.certificats().ca, {}, {.tampon_reception = 8192, .segment = 1024});
    const int bout = c.etablie() ? banc::bout_du_service(banc_.port(), c.fd()) : -1;
    const int envoi = 16u << 10;
    if (bout < 0 || ::setsockopt(bout, SOL_SOCKET, SO_SNDBUF, &envoi, sizeof envoi) != 0 ||
        !c.envoyer("GET /gros.dmg HTTP/1.1\r\nHost: dl.brivane.cloud\r\n\r\n")) {
      echec_telechargement = "the download could not start";
    } else {
      telechargement_pret = true;
      telechargement = banc::lire_au_rythme(c, taille_fichier, octets_par_seconde);
    }
    telechargement_pret = true;
  });
  test_support::attendre_ou_echouer("the download to start", [&] { return telechargement_pret.load(); });

  // Sign-ins sent in two parts while the download goes on.
  constexpr int connexions = 10;
  const int servies = connexions_en_deux_parties(banc_.port(), banc_.certificats().ca, connexions);
  lecteur.join();
  std::cout << "beside " << foule << " clients sending half a handshake (" << attaquants.reprises()
            << " reconnections): " << servies << " of " << connexions
            << " sign-ins sent in two parts answered, the download at 200 KiB/s " << (telechargement.coupee ? "cut" : "whole")
            << " (" << telechargement.recus << " bytes)\n";
  EXPECT_EQ(servies, connexions) << "sign-ins sent in two parts 300 ms apart, answered";
  ASSERT_EQ(echec_telechargement, "");
  EXPECT_FALSE(telechargement.coupee) << "the download cut after " << telechargement.recus << " bytes";
  EXPECT_GE(telechargement.recus, taille_fichier) << "waited for the whole file to come";
}

TEST(ServiceFouleAuPlafond, LesConnexionsEnDeuxPartiesPassentDevantLesPoigneesQuiReviennent) {
  // More clients sending half a handshake, and coming back as soon as they
  // are closed, than the service holds at once: every new connection closes
  // another. A sign-in sent in two parts 300 ms apart is the idlest of all
  // between its parts; it is in the middle of a request, and closed only
  // after the handshakes.
  constexpr std::size_t plafond = 64;
  banc::Service b({}, std::chrono::hours(1), {.delais = {}, .connexions = plafond});
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  Foule attaquants(b.port(), lenteurs[0], plafond * 3 / 2);
  test_support::attendre_ou_echouer("the crowd connected, and closed to make room again and again", [&] {
    return attaquants.connectes() == plafond * 3 / 2 && attaquants.reprises() >= plafond;
  });
  constexpr int connexions = 5;
  const int servies = connexions_en_deux_parties(b.port(), b.certificats().ca, connexions);
  std::cout << "beside " << plafond * 3 / 2 << " clients sending half a handshake at a cap of " << plafond << " ("
            << attaquants.reprises() << " reconnections): " << servies << " of " << connexions
            << " sign-ins sent in two parts answered\n";
  EXPECT_EQ(servies, connexions) << "sign-ins sent in two parts 300 ms apart, answered";
}

}  // namespace
