// Account service benchmark: access checks per second against the service
// program on demo data (made by scripts/demo), beside a minimal static HTTPS
// server that answers the same bytes (the same OpenSSL and certificate), with
// 1 and 8 clients (cpp-httplib's) that each keep one connection alive.
// Both servers run in processes of their own; the rounds alternate and the
// best of each is kept. Then the service's resident memory at rest, with
// 1,000 slow connections open (half handshakes, idle sessions, half heads,
// bodies that do not come), and once they have closed, twice.
//
//   service [DEMO_DIR]   an existing demo folder is reused; by default one is
//                        made in a temporary folder and removed at the end,
//                        its hashes at the smallest cost so that sign-ins
//                        come as fast as the service can record their tokens
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <openssl/ssl.h>

#include "comptes_demo.hpp"
#include "fichier.hpp"
#include "mesures_processus.hpp"
#include "processus.hpp"

namespace fs = std::filesystem;
using Horloge = std::chrono::steady_clock;

namespace {

constexpr int rondes = 3;
constexpr auto duree_ronde = std::chrono::milliseconds(1500);

// The service's process once started: a failure says how it ended, if it
// has, and stops it otherwise.
pid_t service_lance = -1;
// The static server's process once started: a failure stops it.
pid_t statique_lance = -1;

[[noreturn]] void echouer(const std::string& pourquoi) {
  std::string detail;
  siginfo_t fini{};
  if (service_lance > 0 &&
      (::waitid(P_PID, static_cast<id_t>(service_lance), &fini, WEXITED | WNOHANG | WNOWAIT) != 0 ||
       fini.si_pid != service_lance)) {
    ::kill(service_lance, SIGTERM);
  } else if (service_lance > 0) {
    const auto fin = processus::attendre(service_lance);
    detail = " (le service s'est arrêté, " + (fin ? processus::decrire_statut(*fin) : fin.erreur().detail) + ")";
  }
  if (statique_lance > 0) {
    ::kill(statique_lance, SIGTERM);
    ::waitpid(statique_lance, nullptr, 0);
  }
  std::fprintf(stderr, "service : %s%s\n", pourquoi.c_str(), detail.c_str());
  std::exit(1);
}

std::unique_ptr<httplib::SSLClient> client(const fs::path& demo, int port) {
  auto c = std::make_unique<httplib::SSLClient>("brivane.cloud", port);
  c->set_hostname_addr_map({{"brivane.cloud", "127.0.0.1"}});
  c->set_ca_cert_path((demo / "ca.pem").c_str());
  c->enable_server_certificate_verification(true);
  c->set_keep_alive(true);
  c->set_tcp_nodelay(true);
  c->set_read_timeout(10, 0);
  return c;
}

// The static server in a child process: the smallest HTTPS server that
// keeps connections alive (OpenSSL with blocking sockets, a thread per
// connection, TCP_NODELAY), answering every request head with the same
// answer in one write. Returns its pid and port.
std::pair<pid_t, int> servir_statique(const fs::path& demo, const std::string& corps) {
  int tube[2];
  if (::pipe(tube) != 0) echouer("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tube[0]);
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(ctx, (demo / "serveur.pem").c_str());
    SSL_CTX_use_PrivateKey_file(ctx, (demo / "serveur-cle.pem").c_str(), SSL_FILETYPE_PEM);
    const std::string reponse = "HTTP/1.1 200 OK\r\nCache-Control: no-store\r\nContent-Length: " +
                                std::to_string(corps.size()) +
                                "\r\nContent-Type: application/json; charset=utf-8\r\nKeep-Alive: timeout=5, "
                                "max=100\r\n\r\n" + corps;
    const int ecoute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    int port = -1;
    if (::bind(ecoute, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(ecoute, SOMAXCONN) == 0 &&
        ::getsockname(ecoute, reinterpret_cast<sockaddr*>(&a), &l) == 0) {
      port = ntohs(a.sin_port);
    }
    if (::write(tube[1], &port, sizeof port) != sizeof port) ::_exit(1);
    ::close(tube[1]);
    for (;;) {
      const int s = ::accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
      if (s < 0) continue;
      std::thread([ctx, s, &reponse] {
        const int oui = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &oui, sizeof oui);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, s);
        std::string tete;
        char tampon[16384];
        if (SSL_accept(ssl) == 1) {
          for (int n; (n = SSL_read(ssl, tampon, sizeof tampon)) > 0;) {
            tete.append(tampon, static_cast<std::size_t>(n));
            for (std::size_t fin; (fin = tete.find("\r\n\r\n")) != std::string::npos;) {
              tete.erase(0, fin + 4);
              SSL_write(ssl, reponse.data(), static_cast<int>(reponse.size()));
            }
          }
        }
        SSL_free(ssl);
        ::close(s);
      }).detach();
    }
  }
  ::close(tube[1]);
  int port = 0;
  if (::read(tube[0], &port, sizeof port) != sizeof port || port <= 0) echouer("le serveur statique ne démarre pas");
  ::close(tube[0]);
  return {pid, port};
}

