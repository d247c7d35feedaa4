// What the service's tests share: a data folder with accounts and a
// catalogue, the service running in this process on a loopback port with a
// certificate made by the test, and the client settings that reach it the way
// the hub does (the service's and the maker's host names routed to the port,
// only the test's authority trusted).
#pragma once

#include <signal.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "service.hpp"
#include "support.hpp"
#include "velmora_suite_brivane.hpp"

namespace banc {

inline const std::string origine = "https://brivane.cloud";

// cpp-httplib builds its table of request methods in a function-local static
// on the first request it reads. The guard's fast check is inlined in the
// library, which is not built with ThreadSanitizer: a worker that finds the
// table built never shows TSan the acquire, and concurrent requests then get
// a race reported wholly inside the library. One request read here, before
// any worker exists, builds the table in a thread that starts them all.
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
};

inline void ajouter(const std::filesystem::path& donnees, const CompteTest& c) {
  service::Compte compte;
  compte.email = c.email;
  compte.nom = c.nom;
  compte.label = c.label;
  compte.photo = c.photo;
  compte.equipe = c.equipe;
  compte.beta = c.beta;
  auto h = service::hacher_mot_de_passe(c.mot_de_passe);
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
  explicit Service(service::Limiteur::Reglages limites = {}, std::chrono::seconds duree = std::chrono::hours(1)) {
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
    fil_ = std::thread([this] { service_->servir(); });
  }
  void arreter() {
    if (service_) service_->arreter();
    if (fil_.joinable()) fil_.join();
  }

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

}  // namespace banc
