// The application state driven headless frame by frame: a fake engine that
// records its calls, a fake account service, a clock of the test's own and a
// host that records the window commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/hub_app.hpp"
#include "connexion/gate.hpp"
#include "connexion/session.hpp"
#include "harnais.hpp"
#include "outils.hpp"
#include "services/journal.hpp"
#include "velmora_shell/hote_glfw.hpp"
#include "velmora_shell/widgets.hpp"
#include "support.hpp"
#include "texte.hpp"
#include "velmora_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::Fiche;
using app::HubApp;
using ecrans::Action;
using modele::Canal;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;
using velmora_suite_brivane::Account;

constexpr const char* serveur = "https://brivane.cloud";

// The engine as the application sees it: every call is written down.
struct FauxMoteur final : modele::Moteur {
  std::vector<std::string> appels;
  modele::Instantane snap;
  std::deque<std::string> messages;
  modele::Resultat sur_ouvrir;
  modele::Resultat sur_appliquer;
  std::vector<std::optional<std::string>> jetons;
  std::optional<std::filesystem::path> note_demandee;

  modele::Instantane instantane() override {
    appels.emplace_back("instantane");
    return snap;
  }
  void verifier(modele::Contexte) override { appels.emplace_back("verifier"); }
  void regler_jeton(std::optional<std::string> jeton) override {
    appels.emplace_back("regler_jeton");
    jetons.push_back(std::move(jeton));
  }
  void regler_equipe(bool equipe) override { appels.push_back(std::string("regler_equipe ") + (equipe ? "1" : "0")); }
  void installer(VelmoraApp app, Canal canal, modele::Contexte) override {
    appels.push_back("installer " + std::string(velmora_shell::id(app)) + (canal == Canal::Beta ? " beta" : " stable"));
  }
  void annuler(VelmoraApp app) override { appels.push_back("annuler " + std::string(velmora_shell::id(app))); }
  modele::Resultat ouvrir(VelmoraApp app) override {
    appels.push_back("ouvrir " + std::string(velmora_shell::id(app)));
    return sur_ouvrir;
  }
  std::optional<std::string> prendre_message() override {
    if (messages.empty()) return std::nullopt;
    std::string m = messages.front();
    messages.pop_front();
    return m;
  }
  void demander_fermeture(VelmoraApp app) override {
    appels.push_back("demander_fermeture " + std::string(velmora_shell::id(app)));
  }
  void preparer_hub(modele::Contexte) override { appels.emplace_back("preparer_hub"); }
  modele::Resultat appliquer_hub(std::optional<std::filesystem::path> note) override {
    appels.emplace_back("appliquer_hub");
    note_demandee = std::move(note);
    return sur_appliquer;
  }
  void installer_module(const std::string& id, modele::Contexte) override { appels.push_back("installer_module " + id); }
  void annuler_module(const std::string& id) override { appels.push_back("annuler_module " + id); }
  void desinstaller_module(const std::string& id) override { appels.push_back("desinstaller_module " + id); }
  void desinstaller(VelmoraApp app, bool avec, modele::Contexte) override {
    appels.push_back("desinstaller " + std::string(velmora_shell::id(app)) + (avec ? " avec" : " sans"));
  }

  // The calls since the last look, without the per-frame snapshot.
  std::vector<std::string> prendre() {
    std::vector<std::string> out;
    for (auto& a : appels) {
      if (a != "instantane") out.push_back(a);
    }
    appels.clear();
    return out;
  }
};

struct FauxBackend final : connexion::Backend {
  std::string email;
  explicit FauxBackend(std::string e) : email(std::move(e)) {}
  std::string_view server() const override { return serveur; }
  Resultat<Account, connexion::EchecBackend> login(std::string_view, std::string_view) const override {
    return Echec{connexion::EchecBackend{connexion::EchecBackend::Invalide, "non"}};
  }
  Resultat<Account, connexion::EchecBackend> check(std::string_view) const override {
    return Account{"jeton", "Ada Lovelace", email, "", "Talent", false, false};
  }
  std::optional<std::vector<std::uint8_t>> download(std::string_view) const override { return std::nullopt; }
};

// A host that also writes down the window commands, in order.
struct HoteModes final : harnais::HoteTest {
  std::vector<std::string> commandes;
  std::optional<bool> focus;
  std::optional<ImRect> zone;         // the monitor's work area
  // The whole monitor; unset: one at the screen's origin, as wide and tall as
  // the work area's right and bottom ends (panels on the top and the left only).
  std::optional<ImRect> ecran;
  std::optional<ImVec2> coin;         // the window's outer top-left corner
  std::optional<velmora_shell::FrameExtents> bords;  // the window manager's frame
  void set_visible(bool v) override { commandes.push_back(v ? "montrer" : "cacher"); }
  void set_decorated(bool v) override { commandes.push_back(v ? "decore" : "sans_decor"); }
  void set_resizable(bool v) override { commandes.push_back(v ? "redimensionnable" : "fixe"); }
  void set_min_inner_size(ImVec2 t) override { commandes.push_back("min " + taille(t)); }
  void set_inner_size(ImVec2 t) override { commandes.push_back("taille " + taille(t)); }
  void set_outer_position(ImVec2 t) override { commandes.push_back("position " + taille(t)); }
  void focus_window() override {
    HoteTest::focus_window();
    commandes.emplace_back("focus");
  }
  void close_window() override {
    HoteTest::close_window();
    commandes.emplace_back("fermer");
  }
  std::optional<bool> has_focus() const override { return focus; }
  std::optional<velmora_shell::Monitor> monitor() const override {
    if (!zone) return std::nullopt;
    return velmora_shell::Monitor{ecran.value_or(ImRect(ImVec2(0, 0), zone->Max)), *zone};
  }
  std::optional<ImVec2> outer_position() const override { return coin; }
  std::optional<velmora_shell::FrameExtents> frame_extents() const override { return bords; }
  void minimize() override { commandes.emplace_back("minimiser"); }
  static std::string taille(ImVec2 t) {
    return std::to_string(static_cast<int>(t.x)) + "x" + std::to_string(static_cast<int>(t.y));
  }
  std::vector<std::string> prendre() { return std::exchange(commandes, {}); }
};

modele::AppVue vue(VelmoraApp app, bool installee = true, bool ouverte = false) {
  modele::AppVue v;
  v.app = app;
  if (installee) v.installee = modele::Installee{"1.0.0", "/Applications/x.app"};
  v.ouverte = ouverte;
  return v;
}

struct Options {
  bool equipe = false;
  bool connecte = true;
  bool compact = false;
  std::optional<std::string> module;
  bool donnees = true;
  bool statut = true;  // a tray shows the status item

  Options& de_l_equipe(bool oui) {
    equipe = oui;
    return *this;
  }
  Options& sans_compte() {
    connecte = false;
    return *this;
  }
  Options& en_compact() {
    compact = true;
    return *this;
  }
  Options& avec_module(std::string m) {
    module = std::move(m);
    return *this;
  }
  Options& sans_donnees() {
    donnees = false;
    return *this;
  }
  Options& sans_statut() {
    statut = false;
    return *this;
  }
};

class HubAppTest : public ::testing::Test {
 protected:
  void demarrer(Options o = Options()) {
    backend = std::make_shared<FauxBackend>(o.equipe ? "ada@velmorastudio.com" : "ada@x.fr");
    if (o.connecte) {
      connexion::enregistrer_session(dossier / connexion::fichier_session,
                                     connexion::Session{"jeton", "Ada Lovelace", backend->email,
                                                        connexion::secondes_systeme() - 10, "", serveur, "Talent",
                                                        false, false});
    }
    app::Lancement l;
    l.recepteur = std::make_shared<app::Canal>();
    if (o.donnees) l.donnees = dossier.chemin();
    l.module = o.module;
    l.compact = o.compact;
    l.horloges = connexion::Horloges{connexion::secondes_systeme, [t = temps] { return *t; }};
    l.theme_systeme = [] { return std::optional<bool>(); };
    *statut_affiche = o.statut;
    l.element_statut = [s = statut_affiche] { return *s; };
    // Only an opener that never answers is waited for that long.
    l.attente_ouvreur = 60s;
    ImGui::SetCurrentContext(h.ctx());
    hub.emplace(std::move(l), backend, moteur, reveil);
    velmora_shell::shell(h.ctx()).host = hote;
  }
  void TearDown() override {
    hub.reset();
    // The gate's check worker holds the backend: when only ours remains, it has ended.
    if (backend) {
      EXPECT_TRUE(test_support::attendre_que([&] { return backend.use_count() == 1; })) << "the gate's workers to end";
    }
  }

  void image() {
    h.frame_nue([&] { hub->ui(h.ctx()); });
  }
  void avancer(std::chrono::steady_clock::duration d) { *temps += d; }
  void touche(int code, bool ctrl = true, bool shift = false) {
    h.modificateurs(ctrl, shift, false, false);
    h.touche(code, true);
    image();
    h.touche(code, false);
    h.modificateurs(false, false, false, false);
  }
  // A click on the button; the keys, when given, go down in the frame of the release.
  void cliquer(const std::string& libelle, const std::vector<ImGuiKey>& touches = {}) {
    const auto e = h.trouver(Role::Button, libelle);
    ASSERT_FALSE(e.empty()) << libelle;
    h.souris(e.front().rect.GetCenter());
    image();
    h.bouton(true);
    image();
    h.bouton(false);
    for (const ImGuiKey t : touches) h.touche(t, true);
    image();
    for (const ImGuiKey t : touches) h.touche(t, false);
  }
  bool montre(const std::string& texte) const {
    return !h.trouver(Role::Label, texte).empty() || !h.trouver(Role::Text, texte).empty();
  }
  // Opens the dialog and lets ImGui fit and show its window.
  void ouvrir(Fiche f) {
    hub->fiche = std::move(f);
    for (int i = 0; i < 3; ++i) image();
  }
  void agir(Action a) { hub->traiter_action(h.ctx(), moteur->snap, std::move(a)); }
  // Started with Kellis offered on the phone through a test link, which it returns.
  std::string demarrer_avec_lien_de_test() {
    demarrer();
    const std::string lien = "https://testflight.apple.com/join/x";
    moteur->snap.apps = {vue(VelmoraApp::Kellis, false)};
    moteur->snap.apps[0].statut.valeur = modele::Statut::Mobile{lien};
    image();
    return lien;
  }
  // From the compact window at `coin` on the work area `zone` back to the
  // large one: what the host was asked, which must be the large mode's
  // settings with the size `taille`, then `position` when the window had to
  // move, then showing it.
  void vers_la_grande(const ImRect& zone, ImVec2 coin, const std::optional<std::string>& position,
                      const std::string& taille = "taille 1200x800") {
    hub->compact = true;
    image();
    hote->zone = zone;
    hote->coin = coin;
    hote->prendre();
    hub->compact = false;
    image();
    std::vector<std::string> attendu{"decore", "redimensionnable", "min 960x640", taille};
    if (position) attendu.push_back(*position);
    attendu.insert(attendu.end(), {"montrer", "focus"});
    EXPECT_EQ(hote->prendre(), attendu);
  }

