// The hub at rest: processor time and resident memory of the real program,
// beside a minimal GLFW + ImGui window (fenetre_minimale), each started fresh
// on the display of DISPLAY (Xvfb works) and left without any input.
//
//   repos [SECONDS]      measuring time of each idle figure (default 30)
//
// In this order:
//   1. the minimal window, once settled: its memory;
//   2. the hub at the sign-in screen in a fresh home folder (cold atlas cache): its memory;
//   3. the hub again (warm atlas cache): its processor time over SECONDS and its memory;
//   4. in a demo build (-DVELMORA_DEMO=ON) only: the hub signed in on the demo data
//      (scripts/demo, served by velmora_service; the session file written before
//      the start from a sign-in made here), on the home page, with 0, 1 and 4
//      of the catalogue's apps installed in its home: its processor time over
//      SECONDS and its memory.
// Each program is measured once it has settled (less than 1 % of a core over
// a second, or 30 seconds at most); memory is the resident set (VmRSS). The
// processor time counts the hub's own and that of the children it ran and
// waited for meanwhile: the watcher of running apps starts one pgrep per
// installed app every 3 s, and pgrep reads every process of the machine, so
// that part grows with the apps installed and with the processes running
// (printed beside it).
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comptes_demo.hpp"
#include "connexion/session.hpp"
#include "constantes.hpp"
#include "entree/dossiers.hpp"
#include "entree/transport.hpp"
#include "fichier.hpp"
#include "mesures_processus.hpp"
#include "processus.hpp"
#include "reseau.hpp"
#include "velmora_suite_brivane.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mesures::rss_mio;
using mesures::ticks;
using mesures::ticks_enfants;

// A program started for a measure, stopped (SIGTERM, then waited for) when dropped.
class Programme {
 public:
  Programme(const fs::path& chemin, const fs::path& journal) {
    const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    processus::Demarrage d;
    d.sortie_fd = fd;
    d.erreurs_fd = fd;
    const auto r = processus::demarrer(chemin.string(), {}, d);
    if (fd >= 0) ::close(fd);
    if (r) pid_ = *r;
  }
  explicit Programme(pid_t pid) : pid_(pid) {}
  ~Programme() { (void)arreter(); }
  // Stops it (SIGTERM) and waits for its end: how it ended (nothing when it
  // was stopped already or never started).
  std::optional<processus::Sortie> arreter() {
    if (pid_ <= 0) return std::nullopt;
    ::kill(pid_, SIGTERM);
    auto fin = processus::attendre(std::exchange(pid_, -1));
    if (!fin) return std::nullopt;
    return *fin;
  }
  Programme(const Programme&) = delete;
  Programme& operator=(const Programme&) = delete;
  pid_t pid() const { return pid_; }
  bool vivant() const { return pid_ > 0 && ticks(pid_) >= 0; }

  // Waits until it uses less than 1 % of a core over a second (30 s at most).
  void attendre_repos() const {
    const long long seuil = std::max(1L, ::sysconf(_SC_CLK_TCK) / 100);
    for (int i = 0; i < 30 && vivant(); ++i) {
      const long long avant = ticks(pid_);
      std::this_thread::sleep_for(1s);
      if (ticks(pid_) - avant <= seuil) return;
    }
  }
  // Percent of one core used over the period by the program itself and by
  // the children it ran and waited for in that time (the watcher's pgrep);
  // negative when the program ended.
  struct Occupation {
    double programme = -1.0, enfants = -1.0;
  };
  Occupation cpu_pendant(std::chrono::seconds periode) const {
    const long long avant = ticks(pid_), avant_enfants = ticks_enfants(pid_);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(periode);
    const long long apres = ticks(pid_), apres_enfants = ticks_enfants(pid_);
    const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (avant < 0 || apres < 0 || avant_enfants < 0 || apres_enfants < 0) return {};
    const auto pourcent = [&](long long t) {
      return 100.0 * static_cast<double>(t) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / secondes;
    };
    return {pourcent(apres - avant), pourcent(apres_enfants - avant_enfants)};
  }

 private:
  pid_t pid_ = -1;
};

// The demo folder made by scripts/demo and the service serving it, stopped when dropped.
struct Demo {
  fs::path dossier;
  std::optional<Programme> service;

