// A local stand-in of Brivane, the maker's account service, for demos and
// end-to-end tests: sign-in, access check, the catalogue (following the
// account's beta invitation and team membership), and the static files of
// the service's and the maker's hosts (packages, photos, module files), all
// over HTTPS from one data folder:
//   DATA/comptes.json      accounts, passwords as Argon2id hashes
//   DATA/jetons.json       session tokens, as SHA-256 hashes with their account's
//                          address and identity and their expiry
//   DATA/catalogue.json    the catalogue; an app marked "equipeSeulement" is
//                          served to team members only, and beta channels to
//                          invited accounts only
//   DATA/hotes/HOST/PATH   the file served for https://HOST/PATH
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comptes.hpp"
#include "jetons.hpp"
#include "limiteur.hpp"
#include "mot_de_passe.hpp"
#include "resultat.hpp"
#include "serveur.hpp"

namespace service {

struct Options {
  std::filesystem::path donnees;
  std::filesystem::path certificat;  // PEM chain of the server
  std::filesystem::path cle;         // PEM private key
  std::string adresse = "127.0.0.1";
  int port = 0;  // 0: a free port chosen by the system
  Limiteur::Reglages limites;
  std::chrono::seconds duree_jeton{30 * 24 * 3600};
  Serveur::Reglages connexions;  // their limits, how many open at once, the threads
  // The cost of the hash an unknown address is checked against, which the
  // sign-in queue counts every sign-in waiting at; it should be the
  // accounts' own (each stored hash keeps the limits it was made with).
  CoutHachage cout_hachage = CoutHachage::Interactif;
  // How the token file is written; a test may hold a write back to see what
  // waits for it.
  Jetons::Ecriture ecriture_jetons = ecrire_donnees;
  // How a password is hashed (the decoy, at start); a test may hold hashes
  // back to see how they run.
  std::function<Resultat<std::string, std::string>(std::string_view mot_de_passe, CoutHachage cout)> hachage =
      hacher_mot_de_passe;
  // How a password is checked against its hash; a test may hold a check
  // back to see what waits for it.
  std::function<bool(const std::string& hachage, std::string_view mot_de_passe)> verification = verifier_mot_de_passe;
};

class Service {
 public:
  // Loads the certificate and key and prepares the routes; nothing listens yet.
  static Resultat<std::unique_ptr<Service>, std::string> creer(const Options& o);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the address and port; returns the port bound.
  Resultat<int, std::string> lier();
  // Serves until arreter() is called (from another thread or a signal
  // watcher); a failure when it cannot start.
  Resultat<void, std::string> servir();
  void arreter();
  // The time the sign-in queue counts a sign-in's hash now: the decoy
  // hash's, timed at start as many at once as the queue runs together
  // (unless the options set one), until sign-ins have hashed.
  std::chrono::nanoseconds duree_hachage() const;

  struct Etat;

 private:
  explicit Service(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

}  // namespace service
