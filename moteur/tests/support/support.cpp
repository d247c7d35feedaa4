#include "support.hpp"

#include <gtest/gtest.h>

#include "sha256.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <signal.h>
#include <sys/wait.h>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "constantes.hpp"

namespace fs = std::filesystem;

namespace test_support {

// The name joins the pid, a counter shared by every instance and thread of the process, and a
// random number, so folders of the same program and of concurrent programs don't collide. An
// existing name makes create_directory return false and the next attempt gets a new counter value;
// after 100 failures the constructor throws. canonical stores the resolved path, so a TMPDIR
// reached through a symbolic link still yields the real path.
DossierTemporaire::DossierTemporaire() {
  const char* base = std::getenv("TMPDIR");
  fs::path racine = (base && *base) ? fs::path(base) : fs::temp_directory_path();
  static std::atomic<unsigned> compteur{0};
  std::random_device alea;
  for (int essai = 0; essai < 100; ++essai) {
    fs::path p = racine / ("velmora-test-" + std::to_string(::getpid()) + "-" + std::to_string(compteur++) + "-" +
                           std::to_string(alea()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      chemin_ = fs::canonical(p);
      return;
    }
  }
  throw std::runtime_error("impossible de créer un dossier temporaire");
}

// Every error lands in ec, so the destructor never throws. The iterator visits a directory before
// entering it, so the owner permissions are added in time for its contents to be listed and later
// removed. Symbolic links are not followed. Iteration stops at its first error, and whatever
// remove_all cannot delete is left behind.
DossierTemporaire::~DossierTemporaire() {
  std::error_code ec;
  // Tests make read-only trees (mounted images); make them writable before removal.
  for (auto it = fs::recursive_directory_iterator(chemin_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(chemin_, ec);
}

// Missing parent folders are created and their errors ignored; any failure then shows up as a
// failed stream, which throws. An existing file is truncated.
void ecrire_fichier(const fs::path& p, const std::string& contenu) {
  std::error_code ec;
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << contenu;
  if (!f) throw std::runtime_error("écriture impossible : " + p.string());
}

// A missing or unreadable file gives an empty string rather than an error. vivant and the /proc
// scans rely on this for processes that end while being read.
std::string lire_fichier(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string sha256_hex(const std::string& octets) { return sha256::de_texte(octets); }

// A listing error ends the loop quietly, so the set may be partial.
std::set<std::string> noms_dans(const fs::path& dossier) {
  std::set<std::string> r;
  std::error_code ec;
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    r.insert(it->path().filename().string());
  }
  return r;
}

namespace {

// A fresh P-256 key; the caller owns it and frees it with EVP_PKEY_free.
EVP_PKEY* nouvelle_cle() {
  EVP_PKEY* cle = EVP_EC_gen("P-256");
  if (!cle) throw std::runtime_error("EVP_EC_gen");
  return cle;
}

// With no issuer, the certificate is self-signed: the issuer name is its own subject and it is
// signed with its own key. Serial numbers come from a process-wide counter, so no two certificates
// of a run share one. Validity runs from one hour ago to 30 days ahead. The caller owns the
// returned X509.
X509* nouveau_certificat(EVP_PKEY* cle, const char* nom, X509* emetteur, EVP_PKEY* cle_emetteur, bool autorite,
                         const std::vector<std::string>& noms = {}) {
  X509* c = X509_new();
  static std::atomic<long> serie{1};
  ASN1_INTEGER_set(X509_get_serialNumber(c), serie++);
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3600L * 24 * 30);
  X509_set_pubkey(c, cle);
  X509_NAME* n = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(nom), -1, -1, 0);
  X509_set_issuer_name(c, emetteur ? X509_get_subject_name(emetteur) : n);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, emetteur ? emetteur : c, c, nullptr, nullptr, 0);
  auto ajouter = [&](int nid, const char* valeur) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, valeur);
    if (!ext) throw std::runtime_error("extension X509");
    X509_add_ext(c, ext, -1);
    X509_EXTENSION_free(ext);
  };
  if (autorite) {
    ajouter(NID_basic_constraints, "critical,CA:TRUE");
    ajouter(NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ajouter(NID_basic_constraints, "critical,CA:FALSE");
    std::string alt = "DNS:localhost,IP:127.0.0.1";
    for (const auto& n : noms) alt += ",DNS:" + n;
    ajouter(NID_subject_alt_name, alt.c_str());
    ajouter(NID_ext_key_usage, "serverAuth");
  }
  X509_sign(c, cle_emetteur ? cle_emetteur : cle, EVP_sha256());
  return c;
}

// Either part may be null: the certificate is written first, then the key, unencrypted, into a
// truncated file.
void ecrire_pem(const fs::path& p, X509* c, EVP_PKEY* cle) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) throw std::runtime_error("écriture impossible : " + p.string());
  if (c) PEM_write_X509(f, c);
  if (cle) PEM_write_PrivateKey(f, cle, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

}  // namespace

