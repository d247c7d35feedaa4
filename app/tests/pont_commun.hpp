// What the bridge's tests share: a program-wide temporary HOME (set before
// any thread starts), a loopback server for the catalogue, the app packages
// and the hub's package (plain http to this computer, which the test's URL
// policy allows), a TLS loopback server for module files, a catalogue built
// as JSON, the log's lines and a repaint handle that counts its wake-ups.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "module_job.hpp"
#include "pont/pont.hpp"
#include "services/journal.hpp"
#include "services/reveil.hpp"
#include "support.hpp"

namespace pont_test {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;
using modele::VelmoraApp;
using namespace std::chrono_literals;

inline const test_support::EnvironnementTemporaire environnement("velmora-pont");
inline fs::path maison() { return environnement.maison(); }
inline fs::path applications() { return maison() / "Applications"; }
inline fs::path donnees() { return maison() / "Library" / "Application Support"; }

// Module files come from the catalogue's public hosts; here the same path on
// the TLS loopback server, fetched by the real HTTPS source.
class SourceLocale : public modules::Source {
 public:
  SourceLocale(std::string base, const fs::path& autorite) : base_(std::move(base)), https_(reglages(autorite)) {}
  Resultat<std::unique_ptr<modules::Lecteur>, erreur::Erreur> open(const modules::ModuleFile& fichier) override {
    modules::ModuleFile ici = fichier;
    ici.url = base_ + fichier.url.substr(fichier.url.find('/', std::string_view("https://").size()));
    return https_.open(ici);
  }

 private:
  static modules::Https::Reglages reglages(const fs::path& autorite) {
    modules::Https::Reglages r;
    r.autorites = autorite;
    return r;
  }
  std::string base_;
  modules::Https https_;
};

inline J release(const std::string& version, const std::string& url, const std::string& octets) {
  return {{"version", version},   {"url", url},          {"size", octets.size()},
          {"sha256", test_support::sha256_hex(octets)}, {"title", "Titre " + version},
          {"notes", "Notes\nde " + version}, {"date", "2024-05-01"}};
}

class PontTest : public ::testing::Test {
 protected:
  // Declared before the servers, whose handlers use them until they stop.
  std::mutex verrou;
  std::string catalogue = J{{"format", 1}, {"apps", J::array()}}.dump();
  int statut_catalogue = 200;
  std::vector<std::string> autorisations;  // the Authorization header of each catalogue request
  std::map<std::string, std::string> paquets;
  std::map<std::string, std::string> fichiers;  // module files, by path
  std::atomic<bool> fin{false};
  test_support::Porte porte_catalogue;
  std::atomic<int> reveils{0};
  std::vector<std::string> lignes_journal;

  test_support::DossierTemporaire tmp;
  test_support::Certificats certs = test_support::creer_certificats(tmp / "certs");
  test_support::ServeurLocal http;
  test_support::ServeurLocal https{certs};
  modele::Contexte ctx = std::make_shared<reveil::Reveil>([this] { ++reveils; });
  std::optional<fs::path> bundle_hub;
  std::unique_ptr<pont::Pont> pont;

