// What the service's tests share: a data folder with accounts and a
// catalogue, the service running in this process on a loopback port with a
// certificate made by the test, and the client settings that reach it the way
// the hub does (the service's and the maker's host names routed to the port,
// only the test's authority trusted).
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "service.hpp"
#include "support.hpp"
#include "velmora_suite_brivane.hpp"

namespace banc {

inline const std::string origine = "https://brivane.cloud";

// cpp-httplib builds its table of request methods in a function-local static
// on the first request it reads. The guard's fast check is inlined in the
// library, which is not built with ThreadSanitizer: a thread of the service
// that finds the table built never shows TSan the acquire, and concurrent
// requests then get a race reported wholly inside the library. One request
// read here, before any of those threads exists, builds the table in a
// thread that starts them all.
inline void lire_une_requete_avant_les_fils() {
  struct Lecteur : httplib::Server {
    void lire() {
      httplib::detail::BufferStream flux;
      const std::string_view requete = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
      flux.write(requete.data(), requete.size());
      bool fermee = false;
      (void)process_request(flux, true, fermee, nullptr);
    }
  };
  static const bool lu = [] {
    Lecteur().lire();
    return true;
  }();
  (void)lu;
}

struct CompteTest {
  std::string email;
  std::string mot_de_passe;
  std::string nom;
  bool equipe = false;
  bool beta = false;
  std::string label = "";
  std::string photo = "";
  // The cheapest hash unless a test needs the real cost.
  service::CoutHachage cout = service::CoutHachage::Minimal;
};

inline void ajouter(const std::filesystem::path& donnees, const CompteTest& c) {
  service::Compte compte;
  compte.email = c.email;
  compte.nom = c.nom;
  compte.label = c.label;
  compte.photo = c.photo;
  compte.equipe = c.equipe;
  compte.beta = c.beta;
  auto h = service::hacher_mot_de_passe(c.mot_de_passe, c.cout);
  if (!h) throw std::runtime_error(h.erreur());
  compte.hachage = *h;
  auto ecrit = service::Comptes(donnees).ajouter(compte);
  if (!ecrit) throw std::runtime_error(ecrit.erreur());
}

// A catalogue of two apps: kellis with a stable and a beta release, and the
// team-only vorn.
inline std::string catalogue_test() {
  const std::string sha(64, 'a');
  nlohmann::ordered_json rel = {{"version", "1.0.0"}, {"url", "https://dl.brivane.cloud/paquets/k-1.0.0.dmg"},
                                {"size", 10}, {"sha256", sha}};
  nlohmann::ordered_json beta = rel;
  beta["version"] = "1.1.0-beta.1";
  nlohmann::ordered_json doc = {
      {"format", 1},
      {"apps",
       {{{"app", "kellis"},
         {"status", "available"},
         {"releases", {{"stable", {{"macos-arm64", rel}}}, {"beta", {{"macos-arm64", beta}}}}}},
        {{"app", "vorn"}, {"status", "soon"}, {"equipeSeulement", true}}}}};
  return doc.dump(2);
}

class Service {
 public:
  // `connexions`: their limits, how many may be open at once, the threads;
  // `ecriture_jetons`: how the token file is written.
  explicit Service(service::Limiteur::Reglages limites = {}, std::chrono::seconds duree = std::chrono::hours(1),
                   service::Serveur::Reglages connexions = {},
                   service::Jetons::Ecriture ecriture_jetons = service::ecrire_donnees) {
    ::signal(SIGPIPE, SIG_IGN);
    certs_ = test_support::creer_certificats(
        tmp_ / "tls", {"brivane.cloud", "dl.brivane.cloud", "assets.velmorastudio.com", "huggingface.co"});
    std::filesystem::create_directories(donnees());
    test_support::ecrire_fichier(donnees() / "catalogue.json", catalogue_test());
    options_.donnees = donnees();
    options_.certificat = certs_.cert;
    options_.cle = certs_.cle;
    options_.limites = limites;
    options_.duree_jeton = duree;
    options_.cout_hachage = service::CoutHachage::Minimal;
    options_.connexions = connexions;
    options_.ecriture_jetons = std::move(ecriture_jetons);
  }
  ~Service() { arreter(); }

