// velmora_service: the local stand-in of the account service.
//   velmora_service servir --donnees DIR --certificat PEM --cle PEM
//                          [--adresse 127.0.0.1] [--port N] [--fichier-port FILE]
//                          [--cout-hachage interactif|minimal]
//   velmora_service ajouter-compte --donnees DIR --email ADDRESS --nom NAME
//                          [--label TEXT] [--photo URL] [--equipe] [--beta]
//                          [--cout-hachage interactif|minimal]
//   velmora_service retirer-compte --donnees DIR --email ADDRESS
//   velmora_service --help         the usage, on standard output
// servir ends on SIGINT or SIGTERM with status 0 once its program runs,
// during its start too: the two are blocked from main's first instruction
// on. One that comes earlier, while the system is still loading the program
// and its libraries (a few milliseconds), ends it as that signal does by
// default: nothing of the program has run yet.
// The password of a new account is read from the terminal without echo (asked
// twice), or as one line of standard input when that is not a terminal.
// ajouter-compte over an existing address makes the account again (that is
// how a password is set); that, and retirer-compte, end the account's
// sessions, whether the service runs or not.
// --cout-hachage minimal makes hashes at the smallest cost Argon2id accepts
// (throw-away data: tests); the default is the interactive cost.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fichier.hpp"
#include "service.hpp"

namespace {

constexpr const char* usage =
    "utilisation :\n"
    "  velmora_service servir --donnees DOSSIER --certificat PEM --cle PEM [--adresse IP] [--port N]\n"
    "                         [--fichier-port FICHIER] [--cout-hachage interactif|minimal]\n"
    "  velmora_service ajouter-compte --donnees DOSSIER --email ADRESSE --nom NOM [--label TEXTE] [--photo URL]\n"
    "                         [--equipe] [--beta] [--cout-hachage interactif|minimal]\n"
    "  velmora_service retirer-compte --donnees DOSSIER --email ADRESSE\n"
    "  velmora_service -h | --help    affiche cette aide\n";

int mauvais_usage(const std::string& raison) {
  std::cerr << "velmora_service : " << raison << "\n" << usage;
  return 2;
}

struct Ligne {
  std::map<std::string, std::string> valeurs;
  std::set<std::string> drapeaux;
};

// Options "--name value" and flags "--name"; anything else is an error.
bool analyser(int argc, char** argv, const std::set<std::string>& avec_valeur, const std::set<std::string>& drapeaux,
              Ligne& l, std::string& raison) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (avec_valeur.contains(a)) {
      if (i + 1 >= argc) {
        raison = a + " attend une valeur";
        return false;
      }
      l.valeurs[a] = argv[++i];
    } else if (drapeaux.contains(a)) {
      l.drapeaux.insert(a);
    } else {
      raison = "option inconnue : " + a;
      return false;
    }
  }
  return true;
}

// The value of --cout-hachage, the interactive cost when it is absent.
bool cout_hachage(Ligne& l, service::CoutHachage& cout, std::string& raison) {
  if (!l.valeurs.contains("--cout-hachage")) return true;
  const std::string& v = l.valeurs["--cout-hachage"];
  if (v == "interactif") {
    cout = service::CoutHachage::Interactif;
  } else if (v == "minimal") {
    cout = service::CoutHachage::Minimal;
  } else {
    raison = "coût de hachage inconnu : " + v;
    return false;
  }
  return true;
}

// One line of standard input, without its line ending.
bool lire_ligne(std::string& s) {
  s.clear();
  char c;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !s.empty();
    if (c == '\n') break;
    s.push_back(c);
    if (s.size() > 4096) return false;
  }
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return true;
}

// Reads a line from the terminal with echo off, restoring it afterwards.
bool lire_sans_echo(const char* invite, std::string& s) {
  std::cerr << invite << std::flush;
  termios avant{};
  if (::tcgetattr(STDIN_FILENO, &avant) != 0) return false;
  termios sans = avant;
  sans.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  sans.c_lflag |= ECHONL;
  if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &sans) != 0) return false;
  const bool ok = lire_ligne(s);
  ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &avant);
  return ok;
}