  test_support::DossierTemporaire dossier;
  harnais::Harnais h{harnais::Options{.taille = {1200, 800}, .polices = true, .sombre = false}};
  std::shared_ptr<HoteModes> hote = std::make_shared<HoteModes>();
  std::shared_ptr<FauxMoteur> moteur = std::make_shared<FauxMoteur>();
  std::shared_ptr<FauxBackend> backend;
  std::shared_ptr<bool> statut_affiche = std::make_shared<bool>(true);
  // Counts the wakes of the window asked for from other threads.
  std::shared_ptr<std::atomic<int>> reveils = std::make_shared<std::atomic<int>>(0);
  reveil::Poignee reveil = std::make_shared<reveil::Reveil>([n = reveils] { ++*n; });
  std::shared_ptr<std::chrono::steady_clock::time_point> temps =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point() + 1000h);
  std::optional<HubApp> hub;
};

// --- Frame order -------------------------------------------------------------

TEST_F(HubAppTest, SignedOutGateOwnsTheWindowAndTheEngineHearsNothing) {
  demarrer(Options().sans_compte());
  image();
  image();
  EXPECT_TRUE(moteur->appels.empty());
  EXPECT_TRUE(montre("Se connecter") || !h.trouver(Role::Button, "Se connecter").empty());
  EXPECT_EQ(ImGui::FindWindowByName("velmora-suite-fenetre"), nullptr);
}

TEST_F(HubAppTest, AllowedFrameTellsTheEngineThenChecksThenTakesTheSnapshot) {
  demarrer();
  image();
  EXPECT_EQ(moteur->appels, (std::vector<std::string>{"regler_jeton", "regler_equipe 0", "verifier", "instantane"}));
  ASSERT_EQ(moteur->jetons.size(), 1u);
  EXPECT_EQ(moteur->jetons[0], "jeton");
  moteur->appels.clear();
  image();
  EXPECT_EQ(moteur->appels, (std::vector<std::string>{"instantane"}));
}

TEST_F(HubAppTest, AppliedHubUpdateClosesTheWindowBeforeAnythingIsDrawnOrRun) {
  demarrer();
  image();
  moteur->prendre();
  moteur->snap.hub = modele::VueHub{"0.2.0", "", "", "", modele::EtatHub{modele::EtatHub::Pret{}}};
  moteur->messages.push_back("du moteur");
  hote->prendre();
  touche('2');  // a shortcut in the same frame runs nothing
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"appliquer_hub"}));
  EXPECT_EQ(moteur->note_demandee, dossier / app::fichier_echec_maj);
  EXPECT_EQ(hote->fermetures, 1);
  EXPECT_EQ(hub->page, 0);
  EXPECT_FALSE(hub->message);  // the engine's message was not even taken
  EXPECT_TRUE(h.journal().empty());
}

TEST_F(HubAppTest, FailedHubUpdateShowsItsTextThenTheEngineMessageWins) {
  demarrer();
  moteur->snap.hub = modele::VueHub{"0.2.0", "", "", "", modele::EtatHub{modele::EtatHub::Pret{}}};
  moteur->sur_appliquer = Echec{std::string("La mise à jour a échoué.")};
  image();
  ASSERT_TRUE(hub->message);
  EXPECT_EQ(hub->message->first, "La mise à jour a échoué.");
  EXPECT_EQ(hote->fermetures, 0);
  moteur->messages.push_back("Le moteur parle.");
  image();
  EXPECT_EQ(hub->message->first, "Le moteur parle.");
}

TEST_F(HubAppTest, WithoutADataFolderTheUpdateHasNoNotePath) {
  demarrer(Options().sans_donnees());
  moteur->snap.hub = modele::VueHub{"0.2.0", "", "", "", modele::EtatHub{modele::EtatHub::Pret{}}};
  image();
  EXPECT_EQ(moteur->note_demandee, std::nullopt);
}

TEST_F(HubAppTest, VornIsHiddenFromAccountsOutsideTheTeam) {
  for (const bool equipe : {false, true}) {
    SCOPED_TRACE(equipe);
    moteur = std::make_shared<FauxMoteur>();
    hub.reset();
    demarrer(Options().de_l_equipe(equipe));
    moteur->snap.apps = {vue(VelmoraApp::Vorn, true, true), vue(VelmoraApp::Kellis)};
    moteur->snap.apps[0].job.valeur = modele::EtatJob::Telechargement{};
    image();
    // The busy repaint (0.2 s) comes only from the team's app.
    EXPECT_EQ(h.etat().repaint_after.value_or(99) <= 0.2, equipe);
  }
}

// --- Catalogue checks --------------------------------------------------------

TEST_F(HubAppTest, HourlyCheckWhileAutomaticChecksAreOn) {
  demarrer();
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"regler_jeton", "regler_equipe 0", "verifier"}));
  avancer(3599s);
  image();
  EXPECT_TRUE(moteur->prendre().empty());
  avancer(1s);
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"verifier"}));
  // A manual check restarts the hour.
  avancer(1800s);
  agir(Action::Verifier{});
  moteur->prendre();
  avancer(1800s);
  image();
  EXPECT_TRUE(moteur->prendre().empty());
  avancer(1800s);
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"verifier"}));
}

TEST_F(HubAppTest, WithAutomaticChecksOffOneCheckPerToken) {
  demarrer();
  hub->reglages.maj_auto = false;
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"regler_jeton", "regler_equipe 0", "verifier"}));
  avancer(10000s);
  image();
  EXPECT_TRUE(moteur->prendre().empty());
  // Signed out and in again: the new token is handed over and checked at once.
  agir(Action::SeDeconnecter{});
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"regler_jeton", "regler_equipe 0"}));
  EXPECT_EQ(moteur->jetons.back(), std::nullopt);
  connexion::enregistrer_session(dossier / connexion::fichier_session,
                                 connexion::Session{"jeton", "Ada", "ada@x.fr", connexion::secondes_systeme(), "",
                                                    serveur, "", false, false});
  {
    const std::lock_guard g(hub->gate.partage()->verrou);
    hub->gate.partage()->shared.session = connexion::Session{"jeton", "Ada", "ada@x.fr", connexion::secondes_systeme(),
                                                             "", serveur, "", false, false};
    hub->gate.partage()->shared.etat = connexion::Etat::Autorise;
  }
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"regler_jeton", "regler_equipe 0", "verifier"}));
}

// --- The request file --------------------------------------------------------

struct CasRequete {
  std::string nom;
  std::string contenu;
  bool accepte;
};

TEST_F(HubAppTest, RequestFileTable) {
  const std::string id48(48, 'a');
  const std::vector<CasRequete> cas = {
      {"id", "kellis-voix", true},
      {"fin de ligne", "kellis-voix\n", true},
      {"100 octets", "kellis-voix" + std::string(89, ' '), true},
      {"101 octets", "kellis-voix" + std::string(90, ' '), false},
      {"majuscule", "Kellis-voix", false},
      {"48 octets", id48, true},
      {"49 octets", id48 + "a", false},
      {"vide", "  \n", false},
      {"pas UTF-8", "kellis\xff", false},
  };
  demarrer();
  image();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    hub->module_ouvert.reset();
    hub->page = 0;
    test_support::ecrire_fichier(dossier / app::fichier_requete, c.contenu);
    avancer(1s);
    image();
    EXPECT_FALSE(fs::exists(fs::symlink_status(dossier / app::fichier_requete)));
    EXPECT_EQ(hub->module_ouvert.has_value(), c.accepte);
    EXPECT_EQ(hub->page, c.accepte ? 4 : 0);
    if (c.accepte) {
      EXPECT_EQ(hub->module_ouvert->first, std::string(texte::rogner(c.contenu)));
    }
  }
}

TEST_F(HubAppTest, RequestFileIsLookedForAtMostOncePerSecond) {
  demarrer();
  image();
  test_support::ecrire_fichier(dossier / app::fichier_requete, "kellis-voix");
  avancer(999ms);
  image();
  EXPECT_TRUE(fs::exists(dossier / app::fichier_requete));
  EXPECT_LE(h.etat().repaint_after.value_or(99), 1.0);
  avancer(1ms);
  image();
  EXPECT_FALSE(fs::exists(dossier / app::fichier_requete));
  EXPECT_TRUE(hub->module_ouvert);
  // The request is kept five seconds.
  avancer(5s);
  image();
  EXPECT_TRUE(hub->module_ouvert);
  avancer(1ms);
  image();
  EXPECT_FALSE(hub->module_ouvert);
}

// At rest nothing is looked at by drawing frames: the next frame the hub asks
// for is the hourly check's. A request file wakes the window by itself and is
// taken by the frame that follows.
TEST_F(HubAppTest, AtRestNoFrameWaitsForTheRequestFileWhichWakesTheWindow) {
  demarrer();
  image();
  avancer(1s);
  image();
  EXPECT_GE(h.etat().repaint_after.value_or(1e9), 3600.0);
  avancer(300ms);
  image();
  EXPECT_GE(h.etat().repaint_after.value_or(1e9), 3600.0);

  const int avant = reveils->load();
  test_support::ecrire_fichier(dossier / app::fichier_requete, "kellis-voix");
  EXPECT_TRUE(test_support::attendre_que([&] { return reveils->load() > avant; }, 30s))
      << "the request file never woke the window";
  // Less than a second after the last look: a frame when the second is over.
  image();
  EXPECT_TRUE(fs::exists(dossier / app::fichier_requete));
  EXPECT_NEAR(h.etat().repaint_after.value_or(99), 0.7, 0.001);
  avancer(700ms);
  image();
  EXPECT_FALSE(fs::exists(dossier / app::fichier_requete));
  EXPECT_EQ(hub->page, 4);
  ASSERT_TRUE(hub->module_ouvert);
  EXPECT_EQ(hub->module_ouvert->first, "kellis-voix");
}