// The authority is made first, because the leaf is signed with its key. Only the three paths
// outlive the call; every OpenSSL object is freed before it returns.
Certificats creer_certificats(const fs::path& dossier, const std::vector<std::string>& noms) {
  fs::create_directories(dossier);
  EVP_PKEY* cle_ca = nouvelle_cle();
  X509* ca = nouveau_certificat(cle_ca, "Autorite de test Velmora", nullptr, nullptr, true);
  EVP_PKEY* cle = nouvelle_cle();
  X509* cert = nouveau_certificat(cle, "127.0.0.1", ca, cle_ca, false, noms);
  Certificats r{dossier / "ca.pem", dossier / "serveur.pem", dossier / "serveur-cle.pem"};
  ecrire_pem(r.ca, ca, nullptr);
  ecrire_pem(r.cert, cert, nullptr);
  ecrire_pem(r.cle, nullptr, cle);
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(cle);
  EVP_PKEY_free(cle_ca);
  return r;
}

ServeurLocal::ServeurLocal() : serveur_(std::make_unique<httplib::Server>()) {}

ServeurLocal::ServeurLocal(const Certificats& tls)
    : serveur_(std::make_unique<httplib::SSLServer>(tls.cert.c_str(), tls.cle.c_str())), tls_(true) {}

// Binding first picks the ephemeral port before the listening thread starts, so port() is valid as
// soon as this returns. Start-up waits up to delai_attente for is_running and throws otherwise.
void ServeurLocal::demarrer() {
  port_ = serveur_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("le serveur de test ne peut pas écouter");
  fil_ = std::thread([this] { serveur_->listen_after_bind(); });
  if (!attendre_que([&] { return serveur_->is_running(); })) throw std::runtime_error("le serveur de test ne démarre pas");
}

// If demarrer never ran, the thread is not joinable and only stop is called.
ServeurLocal::~ServeurLocal() {
  serveur_->stop();
  if (fil_.joinable()) fil_.join();
}

std::string ServeurLocal::base() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

namespace {

// Only &, < and > are replaced, which is enough for element text; quotes pass unchanged. Example:
// "a&b" becomes "a&amp;b".
std::string echapper_xml(const std::string& s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      default: r += c;
    }
  }
  return r;
}

// A process that has ended but not yet been reaped counts as gone.
bool vivant(int pid) {
  // The stat line reads "pid (comm) state …" and comm may contain spaces or ')', so the last ')'
  // is searched and the state is two characters after it. For "42 (sleep) S", the ')' is at 9 and
  // position 11 holds 'S', so the process is alive. A vanished process gives an empty string and
  // counts as gone.
  const std::string stat = lire_fichier("/proc/" + std::to_string(pid) + "/stat");
  const auto fin_nom = stat.rfind(')');
  return fin_nom != std::string::npos && fin_nom + 2 < stat.size() && stat[fin_nom + 2] != 'Z';
}

}  // namespace

