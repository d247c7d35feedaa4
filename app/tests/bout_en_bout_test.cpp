// The whole hub, end to end: the real application state driven headless frame
// by frame, with the real account backend, the real bridge and its engine, the
// stand-in tools as real processes and the account service as a real process
// serving the demo data that scripts/demo makes, in a home folder of its own.
// Controls are found by their labels in the frame's journal, never by position.
//
// The demo apps open real windows: without a display the test is skipped.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "application/hub_app.hpp"
#include "comptes_demo.hpp"
#include "connexion/brivane_reel.hpp"
#include "connexion/session.hpp"
#include "constantes.hpp"
#include "harnais.hpp"
#include "pont/pont.hpp"
#include "reseau.hpp"
#include "support.hpp"
#include "velmora_shell.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora_shell::JournalEntry;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

// The account service as a process of its own, stopped at the end.
class ProcessusService {
 public:
  explicit ProcessusService(const fs::path& demo) {
    const fs::path fichier_port = demo / "port";
    fs::remove(fichier_port);
    std::vector<std::string> args = {VELMORA_SERVICE_PROGRAMME,
                                     "servir",
                                     "--donnees",
                                     (demo / "donnees").string(),
                                     "--certificat",
                                     (demo / "serveur.pem").string(),
                                     "--cle",
                                     (demo / "serveur-cle.pem").string(),
                                     "--adresse",
                                     "127.0.0.1",
                                     "--port",
                                     "0",
                                     "--fichier-port",
                                     fichier_port.string(),
                                     "--cout-hachage",
                                     "minimal"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      return;
    }
    // Pacing only: the port file is written once the socket is bound.
    test_support::attendre_que(
        [&] {
          std::error_code ec;
          return fs::file_size(fichier_port, ec) > 0 && !ec;
        },
        30s);
    std::error_code ec;
    if (fs::file_size(fichier_port, ec) > 0 && !ec) port_ = std::stoi(test_support::lire_fichier(fichier_port));
  }
  ~ProcessusService() { arreter(); }
  int port() const { return port_; }