TEST_F(HubAppTest, AFifoOrALinkAtTheRequestPathIsRemovedUnread) {
  const fs::path chemin = dossier / app::fichier_requete;
  const fs::path cible = dossier / "cible";
  test_support::ecrire_fichier(cible, "kellis-voix");
  ASSERT_EQ(::mkfifo(chemin.c_str(), 0600), 0);
  const app::Releve fifo = app::relever_requete(chemin);  // must not block
  EXPECT_TRUE(fifo.present);
  EXPECT_FALSE(fifo.texte);
  EXPECT_FALSE(fs::exists(fs::symlink_status(chemin)));

  fs::create_symlink(cible, chemin);
  const app::Releve lien = app::relever_requete(chemin);
  EXPECT_TRUE(lien.present);
  EXPECT_FALSE(lien.texte);
  EXPECT_FALSE(fs::exists(fs::symlink_status(chemin)));
  EXPECT_TRUE(fs::exists(cible));  // the link went, never what it pointed to

  const app::Releve rien = app::relever_requete(chemin);
  EXPECT_FALSE(rien.present);
}

TEST_F(HubAppTest, ValidRequestShowsTheHiddenCompactWindowAsTheLargeOne) {
  demarrer(Options().en_compact());
  image();
  hub->systeme_recu(h.ctx(), 1);  // hide the compact window
  ASSERT_TRUE(hub->masque);
  hote->prendre();
  test_support::ecrire_fichier(dossier / app::fichier_requete, "kellis-voix");
  avancer(1s);
  image();
  EXPECT_FALSE(hub->compact);
  EXPECT_FALSE(hub->masque);
  EXPECT_EQ(hub->page, 4);
  const auto c = hote->prendre();
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[0], "montrer");
  EXPECT_EQ(c[1], "focus");
  EXPECT_EQ(c.back(), "focus");  // then the large mode's commands, shown and focused
}

// --- Start -------------------------------------------------------------------

TEST_F(HubAppTest, UpdateFailureNoteBecomesAToastOfItsFirst300Characters) {
  std::string note;
  for (int i = 0; i < 500; ++i) note += (i % 2 == 0) ? "é" : "x";
  test_support::ecrire_fichier(dossier / app::fichier_echec_maj, note);
  demarrer();
  EXPECT_FALSE(fs::exists(dossier / app::fichier_echec_maj));
  ASSERT_TRUE(hub->message);
  EXPECT_EQ(texte::nombre_caracteres(hub->message->first), 300u);
  EXPECT_TRUE(note.starts_with(hub->message->first));
  image();
  EXPECT_NE(ImGui::FindWindowByName("velmora-suite-message"), nullptr);
  avancer(5900ms);
  image();
  EXPECT_TRUE(hub->message);
  avancer(101ms);
  image();
  EXPECT_FALSE(hub->message);
}

TEST_F(HubAppTest, BadNoteIsDeletedWithoutAToast) {
  test_support::ecrire_fichier(dossier / app::fichier_echec_maj, "\xff\xfe");
  demarrer();
  EXPECT_FALSE(fs::exists(dossier / app::fichier_echec_maj));
  EXPECT_FALSE(hub->message);
}

TEST_F(HubAppTest, ModuleOnTheCommandLine) {
  demarrer(Options().avec_module("kellis-voix"));
  EXPECT_EQ(hub->page, 4);
  ASSERT_TRUE(hub->module_ouvert);
  hub.reset();
  demarrer(Options().avec_module("Kellis"));
  EXPECT_EQ(hub->page, 0);
  EXPECT_FALSE(hub->module_ouvert);
  EXPECT_FALSE(hub->message);
}

// --- Deferred install and uninstall -------------------------------------------

TEST_F(HubAppTest, DeferredInstallStartsWhenTheAppClosesOrIsDroppedAfter120s) {
  demarrer();
  moteur->snap.apps = {vue(VelmoraApp::Kellis, true, true)};
  image();
  moteur->prendre();
  agir(Action::Installer{Canal::Beta, VelmoraApp::Kellis});
  ASSERT_TRUE(hub->fiche);
  EXPECT_TRUE(moteur->prendre().empty());
  ouvrir(*hub->fiche);
  cliquer("Fermer l'app");
  EXPECT_FALSE(hub->fiche);
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"demander_fermeture kellis"}));
  avancer(30s);
  image();
  EXPECT_TRUE(moteur->prendre().empty());
  EXPECT_LE(h.etat().repaint_after.value_or(99), 0.5);
  moteur->snap.apps[0].ouverte = false;
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"installer kellis beta"}));
  EXPECT_FALSE(hub->installation_differee);

  // The app never quits: dropped after 120 s, without a message.
  moteur->snap.apps[0].ouverte = true;
  hub->installation_differee = app::InstallationDifferee{VelmoraApp::Kellis, Canal::Stable, *temps};
  avancer(120s);
  image();
  EXPECT_TRUE(hub->installation_differee);
  avancer(1ms);
  image();
  EXPECT_FALSE(hub->installation_differee);
  EXPECT_TRUE(moteur->prendre().empty());
  EXPECT_FALSE(hub->message);
}

TEST_F(HubAppTest, DeferredUninstallGivesUpAfter120sWithAMessage) {
  demarrer();
  moteur->snap.apps = {vue(VelmoraApp::Morva, true, true)};
  image();
  moteur->prendre();
  agir(Action::Desinstaller{VelmoraApp::Morva});
  ASSERT_TRUE(hub->fiche);
  ouvrir(*hub->fiche);
  cliquer("Fermer et désinstaller");
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"demander_fermeture morva"}));
  ASSERT_TRUE(hub->desinstallation_differee);
  avancer(120001ms);
  image();
  EXPECT_FALSE(hub->desinstallation_differee);
  ASSERT_TRUE(hub->message);
  EXPECT_EQ(hub->message->first, "Velmora Morva est toujours ouverte : rien n'a été désinstallé.");
  EXPECT_TRUE(moteur->prendre().empty());

  hub->desinstallation_differee = app::DesinstallationDifferee{VelmoraApp::Morva, true, *temps};
  moteur->snap.apps[0].ouverte = false;
  image();
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"desinstaller morva avec"}));
}

// --- Shortcuts ---------------------------------------------------------------

TEST_F(HubAppTest, ShortcutsTable) {
  struct Cas {
    const char* nom;
    int touche;
    bool shift;
    std::uint8_t page_avant;
    bool compact_avant;
    std::uint8_t page_apres;
    bool compact_apres;
    bool focus;
  };
  const std::vector<Cas> cas = {
      {"Ctrl+Shift+C", 'C', true, 0, false, 0, true, false},
      {"Ctrl+Shift+C en compact", 'C', true, 0, true, 0, false, false},
      {"Ctrl+,", ',', false, 0, false, 7, false, false},
      {"Ctrl+1", '1', false, 5, false, 0, false, false},
      {"Ctrl+2", '2', false, 0, true, 1, false, false},
      {"Ctrl+3", '3', false, 0, false, 2, false, false},
      {"Ctrl+4", '4', false, 0, false, 3, false, false},
      {"Ctrl+F en compact", 'F', false, 2, true, 0, false, true},
      {"Ctrl+F sur l'IA", 'F', false, 4, false, 0, false, true},
      {"Ctrl+F sur les mises à jour", 'F', false, 2, false, 2, false, true},
      {"C sans Shift", 'C', false, 0, false, 0, false, false},
  };
  demarrer();
  image();
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    hub->page = c.page_avant;
    hub->compact = c.compact_avant;
    image();
    h.etat().focus_request.reset();
    ImGui::ClearActiveID();
    touche(c.touche, true, c.shift);
    EXPECT_EQ(hub->page, c.page_apres);
    EXPECT_EQ(hub->compact, c.compact_apres);
    // The request is either still pending or already taken by a page's search field.
    const bool demandee = h.etat().focus_request == velmora_shell::text_field_id("velmora-suite-recherche");
    image();
    EXPECT_EQ(demandee || h.ctx()->ActiveId == widgets::id_recherche(), c.focus);
  }
  EXPECT_EQ(hote->fermetures, 0);
  touche('Q', true, true);  // Ctrl+Shift+Q quits too
  EXPECT_EQ(hote->fermetures, 1);
  touche('Q', false);
  EXPECT_EQ(hote->fermetures, 1);
}

// The window has no application menu: on the gate's screens Ctrl+Q (with or
// without Shift) quits as it does in the hub, and the rest of the shortcuts'
// table does nothing there.
TEST_F(HubAppTest, OnTheGateScreensOnlyTheQuitShortcutActs) {
  demarrer(Options().sans_compte());
  struct Cas {
    const char* ecran;
    connexion::Etat etat;
  };
  const Cas cas[] = {
      {"sign-in", connexion::Etat::Deconnecte},
      {"checking", connexion::Etat::Verification},
      {"refused", connexion::Etat::refuse("Ton compte n'a pas accès à Velmora Suite.")},
  };
  int fermetures = 0;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.ecran);
    {
      const std::lock_guard garde(hub->gate.partage()->verrou);
      hub->gate.partage()->shared.etat = c.etat;
    }
    hub->page = 5;
    image();
    ASSERT_EQ(hub->gate.etat(), c.etat);
    // Each key is let go in a frame of its own, so that the next press is a new one.
    const auto taper = [&](int code, bool ctrl, bool shift) {
      touche(code, ctrl, shift);
      image();
    };
    for (const auto& [code, shift] : {std::pair{'C', true}, {',', false}, {'1', false}, {'4', false}, {'F', false}}) {
      taper(code, true, shift);
    }
    EXPECT_EQ(hub->page, 5);
    EXPECT_FALSE(hub->compact);
    EXPECT_NE(h.etat().focus_request, velmora_shell::text_field_id("velmora-suite-recherche"));
    EXPECT_EQ(hote->fermetures, fermetures);
    taper('Q', false, false);
    EXPECT_EQ(hote->fermetures, fermetures) << "Q without Ctrl";
    taper('Q', true, false);
    EXPECT_EQ(hote->fermetures, ++fermetures) << "Ctrl+Q";
    taper('Q', true, true);
    EXPECT_EQ(hote->fermetures, ++fermetures) << "Ctrl+Shift+Q";
  }
  EXPECT_TRUE(moteur->appels.empty()) << "the engine hears nothing before the account is let in";
}

// --- Dispatcher ----------------------------------------------------------------