  void demarrer() {
    lire_une_requete_avant_les_fils();
    auto s = service::Service::creer(options_);
    if (!s) throw std::runtime_error(s.erreur());
    service_ = std::move(*s);
    auto port = service_->lier();
    if (!port) throw std::runtime_error(port.erreur());
    port_ = *port;
    fil_ = std::thread([this] {
      const auto servi = service_->servir();
      if (!servi) ADD_FAILURE() << "the service could not serve: " << servi.erreur();
    });
  }
  void arreter() {
    if (service_) service_->arreter();
    if (fil_.joinable()) fil_.join();
  }

  // How the service checks a password, before demarrer(): a test may hold checks back.
  void verification(std::function<bool(const std::string&, std::string_view)> f) {
    options_.verification = std::move(f);
  }
  // How the service hashes a password, before demarrer(): a test may hold
  // the hashes of its start back.
  void hachage(std::function<Resultat<std::string, std::string>(std::string_view, service::CoutHachage)> f) {
    options_.hachage = std::move(f);
  }
  // The time the sign-in queue counts a sign-in's hash now, once started.
  std::chrono::nanoseconds duree_hachage() const { return service_->duree_hachage(); }

  std::filesystem::path donnees() const { return tmp_ / "donnees"; }
  const test_support::Certificats& certificats() const { return certs_; }
  int port() const { return port_; }

  // Every host to the service's port; only the test's authority trusted.
  velmora_suite_brivane::Transport transport() const {
    velmora_suite_brivane::Transport t;
    t.ca_file = certs_.ca.string();
    t.connect_to = {"::127.0.0.1:" + std::to_string(port_)};
    return t;
  }

  // A raw HTTPS client of the service, verifying its certificate.
  std::unique_ptr<httplib::SSLClient> client() const {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
    c->set_ca_cert_path(certs_.ca.c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(10, 0);
    c->set_read_timeout(30, 0);
    return c;
  }

 private:
  test_support::DossierTemporaire tmp_;
  test_support::Certificats certs_;
  service::Options options_;
  std::unique_ptr<service::Service> service_;
  int port_ = 0;
  std::thread fil_;
};

// The service's ends of the connections it accepted on `port` and holds
// still (the service runs in the test's process), each with the client's port.
struct BoutDuService {
  int fd;
  int port_client;
};
inline std::vector<BoutDuService> bouts_du_service(int port) {
  std::vector<BoutDuService> bouts;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::stoi(e.path().filename().string());
    sockaddr_in local{}, distant{};
    socklen_t l = sizeof local, d = sizeof distant;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &l) == 0 && local.sin_family == AF_INET &&
        ntohs(local.sin_port) == port && ::getpeername(fd, reinterpret_cast<sockaddr*>(&distant), &d) == 0) {
      bouts.push_back({fd, ntohs(distant.sin_port)});
    }
  }
  return bouts;
}

// The service's end of the connection whose client end is `fd_client`; -1 when none.
inline int bout_du_service(int port, int fd_client) {
  sockaddr_in local{};
  socklen_t l = sizeof local;
  if (::getsockname(fd_client, reinterpret_cast<sockaddr*>(&local), &l) != 0) return -1;
  for (const auto& b : bouts_du_service(port)) {
    if (b.port_client == ntohs(local.sin_port)) return b.fd;
  }
  return -1;
}

// The bytes the client sent on `fd_client` that the service has not read
// yet; -1 when the service holds no end of that connection.
inline int non_lus(int port, int fd_client) {
  const int bout = bout_du_service(port, fd_client);
  int n = 0;
  if (bout < 0 || ::ioctl(bout, FIONREAD, &n) != 0) return -1;
  return n;
}

// A raw client's socket settings, made before it connects.
struct ReglagesTcp {
  int tampon_reception = 0;  // its receive buffer (SO_RCVBUF); 0: the system's, growing as needed
  int segment = 0;           // its largest segment (TCP_MAXSEG), as a real link's; 0: loopback's
};

