// What the tests of every library share: a fresh temporary folder, a real
// loopback HTTP(S) server, and certificates made on the spot for TLS tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "processus.hpp"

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
// The names of the entries directly in a folder; empty when it cannot be listed.
std::set<std::string> noms_dans(const std::filesystem::path& dossier);

// The SHA-256 of the bytes, in lower-case hexadecimal.
std::string sha256_hex(const std::string& octets);

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost (and the extra DNS names given, for tests that route a real host
// name to the loopback server) signed by it, all in PEM files of a folder of the test.
struct Certificats {
  std::filesystem::path ca;     // the authority's certificate, for clients to trust
  std::filesystem::path cert;   // the server's certificate
  std::filesystem::path cle;    // the server's private key
};
Certificats creer_certificats(const std::filesystem::path& dossier, const std::vector<std::string>& noms = {});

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

// ---- App bundles and this build's stand-ins of the macOS tools ----------------

// What a fixture bundle says about itself.
struct BundleFixture {
  std::string identifiant = "fr.velmorastudio.exemple";     // CFBundleIdentifier
  std::optional<std::string> version = "1.0.0";              // CFBundleShortVersionString; none: key absent
  std::optional<std::string> executable = "exemple";         // CFBundleExecutable; none: key and program absent
  int secondes = 3600;                                       // how long the program stays up
};

// Makes an app bundle at `bundle` (its parents too): Contents/Info.plist in
// XML and, when an executable is named, Contents/MacOS/NAME, a bash script
// that turns into `sleep` while keeping its own full path as argument 0, so
// that `pgrep -f '^PATH'` and the quit script find it like a real app.
// As on a Mac, `quit app id "ID"` reaches every app of that id in the
// user's session: here every process started with the same HOME, so a test
// program with an EnvironnementTemporaire is a session of its own, while the
// programs that keep the user's HOME share one and quit ids no other runs.
void creer_bundle(const std::filesystem::path& bundle, const BundleFixture& f = {});

// An executable shell script (`#!/bin/sh` and the body) standing in for a
// tool of the table; its path.
std::string script(const std::filesystem::path& chemin, const std::string& corps);

// The path of one of this build's macOS tool stand-ins ("hdiutil", "codesign",
// "ditto", "osascript", "open").
std::string outil_macos(const std::string& nom);

// Runs a stand-in tool to its end; throws when it cannot be started.
processus::Sortie executer_outil_macos(const std::string& nom, const std::vector<std::string>& arguments);

// `codesign --sign EQUIPE BUNDLE` ("-" for an ad-hoc signature; an existing
// signature is replaced); throws when the tool fails.
void signer_bundle(const std::filesystem::path& bundle, const std::string& equipe);

// `hdiutil create -srcfolder DOSSIER [-encryption] -o IMAGE`: an image whose
// root holds the folder's contents; throws when the tool fails.
void creer_image(const std::filesystem::path& dossier, const std::filesystem::path& image, bool chiffree = false);

// The live processes whose argument 0 is exactly this path (zombies excluded).
std::vector<int> processus_lances_depuis(const std::filesystem::path& executable);

// The live processes whose executable or argument 0 lies below the folder.
std::vector<int> processus_sous(const std::filesystem::path& dossier);

// Sends SIGKILL to each process and waits until each has ended.
void terminer(const std::vector<int>& pids);

// A child process of the test: killed (SIGKILL) and reaped when dropped,
// unless the test reaped it itself and set `pid` to 0.
struct Enfant {
  int pid = 0;
  ~Enfant();
};

// How long a test waits for what a loaded machine may be slow to bring (a
// thread, a process, a server): generous, since only a failing test waits
// that long.
inline constexpr std::chrono::seconds delai_attente{60};

// Polls the condition every 20 ms until it holds (true) or the delay has
// passed (false).
bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai = delai_attente);

// Thrown by attendre_ou_echouer once its failure is reported.
struct AttenteExpiree : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Waits as attendre_que; when the delay passes first, fails the test with
// "waited N s for: QUOI" and throws AttenteExpiree, which GoogleTest turns
// into the end of the test: nothing after the wait runs on a state that never
// came, even from a helper that returns a value.
void attendre_ou_echouer(std::string_view quoi, const std::function<bool()>& condition,
                         std::chrono::milliseconds delai = delai_attente);

// A door that threads wait at until the test opens it (open at first).
class Porte {
 public:
  void fermer();
  void ouvrir();
  // Returns at once while the door is open, else when it opens.
  void passer();

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool ouverte_ = true;
};

// ---- Whole programs whose HOME is the test's ----------------------------------

// HOME, TMPDIR and XDG_DATA_HOME (so the Trash) pointing into one fresh
// folder named after the prefix, removed at the end. Build it at static
// initialisation, before any thread starts: the environment is not changed
// safely once threads run.
class EnvironnementTemporaire {
 public:
  explicit EnvironnementTemporaire(const std::string& prefixe);
  ~EnvironnementTemporaire();
  EnvironnementTemporaire(const EnvironnementTemporaire&) = delete;
  EnvironnementTemporaire& operator=(const EnvironnementTemporaire&) = delete;
  const std::filesystem::path& maison() const { return maison_; }
  const std::filesystem::path& temporaire() const { return temporaire_; }
  std::filesystem::path corbeille() const { return maison_ / ".local" / "share" / "Trash"; }

 private:
  std::filesystem::path racine_, maison_, temporaire_;
};

// A bundle made at `travail`/source/`nom_bundle`, signed by the team ("-":
// ad hoc), put in a disk image at `travail`/paquet.dmg; the image's bytes.
// Throws when a tool fails.
std::string image_de_bundle(const std::filesystem::path& travail, const std::string& nom_bundle,
                            const BundleFixture& f, const std::string& equipe);

}  // namespace test_support