TEST_F(HubAppTest, DispatcherTable) {
  struct Cas {
    const char* nom;
    std::function<void()> preparer;
    Action action;
    std::vector<std::string> appels;
    std::function<void()> verifier;
  };
  demarrer();
  image();
  const auto base = [&] {
    modele::Instantane s;
    s.apps = {vue(VelmoraApp::Kellis), vue(VelmoraApp::Zindo, true, true), vue(VelmoraApp::Morva, false)};
    modele::VueModule m;
    m.id = "qev-ocr";
    m.nom = "Reconnaissance";
    m.app = VelmoraApp::Qev;
    s.modules = {m};
    return s;
  };
  const std::vector<Cas> cas = {
      {"Page", [] {}, Action::Page{ecrans::Page::Aide}, {}, [&] { EXPECT_EQ(hub->page, 6); }},
      {"Ouvrir", [] {}, Action::Ouvrir{VelmoraApp::Kellis}, {"ouvrir kellis"}, [&] { EXPECT_FALSE(hub->message); }},
      {"Ouvrir en échec",
       [&] { moteur->sur_ouvrir = Echec{std::string("Velmora Morva n'est pas installée.")}; },
       Action::Ouvrir{VelmoraApp::Morva},
       {"ouvrir morva"},
       [&] { EXPECT_EQ(hub->message->first, "Velmora Morva n'est pas installée."); }},
      {"Installer, app fermée", [] {}, Action::Installer{Canal::Stable, VelmoraApp::Kellis}, {"installer kellis stable"},
       [&] { EXPECT_FALSE(hub->fiche); }},
      {"Installer, app ouverte", [] {}, Action::Installer{Canal::Beta, VelmoraApp::Zindo}, {},
       [&] { EXPECT_EQ(hub->fiche, Fiche(Fiche::Fermer{Canal::Beta, VelmoraApp::Zindo})); }},
      {"Installer, app absente", [] {}, Action::Installer{Canal::Stable, VelmoraApp::Vorn}, {"installer vorn stable"},
       [] {}},
      {"Tout mettre à jour, deux apps ouvertes",
       [&] {
         for (auto& v : moteur->snap.apps) {
           v.maj_stable = true;
           v.stable = modele::Version{};
           v.installee = modele::Installee{};
         }
         moteur->snap.apps[0].ouverte = true;
         moteur->snap.apps[1].ouverte = false;
         moteur->snap.apps[2].ouverte = true;
         moteur->snap.apps.push_back(vue(VelmoraApp::Qev));  // nothing to update
       },
       Action::ToutMettreAJour{},
       {"installer zindo stable"},
       [&] { EXPECT_EQ(hub->fiche, Fiche(Fiche::Fermer{Canal::Stable, VelmoraApp::Morva})); }},
      {"Annuler", [] {}, Action::Annuler{VelmoraApp::Kellis}, {"annuler kellis"}, [] {}},
      {"Envoyer le lien, app mobile",
       [&] { moteur->snap.apps[0].statut.valeur = modele::Statut::Mobile{"https://testflight.apple.com/join/x"}; },
       Action::EnvoyerLien{VelmoraApp::Kellis},
       {},
       [&] {
         EXPECT_EQ(hote->adresses, (std::vector<std::string>{"https://testflight.apple.com/join/x"}));
         EXPECT_EQ(hub->fiche, Fiche(Fiche::Lien{"https://testflight.apple.com/join/x", false, VelmoraApp::Kellis}));
       }},
      {"Envoyer le lien, app non mobile", [] {}, Action::EnvoyerLien{VelmoraApp::Kellis}, {},
       [&] {
         EXPECT_TRUE(hote->adresses.empty());
         EXPECT_FALSE(hub->fiche);
       }},
      {"Prévenir",
       [&] { hub->reglages.prevenir = {"kellis"}; },
       Action::Prevenir{{VelmoraApp::Kellis, VelmoraApp::Qev}, true},
       {},
       [&] {
         EXPECT_EQ(hub->reglages.prevenir, (std::set<std::string>{"kellis", "qev"}));
         EXPECT_EQ(reglages::Reglages::lire(dossier.chemin()).prevenir, hub->reglages.prevenir);
       }},
      {"Ne plus prévenir", [&] { hub->reglages.prevenir = {"kellis"}; },
       Action::Prevenir{{VelmoraApp::Kellis, VelmoraApp::Qev}, false}, {},
       [&] { EXPECT_TRUE(reglages::Reglages::lire(dossier.chemin()).prevenir.empty()); }},
      {"Vérifier", [] {}, Action::Verifier{}, {"verifier"},
       [&] { EXPECT_EQ(hub->derniere_verification, *temps); }},
      {"Préparer le hub", [] {}, Action::PreparerHub{}, {"preparer_hub"}, [] {}},
      {"Installer un module", [] {}, Action::InstallerModule{"qev-ocr"}, {"installer_module qev-ocr"}, [] {}},
      {"Annuler un module", [] {}, Action::AnnulerModule{"qev-ocr"}, {"annuler_module qev-ocr"}, [] {}},
      {"Désinstaller", [] {}, Action::Desinstaller{VelmoraApp::Zindo}, {},
       [&] { EXPECT_EQ(hub->fiche, Fiche(Fiche::Desinstaller{false, true, VelmoraApp::Zindo})); }},
      {"Désinstaller, job en cours",
       [&] { moteur->snap.apps[0].job.valeur = modele::EtatJob::Installation{}; },
       Action::Desinstaller{VelmoraApp::Kellis}, {}, [&] { EXPECT_FALSE(hub->fiche); }},
      {"Désinstaller, déjà en cours", [&] { moteur->snap.apps[0].desinstallation = true; },
       Action::Desinstaller{VelmoraApp::Kellis}, {}, [&] { EXPECT_FALSE(hub->fiche); }},
      {"Désinstaller, pas installée", [] {}, Action::Desinstaller{VelmoraApp::Morva}, {},
       [&] { EXPECT_FALSE(hub->fiche); }},
      {"Désinstaller un module", [] {}, Action::DesinstallerModule{"qev-ocr"}, {},
       [&] { EXPECT_EQ(hub->fiche, Fiche(Fiche::Module{"qev-ocr", "Reconnaissance", VelmoraApp::Qev})); }},
      {"Désinstaller un module inconnu", [] {}, Action::DesinstallerModule{"qev"}, {},
       [&] { EXPECT_FALSE(hub->fiche); }},
      {"Compact", [] {}, Action::Compact{true}, {}, [&] { EXPECT_TRUE(hub->compact); }},
      {"Quitter", [] {}, Action::Quitter{}, {}, [&] { EXPECT_EQ(hote->fermetures, 1); }},
      {"Se déconnecter", [] {}, Action::SeDeconnecter{}, {"regler_jeton", "regler_equipe 0"},
       [&] {
         EXPECT_FALSE(hub->jeton_envoye);
         EXPECT_FALSE(hub->equipe_envoyee);
         EXPECT_FALSE(hub->gate.compte());
         EXPECT_FALSE(fs::exists(dossier / connexion::fichier_session));
       }},
      {"Ouvrir un lien", [] {}, Action::OuvrirLien{"https://velmorastudio.com/aide?a=1&b=$(x)"}, {},
       [&] { EXPECT_EQ(hote->adresses, (std::vector<std::string>{"https://velmorastudio.com/aide?a=1&b=$(x)"})); }},
      {"À propos", [&] { hub->fiche = Fiche::Fermer{}; }, Action::APropos{}, {},
       [&] { EXPECT_EQ(hub->fiche, Fiche(Fiche::APropos{})); }},
      {"Ouvrir les journaux", [] {}, Action::OuvrirJournaux{}, {},
       [&] { EXPECT_TRUE(fs::is_directory(dossier / "journaux")); }},
      {"Thème", [] {}, Action::Theme{reglages::Theme::Sombre}, {},
       [&] { EXPECT_EQ(reglages::Reglages::lire(dossier.chemin()).theme, reglages::Theme::Sombre); }},
      {"Ouvrir au démarrage sans agent", [] {}, Action::OuvrirAuDemarrage{true}, {},
       [&] { EXPECT_TRUE(reglages::Reglages::lire(dossier.chemin()).ouvrir_au_demarrage); }},
      {"Ouvrir au démarrage, agent impossible",
       [&] {
         // A file where the agents' folder should be: the agent cannot be written.
         test_support::ecrire_fichier(dossier / "maison" / "Library", "pas un dossier");
         hub->demarrage = reglages::Demarrage{dossier / "maison", "/usr/bin/velmora_suite"};
       },
       Action::OuvrirAuDemarrage{true}, {},
       [&] {
         EXPECT_TRUE(hub->message);
         EXPECT_FALSE(hub->reglages.ouvrir_au_demarrage);
         EXPECT_TRUE(fs::exists(dossier / "reglages.json"));
       }},
      {"Ouvrir au démarrage, version de démonstration",
       [&] {
         hub->demarrage = reglages::Demarrage{dossier / "maison", "/usr/bin/velmora_suite"};
         hub->ouverture_au_demarrage_possible = false;
       },
       Action::OuvrirAuDemarrage{true}, {},
       [&] {
         // Nothing written where the next login would read it, nothing claimed.
         EXPECT_FALSE(fs::exists(hub->demarrage->plist()));
         EXPECT_FALSE(fs::exists(hub->demarrage->autostart()));
         EXPECT_FALSE(hub->reglages.ouvrir_au_demarrage);
         EXPECT_FALSE(hub->message);
       }},
      {"Compact au démarrage", [] {}, Action::CompactAuDemarrage{true}, {},
       [&] { EXPECT_TRUE(reglages::Reglages::lire(dossier.chemin()).compact_au_demarrage); }},
      {"Mises à jour automatiques", [] {}, Action::MajAuto{false}, {},
       [&] { EXPECT_FALSE(reglages::Reglages::lire(dossier.chemin()).maj_auto); }},
  };
  ASSERT_GE(cas.size(), 23u);
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    moteur->snap = base();
    moteur->sur_ouvrir = {};
    hub->fiche.reset();
    hub->message.reset();
    hub->compact = false;
    hub->page = 0;
    hub->reglages = reglages::Reglages{};
    hub->demarrage.reset();
    hub->ouverture_au_demarrage_possible = true;
    hote->adresses.clear();
    hote->fermetures = 0;
    fs::remove(dossier / "reglages.json");
    c.preparer();
    moteur->prendre();
    agir(c.action);
    EXPECT_EQ(moteur->prendre(), c.appels);
    c.verifier();
  }
}