// A client that speaks to the service byte by byte, as a slow, idle or
// misbehaving one would: a TCP connection to the port and, unless asked not
// to, a TLS session verified against the test's authority for brivane.cloud.
class ClientBrut {
 public:
  struct Tls {
    bool demarrer = true;
    int version_max = 0;          // e.g. TLS1_2_VERSION; 0: the library's
    std::string suites = {};      // TLS 1.2 cipher list; empty: the library's
  };
  using Tcp = ReglagesTcp;
  ClientBrut(int port, const std::filesystem::path& ca, Tls tls, Tcp tcp = {}) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && tcp.tampon_reception != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &tcp.tampon_reception, sizeof tcp.tampon_reception);
    }
    if (fd_ >= 0 && tcp.segment != 0) ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &tcp.segment, sizeof tcp.segment);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    // Reads wake up every 100 ms so that every wait of the test keeps its own limit.
    timeval tv{0, 100'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    connecte_ = true;
    if (!tls.demarrer) return;
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, ca.c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    if (tls.version_max != 0) SSL_CTX_set_max_proto_version(ctx_, tls.version_max);
    if (!tls.suites.empty()) {
      SSL_CTX_set_security_level(ctx_, 0);
      if (SSL_CTX_set_cipher_list(ctx_, tls.suites.c_str()) != 1) return;
    }
    ssl_ = SSL_new(ctx_);
    SSL_set_fd(ssl_, fd_);
    SSL_set_tlsext_host_name(ssl_, "brivane.cloud");
    SSL_set1_host(ssl_, "brivane.cloud");
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const int r = SSL_connect(ssl_);
      if (r == 1) {
        etablie_ = true;
        return;
      }
      if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ || std::chrono::steady_clock::now() > fin) return;
    }
  }
  ~ClientBrut() {
    if (ssl_) SSL_free(ssl_);
    if (ctx_) SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  ClientBrut(const ClientBrut&) = delete;
  ClientBrut& operator=(const ClientBrut&) = delete;

  bool connecte() const { return connecte_; }
  bool etablie() const { return etablie_; }
  int fd() const { return fd_; }

  // Sends the bytes (one TLS record when they fit in one).
  bool envoyer(const std::string& octets) {
    if (ssl_ && etablie_) return SSL_write(ssl_, octets.data(), static_cast<int>(octets.size())) > 0;
    return ::send(fd_, octets.data(), octets.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(octets.size());
  }

  // Sends each text as a TLS record of its own, all of them in one TCP
  // segment: the service finds them on its socket together.
  bool envoyer_ensemble(const std::vector<std::string>& enregistrements) {
    const int oui = 1, non = 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &oui, sizeof oui);
    bool envoyes = true;
    for (const std::string& e : enregistrements) envoyes = envoyes && envoyer(e);
    ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &non, sizeof non);
    return envoyes;
  }

  // Reads until `assez` holds for what came, the stream ends or the limit
  // passes; what came so far is kept in recu().
  bool lire_jusqua(const std::function<bool(const std::string&)>& assez, std::chrono::seconds limite) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!assez(recu_)) {
      if (ferme_ || std::chrono::steady_clock::now() > fin) return false;
      char tampon[16384];
      int n;
      if (ssl_ && etablie_) {
        n = SSL_read(ssl_, tampon, sizeof tampon);
        if (n <= 0 && SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ) ferme_ = true;
      } else {
        n = static_cast<int>(::recv(fd_, tampon, sizeof tampon, 0));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ferme_ = true;
      }
      if (n > 0) recu_.append(tampon, static_cast<std::size_t>(n));
    }
    return true;
  }
  // True once the service has closed the connection, waiting up to the limit.
  bool ferme_par_le_service(std::chrono::seconds limite) {
    lire_jusqua([&](const std::string&) { return ferme_; }, limite);
    return ferme_;
  }
  const std::string& recu() const { return recu_; }
  // How many answers came (status lines; the service's bodies never hold one).
  std::size_t reponses() const {
    std::size_t n = 0;
    for (std::size_t p = 0; (p = recu_.find("HTTP/1.1 ", p)) != std::string::npos; ++p) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  bool connecte_ = false;
  bool etablie_ = false;
  bool ferme_ = false;
  std::string recu_;
};