  // Stops the service as the system does (SIGTERM) and returns its wait
  // status; none when it had not started or did not end in time (it is then
  // killed). A clean stop exits 0: anything else, such as a sanitizer's
  // report at exit (a leak), is the service's failure.
  std::optional<int> arreter() {
    if (pid_ <= 0) return std::nullopt;
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(pid, SIGTERM);
    int statut = 0;
    if (test_support::attendre_que([&] { return ::waitpid(pid, &statut, WNOHANG) == pid; })) return statut;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &statut, 0);
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class BoutEnBout {
 public:
  BoutEnBout(connexion::BackendPartage backend, std::shared_ptr<pont::Pont> moteur, const fs::path& donnees)
      : pont_(moteur) {
    app::Lancement l;
    l.recepteur = std::make_shared<app::Canal>();
    l.donnees = donnees;
    l.theme_systeme = [] { return std::optional<bool>(false); };
    ImGui::SetCurrentContext(h.ctx());
    hub.emplace(std::move(l), std::move(backend), std::move(moteur), std::make_shared<reveil::Reveil>());
  }

  void image() {
    h.frame_nue([&] { hub->ui(h.ctx()); });
    for (const auto& e : h.journal()) vus.insert(e.text.empty() ? e.label : e.text);
  }
  // Frames until the condition holds after one, or the deadline passes.
  bool attendre(const std::function<bool()>& condition, std::chrono::seconds delai = 60s) {
    const auto fin = std::chrono::steady_clock::now() + delai;
    while (std::chrono::steady_clock::now() < fin) {
      image();
      if (condition()) return true;
      // Pacing only: the workers move on while the frames wait.
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  void images(int n) {
    for (int i = 0; i < n; ++i) image();
  }
  bool montre(const std::string& texte) const {
    return !h.trouver(Role::Label, texte).empty() || !h.trouver(Role::Text, texte).empty();
  }
  std::optional<JournalEntry> bouton(const std::string& libelle) const {
    for (const auto& e : h.trouver(Role::Button, libelle)) {
      if (e.enabled) return e;
    }
    return std::nullopt;
  }
  void cliquer_en(const JournalEntry& e) {
    h.souris(e.rect.GetCenter());
    image();
    h.bouton(true);
    image();
    h.bouton(false);
    image();
  }
  // Clicks the first enabled control with this label, waiting for it to show.
  bool cliquer(const std::string& libelle, Role role = Role::Button) {
    std::optional<JournalEntry> e;
    attendre([&] {
      for (const auto& x : h.trouver(role, libelle)) {
        if (x.enabled) {
          e = x;
          return true;
        }
      }
      return false;
    }, 20s);
    if (!e) return false;
    cliquer_en(*e);
    return true;
  }
  // The enabled button with this label whose row is the nearest to the text.
  std::optional<JournalEntry> bouton_pres(const std::string& texte, const std::string& libelle) const {
    std::optional<JournalEntry> ancre;
    for (const auto& e : h.trouver(Role::Text, texte)) ancre = e;
    if (!ancre) {
      for (const auto& e : h.trouver(Role::Label, texte)) ancre = e;
    }
    if (!ancre) return std::nullopt;
    std::optional<JournalEntry> meilleur;
    float ecart = 1e9f;
    for (const auto& b : h.trouver(Role::Button, libelle)) {
      if (!b.enabled || b.rect.Max.x < ancre->rect.Min.x) continue;
      const float d = std::abs(b.rect.GetCenter().y - ancre->rect.GetCenter().y);
      if (d < ecart) {
        ecart = d;
        meilleur = b;
      }
    }
    return meilleur;
  }
  // Types into the text field with this label; clicks it first unless it already has the keyboard.
  bool taper(const std::string& champ, const std::string& texte, std::optional<std::string_view> id = std::nullopt) {
    const bool actif = id && h.ctx()->ActiveId == velmora_shell::text_field_id(*id);
    if (!actif && !cliquer(champ, Role::TextField)) return false;
    h.saisir(texte);
    image();
    image();
    return true;
  }
  // Shows the one card of the app on the all-apps page, through the search field.
  bool chercher(const std::string& nom) {
    if (!cliquer("Toutes les apps")) return false;
    if (!cliquer("Rechercher une app", Role::TextField)) return false;
    h.modificateurs(true, false, false, false);
    h.touche(ImGuiKey_A, true);
    image();
    h.touche(ImGuiKey_A, false);
    h.modificateurs(false, false, false, false);
    image();
    h.touche(ImGuiKey_Backspace, true);
    image();
    h.touche(ImGuiKey_Backspace, false);
    image();
    h.saisir(nom);
    image();
    image();
    return hub->recherche == nom;
  }
  std::optional<modele::AppVue> vue(VelmoraApp app) {
    for (auto& a : pont_->instantane().apps) {
      if (a.app == app) return a;
    }
    return std::nullopt;
  }
  std::optional<modele::VueModule> module(const std::string& id) {
    for (auto& m : pont_->instantane().modules) {
      if (m.id == id) return m;
    }
    return std::nullopt;
  }
  // Whether some frame since the last call showed a text starting with this.
  bool vu_commencant(const std::string& debut) const {
    for (const auto& t : vus) {
      if (t.starts_with(debut)) return true;
    }
    return false;
  }
  std::string journal_texte() const {
    std::string s;
    for (const auto& e : h.journal()) {
      s += std::to_string(static_cast<int>(e.role)) + " [" + e.label + "] [" + e.text + "]\n";
    }
    return s;
  }

  harnais::Harnais h{harnais::Options{.taille = {1200, 800}, .polices = true, .sombre = false}};
  std::optional<app::HubApp> hub;
  std::set<std::string> vus;

 private:
  std::shared_ptr<pont::Pont> pont_;
};

TEST(BoutEnBout, LeHubEntierContreLeServiceLocal) {
  const char* affichage = std::getenv("DISPLAY");
  if (affichage == nullptr || *affichage == '\0') GTEST_SKIP() << "no display: the demo apps open windows";

  // Everything below runs before the first thread of the process: the demo
  // folder, the home folder, the service process and the transport.
  test_support::DossierTemporaire tmp;
  const fs::path demo = tmp / "demo";
  const std::string commande =
      "bash '" VELMORA_SOURCES "/scripts/demo' --cout-hachage minimal '" VELMORA_BUILD "' '" + demo.string() +
      "' >/dev/null";
  const int s = std::system(commande.c_str());
  ASSERT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0);
  const auto comptes = comptes_demo::mots_de_passe(demo / "comptes.txt");
  ASSERT_TRUE(comptes.contains("camille@exemple.fr"));
  const std::string mot_de_passe = comptes.at("camille@exemple.fr");

  const fs::path maison = demo / "home";
  const fs::path applications = maison / "Applications";
  ASSERT_EQ(::setenv("HOME", maison.c_str(), 1), 0);
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(v);

  ProcessusService service(demo);
  ASSERT_GT(service.port(), 0) << "the service did not start";
  const std::vector<std::string> routes = {"::127.0.0.1:" + std::to_string(service.port())};
  ASSERT_TRUE(reseau::fixer_acheminement({demo / "ca.pem", routes}));

  velmora_suite_brivane::Transport transport;
  transport.ca_file = (demo / "ca.pem").string();
  transport.connect_to = routes;
  auto backend = std::make_shared<brivane_reel::Brivane>(constantes::origine_compte, transport);
  auto pont = std::make_shared<pont::Pont>();
  fs::create_directories(tmp / "stockage");
  auto t = std::make_unique<BoutEnBout>(backend, pont, tmp / "stockage");
  // Whatever the steps leave open, the demo apps end with the test.
  struct Menage {
    fs::path dossier;
    ~Menage() {
      for (const pid_t p : test_support::processus_sous(dossier)) ::kill(p, SIGTERM);
    }
  } menage{applications};

  // --- A wrong password shows its message -------------------------------------
  {
    SCOPED_TRACE("wrong password");
    ASSERT_TRUE(t->attendre([&] { return t->bouton("Se connecter") || !t->h.trouver(Role::Button, "Se connecter").empty(); }))
        << t->journal_texte();
    // The e-mail field takes the keyboard when the form shows.
    ASSERT_TRUE(t->attendre(
        [&] { return t->h.ctx()->ActiveId == velmora_shell::text_field_id(velmora_shell::sign_in_email_id); }))
        << t->journal_texte();
    ASSERT_TRUE(t->taper("Adresse e-mail", "camille@exemple.fr", velmora_shell::sign_in_email_id)) << t->journal_texte();
    EXPECT_EQ(t->hub->gate.formulaire().email, "camille@exemple.fr");
    ASSERT_TRUE(t->taper("Mot de passe", "pas-le-bon")) << t->journal_texte();
    ASSERT_TRUE(t->cliquer("Se connecter")) << "[" << t->hub->gate.formulaire().email << "] ["
                                            << t->hub->gate.formulaire().password << "]\n" << t->journal_texte();
    ASSERT_TRUE(t->attendre([&] { return t->montre("E-mail ou mot de passe incorrect."); }, 30s))
        << t->journal_texte();
  }

  // --- Sign in by typing into the fields; the catalogue appears ----------------
  {
    SCOPED_TRACE("sign in");
    ASSERT_TRUE(t->taper("Mot de passe", mot_de_passe)) << t->journal_texte();
    ASSERT_TRUE(t->cliquer("Se connecter"));
    ASSERT_TRUE(t->attendre([&] { return !t->h.trouver(Role::Button, "Toutes les apps").empty(); }, 30s))
        << t->journal_texte();
    ASSERT_TRUE(t->cliquer("Toutes les apps"));
    ASSERT_TRUE(t->attendre([&] { return t->montre("Velmora Morva") && t->bouton("Installer"); }, 60s))
        << t->journal_texte();
    EXPECT_TRUE(t->montre("Velmora Zindo"));
    // Not a team member: the team-only app is not offered.
    EXPECT_FALSE(t->montre("Velmora Vorn"));
  }

  // --- Install an app: its progress, then "Ouvrir" ---------------------------
  {
    SCOPED_TRACE("install");
    ASSERT_TRUE(t->chercher("Morva"));
    t->vus.clear();
    ASSERT_TRUE(t->cliquer("Installer"));
    ASSERT_TRUE(t->attendre([&] { return t->bouton("Ouvrir").has_value(); }, 120s)) << t->journal_texte();
    EXPECT_TRUE(t->vu_commencant("Installation… ") || t->vu_commencant("Vérification et installation…"));
    EXPECT_TRUE(fs::is_directory(applications / "Velmora Morva.app"));
    const auto morva = t->vue(VelmoraApp::Morva);
    ASSERT_TRUE(morva && morva->installee);
    EXPECT_EQ(morva->installee->version, "3.2.0");
  }

  // --- Open it and see it running; quit it -----------------------------------
  {
    SCOPED_TRACE("open and quit");
    ASSERT_TRUE(t->cliquer("Ouvrir"));
    ASSERT_TRUE(t->attendre([&] { return t->vue(VelmoraApp::Morva)->ouverte; }, 60s));
    const auto pids = test_support::processus_sous(applications / "Velmora Morva.app");
    ASSERT_EQ(pids.size(), 1u);
    // The user quits the app in its own window: the app gets what its window's close sends.
    ::kill(pids.front(), SIGTERM);
    ASSERT_TRUE(t->attendre([&] { return !t->vue(VelmoraApp::Morva)->ouverte; }, 60s));
    EXPECT_TRUE(test_support::processus_sous(applications / "Velmora Morva.app").empty());
  }

  // --- Update an app that is running: the hub quits it first -----------------
  {
    SCOPED_TRACE("update");
    const auto avant = t->vue(VelmoraApp::Kellis);
    ASSERT_TRUE(avant && avant->installee);
    EXPECT_EQ(avant->installee->version, "1.3.2");
    ASSERT_TRUE(t->chercher("Kellis"));
    ASSERT_TRUE(t->attendre([&] { return t->montre("Version 1.3.2 → 1.4.0"); }, 30s)) << t->journal_texte();
    // Open the old version from its tile on the home page (the search still
    // names it), then ask for the update.
    ASSERT_TRUE(t->cliquer("Accueil"));
    ASSERT_TRUE(t->cliquer("Velmora Kellis")) << t->journal_texte();
    ASSERT_TRUE(t->attendre([&] { return t->vue(VelmoraApp::Kellis)->ouverte; }, 60s));
    ASSERT_TRUE(t->cliquer("Toutes les apps"));
    ASSERT_TRUE(t->cliquer("Mettre à jour"));
    ASSERT_TRUE(t->attendre([&] { return t->bouton("Fermer l'app").has_value(); })) << t->journal_texte();
    t->images(3);
    ASSERT_TRUE(t->cliquer("Fermer l'app"));
    ASSERT_TRUE(t->attendre([&] { return test_support::processus_sous(applications / "Velmora Kellis.app").empty(); }, 60s));
    ASSERT_TRUE(t->attendre(
        [&] {
          const auto k = t->vue(VelmoraApp::Kellis);
          return k && k->installee && k->installee->version == "1.4.0" && k->job.aucun();
        },
        120s))
        << t->journal_texte();
    ASSERT_TRUE(t->attendre([&] { return t->montre("Version 1.4.0 · à jour"); })) << t->journal_texte();
  }

  // --- Install and remove a module -------------------------------------------
  {
    SCOPED_TRACE("module");
    ASSERT_TRUE(t->cliquer("Velmora AI"));
    std::optional<JournalEntry> installer;
    ASSERT_TRUE(t->attendre([&] { return (installer = t->bouton_pres("Filtres avancés", "Installer")).has_value(); }, 30s))
        << t->journal_texte();
    t->cliquer_en(*installer);
    ASSERT_TRUE(t->attendre(
        [&] {
          const auto m = t->module("morva-filtres");
          return m && std::holds_alternative<modele::EtatModule::Installe>(m->etat.valeur);
        },
        120s))
        << t->journal_texte();
    const fs::path dossier_module = maison / "Library" / "Application Support" / "Velmora Morva" / "Modules" / "filtres";
    EXPECT_TRUE(fs::is_regular_file(dossier_module / "filtres-1.2.0.tar")) << dossier_module;
    std::optional<JournalEntry> retirer;
    ASSERT_TRUE(t->attendre([&] { return (retirer = t->bouton_pres("Filtres avancés", "Désinstaller")).has_value(); }))
        << t->journal_texte();
    t->cliquer_en(*retirer);
    ASSERT_TRUE(t->attendre([&] { return t->montre("Désinstaller « Filtres avancés » ?"); }))
        << t->journal_texte();
    t->images(3);  // ImGui fits and places the dialog's window
    // The dialog's own button, not the card's.
    std::optional<JournalEntry> confirmer;
    ASSERT_TRUE(t->attendre(
        [&] {
          for (const auto& e : t->h.trouver(Role::Button, "Désinstaller")) {
            if (e.enabled && e.rect.Min.x != retirer->rect.Min.x) confirmer = e;
          }
          return confirmer.has_value();
        },
        20s))
        << t->journal_texte();
    t->cliquer_en(*confirmer);
    ASSERT_TRUE(t->attendre(
        [&] {
          const auto m = t->module("morva-filtres");
          return m && std::holds_alternative<modele::EtatModule::NonInstalle>(m->etat.valeur);
        },
        60s))
        << t->journal_texte();
    EXPECT_FALSE(fs::exists(dossier_module / "filtres-1.2.0.tar"));
  }

  // --- Uninstall an app with its data ----------------------------------------
  {
    SCOPED_TRACE("uninstall");
    const fs::path donnees_kellis = maison / "Library" / "Application Support" / "Velmora Kellis";
    fs::create_directories(donnees_kellis);
    test_support::ecrire_fichier(donnees_kellis / "carnets.json", "{}");
    ASSERT_TRUE(t->chercher("Kellis"));
    ASSERT_TRUE(t->cliquer("Plus d'actions pour Velmora Kellis"));
    ASSERT_TRUE(t->cliquer("Désinstaller…")) << t->journal_texte();
    ASSERT_TRUE(t->attendre([&] { return t->montre("Désinstaller Velmora Kellis ?"); })) << t->journal_texte();
    t->images(3);
    const std::string avec = "Supprimer aussi les réglages et les modules de l'app";
    std::optional<JournalEntry> bascule;
    for (const Role r : {Role::CheckBox, Role::Button, Role::Label}) {
      if (!bascule) {
        const auto e = t->h.trouver(r, avec);
        if (!e.empty()) bascule = e.front();
      }
    }
    ASSERT_TRUE(bascule) << t->journal_texte();
    t->cliquer_en(*bascule);
    ASSERT_TRUE(t->hub->fiche && t->hub->fiche->si<app::Fiche::Desinstaller>());
    EXPECT_TRUE(t->hub->fiche->si<app::Fiche::Desinstaller>()->avec_reglages);
    ASSERT_TRUE(t->cliquer("Désinstaller"));
    ASSERT_TRUE(t->attendre(
        [&] {
          const auto k = t->vue(VelmoraApp::Kellis);
          return k && !k->installee && !k->desinstallation;
        },
        60s))
        << t->journal_texte();
    EXPECT_FALSE(fs::exists(applications / "Velmora Kellis.app"));
    EXPECT_FALSE(fs::exists(donnees_kellis));
  }

  // --- Sign out --------------------------------------------------------------
  {
    SCOPED_TRACE("sign out");
    ASSERT_TRUE(t->cliquer("Paramètres"));
    ASSERT_TRUE(t->cliquer("Se déconnecter")) << t->journal_texte();
    ASSERT_TRUE(t->attendre([&] { return !t->h.trouver(Role::Button, "Se connecter").empty(); }, 30s))
        << t->journal_texte();
    EXPECT_FALSE(fs::exists(tmp / "stockage" / connexion::fichier_session));
  }

  t.reset();
  // The gate's workers hold the backend: when only ours remains, they have ended.
  EXPECT_TRUE(test_support::attendre_que([&] { return backend.use_count() == 1; })) << "the gate's workers to end";

  const auto statut = service.arreter();
  ASSERT_TRUE(statut.has_value()) << "the service to end on SIGTERM";
  EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0)
      << "the service ended " << (WIFEXITED(*statut) ? "with status " + std::to_string(WEXITSTATUS(*statut))
                                                     : "on signal " + std::to_string(WTERMSIG(*statut)))
      << " (its own report, above, says why)";
}

}  // namespace
