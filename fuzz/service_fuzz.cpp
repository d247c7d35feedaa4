// Feeds arbitrary bytes to the account service as what one client sends on
// one connection, in process and without TLS: the service's own framing
// (each request read whole or refused, pipelined requests, chunks, records
// split anywhere), then cpp-httplib's request parser, the routes and our
// handlers (sign-in and access-check bodies, headers, file-route paths) run
// exactly as the service runs them. Nothing may crash, hang or throw; the
// parser never reads a request otherwise than the framing; the output is
// HTTP/1.1 answers, nothing follows a refusal, and no answer holds a
// password hash, a file outside the hosts' folder or an app reserved to the
// team (the account is not in it).
//
// Placeholders in the input stand for what a fuzzer cannot guess: "JETON-OK"
// becomes a valid session token of the account below. "\xfe\xfd" splits the
// input into the records it arrives in (TLS records on the service).
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "connexion.hpp"
#include "etat.hpp"
#include "fichier.hpp"
#include "mot_de_passe.hpp"
#include "reponses.hpp"
#include "routes.hpp"
#include "serveur.hpp"
#include "transport.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view jeton_marque = "JETON-OK";
constexpr const char* mot_de_passe = "mot-de-passe-fuzz";
constexpr std::string_view secret = "SECRET-HORS-HOTES";
constexpr std::string_view app_equipe = "app-reservee-equipe";

void exiger(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::string_view separateur = "\xfe\xfd";

// One connection over memory: the client's records in, the answers' bytes
// out; the end of the input is the client's end of stream. Nothing ever
// waits.
class TransportMemoire final : public service::Transport {
 public:
  TransportMemoire(std::string_view entree, std::string& sortie) : sortie_(sortie) {
    for (std::size_t p = 0;;) {
      const std::size_t s = entree.find(separateur, p);
      const std::string_view e = entree.substr(p, s == std::string_view::npos ? std::string_view::npos : s - p);
      if (!e.empty()) enregistrements_.push_back(e);
      if (s == std::string_view::npos) break;
      p = s + separateur.size();
    }
  }
  Etat poignee() override { return Etat::Fait; }
  Etat recevoir(std::string& entree) override {
    if (suivant_ == enregistrements_.size()) return Etat::Fin;
    entree.append(enregistrements_[suivant_++]);
    return Etat::Fait;
  }
  // What is left, or the end of the stream, is there to read at once.
  bool en_reserve() const override { return true; }
  Envoi envoyer(std::string_view octets) override {
    sortie_.append(octets);
    return {Etat::Fait, octets.size(), true};
  }
  void clore(bool) override {}
  Etat jeter(std::size_t&) override { return Etat::Fin; }
  void adresse_client(std::string& ip, int& port) override {
    ip = "127.0.0.1";
    port = 50000;
  }
  void adresse_locale(std::string& ip, int& port) override {
    ip = "127.0.0.1";
    port = 443;
  }
  int descripteur() const override { return -1; }

 private:
  std::vector<std::string_view> enregistrements_;
  std::size_t suivant_ = 0;
  std::string& sortie_;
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
  // The service's server, its connections given by the fuzz target.
  std::unique_ptr<service::Serveur> serveur =
      std::make_unique<service::Serveur>(service::ContexteTls{}, service::Serveur::Reglages{});
  service::Delais delais;
  service::LimitesRequete limites;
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
    auto trouve = etat->comptes.trouver(c.email);
    exiger(trouve.ok() && trouve->has_value());
    auto j = etat->jetons.creer(c.email, (*trouve)->identite);
    exiger(j.ok());
    jeton = *j;

    // As the service sets it up.
    serveur->set_payload_max_length(service::max_corps_requete);
    serveur->set_keep_alive_max_count(100);
    service::installer_routes(*etat, *serveur);
    limites = serveur->limites();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static Banc banc;
  std::string entree(reinterpret_cast<const char*>(donnees), taille);
  for (std::size_t p = 0; (p = entree.find(jeton_marque, p)) != std::string::npos; p += banc.jeton.size()) {
    entree.replace(p, jeton_marque.size(), banc.jeton);
  }
  std::string sortie;
  service::Connexion c(std::make_unique<TransportMemoire>(entree, sortie), banc.delais, banc.limites,
                       std::chrono::steady_clock::now());
  // Served as the event loop serves it, each request handled as it comes
  // whole; over memory nothing waits, so each step ends in a request or the end.
  while (c.phase() != service::Connexion::Phase::Close) {
    c.avancer(std::chrono::steady_clock::now());
    if (c.phase() == service::Connexion::Phase::Traitement) {
      banc.serveur->traiter(c);
    } else {
      exiger(c.phase() == service::Connexion::Phase::Close);
    }
  }
  exiger(c.issue() != service::Connexion::Issue::Desaccord);
  exiger(sortie.empty() || sortie.starts_with("HTTP/1.1 "));
  if (c.issue() == service::Connexion::Issue::Refusee) {
    bool refus_a_la_fin = false;
    for (int statut : {400, 411, 413, 414, 415, 431}) refus_a_la_fin = refus_a_la_fin || sortie.ends_with(service::reponse_de_refus(statut));
    exiger(refus_a_la_fin);
  }
  exiger(sortie.find("$argon2id$") == std::string::npos);
  exiger(sortie.find(secret) == std::string::npos);
  exiger(sortie.find(app_equipe) == std::string::npos);
  return 0;
}