// Optional keys are left out when their values are absent, and values are escaped so an identifier
// holding '&' still makes valid XML.
void creer_bundle(const fs::path& bundle, const BundleFixture& f) {
  std::string plist =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  const auto cle = [&](const char* nom, const std::string& valeur) {
    plist += std::string("  <key>") + nom + "</key>\n  <string>" + echapper_xml(valeur) + "</string>\n";
  };
  cle("CFBundleIdentifier", f.identifiant);
  if (f.version) cle("CFBundleShortVersionString", *f.version);
  if (f.executable) cle("CFBundleExecutable", *f.executable);
  plist += "</dict>\n</plist>\n";
  ecrire_fichier(bundle / "Contents" / "Info.plist", plist);
  if (f.executable) {
    const fs::path programme = bundle / "Contents" / "MacOS" / *f.executable;
    ecrire_fichier(programme, "#!/bin/bash\nexec -a \"$0\" /bin/sleep " + std::to_string(f.secondes) + "\n");
    // Mode 755 replaces the one the file was created with, so the program is executable.
    fs::permissions(programme, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  }
}

std::string script(const fs::path& chemin, const std::string& corps) {
  ecrire_fichier(chemin, "#!/bin/sh\n" + corps + "\n");
  // Mode 700 replaces the created mode: only the owner can run it.
  fs::permissions(chemin, fs::perms::owner_all);
  return chemin.string();
}

std::string outil_macos(const std::string& nom) { return std::string(constantes::dossier_outils) + "/" + nom; }

// The tool gets 60 seconds. Only a failure to run it throws; a tool that exits with an error comes
// back in Sortie for the caller to check.
processus::Sortie executer_outil_macos(const std::string& nom, const std::vector<std::string>& arguments) {
  auto r = processus::executer(outil_macos(nom), arguments, {.delai = std::chrono::seconds(60)});
  if (!r) throw std::runtime_error(r.erreur().detail);
  return *r;
}

void signer_bundle(const fs::path& bundle, const std::string& equipe) {
  const auto s = executer_outil_macos("codesign", {"--sign", equipe, "--force", bundle.string()});
  if (!s.reussi()) throw std::runtime_error("codesign --sign : " + s.erreurs);
}

void creer_image(const fs::path& dossier, const fs::path& image, bool chiffree) {
  std::vector<std::string> arguments = {"create", "-srcfolder", dossier.string()};
  if (chiffree) arguments.push_back("-encryption");
  // "-o IMAGE" goes after the optional "-encryption".
  arguments.insert(arguments.end(), {"-o", image.string()});
  const auto s = executer_outil_macos("hdiutil", arguments);
  if (!s.reussi()) throw std::runtime_error("hdiutil create : " + s.erreurs);
}

// Only all-digit /proc entries are processes, which also makes stoi safe. cmdline is
// NUL-separated, so argument 0 is everything before the first NUL, compared exactly. A process
// gone between listing and reading yields an empty cmdline and is skipped.
std::vector<int> processus_lances_depuis(const fs::path& executable) {
  std::vector<int> pids;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string ligne = lire_fichier(it->path() / "cmdline");
    if (ligne.substr(0, ligne.find('\0')) == executable.string() && vivant(std::stoi(nom))) {
      pids.push_back(std::stoi(nom));
    }
  }
  return pids;
}

// The trailing "/" keeps a sibling such as "/a/bc" out when the folder is "/a/b". Both tests are
// needed: a fixture bundle's script execs sleep, so its exe link points to sleep while its
// argument 0 keeps the script's path. A link that cannot be read gives an empty path through the
// error code.
std::vector<int> processus_sous(const fs::path& dossier) {
  std::vector<int> pids;
  const std::string prefixe = dossier.string() + "/";
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e;
    const std::string exe = fs::read_symlink(it->path() / "exe", e).string();
    const std::string ligne = lire_fichier(it->path() / "cmdline");
    const std::string argument0 = ligne.substr(0, ligne.find('\0'));
    if ((exe.starts_with(prefixe) || argument0.starts_with(prefixe)) && vivant(std::stoi(nom))) {
      pids.push_back(std::stoi(nom));
    }
  }
  return pids;
}