  void SetUp() override {
    journal::installer([this](journal::Niveau niveau, std::string_view cible, std::string_view message) {
      const std::lock_guard g(verrou);
      if (niveau == journal::Niveau::Warn && cible == "velmora_suite::pont") lignes_journal.emplace_back(message);
    });
    http.serveur().Get("/catalogue", [this](const httplib::Request& req, httplib::Response& res) {
      porte_catalogue.passer();
      const std::lock_guard g(verrou);
      autorisations.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization") : "");
      res.status = statut_catalogue;
      res.set_content(catalogue, "application/json");
    });
    http.serveur().Get(R"(/paquet/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      const std::lock_guard g(verrou);
      const auto it = paquets.find(req.matches[1]);
      if (it == paquets.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "application/octet-stream");
    });
    // Headers and a first chunk, then silence until the test ends.
    http.serveur().Get("/muet", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100'000, "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(std::string(1000, 'a').data(), 1000);
                                 while (!fin) std::this_thread::sleep_for(20ms);
                                 return false;
                               });
    });
    https.serveur().Get(R"(/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string contenu;
      {
        const std::lock_guard g(verrou);
        const auto it = fichiers.find(req.path);
        if (it == fichiers.end()) {
          res.status = 404;
          return;
        }
        contenu = it->second;
      }
      if (req.path.find("lent") == std::string::npos) {
        res.set_content(contenu, "application/octet-stream");
        return;
      }
      // A first chunk, then a drip that a cancel interrupts at once.
      res.set_content_provider(contenu.size(), "application/octet-stream",
                               [this, contenu](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 if (offset == 0) return sink.write(contenu.data(), 1000);
                                 if (fin) return false;
                                 std::this_thread::sleep_for(50ms);
                                 return sink.write(contenu.data() + offset, 1);
                               });
    });
    http.demarrer();
    https.demarrer();
  }

  void TearDown() override {
    fin = true;
    porte_catalogue.ouvrir();
    pont.reset();
    // The bridge's workers may outlive it (the watcher wakes after its next
    // look), as they outlive the hub's loop: their wakes reach no fixture.
    ctx->desarmer();
    journal::installer({});
    // Apps that a failed test left running go with its home.
    test_support::terminer(test_support::processus_sous(maison()));
    std::error_code ec;
    for (const auto& nom : test_support::noms_dans(maison())) fs::remove_all(maison() / nom, ec);
  }

  pont::Options options() {
    pont::Options o;
    o.adresse_catalogue = http.base() + "/catalogue";
    o.politique = policy::Policy{.http_local = true};
    o.job.dossier_cache = tmp / "cache";
    o.source_modules = [this] { return std::make_shared<SourceLocale>(https.base(), certs.ca); };
    o.bundle_courant = [this] { return bundle_hub; };
    return o;
  }
  void demarrer() { pont = std::make_unique<pont::Pont>(options()); }
  void demarrer(pont::Options o) { pont = std::make_unique<pont::Pont>(std::move(o)); }

  void servir_catalogue(const J& document, int statut = 200) {
    const std::lock_guard g(verrou);
    catalogue = document.dump();
    statut_catalogue = statut;
  }
  // A package served at /paquet/{nom}; its address.
  std::string servir_paquet(const std::string& nom, const std::string& octets) {
    const std::lock_guard g(verrou);
    paquets[nom] = octets;
    return http.base() + "/paquet/" + nom;
  }
  std::vector<std::string> lignes() {
    const std::lock_guard g(verrou);
    return lignes_journal;
  }
  bool journal_contient(const std::string& debut) {
    for (const auto& l : lignes()) {
      if (l.starts_with(debut)) return true;
    }
    return false;
  }

  // Polls the snapshot until the condition holds; the last snapshot. When it
  // never does, the test fails there, naming `quoi`.
  modele::Instantane attendre(std::string_view quoi, const std::function<bool(const modele::Instantane&)>& condition) {
    modele::Instantane s;
    test_support::attendre_ou_echouer(quoi, [&] {
      s = pont->instantane();
      return condition(s);
    });
    return s;
  }
  // One catalogue check, waited for.
  modele::Instantane verifier() {
    pont->verifier(ctx);
    return attendre("the catalogue check's end", [](const modele::Instantane& s) { return !s.verification_en_cours; });
  }
};

inline const modele::AppVue* vue(const modele::Instantane& s, VelmoraApp app) {
  for (const auto& v : s.apps) {
    if (v.app == app) return &v;
  }
  return nullptr;
}

inline const modele::VueModule* module_vu(const modele::Instantane& s, const std::string& id) {
  for (const auto& m : s.modules) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

}  // namespace pont_test