// Every address the hub hands to the desktop: a refusal is said, never the success text.
TEST_F(HubAppTest, AddressesNotTakenAreSaidAndLogged) {
  std::vector<std::string> avertissements;
  journal::installer([&](journal::Niveau n, std::string_view cible, std::string_view message) {
    if (n == journal::Niveau::Warn && cible.starts_with("velmora")) avertissements.emplace_back(message);
  });
  const outils::Outils origine = outils::table();
  const std::string lien = demarrer_avec_lien_de_test();
  hote->ouverture_reussie = false;

  // The test link: the dialog opens at once (the link can be copied); the
  // refusal, carried out at the next frame, makes it say the browser did not.
  agir(Action::EnvoyerLien{VelmoraApp::Kellis});
  EXPECT_EQ(hub->fiche, Fiche(Fiche::Lien{lien, false, VelmoraApp::Kellis, true}));
  for (int i = 0; i < 3; ++i) image();
  EXPECT_EQ(hub->fiche, Fiche(Fiche::Lien{lien, false, VelmoraApp::Kellis, false}));
  EXPECT_TRUE(montre("Impossible d'ouvrir le navigateur. Copie le lien et ouvre-le sur ton iPhone ou ton iPad pour "
                     "installer Velmora Kellis."));
  EXPECT_FALSE(h.trouver(Role::Button, "Copier le lien").empty());
  EXPECT_FALSE(hub->message);
  hub->fiche.reset();
  image();

  // A web or mail address of the help page, the About dialog or the account menu: a toast.
  struct Cas {
    std::string adresse, toast;
  };
  for (const Cas& c : {Cas{"https://velmorastudio.com/aide", "Impossible d'ouvrir le navigateur."},
                       Cas{"mailto:support@velmorastudio.com?subject=x", "Impossible d'ouvrir la messagerie."}}) {
    hub->message.reset();
    agir(Action::OuvrirLien{c.adresse});
    image();
    ASSERT_TRUE(hub->message) << c.adresse;
    EXPECT_EQ(hub->message->first, c.toast);
  }

  // The logs folder, when the system's opener (a real process here) refuses it.
  const fs::path refus = dossier / "open-refus";
  test_support::ecrire_fichier(refus, "#!/bin/sh\necho \"LSOpenURLsWithRole() failed\" >&2\nexit 1\n");
  fs::permissions(refus, fs::perms(0755));
  outils::Outils t = origine;
  t.open = refus.string();
  outils::remplacer_pour_tests(t);
  hub->message.reset();
  agir(Action::OuvrirJournaux{});
  test_support::attendre_ou_echouer("the refusal of the logs folder", [&] {
    image();
    return hub->message.has_value();
  });
  EXPECT_EQ(hub->message->first, "Impossible d'ouvrir le dossier des journaux.");

  // The window's real opener, when the desktop has none (the tool table
  // names a missing xdg-open) and when it has one that takes the address.
  hote->ouvreur_reel.emplace(nullptr, 60s);
  t.xdg_open = (dossier / "absent" / "xdg-open").string();
  outils::remplacer_pour_tests(t);
  agir(Action::EnvoyerLien{VelmoraApp::Kellis});
  test_support::attendre_ou_echouer("the dialog saying the browser did not take the link", [&] {
    image();
    return hub->fiche == Fiche(Fiche::Lien{lien, false, VelmoraApp::Kellis, false});
  });
  const fs::path accepte = dossier / "xdg-open";
  test_support::ecrire_fichier(accepte, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.args\"\n");
  fs::permissions(accepte, fs::perms(0755));
  t.xdg_open = accepte.string();
  outils::remplacer_pour_tests(t);
  agir(Action::EnvoyerLien{VelmoraApp::Kellis});
  test_support::attendre_ou_echouer("the link handed to xdg-open", [&] {
    return fs::exists(accepte.string() + ".args") && test_support::lire_fichier(accepte.string() + ".args") == lien;
  });
  image();
  EXPECT_EQ(hub->fiche, Fiche(Fiche::Lien{lien, false, VelmoraApp::Kellis, true}));
  hote->ouvreur_reel.reset();
  outils::remplacer_pour_tests(origine);
  journal::installer({});

  ASSERT_EQ(avertissements.size(), 5u);
  EXPECT_NE(avertissements[3].find("LSOpenURLsWithRole() failed"), std::string::npos) << avertissements[3];
  EXPECT_NE(avertissements[4].find((dossier / "absent" / "xdg-open").string()), std::string::npos) << avertissements[4];
}

// The desktop's openers, as real processes behind the window's real host:
// one that stays with what it started never holds the frame, and the
// refusal of one that fails at once is said at the frame its answer wakes.
TEST_F(HubAppTest, OpenersNeverHoldTheFrame) {
  const outils::Outils origine = outils::table();
  const std::string lien = demarrer_avec_lien_de_test();
  // Its answer is waited for, off the frame, longer than the opener stays.
  hote->ouvreur_reel.emplace(nullptr, 60s);
  const auto montre_message = [&](const std::string& texte) { return hub->message && hub->message->first == texte; };
  struct Cas {
    const char* nom;
    Action action;
    bool dossier;  // the logs folder (open) rather than an address (xdg-open)
    std::function<bool()> refus_dit;
  };
  const std::vector<Cas> cas = {
      {"web", Action::OuvrirLien{"https://velmorastudio.com/aide"}, false,
       [&] { return montre_message("Impossible d'ouvrir le navigateur."); }},
      {"mail", Action::OuvrirLien{"mailto:support@velmorastudio.com"}, false,
       [&] { return montre_message("Impossible d'ouvrir la messagerie."); }},
      {"test link", Action::EnvoyerLien{VelmoraApp::Kellis}, false,
       [&] {
         return montre("Impossible d'ouvrir le navigateur. Copie le lien et ouvre-le sur ton iPhone ou ton iPad pour "
                       "installer Velmora Kellis.");
       }},
      {"logs folder", Action::OuvrirJournaux{}, true,
       [&] { return montre_message("Impossible d'ouvrir le dossier des journaux."); }},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    hub->fiche.reset();
    hub->message.reset();
    image();
    const fs::path ouvreur = dossier / (std::string("ouvreur-") + (c.dossier ? "dossier" : "adresse"));
    const auto installer_ouvreur = [&](const std::string& corps) {
      fs::remove(ouvreur.string() + ".fini");
      test_support::script(ouvreur, corps);
      outils::Outils t = origine;
      (c.dossier ? t.open : t.xdg_open) = ouvreur.string();
      outils::remplacer_pour_tests(t);
    };

    // Stays 30 s at most, until let go, as xdg-open stays with the browser it started.
    installer_ouvreur(
        "fin=$(( $(date +%s) + 30 ))\n"
        "while [ ! -e \"$0.libre\" ] && [ \"$(date +%s)\" -lt \"$fin\" ]; do sleep 0.05; done\n"
        ": > \"$0.fini\"");
    fs::remove(ouvreur.string() + ".libre");
    agir(c.action);
    image();
    image();
    EXPECT_FALSE(fs::exists(ouvreur.string() + ".fini")) << "the frame waited for the opener";
    EXPECT_FALSE(c.refus_dit());
    test_support::ecrire_fichier(ouvreur.string() + ".libre", "");
    test_support::attendre_ou_echouer("the opener to end once let go",
                                      [&] { return fs::exists(ouvreur.string() + ".fini"); });

    // Fails at once: its refusal wakes the window, whose next frame says it.
    installer_ouvreur("echo 'no method available' >&2\nexit 3");
    hub->fiche.reset();
    image();
    const int reveils_avant = reveils->load();
    agir(c.action);
    test_support::attendre_ou_echouer("the refusal's text", [&] {
      image();
      return c.refus_dit();
    });
    // The refusal is handed over before the wake, which may come a moment
    // after the frame that took it.
    test_support::attendre_ou_echouer("the refusal's wake of the window",
                                      [&] { return reveils->load() > reveils_avant; });
  }
  hote->ouvreur_reel.reset();
  outils::remplacer_pour_tests(origine);
}

// --- Dialogs -------------------------------------------------------------------

TEST_F(HubAppTest, EnterConfirmsCloseAppAndModuleButNotLinkOrUninstall) {
  demarrer();
  moteur->snap.apps = {vue(VelmoraApp::Kellis, true, false)};
  image();
  struct Cas {
    Fiche fiche;
    bool confirme;
    std::vector<std::string> appels;
  };
  const std::vector<Cas> cas = {
      {Fiche::Fermer{Canal::Stable, VelmoraApp::Kellis}, true, {"demander_fermeture kellis"}},
      {Fiche::Module{"qev-ocr", "Reconnaissance", VelmoraApp::Qev}, true, {"desinstaller_module qev-ocr"}},
      {Fiche::Lien{"https://t", false, VelmoraApp::Vorn}, false, {}},
      {Fiche::Desinstaller{false, false, VelmoraApp::Kellis}, false, {}},
  };
  for (const auto& c : cas) {
    ouvrir(c.fiche);
    moteur->prendre();
    h.touche(ImGuiKey_Enter, true);
    image();
    h.touche(ImGuiKey_Enter, false);
    EXPECT_EQ(hub->fiche.has_value(), !c.confirme);
    EXPECT_EQ(moteur->prendre(), c.appels);
    hub->installation_differee.reset();
    // Escape cancels every one of them.
    hub->fiche = c.fiche;
    image();
    h.touche(ImGuiKey_Escape, true);
    image();
    h.touche(ImGuiKey_Escape, false);
    EXPECT_FALSE(hub->fiche);
    EXPECT_TRUE(moteur->prendre().empty());
  }
  // Nothing of ImGui's modal is left to block the window.
  image();
  EXPECT_EQ(ImGui::GetTopMostPopupModal(), nullptr);
}

// The answer table with keyboard navigation on: a click on the primary button
// released in the same frame as Escape confirms; "Plus tard" released with
// Enter and Escape closes without confirming.
TEST_F(HubAppTest, AClickReleasedWithEscapeFollowsTheAnswerTable) {
  demarrer();
  moteur->snap.apps = {vue(VelmoraApp::Kellis, true, true)};
  image();
  ouvrir(Fiche::Fermer{Canal::Stable, VelmoraApp::Kellis});
  moteur->prendre();
  cliquer("Fermer l'app", {ImGuiKey_Escape});
  EXPECT_FALSE(hub->fiche);
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"demander_fermeture kellis"}));
  hub->installation_differee.reset();

  ouvrir(Fiche::Fermer{Canal::Stable, VelmoraApp::Kellis});
  cliquer("Plus tard", {ImGuiKey_Enter, ImGuiKey_Escape});
  EXPECT_FALSE(hub->fiche);
  EXPECT_TRUE(moteur->prendre().empty());

  ouvrir(Fiche::Lien{"https://t", false, VelmoraApp::Vorn});
  cliquer("Copier le lien", {ImGuiKey_Escape});
  EXPECT_EQ(hote->presse_papiers, "https://t");
  ASSERT_TRUE(hub->fiche);
  EXPECT_TRUE(hub->fiche->si<Fiche::Lien>()->copie);
}

