// Feeds arbitrary bytes to the account service as one HTTP request, in
// process and without a socket: cpp-httplib's request parser, the routes and
// our handlers (sign-in and access-check bodies, headers, file-route paths)
// run exactly as the service installs them. Nothing may crash, hang or
// throw; an answer is an HTTP/1.1 answer and never holds a password hash, a
// file outside the hosts' folder or an app reserved to the team (the account
// is not in it).
//
// Placeholders in the input stand for what a fuzzer cannot guess: "JETON-OK"
// becomes a valid session token of the account below.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "etat.hpp"
#include "fichier.hpp"
#include "mot_de_passe.hpp"
#include "routes.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view jeton_marque = "JETON-OK";
constexpr const char* mot_de_passe = "mot-de-passe-fuzz";
constexpr std::string_view secret = "SECRET-HORS-HOTES";
constexpr std::string_view app_equipe = "app-reservee-equipe";

void exiger(bool condition) {
  if (!condition) __builtin_trap();
}

// The request's bytes in, the answer's bytes out.
class Flux : public httplib::Stream {
 public:
  explicit Flux(std::string_view entree) : entree_(entree) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* p, size_t n) override {
    n = std::min(n, entree_.size() - pos_);
    std::memcpy(p, entree_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* p, size_t n) override {
    sortie_.append(p, n);
    return static_cast<ssize_t>(n);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 443;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  const std::string& sortie() const { return sortie_; }

 private:
  std::string_view entree_;
  std::size_t pos_ = 0;
  std::string sortie_;
};

// The service's server without TLS: the routes are installed on it as the
// service installs them, and one request is handled from a stream.
class Serveur : public httplib::SSLServer {
 public:
  Serveur() : httplib::SSLServer("", "") {}
  void traiter(Flux& flux) {
    bool fermee = false;
    (void)process_request(flux, true, fermee, nullptr);
  }
};

// The service's cheapest hash, which verifies in microseconds: its default
// cost would make a sign-in take tens of milliseconds.
std::string hacher(const char* texte) {
  auto h = service::hacher_mot_de_passe(texte, service::CoutHachage::Minimal);
  exiger(h.ok());
  return *h;
}

void ecrire(const fs::path& p, std::string_view contenu) {
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  exiger(fichier::ecrire_atomique(p, contenu).ok());
}

struct Banc {
  std::unique_ptr<service::Service::Etat> etat;
  std::unique_ptr<Serveur> serveur = std::make_unique<Serveur>();
  std::string jeton;

  Banc() {
    exiger(service::sodium_pret());
    std::string modele = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/velmora-fuzz-XXXXXX");
    exiger(::mkdtemp(modele.data()) != nullptr);
    const fs::path donnees = modele;
    ecrire(donnees / secret, secret);
    ecrire(donnees / "hotes/dl.brivane.cloud/paquets/notes.txt", "notes");
    fs::create_symlink("../../../SECRET-HORS-HOTES", donnees / "hotes/dl.brivane.cloud/paquets/lien");
    ecrire(donnees / "catalogue.json", R"({"format":1,"apps":[{"app":"kellis","releases":{"stable":{},"beta":{}}},)"
                                       R"({"app":"app-reservee-equipe","equipeSeulement":true}]})");

    service::Options o;
    o.donnees = donnees;
    o.duree_jeton = std::chrono::seconds(3600);
    etat = std::make_unique<service::Service::Etat>(o);
    service::Compte c;
    c.email = "ada@exemple.fr";
    c.nom = "Ada";
    c.hachage = hacher(mot_de_passe);
    exiger(etat->comptes.ajouter(c).ok());
    etat->hachage_leurre = hacher("leurre");
    auto j = etat->jetons.creer(c.email);
    exiger(j.ok());
    jeton = *j;

    // As the service sets it: bodies past the limit are refused unread.
    serveur->set_payload_max_length(service::max_corps_requete);
    service::installer_routes(*etat, *serveur);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static Banc banc;
  std::string requete(reinterpret_cast<const char*>(donnees), taille);
  for (std::size_t p = 0; (p = requete.find(jeton_marque, p)) != std::string::npos; p += banc.jeton.size()) {
    requete.replace(p, jeton_marque.size(), banc.jeton);
  }
  Flux flux(requete);
  banc.serveur->traiter(flux);
  const std::string& sortie = flux.sortie();
  exiger(sortie.empty() || sortie.starts_with("HTTP/1.1 "));
  exiger(sortie.find("$argon2id$") == std::string::npos);
  exiger(sortie.find(secret) == std::string::npos);
  exiger(sortie.find(app_equipe) == std::string::npos);
  return 0;
}