// kill errors are ignored, since a process may already have ended. Zombies count as ended through
// vivant, so this wait does not need them reaped. The wait's result is dropped: a process still
// alive after delai_attente passes unnoticed here.
void terminer(const std::vector<int>& pids) {
  for (const int pid : pids) ::kill(pid, SIGKILL);
  attendre_que([&] {
    for (const int pid : pids) {
      if (vivant(pid)) return false;
    }
    return true;
  });
}

// A pid of 0 or less means nothing to do. waitpid is retried on EINTR so the child is really
// reaped; any other error ends the loop.
Enfant::~Enfant() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero delay. The wait can run past the delay by one 20 ms sleep plus one evaluation.
bool attendre_que(const std::function<bool()>& condition, std::chrono::milliseconds delai) {
  const auto fin = std::chrono::steady_clock::now() + delai;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void attendre_ou_echouer(std::string_view quoi, const std::function<bool()>& condition,
                         std::chrono::milliseconds delai) {
  if (attendre_que(condition, delai)) return;
  // Seconds are truncated: a 1500 ms delay prints "waited 1 s".
  const std::string message =
      "waited " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delai).count()) + " s for: " +
      std::string(quoi);
  // The failure is recorded before the throw, so it is reported even if a caller catches
  // AttenteExpiree.
  ADD_FAILURE() << message;
  throw AttenteExpiree(message);
}

void Porte::fermer() {
  const std::lock_guard g(m_);
  // No notify is needed: closing the door releases no one.
  ouverte_ = false;
}

void Porte::ouvrir() {
  {
    const std::lock_guard g(m_);
    ouverte_ = true;
  }
  // The flag is set under the lock and the notification sent after it is released; waiters check
  // the flag through the predicate.
  cv_.notify_all();
}

void Porte::passer() {
  std::unique_lock g(m_);
  // The predicate handles spurious wake-ups and returns at once when the door is already open.
  cv_.wait(g, [&] { return ouverte_; });
}

EnvironnementTemporaire::EnvironnementTemporaire(const std::string& prefixe) {
  // The base is always /tmp, not TMPDIR; mkdtemp fills in the X's and creates the folder, and on
  // failure racine_ stays empty and the constructor throws.
  std::string modele = "/tmp/" + prefixe + "-XXXXXX";
  if (const char* d = ::mkdtemp(modele.data())) racine_ = fs::canonical(d);
  if (racine_.empty()) throw std::runtime_error("mkdtemp");
  maison_ = racine_ / "maison";
  temporaire_ = racine_ / "tmp";
  fs::create_directories(maison_);
  fs::create_directories(temporaire_);
  ::setenv("HOME", maison_.c_str(), 1);
  ::setenv("TMPDIR", temporaire_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (maison_ / ".local" / "share").c_str(), 1);
}

EnvironnementTemporaire::~EnvironnementTemporaire() {
  std::error_code ec;
  // An empty root means nothing was created. The environment variables keep pointing into the
  // removed folder.
  if (!racine_.empty()) fs::remove_all(racine_, ec);
}

// The bundle is signed before the image is made, and the image is built from the source folder, so
// the bundle sits at the image's root. The .dmg stays in travail and its whole content is returned
// in memory.
std::string image_de_bundle(const fs::path& travail, const std::string& nom_bundle, const BundleFixture& f,
                            const std::string& equipe) {
  const fs::path source = travail / "source";
  creer_bundle(source / nom_bundle, f);
  signer_bundle(source / nom_bundle, equipe);
  creer_image(source, travail / "paquet.dmg");
  return lire_fichier(travail / "paquet.dmg");
}

}  // namespace test_support