// The confirmation dialogs' backdrop is black at alpha 100 over the whole
// window in both themes (not ImGui's default grey, which lightens the dark theme).
TEST_F(HubAppTest, TheBackdropIsBlackAtAlpha100InBothThemes) {
  demarrer();
  image();
  for (const auto theme : {reglages::Theme::Sombre, reglages::Theme::Clair}) {
    hub->reglages.theme = theme;
    ouvrir(Fiche::Module{"qev-ocr", "Reconnaissance", VelmoraApp::Qev});
    // ImGui fades the backdrop in over a sixth of a second.
    h.avancer(0.5);
    image();
    ImRect voile(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    const ImDrawData* d = h.dessin();
    for (int i = 0; i < d->CmdListsCount; ++i) {
      for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) {
        if (v.col == IM_COL32(0, 0, 0, 100)) voile.Add(v.pos);
      }
    }
    EXPECT_TRUE(voile.Min.x == 0 && voile.Min.y == 0 && voile.Max.x == 1200 && voile.Max.y == 800)
        << static_cast<int>(theme) << ": " << voile.Min.x << "," << voile.Min.y << " " << voile.Max.x << ","
        << voile.Max.y;
    hub->fiche.reset();
    image();
  }
}

// ImGui darkens the window under a dialog a step at each new frame: each
// dialog asks for the next frame at once until its backdrop is whole, then
// no more, so the loop neither leaves it part-way until the pointer moves nor
// keeps drawing.
TEST_F(HubAppTest, EachDialogAsksForFramesUntilItsBackdropIsWhole) {
  demarrer();
  image();
  // Whether the frame asked for another one at once (the hub at rest asks for its hourly check).
  const auto tout_de_suite = [&] { return h.etat().repaint_after.value_or(1.0) < 0.1; };
  const Fiche fiches[] = {Fiche::Fermer{Canal::Stable, VelmoraApp::Kellis},
                          Fiche::Module{"qev-ocr", "Reconnaissance", VelmoraApp::Qev},
                          Fiche::Lien{"https://t", false, VelmoraApp::Vorn},
                          Fiche::Desinstaller{false, false, VelmoraApp::Kellis}};
  for (const Fiche& f : fiches) {
    image();
    ASSERT_FALSE(tout_de_suite()) << "the window at rest";
    hub->fiche = f;
    for (int images = 1; images <= 60; ++images) {
      image();
      if (h.ctx()->DimBgRatio >= 1.0f) break;
      EXPECT_TRUE(tout_de_suite()) << "frame " << images << " with the backdrop at " << h.ctx()->DimBgRatio;
    }
    EXPECT_EQ(h.ctx()->DimBgRatio, 1.0f);
    EXPECT_FALSE(tout_de_suite()) << "the backdrop whole";
    hub->fiche.reset();
    image();
  }
}

TEST_F(HubAppTest, BackdropClickDoesNothingAndCancelCloses) {
  demarrer();
  image();
  ouvrir(Fiche::Module{"qev-ocr", "Reconnaissance", VelmoraApp::Qev});
  moteur->prendre();
  ASSERT_TRUE(montre("Désinstaller « Reconnaissance » ?"));
  h.souris(ImVec2(10, 10));
  image();
  h.bouton(true);
  image();
  h.bouton(false);
  image();
  EXPECT_TRUE(hub->fiche);
  cliquer("Annuler");
  EXPECT_FALSE(hub->fiche);
  EXPECT_TRUE(moteur->prendre().empty());
}

// Each dialog opens centred over the window as it is then, also after the
// window was resized since the dialog last showed, and stays centred while
// the window is resized under it.
TEST_F(HubAppTest, EveryDialogOpensCentredOverTheWindowAsItIsNow) {
  demarrer();
  image();
  struct Cas {
    const char* id;
    Fiche fiche;
    const char* annuler;
  };
  const Cas cas[] = {
      {"velmora-suite-fiche-fermer", Fiche::Fermer{Canal::Stable, VelmoraApp::Kellis}, "Plus tard"},
      {"velmora-suite-fiche-module", Fiche::Module{"qev-ocr", "Reconnaissance", VelmoraApp::Qev}, "Annuler"},
      {"velmora-suite-fiche-lien", Fiche::Lien{"https://t", false, VelmoraApp::Kellis}, "Fermer"},
      {"velmora-suite-fiche-desinstaller", Fiche::Desinstaller{false, false, VelmoraApp::Kellis}, "Annuler"},
  };
  ImVec2& fenetre = h.ctx()->IO.DisplaySize;
  const auto centree = [&](const char* id, const char* quand) {
    const ImGuiWindow* w = ImGui::FindWindowByName(id);
    ASSERT_NE(w, nullptr) << quand;
    const ImRect r = w->Rect();
    EXPECT_NEAR(r.GetCenter().x, fenetre.x / 2, 1.0f) << quand << ": x " << r.Min.x << "–" << r.Max.x;
    EXPECT_NEAR(r.GetCenter().y, fenetre.y / 2, 1.0f) << quand << ": y " << r.Min.y << "–" << r.Max.y;
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.id);
    fenetre = ImVec2(1200, 800);
    ouvrir(c.fiche);
    centree(c.id, "opened at 1200 × 800");
    cliquer(c.annuler);
    ASSERT_FALSE(hub->fiche);
    fenetre = ImVec2(1000, 700);
    image();
    ouvrir(c.fiche);
    centree(c.id, "opened again at 1000 × 700");
    fenetre = ImVec2(1100, 760);
    image();
    centree(c.id, "the window resized while it shows");
    cliquer(c.annuler);
    ASSERT_FALSE(hub->fiche);
  }
}

TEST_F(HubAppTest, ConfirmingTheLinkTwiceCopiesTwiceAndStaysOpen) {
  demarrer();
  image();
  ouvrir(Fiche::Lien{"https://testflight.apple.com/join/x", false, VelmoraApp::Vorn});
  cliquer("Copier le lien");
  EXPECT_EQ(hote->presse_papiers, "https://testflight.apple.com/join/x");
  ASSERT_TRUE(hub->fiche);
  EXPECT_TRUE(hub->fiche->si<Fiche::Lien>()->copie);
  hote->presse_papiers.clear();
  image();
  EXPECT_TRUE(h.trouver(Role::Button, "Copier le lien").empty());
  cliquer("Lien copié");
  EXPECT_EQ(hote->presse_papiers, "https://testflight.apple.com/join/x");
  EXPECT_TRUE(hub->fiche);
}

TEST_F(HubAppTest, UninstallToggleIsKeptAndHandedToTheEngine) {
  demarrer();
  moteur->snap.apps = {vue(VelmoraApp::Kellis)};
  image();
  ouvrir(Fiche::Desinstaller{false, false, VelmoraApp::Kellis});
  EXPECT_TRUE(montre("Désinstaller Velmora Kellis ?"));
  const auto bascule = h.trouver(Role::CheckBox, "Supprimer aussi les réglages et les modules de l'app");
  ASSERT_FALSE(bascule.empty());
  h.souris(bascule.front().rect.GetCenter());
  image();
  h.bouton(true);
  image();
  h.bouton(false);
  image();
  EXPECT_TRUE(hub->fiche->si<Fiche::Desinstaller>()->avec_reglages);
  moteur->prendre();
  cliquer("Désinstaller");
  EXPECT_FALSE(hub->fiche);
  EXPECT_EQ(moteur->prendre(), (std::vector<std::string>{"desinstaller kellis avec"}));
}

// --- Window modes and the menu-bar item ---------------------------------------

TEST_F(HubAppTest, CompactStartSendsTheCompactCommandsOnTheFirstAllowedFrame) {
  hote->zone = ImRect(0, 0, 1440, 900);
  demarrer(Options().en_compact());
  image();
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"min 380x560", "sans_decor", "fixe", "taille 380x560",
                                                       "position 1048x34", "montrer", "focus"}));
  image();
  EXPECT_TRUE(hote->prendre().empty());
  hub->compact = false;
  image();
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"decore", "redimensionnable", "min 960x640", "taille 1200x800",
                                                       "montrer", "focus"}));
}

TEST_F(HubAppTest, LargeStartSendsNothingAndNarrowOrUnknownMonitors) {
  demarrer();
  image();
  EXPECT_TRUE(hote->prendre().empty());
  hote->zone = ImRect(0, 0, 380, 800);
  hub->compact = true;
  image();
  EXPECT_EQ(hote->prendre()[4], "position 0x34");
  hote->zone.reset();
  hub->compact = false;
  image();
  hub->compact = true;
  hote->prendre();
  image();
  for (const auto& c : hote->prendre()) EXPECT_FALSE(c.starts_with("position"));
}

