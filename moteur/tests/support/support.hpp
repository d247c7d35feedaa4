// What the tests of every library share: a fresh temporary folder, a real
// loopback HTTP(S) server, and certificates made on the spot for TLS tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace test_support {

// A fresh folder under TMPDIR (or /tmp), removed with everything in it.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }
  std::filesystem::path operator/(const std::string& nom) const { return chemin_ / nom; }

 private:
  std::filesystem::path chemin_;
};

void ecrire_fichier(const std::filesystem::path& p, const std::string& contenu);
std::string lire_fichier(const std::filesystem::path& p);

// The SHA-256 of the bytes, in lower-case hexadecimal.
std::string sha256_hex(const std::string& octets);

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it, all in PEM files of a folder of the test.
struct Certificats {
  std::filesystem::path ca;     // the authority's certificate, for clients to trust
  std::filesystem::path cert;   // the server's certificate
  std::filesystem::path cle;    // the server's private key
};
Certificats creer_certificats(const std::filesystem::path& dossier);

// A real server on 127.0.0.1 with an ephemeral port. Add routes through
// serveur() before demarrer(); the destructor stops it and joins its thread.
class ServeurLocal {
 public:
  ServeurLocal();                                  // plain http
  explicit ServeurLocal(const Certificats& tls);   // https
  ~ServeurLocal();
  ServeurLocal(const ServeurLocal&) = delete;
  ServeurLocal& operator=(const ServeurLocal&) = delete;

  httplib::Server& serveur() { return *serveur_; }
  void demarrer();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base() const;

 private:
  std::unique_ptr<httplib::Server> serveur_;
  bool tls_ = false;
  int port_ = 0;
  std::thread fil_;
};

}  // namespace test_support
