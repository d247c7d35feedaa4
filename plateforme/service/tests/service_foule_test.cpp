// A crowd of slow clients, several times as many as the service has threads,
// each opening a new connection as soon as it learns that the service ended
// its last one: a fresh sign-in still goes through within a few seconds,
// whichever wait the crowd holds the service's threads in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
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

// The service's threads in this test, and the crowd: four clients a thread,
// as 1,000 clients are to the 256 threads of the service as it runs.
constexpr int fils = 16;
constexpr std::size_t foule = 4 * fils;

// A file larger than what the sockets between the service and a reader
// with small buffers hold.
constexpr std::size_t taille_fichier = 1u << 20;

struct Lenteur {
  const char* nom;
  bool tls;           // the client finishes its TLS handshake
  std::string debut;  // what it sends first
  bool goutte;        // then a byte every half second
  bool lit;           // it reads what comes; one that does not looks at nothing
                      // past its request, with small socket buffers
};
void PrintTo(const Lenteur& l, std::ostream* os) { *os << l.nom; }

const Lenteur lenteurs[] = {
    // A handshake record announcing 512 bytes, and 2 of them.
    {"PoigneesInachevees", false, std::string("\x16\x03\x01\x02\x00\x01\x00", 7), false, true},
    {"TetesLentes", true, "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nX-Lent: ", true, true},
    {"CorpsLents", true,
     "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nContent-Type: application/json\r\n"
     "Content-Length: 1000\r\n\r\n{",
     true, true},
    {"LecteursQuiNeLisentPas", true, "GET /gros.dmg HTTP/1.1\r\nHost: dl.brivane.cloud\r\n\r\n", false, false},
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

class ServiceFoule : public ::testing::TestWithParam<Lenteur> {
 protected:
  ServiceFoule() : banc_({}, std::chrono::hours(1), {}, fils) {
    banc::ajouter(banc_.donnees(), alice);
    const auto hote = banc_.donnees() / "hotes" / "dl.brivane.cloud";
    std::filesystem::create_directories(hote);
    test_support::ecrire_fichier(hote / "gros.dmg", std::string(taille_fichier, 'v'));
  }
  void SetUp() override { banc_.demarrer(); }
  banc::Service banc_;
};

TEST_P(ServiceFoule, UneConnexionNeuvePasseDevantLesClientsLents) {
  Foule lents(banc_.port(), GetParam(), foule);
  test_support::attendre_ou_echouer("every client of the crowd connected, every thread of the service holding one", [&] {
    return lents.connectes() == foule && banc::bouts_du_service(banc_.port()).size() >= fils;
  });
  const auto debut = Horloge::now();
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
  const auto duree = Horloge::now() - debut;
  ASSERT_TRUE(a) << "a sign-in beside the crowd: " << a.erreur().message();
  std::cout << "fresh sign-in beside " << foule << " slow clients on " << fils
            << " threads: " << std::chrono::duration_cast<std::chrono::milliseconds>(duree).count() << " ms (the crowd "
            << "saw " << lents.reprises() << " of its connections ended meanwhile)\n";
  // Held until the slow clients' own limits end their connections (5 s
  // for a handshake, 10 s for a request, 30 s for a write), the sign-in and
  // its access check, each behind three of them a thread, wait 15 s or
  // more each, past the account client's 10 s to connect.
  EXPECT_LT(duree, 5s);
}

INSTANTIATE_TEST_SUITE_P(Lenteurs, ServiceFoule, ::testing::ValuesIn(lenteurs),
                         [](const ::testing::TestParamInfo<Lenteur>& i) { return std::string(i.param.nom); });

}  // namespace