// Started compact (the launch agent's start at login) while no account is
// signed in: the window the process entry made compact gets the large mode's
// commands from the gate's first frame, sized for its screen and moved onto
// it, and none again while the gate or the signed-in hub keeps it large.
TEST_F(HubAppTest, CompactStartWhileSignedOutMakesTheWindowLarge) {
  struct Cas {
    const char* quoi;
    std::optional<ImRect> zone;
    std::optional<ImVec2> coin;
    std::vector<std::string> commandes;
  };
  const Cas cas[] = {
      {"monitor unknown", std::nullopt, std::nullopt,
       {"decore", "redimensionnable", "min 960x640", "taille 1200x800", "montrer", "focus"}},
      {"1366 x 768, centred by a window manager", ImRect(0, 0, 1366, 768), ImVec2(493, 104),
       {"decore", "redimensionnable", "min 960x640", "taille 1200x768", "position 166x0", "montrer", "focus"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    hote->zone = c.zone;
    hote->coin = c.coin;
    demarrer(Options().sans_compte().en_compact());
    image();
    EXPECT_FALSE(hub->compact);
    EXPECT_EQ(hote->prendre(), c.commandes);
    image();
    EXPECT_TRUE(hote->prendre().empty());
    // Signed in: the hub keeps the large window it has.
    {
      const std::lock_guard g(hub->gate.partage()->verrou);
      hub->gate.partage()->shared.session =
          connexion::Session{"jeton", "Ada Lovelace", backend->email, connexion::secondes_systeme() - 10, "",
                             serveur, "Talent", false, false};
      hub->gate.partage()->shared.etat = connexion::Etat::Autorise;
    }
    image();
    image();
    ASSERT_TRUE(hub->gate.compte());
    EXPECT_FALSE(hub->compact);
    EXPECT_TRUE(hote->prendre().empty());
    hub.reset();
  }
}

// Started in the large mode, signed out: the window the process entry made
// large is left as it is.
TEST_F(HubAppTest, LargeStartWhileSignedOutSendsNothing) {
  hote->zone = ImRect(0, 0, 1366, 768);
  hote->coin = ImVec2(0, 0);
  demarrer(Options().sans_compte());
  image();
  image();
  EXPECT_TRUE(hote->prendre().empty());
}

TEST_F(HubAppTest, StatusItemCodes) {
  demarrer(Options().en_compact());
  image();
  hote->prendre();
  // Shown: a click hides it at once, focused or not.
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_TRUE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"cacher"}));
  EXPECT_GE(h.etat().repaint_requests, 1);
  // Hidden by a click: the next click shows it.
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_FALSE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"montrer", "focus"}));

  // Hidden on losing the focus: a click within 600 ms is the one that took it.
  hote->focus = true;
  image();
  EXPECT_TRUE(hub->avait_focus);
  hote->focus = false;
  image();
  EXPECT_TRUE(hub->masque);
  EXPECT_EQ(hub->masque_le, *temps);
  avancer(599ms);
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_TRUE(hub->masque);
  EXPECT_FALSE(hub->masque_le);
  // The instant was taken: a later click shows it.
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_FALSE(hub->masque);

  hote->focus = true;
  image();
  hote->focus = false;
  image();
  avancer(600ms);
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_FALSE(hub->masque);

  // Unknown focus: nothing happens.
  hote->focus.reset();
  image();
  EXPECT_FALSE(hub->masque);
  hote->prendre();
  hub->systeme_recu(h.ctx(), 0);
  EXPECT_FALSE(hub->compact);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"montrer", "focus"}));
  hub->systeme_recu(h.ctx(), 2);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"fermer"}));
}

TEST_F(HubAppTest, EscapeHidesTheCompactWindowUnlessADialogIsOpen) {
  demarrer(Options().en_compact());
  image();
  hub->fiche = Fiche::Fermer{Canal::Stable, VelmoraApp::Kellis};
  image();
  touche(ImGuiKey_Escape, false);
  EXPECT_FALSE(hub->masque);
  EXPECT_FALSE(hub->fiche);  // the dialog took it
  image();
  touche(ImGuiKey_Escape, true);  // Ctrl+Escape is not Escape
  EXPECT_FALSE(hub->masque);
  image();
  touche(ImGuiKey_Escape, false);
  EXPECT_TRUE(hub->masque);
  EXPECT_FALSE(hub->masque_le);
}

// Hide the compact window, let the gate take over, then Ctrl+Shift+C: the
// window shows itself, so it is not hidden any more, auto-hide runs again and
// the next status-item click hides it.
TEST_F(HubAppTest, TheHiddenFlagNeverOutlivesAShow) {
  demarrer(Options().en_compact());
  image();
  hub->systeme_recu(h.ctx(), 1);
  ASSERT_TRUE(hub->masque);
  {
    const std::lock_guard g(hub->gate.partage()->verrou);
    hub->gate.partage()->shared.etat = connexion::Etat::Deconnecte;
  }
  hote->prendre();
  image();
  EXPECT_FALSE(hub->compact);
  EXPECT_FALSE(hub->masque);
  EXPECT_EQ(hote->prendre().back(), "focus");
  {
    const std::lock_guard g(hub->gate.partage()->verrou);
    hub->gate.partage()->shared.etat = connexion::Etat::Autorise;
  }
  image();
  touche('C', true, true);
  image();
  EXPECT_TRUE(hub->compact);
  EXPECT_FALSE(hub->masque);
  hote->focus = true;
  image();
  hote->focus = false;
  image();
  EXPECT_TRUE(hub->masque);  // auto-hide runs
  hote->prendre();
  avancer(1s);
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_FALSE(hub->masque);
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_TRUE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"montrer", "focus", "cacher"}));
}

// Without a tray showing the status item nothing could show a hidden window
// again: Escape and the loss of the focus minimise it (the task list restores
// it); once a tray shows the item the pop-over hides again, and a window
// hidden when the tray goes is shown.
TEST_F(HubAppTest, WithoutAStatusItemTheCompactWindowIsMinimisedNeverHidden) {
  demarrer(Options().en_compact().sans_statut());
  image();
  hote->prendre();
  touche(ImGuiKey_Escape, false);
  EXPECT_FALSE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"minimiser"}));
  hote->focus = true;
  image();
  hote->focus = false;
  image();
  EXPECT_FALSE(hub->masque);
  EXPECT_FALSE(hub->masque_le);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"minimiser"}));
  image();
  EXPECT_TRUE(hote->prendre().empty());  // once per loss of the focus

  *statut_affiche = true;
  hote->focus = true;
  image();
  hote->focus = false;
  image();
  EXPECT_TRUE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"cacher"}));
  *statut_affiche = false;
  image();
  EXPECT_FALSE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"montrer", "focus"}));
}

// The large window's size on its monitor: 1200 × 800 points, or less where
// the work area with the window manager's frame around the window has less
// room, never below the minimum of 960 × 640.
TEST(TailleDeLaGrandeFenetre, TheSmallerOf1200By800AndTheWorkAreaNeverBelowTheMinimum) {
  const velmora_shell::FrameExtents aucun{}, openbox{1, 20, 1, 5};
  struct Cas {
    const char* quoi;
    ImRect zone;
    velmora_shell::FrameExtents cadre;
    ImVec2 taille;
  };
  const Cas cas[] = {
      {"1366 x 768, no window manager", ImRect(0, 0, 1366, 768), aucun, ImVec2(1200, 768)},
      {"1366 x 768, framed", ImRect(0, 0, 1366, 768), openbox, ImVec2(1200, 743)},
      {"1366 x 768 under a 27-point panel, framed", ImRect(0, 27, 1366, 768), openbox, ImVec2(1200, 716)},
      {"1920 x 1080 under a panel, framed: nothing changes", ImRect(0, 27, 1920, 1080), openbox, ImVec2(1200, 800)},
      {"1366 x 768 right of another monitor, its panel on the left", ImRect(1968, 0, 3286, 768), openbox,
       ImVec2(1200, 743)},
      {"1100 x 900, framed: narrower", ImRect(0, 0, 1100, 900), openbox, ImVec2(1098, 800)},
      {"1024 x 600: the minimum height", ImRect(0, 0, 1024, 600), openbox, ImVec2(1022, 640)},
      {"800 x 600, smaller than the minimum", ImRect(0, 0, 800, 600), aucun, ImVec2(960, 640)},
      {"portrait 768 x 1366", ImRect(0, 0, 768, 1366), openbox, ImVec2(960, 800)},
      // 2732 x 1536 pixels at 2 pixels per point under a 27-pixel panel, a
      // frame of 2, 41, 2 and 9 pixels: 2400 x 1459 pixels, which fill the rest.
      {"scale 2", ImRect(0, 13.5f, 1366, 768), velmora_shell::FrameExtents{1, 20.5f, 1, 4.5f}, ImVec2(1200, 729.5f)},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    const ImVec2 t = velmora_shell::fitted_inner_size(ImVec2(1200, 800), ImVec2(960, 640), c.zone, c.cadre);
    EXPECT_EQ(t.x, c.taille.x);
    EXPECT_EQ(t.y, c.taille.y);
  }
}