bool lire_mot_de_passe(std::string& mot_de_passe) {
  if (!::isatty(STDIN_FILENO)) return lire_ligne(mot_de_passe);
  std::string confirmation;
  if (!lire_sans_echo("Mot de passe : ", mot_de_passe) || !lire_sans_echo("Confirmation : ", confirmation)) {
    return false;
  }
  if (mot_de_passe != confirmation) {
    std::cerr << "velmora_service : les deux mots de passe diffèrent\n";
    return false;
  }
  return true;
}

int ajouter_compte(int argc, char** argv) {
  Ligne l;
  std::string raison;
  service::CoutHachage cout = service::CoutHachage::Interactif;
  if (!analyser(argc, argv, {"--donnees", "--email", "--nom", "--label", "--photo", "--cout-hachage"},
                {"--equipe", "--beta"}, l, raison) ||
      !cout_hachage(l, cout, raison)) {
    return mauvais_usage(raison);
  }
  for (const char* requise : {"--donnees", "--email", "--nom"}) {
    if (!l.valeurs.contains(requise)) return mauvais_usage(std::string(requise) + " manque");
  }
  service::Compte c;
  c.email = service::normaliser_email(l.valeurs["--email"]);
  if (!service::email_valide(c.email)) return mauvais_usage("adresse e-mail invalide");
  c.nom = l.valeurs["--nom"];
  c.label = l.valeurs["--label"];
  c.photo = l.valeurs["--photo"];
  c.equipe = l.drapeaux.contains("--equipe");
  c.beta = l.drapeaux.contains("--beta");
  std::string mot_de_passe;
  if (!lire_mot_de_passe(mot_de_passe) || mot_de_passe.empty() || mot_de_passe.size() > 1024) {
    std::cerr << "velmora_service : mot de passe absent, vide ou trop long\n";
    return 1;
  }
  auto hachage = service::hacher_mot_de_passe(mot_de_passe, cout);
  std::fill(mot_de_passe.begin(), mot_de_passe.end(), '\0');
  if (!hachage) {
    std::cerr << "velmora_service : " << hachage.erreur() << "\n";
    return 1;
  }
  c.hachage = std::move(*hachage);
  std::error_code ec;
  std::filesystem::create_directories(l.valeurs["--donnees"], ec);
  auto ecrit = service::Comptes(l.valeurs["--donnees"]).ajouter(c);
  if (!ecrit) {
    std::cerr << "velmora_service : " << ecrit.erreur() << "\n";
    return 1;
  }
  std::cerr << "compte " << c.email << " enregistré\n";
  return 0;
}

int retirer_compte(int argc, char** argv) {
  Ligne l;
  std::string raison;
  if (!analyser(argc, argv, {"--donnees", "--email"}, {}, l, raison)) return mauvais_usage(raison);
  for (const char* requise : {"--donnees", "--email"}) {
    if (!l.valeurs.contains(requise)) return mauvais_usage(std::string(requise) + " manque");
  }
  auto retire = service::Comptes(l.valeurs["--donnees"]).retirer(l.valeurs["--email"]);
  if (!retire) {
    std::cerr << "velmora_service : " << retire.erreur() << "\n";
    return 1;
  }
  if (!*retire) {
    std::cerr << "velmora_service : aucun compte " << service::normaliser_email(l.valeurs["--email"]) << "\n";
    return 1;
  }
  std::cerr << "compte retiré\n";
  return 0;
}

// Writes the port whole in place (a new file renamed over it), so that a
// reader never sees half a number. It is no secret: mode 0666 before the umask.
bool ecrire_port(const std::filesystem::path& fichier, int port) {
  return fichier::ecrire_atomique(fichier, std::to_string(port), {.mode = 0666}).ok();
}

// The signals that stop the service: SIGINT and SIGTERM.
sigset_t signaux_d_arret() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  return s;
}

// SIGINT and SIGTERM, blocked in every thread (main blocks them before any
// thread exists, and the threads inherit the mask) and taken by one thread of
// our own. One that comes before the service is handed over ends the process
// at once, wherever its start is, even waiting on a file: so far it has only
// read its files and removed what no writer held, and nothing needs undoing.
// Once it is, a signal stops the service cleanly.
class Veilleur {
 public:
  Veilleur() : arret_(signaux_d_arret()) {
    pthread_sigmask(SIG_BLOCK, &arret_, nullptr);
    fil_ = std::thread([this] { veiller(); });
  }
  // Woken and joined: the service it may stop must outlive it.
  ~Veilleur() {
    {
      std::lock_guard verrou(m_);
      fin_ = true;
    }
    pthread_kill(fil_.native_handle(), SIGTERM);
    fil_.join();
  }
  Veilleur(const Veilleur&) = delete;
  Veilleur& operator=(const Veilleur&) = delete;