  // Makes the folder, starts the service, waits for its port file.
  bool demarrer(const fs::path& racine) {
    dossier = racine / "demo";
    processus::Options o;
    o.delai = std::chrono::minutes(10);
    const auto r = processus::executer("/usr/bin/bash", {VELMORA_SOURCES "/scripts/demo", VELMORA_BUILD, dossier.string()}, o);
    if (!r || !r->reussi()) {
      std::fprintf(stderr, "repos: scripts/demo failed: %s\n", r ? r->erreurs.c_str() : r.erreur().detail.c_str());
      return false;
    }
    const fs::path port = dossier / "port";
    const int fd = ::open((racine / "service.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    processus::Demarrage d;
    d.sortie_fd = fd;
    d.erreurs_fd = fd;
    const auto pid = processus::demarrer(VELMORA_SERVICE_PROGRAMME,
                                         {"servir", "--donnees", (dossier / "donnees").string(), "--certificat",
                                          (dossier / "serveur.pem").string(), "--cle",
                                          (dossier / "serveur-cle.pem").string(), "--adresse", "127.0.0.1", "--port",
                                          "0", "--fichier-port", port.string()},
                                         d);
    if (fd >= 0) ::close(fd);
    if (!pid) return false;
    service.emplace(*pid);
    for (int i = 0; i < 300; ++i) {
      std::error_code ec;
      if (fs::file_size(port, ec) > 0 && !ec) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Signs the account in through the service and writes the hub's session file under the home folder.
  bool ecrire_session(const fs::path& maison, const std::string& email) const {
    const auto comptes = comptes_demo::mots_de_passe(dossier / "comptes.txt");
    const auto mdp = comptes.find(email);
    const auto demo = entree::demo();
    if (mdp == comptes.end() || !demo) return false;
    velmora_suite_brivane::Transport t;
    t.ca_file = demo->ca.string();
    t.connect_to = demo->routes;
    const auto compte = velmora_suite_brivane::login(constantes::origine_compte, email, mdp->second, t);
    if (!compte) {
      std::fprintf(stderr, "repos: sign-in failed: %s\n", compte.erreur().message().c_str());
      return false;
    }
    const connexion::Session s{compte->token, compte->name, compte->email,
                               static_cast<std::uint64_t>(std::time(nullptr)), compte->avatar,
                               std::string(constantes::origine_compte), compte->label, compte->beta_invited,
                               compte->team};
    const auto stockage = entree::dossier_stockage(maison);
    return stockage && fichier::ecrire_atomique(*stockage / connexion::fichier_session, connexion::texte_session(s),
                                                {.creer_dossiers = true})
                           .ok();
  }

  // Leaves `nombre` of the catalogue's apps installed in the demo home's
  // Applications folder (0 to 4): the Kellis bundle that scripts/demo
  // installed, and copies of it under the names and bundle ids of Zindo,
  // Morva and Quenta. The running-apps watcher runs pgrep for each.
  bool installer_apps(int nombre) const {
    const fs::path applications = dossier / "home/Applications";
    const fs::path modele = dossier / "modele-kellis.app";
    std::error_code ec;
    if (!fs::exists(modele, ec)) fs::rename(applications / "Velmora Kellis.app", modele, ec);
    if (ec) return false;
    fs::remove_all(applications, ec);
    fs::create_directories(applications, ec);
    const std::pair<const char*, const char*> apps[] = {
        {"Velmora Kellis", "kellis"}, {"Velmora Zindo", "zindo"},
        {"Velmora Morva", "morva"},   {"Velmora Quenta", "quenta"}};
    for (int i = 0; i < nombre && i < 4; ++i) {
      const fs::path bundle = applications / (std::string(apps[i].first) + ".app");
      fs::copy(modele, bundle, fs::copy_options::recursive, ec);
      if (ec) return false;
      const fs::path plist = bundle / "Contents/Info.plist";
      auto texte = fichier::lire_plafonne(plist, 1 << 20);
      if (!texte) return false;
      std::string contenu = std::move(*texte);
      const std::string id = "fr.velmora.kellis";
      const auto ou = contenu.find(id);
      if (ou == std::string::npos) return false;
      contenu.replace(ou, id.size(), std::string("fr.velmora.") + apps[i].second);
      if (!fichier::ecrire_atomique(plist, contenu, {}).ok()) return false;
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto periode = std::chrono::seconds(argc > 1 ? std::max(1, std::atoi(argv[1])) : 30);
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "repos: needs a display (run under Xvfb)\n");
    return 77;
  }
  std::error_code ec;
  const fs::path bench = fs::read_symlink("/proc/self/exe", ec).parent_path();
  const fs::path hub = bench.parent_path() / "app/velmora_suite";
  const fs::path minimale = bench / "fenetre_minimale";
  char modele[] = "/tmp/velmora-repos-XXXXXX";
  if (::mkdtemp(modele) == nullptr) return 1;
  const fs::path racine = modele;
  const fs::path journal = racine / "programmes.log";
  reseau::initialiser();

  // A demo build runs the hub in the demo folder's home, as scripts/run does.
  Demo demo;
  fs::path maison = racine / "home";
  if (entree::build_demo()) {
    if (!demo.demarrer(racine)) {
      fs::remove_all(racine, ec);
      return 1;
    }
    maison = demo.dossier / "home";
    ::setenv("VELMORA_DEMO_DIR", demo.dossier.c_str(), 1);
  }
  fs::create_directories(maison, ec);
  ::setenv("HOME", maison.c_str(), 1);
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(v);

  std::printf("program: %s\n", hub.c_str());
  double rss_minimal = 0;
  {
    Programme p(minimale, journal);
    p.attendre_repos();
    rss_minimal = rss_mio(p.pid());
    std::printf("minimal ImGui window: %.1f MiB resident\n", rss_minimal);
  }
  if (rss_minimal <= 0) {
    std::fprintf(stderr, "repos: the minimal window did not start (see %s)\n", journal.c_str());
    return 1;
  }
  int statut = 0;
  // One run of the hub: its memory, and its processor time when `cpu` names
  // the figure: the hub's own and its children's (the pgrep that the watcher
  // of running apps starts for each installed app every 3 s).
  const auto ecran = [&](const char* nom, const char* cpu) {
    Programme p(hub, journal);
    p.attendre_repos();
    const auto occupation = cpu != nullptr ? p.cpu_pendant(periode) : Programme::Occupation{0.0, 0.0};
    const int processus = mesures::nombre_processus();
    const double rss = rss_mio(p.pid());
    if (!p.vivant() || rss <= 0 || occupation.programme < 0) {
      std::fprintf(stderr, "repos: the hub ended early (see %s)\n", journal.c_str());
      statut = 1;
      return;
    }
    std::printf("hub, %s: %.1f MiB resident\n", nom, rss);
    std::printf("RSS ratio vs minimal ImGui window: %.2f (%s)\n", rss / rss_minimal, nom);
    if (cpu != nullptr) {
      std::printf("%s: %.2f %% (of one core, at rest for %lld s: the hub %.2f %%, its children %.2f %%; %d processes"
                  " on the machine)\n",
                  cpu, occupation.programme + occupation.enfants, static_cast<long long>(periode.count()),
                  occupation.programme, occupation.enfants, processus);
    }
  };
  ecran("sign-in screen, cold atlas cache", nullptr);
  ecran("sign-in screen", "idle CPU");
  if (entree::build_demo()) {
    if (demo.ecrire_session(maison, "camille@exemple.fr")) {
      for (const int apps : {0, 1, 4}) {
        if (!demo.installer_apps(apps)) {
          std::fprintf(stderr, "repos: could not install %d apps in the demo home\n", apps);
          statut = 1;
          break;
        }
        const std::string nom = "home page, signed in, " + std::to_string(apps) + " installed apps";
        const std::string cpu = "idle CPU signed in, " + std::to_string(apps) + " installed apps";
        ecran(nom.c_str(), cpu.c_str());
      }
    } else {
      statut = 1;
    }
  } else {
    std::printf("signed in: skipped (a demo build, -DVELMORA_DEMO=ON, reaches the local account service)\n");
  }
  if (demo.service) {
    // Asked to stop, the service ends cleanly, with status 0; anything else
    // (a crash, a sanitizer's report) fails the benchmark.
    const auto fin = demo.service->arreter();
    if (!fin || !fin->reussi()) {
      const auto journal_service = fichier::lire_plafonne(racine / "service.log", 64 << 10, fichier::Liens::Refuser,
                                                          fichier::AuDela::Couper);
      std::fprintf(stderr, "repos: the account service ended with %s; its output:\n%s\n",
                   fin ? processus::decrire_statut(*fin).c_str() : "no status",
                   journal_service ? journal_service->c_str() : "(unreadable)");
      statut = 1;
    }
  }
  demo.service.reset();
  fs::remove_all(racine, ec);
  return statut;
}