// On a 1366 × 768 screen under a 27-point panel, from the compact window
// (no frame) to the large one: sized and placed at once for the frame it has,
// then, once the window manager has framed it, sized for that frame and its
// whole frame placed on the work area, once. A window manager may be halfway
// through framing it when the frame is read (Openbox gives the title bar
// first, then the bottom handle); and the frame a maximised window gets is no
// frame to fit it to.
TEST_F(HubAppTest, OnASmallScreenTheLargeWindowIsSizedForTheFrameItGets) {
  demarrer(Options().en_compact());
  image();
  const ImRect zone(0, 27, 1366, 768);
  const velmora_shell::FrameExtents aucun{}, openbox{1, 20, 1, 5}, a_demi{1, 20, 1, 1}, maximisee{0, 19, 0, 0};
  struct Cas {
    const char* quoi;
    velmora_shell::FrameExtents lu;  // the frame when the large window's commands are sent
    std::string taille;
    const char* position;
    std::vector<std::string> ensuite;  // once framed
  };
  const Cas cas[] = {
      {"not framed yet", aucun, "taille 1200x741", "position 166x27", {"taille 1200x716", "position 164x27"}},
      {"halfway framed", a_demi, "taille 1200x720", "position 164x27", {"taille 1200x716"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    hote->agrandie = false;
    hote->bords = c.lu;
    vers_la_grande(zone, ImVec2(974, 34), c.position, c.taille);
    image();
    EXPECT_TRUE(hote->prendre().empty()) << "not framed yet";
    // Framed around the content where it stands.
    hote->bords = openbox;
    hote->coin = ImVec2(c.lu.left == 0 ? 165 : 164, c.lu.left == 0 ? 7 : 27);
    image();
    EXPECT_EQ(hote->prendre(), c.ensuite);
    // Once.
    hote->bords = maximisee;
    image();
    EXPECT_TRUE(hote->prendre().empty());
  }

  // Framed already when sized, then maximised by the user.
  hote->bords = openbox;
  vers_la_grande(zone, ImVec2(974, 34), "position 164x27", "taille 1200x716");
  image();
  EXPECT_TRUE(hote->prendre().empty());
  hote->agrandie = true;
  hote->bords = maximisee;
  hote->coin = ImVec2(0, 27);
  image();
  EXPECT_TRUE(hote->prendre().empty()) << "a maximised window sized again";
}

// Back to the large window the window is not moved while it fits on its
// monitor's work area where it is; else it is moved the least to be whole.
TEST_F(HubAppTest, TheLargeWindowStaysPutUnlessItWouldLeaveItsMonitor) {
  demarrer(Options().en_compact());
  image();
  struct Cas {
    const char* quoi;
    ImRect zone;
    ImVec2 coin;
    std::optional<std::string> position;
    std::string taille = "taille 1200x800";
  };
  const Cas cas[] = {
      {"compact at the right edge", ImRect(0, 0, 1600, 1000), ImVec2(1208, 34), "position 400x34"},
      {"fits where it is", ImRect(0, 0, 1600, 1000), ImVec2(100, 50), std::nullopt},
      {"fits exactly", ImRect(0, 0, 1600, 1000), ImVec2(400, 200), std::nullopt},
      {"below the bottom", ImRect(0, 0, 1600, 1000), ImVec2(300, 600), "position 300x200"},
      {"second monitor", ImRect(1600, 0, 3520, 1080), ImVec2(3128, 34), "position 2320x34"},
      {"above and left of a panelled area", ImRect(0, 27, 1600, 1000), ImVec2(-20, 10), "position 0x27"},
      {"monitor smaller than the window", ImRect(0, 0, 1100, 700), ImVec2(300, 100), "position 0x0",
       "taille 1100x700"},
      {"monitor smaller than the minimum", ImRect(0, 0, 800, 600), ImVec2(300, 100), "position 0x0",
       "taille 960x640"},
      {"1366 x 768 under a 27-point panel", ImRect(0, 27, 1366, 768), ImVec2(974, 34), "position 166x27",
       "taille 1200x741"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    vers_la_grande(c.zone, c.coin, c.position, c.taille);
  }
}

// Under a stacking window manager the decorations come some time after they
// are asked for: the large window is placed at once with the frame it has (the
// compact window's: none), then, once the window manager has framed it, its
// whole frame (title bar and borders with the content) is put inside the
// work area, moved the least, once. Here a 28-point panel tops the screen and
// the window manager keeps the content in place when it adds its frame.
TEST_F(HubAppTest, BackToTheLargeWindowItsWholeFrameFitsOnceTheWindowManagerFramedIt) {
  demarrer(Options().en_compact());
  image();
  const ImRect zone(0, 28, 1600, 1000);
  const velmora_shell::FrameExtents aucun{}, openbox{1, 20, 1, 5};
  struct Cas {
    const char* quoi;
    ImVec2 coin;                          // the compact window's corner
    velmora_shell::FrameExtents cadre;    // the frame the window manager adds
    std::optional<std::string> d_abord;   // the move at once
    std::optional<std::string> ensuite;   // the move once framed
  };
  const Cas cas[] = {
      {"compact at the top right", ImVec2(1208, 34), openbox, "position 400x34", "position 398x28"},
      {"fits framed where it is", ImVec2(100, 100), openbox, std::nullopt, std::nullopt},
      {"low on the screen", ImVec2(300, 198), openbox, std::nullopt, "position 299x175"},
      {"no window manager", ImVec2(1208, 34), aucun, "position 400x34", std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    hote->bords = aucun;
    vers_la_grande(zone, c.coin, c.d_abord);
    image();
    EXPECT_TRUE(hote->prendre().empty()) << "not framed yet";
    // The window manager frames it around the content where it stands.
    const ImVec2 contenu = c.d_abord ? ImVec2(400, 34) : c.coin;
    hote->bords = c.cadre;
    hote->coin = ImVec2(contenu.x - c.cadre.left, contenu.y - c.cadre.top);
    image();
    std::vector<std::string> ensuite;
    if (c.ensuite) ensuite.push_back(*c.ensuite);
    EXPECT_EQ(hote->prendre(), ensuite);
    // Once: the user's own moves and sizes are the user's.
    hote->bords = velmora_shell::FrameExtents{0, 20, 0, 0};
    image();
    EXPECT_TRUE(hote->prendre().empty());
  }
}

// The compact window sits at the right edge of its monitor's work area, its
// top 34 points below the monitor's top, under the menu bar, and lower only as
// far as a taller panel needs: it stays within the work area, when its mode is
// applied and when it is shown again. A monitor need not start at the
// screen's origin, nor its work area at the monitor's left.
TEST_F(HubAppTest, TheCompactWindowSitsAtTheTopRightOfItsMonitorsWorkArea) {
  demarrer();
  image();
  struct Cas {
    const char* quoi;
    ImRect zone;                  // the work area
    std::optional<ImRect> ecran;  // the whole monitor, when not at the origin
    const char* position;
  };
  const Cas cas[] = {
      {"no panel", ImRect(0, 0, 1600, 1000), std::nullopt, "position 1208x34"},
      {"28-point panel", ImRect(0, 28, 1600, 1000), std::nullopt, "position 1208x34"},
      {"34-point panel", ImRect(0, 34, 1600, 1000), std::nullopt, "position 1208x34"},
      {"48-point panel", ImRect(0, 48, 1600, 1000), std::nullopt, "position 1208x48"},
      {"left panel", ImRect(60, 0, 1600, 1000), std::nullopt, "position 1208x34"},
      {"left and top panels", ImRect(60, 48, 1600, 1000), std::nullopt, "position 1208x48"},
      {"right panel", ImRect(0, 0, 1540, 1000), std::nullopt, "position 1148x34"},
      {"second monitor to the right", ImRect(1600, 0, 3520, 1080), ImRect(1600, 0, 3520, 1080), "position 3128x34"},
      {"second monitor below", ImRect(0, 1000, 1600, 2000), ImRect(0, 1000, 1600, 2000), "position 1208x1034"},
      {"to the right and below, 28-point panel", ImRect(1600, 428, 3520, 1480), ImRect(1600, 400, 3520, 1480),
       "position 3128x434"},
      {"to the right and below, 48-point panel", ImRect(1600, 448, 3520, 1480), ImRect(1600, 400, 3520, 1480),
       "position 3128x448"},
      {"to the left of the primary", ImRect(-1920, 0, 0, 1080), ImRect(-1920, 0, 0, 1080), "position -392x34"},
      {"narrow, to the right", ImRect(1600, 0, 1980, 800), ImRect(1600, 0, 1980, 800), "position 1600x34"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.quoi);
    hote->zone = c.zone;
    hote->ecran = c.ecran;
    hote->prendre();
    hub->compact = true;
    image();
    EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"min 380x560", "sans_decor", "fixe", "taille 380x560",
                                                         c.position, "montrer", "focus"}));
    hub->systeme_recu(h.ctx(), 1);
    avancer(1s);
    hub->systeme_recu(h.ctx(), 1);
    EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"cacher", c.position, "montrer", "focus"}));
    hub->compact = false;
    image();
  }
}

// Under a window manager a window shown again is placed as a new one (at the
// screen's centre): the compact window shown again after a hide comes back at
// its place at the top right.
TEST_F(HubAppTest, TheCompactWindowShownAgainComesBackAtItsPlace) {
  hote->zone = ImRect(0, 28, 1440, 900);
  demarrer(Options().en_compact());
  image();
  hote->prendre();
  hub->systeme_recu(h.ctx(), 1);
  ASSERT_TRUE(hub->masque);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"cacher"}));
  avancer(1s);
  hub->systeme_recu(h.ctx(), 1);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"position 1048x34", "montrer", "focus"}));
  // Hidden, then the tray goes away: shown again, at its place too.
  hub->systeme_recu(h.ctx(), 1);
  hote->prendre();
  *statut_affiche = false;
  image();
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"position 1048x34", "montrer", "focus"}));
  // The large window asked for from the menu bar is shown where it is.
  hub->systeme_recu(h.ctx(), 0);
  EXPECT_EQ(hote->prendre(), (std::vector<std::string>{"montrer", "focus"}));
}

// --- Toast ---------------------------------------------------------------------

// In the compact window the toast covers no control: it sits above the two
// bottom buttons and the list ends above it while it shows.
TEST_F(HubAppTest, TheCompactToastCoversNoControl) {
  demarrer(Options().en_compact());
  h.ctx()->IO.DisplaySize = ImVec2(380, 560);
  for (int i = 0; i < 10; ++i) {
    modele::AppVue v = vue(static_cast<VelmoraApp>(i), i < 4);
    v.stable = modele::Version{};
    v.stable->version = "1.0.0";
    moteur->snap.apps.push_back(v);
  }
  moteur->snap.catalogue_en_ligne = true;
  image();
  hub->message.emplace("Impossible de joindre le catalogue pour le moment : vérifie ta connexion internet.", *temps);
  for (int i = 0; i < 3; ++i) image();
  const ImGuiWindow* toast = ImGui::FindWindowByName("velmora-suite-message");
  ASSERT_NE(toast, nullptr);
  const ImRect t = toast->Rect();
  ASSERT_GT(t.GetHeight(), 20.0f);
  for (const char* bouton : {"Ouvrir Velmora Suite", "Quitter", "Paramètres"}) {
    const auto e = h.trouver(Role::Button, bouton);
    ASSERT_EQ(e.size(), 1u) << bouton;
    EXPECT_FALSE(t.Overlaps(e.front().rect)) << bouton;
  }
  // The list and every control in it end above the toast.
  const ImGuiWindow* liste = nullptr;
  for (const ImGuiWindow* w : h.ctx()->Windows) {
    if (w->Active && (w->Flags & ImGuiWindowFlags_ChildWindow) != 0 && w->ParentWindow != nullptr &&
        std::string_view(w->ParentWindow->Name) == "velmora-suite-fenetre") {
      liste = w;
    }
  }
  ASSERT_NE(liste, nullptr);
  EXPECT_LE(liste->Rect().Max.y, t.Min.y);
  // Once the toast is gone the list takes its room back.
  avancer(7s);
  image();
  image();
  EXPECT_FALSE(hub->message);
  EXPECT_FLOAT_EQ(liste->Rect().Max.y, 560 - 70);
}

TEST_F(HubAppTest, ToastWrapsWithinTheCompactWindow) {
  demarrer();
  image();
  const std::string texte(400, 'a');
  for (const auto& [largeur, attendu] : {std::pair{380.0f, 300.0f}, std::pair{1200.0f, 520.0f}}) {
    h.ctx()->IO.DisplaySize = ImVec2(largeur, 800);
    std::string mots;
    for (int i = 0; i < 80; ++i) mots += "mot ";
    hub->message.emplace(mots, *temps);
    image();
    image();
    float plus_large = 0;
    for (const auto& e : h.journal()) {
      if (e.role == Role::Label) plus_large = std::max(plus_large, e.rect.GetWidth());
    }
    EXPECT_LE(plus_large, attendu + 0.5f);
    EXPECT_GT(plus_large, attendu - 40.0f);
    // Nothing of it changes before it goes: the next frame comes just after its six seconds.
    EXPECT_GT(h.etat().repaint_after.value_or(0), 6.0);
    EXPECT_LT(h.etat().repaint_after.value_or(99), 6.1);
  }
}

}  // namespace