  // From now on a signal stops this service.
  void confier(service::Service& s) {
    std::lock_guard verrou(m_);
    service_ = &s;
  }

 private:
  void veiller() {
    int sig = 0;
    sigwait(&arret_, &sig);
    std::lock_guard verrou(m_);
    if (fin_) return;
    if (service_ == nullptr) std::_Exit(0);
    service_->arreter();
  }

  const sigset_t arret_;
  std::mutex m_;
  service::Service* service_ = nullptr;
  bool fin_ = false;
  std::thread fil_;
};

int servir(int argc, char** argv) {
  Ligne l;
  std::string raison;
  service::Options o;
  if (!analyser(argc, argv,
                {"--donnees", "--certificat", "--cle", "--adresse", "--port", "--fichier-port", "--cout-hachage"}, {},
                l, raison) ||
      !cout_hachage(l, o.cout_hachage, raison)) {
    return mauvais_usage(raison);
  }
  for (const char* requise : {"--donnees", "--certificat", "--cle"}) {
    if (!l.valeurs.contains(requise)) return mauvais_usage(std::string(requise) + " manque");
  }
  o.donnees = l.valeurs["--donnees"];
  o.certificat = l.valeurs["--certificat"];
  o.cle = l.valeurs["--cle"];
  if (l.valeurs.contains("--adresse")) o.adresse = l.valeurs["--adresse"];
  if (l.valeurs.contains("--port")) {
    const std::string& p = l.valeurs["--port"];
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos || std::stoi(p) > 65535) {
      return mauvais_usage("port invalide : " + p);
    }
    o.port = std::stoi(p);
  }

  // The connections' memory is allocated and freed by all the loop's
  // threads: with an arena of the allocator's each, what a crowd of
  // connections leaves behind would be spread over dozens of arenas and
  // mostly kept; with a few, it goes back to the system once they close.
  ::mallopt(M_ARENA_MAX, 4);
  ::signal(SIGPIPE, SIG_IGN);

  // Declared first, so that it is destroyed after the watcher is joined.
  std::unique_ptr<service::Service> service;
  Veilleur veilleur;
  auto cree = service::Service::creer(o);
  if (!cree) {
    std::cerr << "velmora_service : " << cree.erreur() << "\n";
    return 1;
  }
  service = std::move(*cree);
  auto port = service->lier();
  if (!port) {
    std::cerr << "velmora_service : " << port.erreur() << "\n";
    return 1;
  }
  veilleur.confier(*service);
  if (l.valeurs.contains("--fichier-port") && !ecrire_port(l.valeurs["--fichier-port"], *port)) {
    std::cerr << "velmora_service : impossible d'écrire " << l.valeurs["--fichier-port"] << "\n";
    return 1;
  }
  std::cerr << "velmora_service : https://" << o.adresse << ":" << *port << "\n";
  // Ends on a signal, or on its own.
  const auto servi = service->servir();
  if (!servi) {
    std::cerr << "velmora_service : " << servi.erreur() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Held until the watcher takes them, so that one coming during the start
  // still ends the service with status 0. As early as the program can: one
  // that comes before, while the dynamic loader runs (longer the busier the
  // machine), ends it as the signal does by default.
  if (argc >= 2 && std::string_view(argv[1]) == "servir") {
    const sigset_t arret = signaux_d_arret();
    pthread_sigmask(SIG_BLOCK, &arret, nullptr);
  }
  try {
    if (argc < 2) return mauvais_usage("commande manquante");
    const std::string commande = argv[1];
    if (commande == "-h" || commande == "--help") {
      if (const std::error_code ec = fichier::ecrire_sortie(usage)) {
        std::cerr << "velmora_service : impossible d'écrire l'aide : " << ec.message() << "\n";
        return 1;
      }
      return 0;
    }
    if (commande == "servir") return servir(argc, argv);
    if (commande == "ajouter-compte") return ajouter_compte(argc, argv);
    if (commande == "retirer-compte") return retirer_compte(argc, argv);
    return mauvais_usage("commande inconnue : " + commande);
  } catch (const std::exception& e) {
    std::cerr << "velmora_service : " << e.what() << "\n";
    return 1;
  }
}