// The long requests (sign-ins) the service's loop has queued for a worker
// or turned away at once, counted by the service's end of their connection:
// a test that sends one waits until the loop has dealt with it, so that the
// requests reach the queue in the order it sends them. It must outlive the
// service whose settings it hooks into.
class Deleguees {
 public:
  // The settings, told of each such request.
  service::Serveur::Reglages suivre(service::Serveur::Reglages r) {
    r.deleguee = [this](int bout) {
      const std::lock_guard g(m_);
      ++comptes_[bout];
    };
    return r;
  }
  // Sends a long request whole on `c`, a client of the service on `port`,
  // and waits until the service's loop has dealt with it.
  void envoyer_lu(int port, ClientBrut& c, const std::string& octets) {
    const int bout = bout_du_service(port, c.fd());
    ASSERT_GE(bout, 0) << "the service's end of the connection";
    const std::size_t avant = compte(bout);
    ASSERT_TRUE(c.envoyer(octets));
    test_support::attendre_ou_echouer("the service's loop to queue the request or turn it away",
                                      [&] { return compte(bout) > avant; });
  }

 private:
  std::size_t compte(int bout) {
    const std::lock_guard g(m_);
    const auto i = comptes_.find(bout);
    return i == comptes_.end() ? 0 : i->second;
  }
  std::mutex m_;
  std::map<int, std::size_t> comptes_;
};

// What a client that reads at a steady pace received: `recus` bytes as
// they came on the socket, still encrypted, and whether the service cut it.
struct LectureLente {
  std::size_t recus = 0;
  bool coupee = false;
};
// Reads from the client's socket, never more than `octets_par_seconde`
// allow since the start, until `taille` bytes came, the service ends the
// connection, or the time that pace needs and then test_support's wait
// have passed. Once as many bytes came as a file holds, the service wrote
// all of it but its last record or so.
inline LectureLente lire_au_rythme(const ClientBrut& c, std::size_t taille, double octets_par_seconde) {
  const auto debut = std::chrono::steady_clock::now();
  const auto fin = debut +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(taille) / octets_par_seconde)) +
                   test_support::delai_attente;
  LectureLente l;
  while (l.recus < taille && !l.coupee && std::chrono::steady_clock::now() < fin) {
    const std::chrono::duration<double> ecoule = std::chrono::steady_clock::now() - debut;
    const auto permis = static_cast<std::size_t>(ecoule.count() * octets_par_seconde);
    if (permis > l.recus) {
      char tampon[4096];
      const ssize_t n = ::recv(c.fd(), tampon, std::min(sizeof tampon, permis - l.recus), 0);
      if (n > 0) l.recus += static_cast<std::size_t>(n);
      l.coupee = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return l;
}

// The answer that turns a sign-in away while the service is busy, whole, and
// the connection then closed; `quoi` names the sign-in in a failure.
inline void attendre_renvoi(ClientBrut& c, const std::string& quoi,
                            std::chrono::seconds limite = std::chrono::seconds(30)) {
  ASSERT_TRUE(c.lire_jusqua([](const std::string& r) { return r.find("}") != std::string::npos; }, limite))
      << quoi << ": waited for an answer, got \"" << c.recu() << '"';
  const std::string& r = c.recu();
  EXPECT_TRUE(r.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << quoi << ": " << r;
  EXPECT_NE(r.find("\r\nRetry-After: 1\r\n"), std::string::npos) << quoi << ": " << r;
  EXPECT_NE(r.find("\r\nConnection: close\r\n"), std::string::npos) << quoi << ": " << r;
  EXPECT_TRUE(r.ends_with(R"({"error":"SERVER_BUSY","retryAfterSeconds":1,)"
                          R"("message":"trop de connexions en attente, réessayer dans 1 seconde"})"))
      << quoi << ": " << r;
  EXPECT_TRUE(c.ferme_par_le_service(limite)) << quoi;
}

}  // namespace banc