// Processor time a process has used, in seconds.
double processeur(pid_t pid) {
  return static_cast<double>(mesures::ticks(pid)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

struct Mesure {
  double par_seconde = 0;
  double processeur_par_requete = 0;  // of the server, in seconds
};

// Requests per second of `clients` threads, each on its own kept-alive
// connection, for one round, and the server's processor time per request.
Mesure debit(const fs::path& demo, int port, pid_t serveur, const std::string& chemin, const httplib::Headers& entetes,
             int clients) {
  std::atomic<long> total{0};
  std::atomic<bool> echec{false};
  std::vector<std::thread> fils;
  const auto fin = Horloge::now() + duree_ronde;
  const auto debut = Horloge::now();
  const double processeur_avant = processeur(serveur);
  for (int i = 0; i < clients; ++i) {
    fils.emplace_back([&] {
      auto c = client(demo, port);
      long n = 0;
      while (Horloge::now() < fin) {
        auto r = c->Get(chemin.c_str(), entetes);
        if (!r || r->status != 200) {
          echec = true;
          return;
        }
        ++n;
      }
      total += n;
    });
  }
  for (auto& f : fils) f.join();
  if (echec) echouer("une requête a échoué sur " + chemin);
  const double n = static_cast<double>(std::max(1L, total.load()));
  return {n / std::chrono::duration<double>(Horloge::now() - debut).count(), (processeur(serveur) - processeur_avant) / n};
}

// Connections that sign in one after another without pause, each on its own
// kept-alive connection, until the object ends.
class ConnexionsEnContinu {
 public:
  ConnexionsEnContinu(const fs::path& demo, int port, const std::string& demande, int connexions) {
    for (int i = 0; i < connexions; ++i) {
      fils_.emplace_back([this, &demo, port, demande] {
        auto c = client(demo, port);
        while (!fin_) {
          auto r = c->Post("/api/auth/login", {{"X-Client", "desktop"}}, demande, "application/json");
          if (!r || r->status != 200) {
            echec_ = true;
            return;
          }
          ++faites_;
        }
      });
    }
  }
  // The sign-ins answered; fails the benchmark when one was refused.
  long arreter() {
    fin_ = true;
    for (auto& f : fils_) f.join();
    fils_.clear();
    if (echec_) echouer("une connexion en continu a échoué");
    return faites_;
  }
  ~ConnexionsEnContinu() {
    fin_ = true;
    for (auto& f : fils_) f.join();
  }

 private:
  std::atomic<bool> fin_{false};
  std::atomic<bool> echec_{false};
  std::atomic<long> faites_{0};
  std::vector<std::thread> fils_;
};

// Connections that sign in to addresses no account has, one after another
// without pause, each on its own kept-alive connection (made again when the
// service closes it), until the object ends: each costs the service a hash
// at its own cost, as a crowd guessing addresses would. Each is checked
// (401), held back by the limiter once its table of addresses is full (429),
// or turned away (503): at once, or after a wait (the service's limit for a
// worker is 10 s; the client waits longer). One without an answer fails the
// benchmark.
class Deluge {
 public:
  Deluge(const fs::path& demo, int port, int connexions) {
    for (int i = 0; i < connexions; ++i) {
      fils_.emplace_back([this, &demo, port, i] {
        auto c = client(demo, port);
        c->set_read_timeout(30, 0);
        for (long n = 0; !fin_; ++n) {
          const std::string demande = "{\"email\":\"inconnu-" + std::to_string(i) + "-" + std::to_string(n) +
                                      "@exemple.fr\",\"password\":\"devine\"}";
          const auto debut = Horloge::now();
          auto r = c->Post("/api/auth/login", {{"X-Client", "desktop"}}, demande, "application/json");
          if (r && (r->status == 401 || r->status == 429)) {
            ++verifiees_;
          } else if (r && r->status == 503) {
            ++(Horloge::now() - debut < std::chrono::seconds(1) ? renvoyees_ : renvoyees_apres_attente_);
          } else {
            std::lock_guard verrou(m_);
            ++sans_reponse_[r ? "statut " + std::to_string(r->status) : httplib::to_string(r.error())];
          }
        }
      });
    }
  }
  struct Bilan {
    long verifiees = 0, renvoyees = 0, renvoyees_apres_attente = 0;
    std::map<std::string, long> sans_reponse;  // by what happened
  };
  Bilan arreter() {
    fin_ = true;
    for (auto& f : fils_) f.join();
    fils_.clear();
    std::lock_guard verrou(m_);
    return {verifiees_, renvoyees_, renvoyees_apres_attente_, sans_reponse_};
  }
  ~Deluge() { (void)arreter(); }

 private:
  std::atomic<bool> fin_{false};
  std::atomic<long> verifiees_{0}, renvoyees_{0}, renvoyees_apres_attente_{0};
  std::mutex m_;
  std::map<std::string, long> sans_reponse_;
  std::vector<std::thread> fils_;
};

// The sockets a process holds open.
std::size_t sockets(pid_t pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    if (fs::read_symlink(e.path(), ec).string().starts_with("socket:")) ++n;
  }
  return n;
}

// Slow connections to the service, a quarter of each kind: half a
// handshake, a session idle after its handshake, half a request head, a
// head whose body has not come; each thread makes one kind.
class ConnexionsLentes {
 public:
  ConnexionsLentes(const fs::path& demo, int port, std::size_t nombre) {
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(ctx_, (demo / "ca.pem").c_str(), nullptr);
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    const std::string debuts[] = {
        std::string("\x16\x03\x01\x02\x00\x01\x00", 7), "",
        "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nX-Lent: ",
        "POST /api/auth/login HTTP/1.1\r\nHost: brivane.cloud\r\nContent-Type: application/json\r\n"
        "Content-Length: 1000\r\n\r\n{"};
    std::vector<std::thread> fils;
    std::mutex m;
    for (std::size_t genre = 0; genre < 4; ++genre) {
      fils.emplace_back([&, genre] {
        for (std::size_t i = genre; i < nombre; i += 4) {
          Lente l = ouvrir(port, genre != 0, debuts[genre]);
          std::lock_guard verrou(m);
          if (l.fd < 0) ++echecs_;
          lentes_.push_back(l);
        }
      });
    }
    for (auto& f : fils) f.join();
  }
  ~ConnexionsLentes() { fermer(); }
  std::size_t echecs() const { return echecs_; }
  void fermer() {
    for (auto& l : lentes_) {
      if (l.ssl) SSL_free(l.ssl);
      if (l.fd >= 0) ::close(l.fd);
    }
    lentes_.clear();
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }

 private:
  struct Lente {
    int fd = -1;
    SSL* ssl = nullptr;
  };
  Lente ouvrir(int port, bool tls, const std::string& debut) {
    Lente l;
    l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = l.fd >= 0 && ::connect(l.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (ok && tls) {
      l.ssl = SSL_new(ctx_);
      SSL_set_fd(l.ssl, l.fd);
      SSL_set_tlsext_host_name(l.ssl, "brivane.cloud");
      ok = SSL_connect(l.ssl) == 1;
    }
    if (ok && !debut.empty()) {
      ok = l.ssl ? SSL_write(l.ssl, debut.data(), static_cast<int>(debut.size())) > 0
                 : ::send(l.fd, debut.data(), debut.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(debut.size());
    }
    if (!ok && l.fd >= 0) {
      if (l.ssl) SSL_free(l.ssl);
      ::close(l.fd);
      l = {};
    }
    return l;
  }

  SSL_CTX* ctx_ = nullptr;
  std::vector<Lente> lentes_;
  std::size_t echecs_ = 0;
};

// The service's memory at rest, with `nombre` slow connections open, and
// once they have closed.
void memoire(const fs::path& demo, int port, pid_t service, std::size_t nombre) {
  rlimit l{};
  ::getrlimit(RLIMIT_NOFILE, &l);
  l.rlim_cur = l.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &l);
  const std::size_t au_repos = sockets(service);
  const double avant = mesures::rss_mio(service);
  ConnexionsLentes lentes(demo, port, nombre);
  const double pendant = mesures::rss_mio(service);
  const std::size_t tenues = sockets(service) - au_repos;
  lentes.fermer();
  for (int i = 0; i < 1000 && sockets(service) > au_repos; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double apres = mesures::rss_mio(service);
  if (lentes.echecs() > 0) echouer(std::to_string(lentes.echecs()) + " connexions lentes n'ont pas pu s'ouvrir");
  std::printf("service memory: %.1f MiB at rest, %.1f MiB with %zu slow connections open (%zu held, %.1f KiB each), "
              "%.1f MiB once they closed\n",
              avant, pendant, nombre, tenues, (pendant - avant) * 1024 / static_cast<double>(std::max<std::size_t>(1, tenues)),
              apres);
}

std::string demande_connexion(const std::string& email, const std::string& mot_de_passe) {
  return "{\"email\":\"" + email + "\",\"password\":\"" + mot_de_passe + "\"}";
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const char* base = std::getenv("TMPDIR");
  const fs::path temporaire =
      fs::path(base && *base ? base : "/tmp") / ("velmora-bench-service-" + std::to_string(::getpid()));
  const fs::path demo = argc > 1 ? fs::absolute(argv[1]) : temporaire / "demo";
  auto fait = processus::executer("/bin/bash", {VELMORA_SOURCES "/scripts/demo", "--cout-hachage", "minimal",
                                                VELMORA_BUILD, demo.string()});
  if (!fait || !fait->reussi()) echouer("scripts/demo a échoué : " + (fait ? fait->erreurs : fait.erreur().detail));

  const fs::path fichier_port = temporaire / "port";
  fs::create_directories(temporaire);
  auto service = processus::demarrer(VELMORA_SERVICE_PROGRAMME,
                                     {"servir", "--donnees", (demo / "donnees").string(), "--certificat",
                                      (demo / "serveur.pem").string(), "--cle", (demo / "serveur-cle.pem").string(),
                                      "--port", "0", "--fichier-port", fichier_port.string()});
  if (!service) echouer("le service ne démarre pas");
  service_lance = *service;
  int port_service = 0;
  for (int i = 0; i < 3000 && port_service == 0; ++i) {
    if (auto lu = fichier::lire_plafonne(fichier_port, 16); lu && !lu->empty()) port_service = std::atoi(lu->c_str());
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (port_service == 0) echouer("le service n'écrit pas son port");

  const auto comptes = comptes_demo::mots_de_passe(demo / "comptes.txt");
  if (comptes.empty()) echouer("aucun compte dans " + (demo / "comptes.txt").string());
  if (comptes.size() < 2) echouer("il faut deux comptes dans " + (demo / "comptes.txt").string());
  // The checks use the first account; the other one signs in meanwhile, so
  // that its tokens never push the checks' token out of the account's cap.
  const auto& [email, mdp] = *comptes.begin();
  const auto& [email_connexions, mdp_connexions] = *std::next(comptes.begin());
  auto c = client(demo, port_service);
  const std::string demande = demande_connexion(email, mdp);
  auto connexion = c->Post("/api/auth/login", {{"X-Client", "desktop"}}, demande, "application/json");
  if (!connexion || connexion->status != 200) echouer("la connexion au service échoue");
  const auto debut_jeton = connexion->body.find("\"token\":\"");
  if (debut_jeton == std::string::npos) echouer("pas de jeton");
  const std::string jeton =
      connexion->body.substr(debut_jeton + 9, connexion->body.find('"', debut_jeton + 9) - debut_jeton - 9);
  const httplib::Headers acces = {{"X-Client", "desktop"}, {"Authorization", "Bearer " + jeton}};
  auto reponse = c->Get("/api/labs/access", acces);
  if (!reponse || reponse->status != 200) echouer("le contrôle d'accès échoue");
  const auto [statique, port_statique] = servir_statique(demo, reponse->body);
  statique_lance = statique;

  for (const int clients : {1, 8}) {
    Mesure service_max, statique_max;
    for (int r = 0; r < rondes; ++r) {
      const Mesure s = debit(demo, port_service, *service, "/api/labs/access", acces, clients);
      const Mesure t = debit(demo, port_statique, statique, "/acces", {}, clients);
      if (s.par_seconde > service_max.par_seconde) service_max = s;
      if (t.par_seconde > statique_max.par_seconde) statique_max = t;
    }
    std::printf("%d client%s: service %.0f/s (%.1f µs of processor each), static HTTPS server %.0f/s (%.1f µs)\n",
                clients, clients > 1 ? "s" : "", service_max.par_seconde, service_max.processeur_par_requete * 1e6,
                statique_max.par_seconde, statique_max.processeur_par_requete * 1e6);
    std::printf("service access checks per second vs a static HTTPS server: %.2f (%d client%s)\n",
                service_max.par_seconde / statique_max.par_seconde, clients, clients > 1 ? "s" : "");
  }

  constexpr int clients = 8;
  constexpr int connexions = 5;
  const std::string demande_continue = demande_connexion(email_connexions, mdp_connexions);
  Mesure seuls, pendant;
  long connexions_faites = 0;
  double duree_connexions = 0;
  for (int r = 0; r < rondes; ++r) {
    const Mesure s = debit(demo, port_service, *service, "/api/labs/access", acces, clients);
    const auto debut = Horloge::now();
    ConnexionsEnContinu en_continu(demo, port_service, demande_continue, connexions);
    const Mesure p = debit(demo, port_service, *service, "/api/labs/access", acces, clients);
    connexions_faites += en_continu.arreter();
    duree_connexions += std::chrono::duration<double>(Horloge::now() - debut).count();
    if (s.par_seconde > seuls.par_seconde) seuls = s;
    if (p.par_seconde > pendant.par_seconde) pendant = p;
  }
  std::printf("%d clients: access checks alone %.0f/s, while %d connections sign in %.0f/s (%.0f sign-ins/s)\n",
              clients, seuls.par_seconde, connexions, pendant.par_seconde,
              static_cast<double>(connexions_faites) / duree_connexions);
  std::printf("access checks per second while %d connections sign in vs alone: %.2f (at least 0.50 wanted)\n",
              connexions, pendant.par_seconde / seuls.par_seconde);

  // Floods of sign-ins at the service's own (interactive) cost, one the
  // queue holds and one it must turn away in part: the checks must go on
  // beside them, and every sign-in gets its answer.
  for (const int deluge : {64, 256}) {
    Mesure seuls_deluge, pendant_deluge;
    Deluge::Bilan bilan;
    double duree_deluge = 0;
    for (int r = 0; r < rondes; ++r) {
      const Mesure s = debit(demo, port_service, *service, "/api/labs/access", acces, clients);
      const auto debut = Horloge::now();
      Deluge d(demo, port_service, deluge);
      const Mesure p = debit(demo, port_service, *service, "/api/labs/access", acces, clients);
      const Deluge::Bilan b = d.arreter();
      duree_deluge += std::chrono::duration<double>(Horloge::now() - debut).count();
      bilan.verifiees += b.verifiees;
      bilan.renvoyees += b.renvoyees;
      bilan.renvoyees_apres_attente += b.renvoyees_apres_attente;
      for (const auto& [quoi, n] : b.sans_reponse) bilan.sans_reponse[quoi] += n;
      if (s.par_seconde > seuls_deluge.par_seconde) seuls_deluge = s;
      if (p.par_seconde > pendant_deluge.par_seconde) pendant_deluge = p;
    }
    std::printf("%d clients: access checks alone %.0f/s, beside %d connections signing in to unknown addresses "
                "%.0f/s (sign-ins: %.0f/s checked or held back by the limiter, %.0f/s turned away at once, %ld turned "
                "away after a second or more)\n",
                clients, seuls_deluge.par_seconde, deluge, pendant_deluge.par_seconde,
                static_cast<double>(bilan.verifiees) / duree_deluge,
                static_cast<double>(bilan.renvoyees) / duree_deluge, bilan.renvoyees_apres_attente);
    std::printf("access checks per second beside a flood of %d sign-ins vs alone: %.2f\n", deluge,
                pendant_deluge.par_seconde / seuls_deluge.par_seconde);
    if (!bilan.sans_reponse.empty()) {
      std::string quoi;
      for (const auto& [q, n] : bilan.sans_reponse) quoi += " " + std::to_string(n) + " × " + q;
      echouer("des connexions du déluge sans réponse :" + quoi);
    }
  }

  // Twice: the second crowd finds the first one's memory to reuse.
  for (int i = 0; i < 2; ++i) memoire(demo, port_service, *service, 1000);

  ::kill(statique, SIGTERM);
  ::waitpid(statique, nullptr, 0);
  statique_lance = -1;
  // Asked to stop, the service ends cleanly, with status 0; anything else
  // (a crash, a sanitizer's report) fails the benchmark.
  ::kill(*service, SIGTERM);
  const auto fin = processus::attendre(*service);
  service_lance = -1;
  std::error_code ec;
  fs::remove_all(temporaire, ec);
  if (!fin) echouer("attente du service : " + fin.erreur().detail);
  if (!fin->reussi()) echouer("le service s'est arrêté avec " + processus::decrire_statut(*fin));
  return 0;
}
