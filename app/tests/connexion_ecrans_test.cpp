// The gate's screens driven headless, frame by frame, against a backend of
// the test's own whose calls may wait behind a door the test opens.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "connexion/ecrans.hpp"
#include "connexion/gate.hpp"
#include "harnais.hpp"
#include "outils.hpp"
#include "services/journal.hpp"
#include "services/reveil.hpp"
#include "support.hpp"
#include "velmora_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using connexion::EchecBackend;
using connexion::Etat;
using velmora_shell::Role;
using velmora_suite_brivane::Account;
using Reponse = Resultat<Account, EchecBackend>;

// Base address returned by the fake backend's server(); the forgotten-password tests expect this
// plus "/login" as the page the host is asked to open.
constexpr const char* serveur = "https://brivane.cloud";

// Answers with sur_check and sur_login, but only after passing the door, so a test that closes the
// door keeps the gate busy for as long as it needs. Its calls come from the gate's worker threads,
// so the counters are atomic and the credentials list is guarded by m.
struct FauxBackend final : connexion::Backend {
  Reponse sur_check = Account{"jeton", "Ada Lovelace", "ada@x.fr", "", "Talent", false, false};
  Reponse sur_login = Account{"neuf", "Ada Lovelace", "ada@x.fr", "", "Talent", false, false};
  // Mutable because the overrides are const, yet they count calls, record credentials and wait at
  // the door.
  mutable test_support::Porte porte;
  mutable std::mutex m;
  mutable std::atomic<int> checks{0}, logins{0};
  mutable std::vector<std::pair<std::string, std::string>> identifiants;
  std::string_view server() const override { return serveur; }
  // Records the credentials and bumps the counter before waiting, so a test that sees logins == 1
  // while the door is closed already finds the pair in vus().
  Reponse login(std::string_view email, std::string_view password) const override {
    {
      const std::lock_guard g(m);
      identifiants.emplace_back(email, password);
    }
    ++logins;
    porte.passer();
    return sur_login;
  }
  // The token is ignored: each check returns whatever sur_check holds when the door lets it
  // through.
  Reponse check(std::string_view) const override {
    ++checks;
    porte.passer();
    return sur_check;
  }
  std::optional<std::vector<std::uint8_t>> download(std::string_view) const override { return std::nullopt; }
  // Copies under the lock, so a test can read the list while a worker may still be appending to
  // it.
  std::vector<std::pair<std::string, std::string>> vus() const {
    const std::lock_guard g(m);
    return identifiants;
  }
};

// Builds a stored session whose last success is last_ok seconds; passing an empty name checks that
// the refused screen falls back to the e-mail.
connexion::Session session(std::uint64_t last_ok, std::string name = "Ada Lovelace") {
  return connexion::Session{"jeton", std::move(name), "ada@x.fr", last_ok, "", serveur, "Talent", false, false};
}

// Each test runs twice, once per theme: the bool feeds the harness's dark option.
class EcransTest : public ::testing::TestWithParam<bool> {
 protected:
  // The door opens first: a worker blocked in passer() would otherwise never return, and its clone
  // of the backend would keep use_count above 1 for good.
  void TearDown() override {
    backend->porte.ouvrir();
    gate.reset();
    // Every worker holds a clone of the backend: when only ours remains, all have ended.
    EXPECT_TRUE(test_support::attendre_que([&] { return backend.use_count() == 1; })) << "the gate's workers to end";
  }

  // The session file is written before the gate is built, so the gate finds it when constructed;
  // without one, the tests below expect the gate to start as Deconnecte.
  void ouvrir_gate(std::optional<connexion::Session> s = std::nullopt) {
    if (s) connexion::enregistrer_session(chemin(), s);
    gate.emplace(dossier.chemin(), backend);
  }
  fs::path chemin() const { return dossier.chemin() / connexion::fichier_session; }

  // One frame of the application's entry: the gate first.
  bool image() {
    bool dessine = false;
    // Returns the gate's own answer; an allowed gate answers false and draws nothing.
    h.frame_nue([&] { dessine = gate->frame(h.ctx(), marque, reveil); });
    return dessine;
  }
  void images(int n) {
    for (int i = 0; i < n; ++i) image();
  }
  // Hover, press and release each get their own frame, so ImGui sees the pointer over the item
  // before the button goes down and up. The ASSERT only leaves this helper, not the calling test.
  void cliquer(const std::string& libelle, Role role = Role::Button) {
    const auto e = h.trouver(role, libelle);
    ASSERT_FALSE(e.empty()) << libelle;
    h.souris(e.front().rect.GetCenter());
    image();
    h.bouton(true);
    image();
    h.bouton(false);
    image();
  }
  // Press and release of Enter are split across two frames, as a real key would be.
  void entree() {
    h.touche(ImGuiKey_Enter, true);
    image();
    h.touche(ImGuiKey_Enter, false);
    image();
  }
  void saisir(std::string_view texte) {
    h.saisir(texte);
    image();
  }
  // Compares ImGui's active id with the id the shell derives from the field's name.
  bool actif(std::string_view champ) const { return h.ctx()->ActiveId == velmora_shell::text_field_id(champ); }
  // First match or nullopt; tests use it both to check a button is there and to read its enabled
  // flag.
  std::optional<velmora_shell::JournalEntry> bouton(const std::string& libelle) const {
    const auto e = h.trouver(Role::Button, libelle);
    if (e.empty()) return std::nullopt;
    return e.front();
  }
  // Whether the text lies anywhere in ImGui's one text-edit state (texts, initial text, undo records).
  bool dans_imgui(const std::string& texte) const {
    // Reads every buffer to its full capacity, not just its length, so bytes left past the
    // terminator by a longer earlier text are still found.
    const ImGuiInputTextState& s = h.ctx()->InputTextState;
    std::string tout;
    if (s.TextA.Data != nullptr) tout.append(s.TextA.Data, static_cast<std::size_t>(s.TextA.Capacity));
    if (s.InitialTextA.Data != nullptr) {
      tout.append(s.InitialTextA.Data, static_cast<std::size_t>(s.InitialTextA.Capacity));
    }
    // Wide characters are cut to one byte, which is enough for the ASCII strings the tests look
    // for.
    for (int i = 0; i < s.TextW.Capacity; ++i) tout.push_back(static_cast<char>(s.TextW.Data[i]));
    for (const auto c : s.Stb.undostate.undo_char) tout.push_back(static_cast<char>(c));
    return tout.find(texte) != std::string::npos;
  }
  // A text counts as shown if it appears either as a label or as plain text.
  bool montre(const std::string& texte) const {
    return !h.trouver(Role::Label, texte).empty() || !h.trouver(Role::Text, texte).empty();
  }

  // Window of 1200 by 800 with fonts loaded; the theme comes from the test's parameter.
  harnais::Harnais h{harnais::Options{.taille = {1200, 800}, .polices = true, .sombre = GetParam()}};
  velmora_shell::Brand marque = harnais::marque_test();
  test_support::DossierTemporaire dossier;
  std::shared_ptr<FauxBackend> backend = std::make_shared<FauxBackend>();
  // Shared wake handle; the opener test drains its deadline to tell whether the gate asked for a
  // new frame.
  reveil::Poignee reveil = std::make_shared<reveil::Reveil>();
  // Optional so each test builds the gate after setting up its backend, and TearDown can destroy
  // it before waiting on the workers.
  std::optional<connexion::Gate> gate;
};

TEST_P(EcransTest, AllowedGateDrawsNothing) {
  // The last success ten seconds ago makes the stored session recent; once the check ends the gate
  // is allowed and must add no window, no vertex and no log line.
  ouvrir_gate(session(connexion::secondes_systeme() - 10));
  test_support::attendre_ou_echouer("the access check's end", [&] { return !gate->apercu().occupe; });
  ASSERT_EQ(gate->etat(), Etat(Etat::Autorise));
  EXPECT_FALSE(image());
  EXPECT_FALSE(image());
  EXPECT_TRUE(h.journal().empty());
  EXPECT_EQ(ImGui::FindWindowByName("velmora-shell-centered-back"), nullptr);
  EXPECT_EQ(ImGui::FindWindowByName("velmora-shell-centered-column"), nullptr);
  EXPECT_EQ(ImGui::FindWindowByName("velmora-shell-window-drag-strip"), nullptr);
  EXPECT_EQ(h.dessin()->TotalVtxCount, 0);
}

TEST_P(EcransTest, CheckingScreenThenRefusedScreen) {
  // The closed door holds the check, so the checking screen can be watched before the refusal
  // arrives.
  backend->sur_check = Echec{EchecBackend{EchecBackend::Refuse, "Ton accès n'est pas activé."}};
  backend->porte.fermer();
  ouvrir_gate(session(0, ""));
  ASSERT_EQ(gate->etat(), Etat(Etat::Verification));
  // The very first frame already draws the checking screen.
  EXPECT_TRUE(image());
  images(2);
  EXPECT_TRUE(montre("Vérification de ton accès…"));
  EXPECT_TRUE(montre("Connexion à Brivane"));
  EXPECT_GE(h.repaints(), 1);  // the spinner turns; the busy gate wakes every 100 ms
  EXPECT_NE(ImGui::FindWindowByName("velmora-shell-window-drag-strip"), nullptr);

  // Opening the door lets the pending check return its refusal.
  backend->porte.ouvrir();
  test_support::attendre_ou_echouer("the refusal", [&] { return gate->etat().genre == Etat::Refuse; });
  images(3);
  EXPECT_TRUE(montre("Accès indisponible"));
  EXPECT_TRUE(montre("Ton accès n'est pas activé."));
  // A session without a name shows its e-mail.
  EXPECT_TRUE(montre("Compte\u202f: ada@x.fr"));
  ASSERT_TRUE(bouton("Réessayer"));
  EXPECT_TRUE(bouton("Réessayer")->enabled);
  EXPECT_TRUE(bouton("Changer de compte")->enabled);
}

// The first check refuses at once; the door is then closed so the second one, started by the
// button, stays pending.
TEST_P(EcransTest, RetryStartsACheckAndWaitsForIt) {
  backend->sur_check = Echec{EchecBackend{EchecBackend::Refuse, "Ton accès n'est pas activé."}};
  ouvrir_gate(session(0));
  test_support::attendre_ou_echouer("the refusal, check ended",
                                    [&] { return gate->etat().genre == Etat::Refuse && !gate->apercu().occupe; });
  images(3);
  ASSERT_EQ(backend->checks, 1);

  backend->porte.fermer();
  cliquer("Réessayer");
  // Reaching 2 proves the retry started a check even though it cannot finish yet.
  test_support::attendre_ou_echouer("the second access check", [&] { return backend->checks == 2; });
  image();
  ASSERT_TRUE(bouton("Vérification…"));
  EXPECT_FALSE(bouton("Vérification…")->enabled);
  EXPECT_TRUE(montre("Compte\u202f: Ada Lovelace"));
  // The disabled button must not start a third check.
  cliquer("Vérification…");  // disabled: nothing more
  EXPECT_EQ(backend->checks, 2);

  // The answer is changed before the door opens, so the pending second check returns an account.
  backend->sur_check = Account{"jeton", "Ada Lovelace", "ada@x.fr", "", "Talent", false, false};
  backend->porte.ouvrir();
  test_support::attendre_ou_echouer("the access allowed", [&] { return gate->etat().genre == Etat::Autorise; });
  EXPECT_FALSE(image());
}

// Changing account removes the session file and falls back to the form with the e-mail kept.
TEST_P(EcransTest, ChangeAccountKeepsTheEmail) {
  backend->sur_check = Echec{EchecBackend{EchecBackend::Refuse, "Ton accès n'est pas activé."}};
  ouvrir_gate(session(0));
  test_support::attendre_ou_echouer("the refusal, check ended",
                                    [&] { return gate->etat().genre == Etat::Refuse && !gate->apercu().occupe; });
  images(3);
  ASSERT_TRUE(fs::exists(chemin()));

  cliquer("Changer de compte");
  EXPECT_FALSE(fs::exists(chemin()));
  EXPECT_EQ(gate->etat(), Etat(Etat::Deconnecte));
  images(3);
  EXPECT_TRUE(montre("Connecte-toi avec ton compte Brivane."));
  EXPECT_EQ(gate->formulaire().email, "ada@x.fr");
  EXPECT_EQ(gate->formulaire().password, "");
  // The e-mail is known: the password field takes the keyboard.
  EXPECT_TRUE(actif(velmora_shell::sign_in_password_id));
  EXPECT_TRUE(gate->formulaire().focus_given);
}

TEST_P(EcransTest, ForgottenPasswordOpensTheLoginPage) {
  ouvrir_gate();
  images(3);
  cliquer("Mot de passe oublié ?");
  // The host records the address it was asked to open: the server plus "/login".
  EXPECT_EQ(h.hote().adresses, std::vector<std::string>{std::string(serveur) + "/login"});
  EXPECT_EQ(gate->etat(), Etat(Etat::Deconnecte));
  EXPECT_EQ(backend->logins, 0);
  // A trailing slash on the server is not doubled.
  EXPECT_EQ(connexion::adresse_mot_de_passe_oublie("https://brivane.cloud/"), "https://brivane.cloud/login");
}

TEST_P(EcransTest, ForgottenPasswordSaysWhenNoBrowserTookIt) {
  std::vector<std::string> avertissements;
  // The sink keeps warnings from velmora targets only; it is removed before the checks because it
  // captures this local vector.
  journal::installer([&](journal::Niveau n, std::string_view cible, std::string_view message) {
    if (n == journal::Niveau::Warn && cible.starts_with("velmora")) avertissements.emplace_back(message);
  });
  // The fake host reports that no browser took the address.
  h.hote().ouverture_reussie = false;
  ouvrir_gate();
  images(3);
  cliquer("Mot de passe oublié ?");
  images(2);
  journal::installer({});
  EXPECT_EQ(h.hote().adresses.size(), 1u);
  EXPECT_TRUE(montre("Impossible d'ouvrir le navigateur."));
  ASSERT_EQ(avertissements.size(), 1u);
  EXPECT_NE(avertissements[0].find("xdg-open : exit status: 3"), std::string::npos) << avertissements[0];
  EXPECT_EQ(gate->etat(), Etat(Etat::Deconnecte));
  EXPECT_EQ(backend->logins, 0);
}

// The browser's opener as a real process behind the window's real host: one
// that stays with the browser never holds the sign-in screen, and the refusal
// of one that fails at once is said when its answer wakes the window.
TEST_P(EcransTest, ForgottenPasswordNeverHoldsTheFrame) {
  // The tool table is saved so the real xdg-open path is put back at the end.
  const outils::Outils origine = outils::table();
  // The host now starts a real process for the opener, pointed by the table at a script in the
  // temporary folder.
  h.hote().ouvreur_reel.emplace(nullptr, 60s);
  const fs::path ouvreur = dossier / "xdg-open";
  outils::Outils t = origine;
  t.xdg_open = ouvreur.string();
  outils::remplacer_pour_tests(t);
  ouvrir_gate();
  images(3);

  // Stays 30 s at most, until let go, as xdg-open stays with the browser it started.
  test_support::script(ouvreur,
                       "fin=$(( $(date +%s) + 30 ))\n"
                       "while [ ! -e \"$0.libre\" ] && [ \"$(date +%s)\" -lt \"$fin\" ]; do sleep 0.05; done\n"
                       ": > \"$0.fini\"");
  // The script only writes its .fini file once released or after 30 s, so its absence right after
  // the click shows the frame returned while the opener still ran.
  cliquer("Mot de passe oublié ?");
  image();
  EXPECT_FALSE(fs::exists(ouvreur.string() + ".fini")) << "the frame waited for the opener";
  EXPECT_FALSE(montre("Impossible d'ouvrir le navigateur."));
  // The .libre file releases the waiting script.
  test_support::ecrire_fichier(ouvreur.string() + ".libre", "");
  test_support::attendre_ou_echouer("the opener to end once let go",
                                    [&] { return fs::exists(ouvreur.string() + ".fini"); });

  // Fails at once: the window is woken and its next frame says so.
  test_support::script(ouvreur, "echo 'no method available' >&2\nexit 3");
  (void)reveil->prendre_echeance();
  // The deadline drained just above means a deadline found afterwards can only come from the
  // failed opener waking the window.
  cliquer("Mot de passe oublié ?");
  // The failure arrives from another thread, so frames are drawn until the message appears.
  test_support::attendre_ou_echouer("the refusal's text", [&] {
    image();
    return montre("Impossible d'ouvrir le navigateur.");
  });
  EXPECT_TRUE(reveil->prendre_echeance().has_value()) << "the window was not woken";
  h.hote().ouvreur_reel.reset();
  outils::remplacer_pour_tests(origine);
}

TEST_P(EcransTest, SignInByEnterOrButton) {
  // The same flow runs twice, by Enter then by button, each round with a fresh backend and gate.
  for (const bool par_bouton : {false, true}) {
    SCOPED_TRACE(par_bouton ? "button" : "Enter");
    backend = std::make_shared<FauxBackend>();
    // The closed door keeps the sign-in pending so the busy form can be inspected.
    backend->porte.fermer();
    ouvrir_gate();
    images(3);
    // No e-mail yet: the e-mail field takes the keyboard.
    EXPECT_TRUE(actif(velmora_shell::sign_in_email_id));
    // Spaces around the e-mail: the backend receives it trimmed while the form keeps what was
    // typed.
    saisir("  ada@x.fr ");
    ASSERT_TRUE(bouton("Se connecter"));
    // No password yet, so the button stays disabled.
    EXPECT_FALSE(bouton("Se connecter")->enabled);
    // Enter with no password moves to the password field and sends nothing.
    entree();
    image();
    EXPECT_TRUE(actif(velmora_shell::sign_in_password_id));
    EXPECT_EQ(backend->logins, 0);
    // The password is sent as typed, spaces included, and the form's copy is emptied once sent.
    saisir(" p w ");
    image();
    EXPECT_TRUE(bouton("Se connecter")->enabled);
    if (par_bouton) {
      cliquer("Se connecter");
    } else {
      entree();
    }
    test_support::attendre_ou_echouer("the sign-in request", [&] { return backend->logins == 1; });
    EXPECT_EQ(backend->vus(), (std::vector<std::pair<std::string, std::string>>{{"ada@x.fr", " p w "}}));
    EXPECT_EQ(gate->formulaire().password, "");
    EXPECT_EQ(gate->formulaire().email, "  ada@x.fr ");

    // While busy: "Connexion…", nothing submits, the link still works.
    images(2);
    ASSERT_TRUE(bouton("Connexion…"));
    EXPECT_FALSE(bouton("Connexion…")->enabled);
    // While busy neither Enter nor the disabled button sends a second request.
    gate->formulaire().password = "encore";
    entree();
    cliquer("Connexion…");
    cliquer("Mot de passe oublié ?");
    EXPECT_EQ(backend->logins, 1);
    // The harness outlives both rounds, so its address list grows: 1 after the Enter round, 2
    // after the button round.
    EXPECT_EQ(h.hote().adresses.size(), par_bouton ? 2u : 1u);

    backend->porte.ouvrir();
    test_support::attendre_ou_echouer("the access allowed", [&] { return gate->etat().genre == Etat::Autorise; });
    EXPECT_FALSE(image());
    // The workers must end before the backend is replaced, and any session file the sign-in left
    // is removed so the next round starts signed out.
    gate.reset();
    test_support::attendre_ou_echouer("the gate's workers to end", [&] { return backend.use_count() == 1; });
    fs::remove(chemin());
  }
}

// An e-mail of only spaces still lets Enter move to the password, but nothing is ever sent and the
// password stays in the form.
TEST_P(EcransTest, BlankEmailNeverSubmits) {
  ouvrir_gate();
  images(3);
  saisir("   ");
  entree();
  image();
  ASSERT_TRUE(actif(velmora_shell::sign_in_password_id));
  saisir("pw");
  ASSERT_TRUE(bouton("Se connecter"));
  EXPECT_FALSE(bouton("Se connecter")->enabled);
  entree();
  cliquer("Se connecter");
  EXPECT_EQ(backend->logins, 0);
  EXPECT_EQ(gate->formulaire().password, "pw");
}

// A failed sign-in: the message shows, the password leaves ImGui's memory, and
// the keyboard goes back to the password field.
TEST_P(EcransTest, FailureShowsTheMessageAndThePasswordLeavesImGui) {
  // Every sign-in is rejected with an invalid-credentials message.
  backend->sur_login = Echec{EchecBackend{EchecBackend::Invalide, "E-mail ou mot de passe incorrect."}};
  ouvrir_gate();
  images(3);
  saisir("ada@x.fr");
  entree();
  image();
  saisir("motdepasse-secret");
  image();
  // The single edit state now belongs to the password field, so the secret is in ImGui's buffers.
  ASSERT_EQ(h.ctx()->InputTextState.ID, velmora_shell::text_field_id(velmora_shell::sign_in_password_id));
  ASSERT_TRUE(dans_imgui("secret"));
  // Back to the shorter e-mail: its edit state reuses the buffers, the password's tail is wiped.
  cliquer("Adresse e-mail", Role::TextField);
  ASSERT_TRUE(actif(velmora_shell::sign_in_email_id));
  EXPECT_FALSE(dans_imgui("secret"));
  cliquer("Mot de passe", Role::TextField);
  ASSERT_TRUE(actif(velmora_shell::sign_in_password_id));
  // Showing the password is switched on here so the test can check that the failed sign-in
  // switches it back off.
  cliquer("Afficher le mot de passe");
  EXPECT_TRUE(gate->formulaire().show_password);
  image();
  EXPECT_TRUE(bouton("Masquer le mot de passe"));
  cliquer("Se connecter");
  // Both conditions are needed: the call counted and the gate no longer busy, so the failure has
  // been applied.
  test_support::attendre_ou_echouer("the sign-in's end", [&] { return backend->logins == 1 && !gate->apercu().occupe; });
  images(2);
  EXPECT_FALSE(gate->formulaire().show_password);
  EXPECT_TRUE(montre("E-mail ou mot de passe incorrect."));

  // After the failure no trace of the typed password may remain in ImGui's text-edit state.
  EXPECT_FALSE(dans_imgui("secret"));
  // The keyboard is back in the password field: what is typed next is the new password.
  images(2);
  EXPECT_TRUE(actif(velmora_shell::sign_in_password_id));
  saisir("bon");
  EXPECT_EQ(gate->formulaire().password, "bon");
  EXPECT_EQ(gate->formulaire().email, "ada@x.fr");
}

// The sign-in screen is drawn directly, without a gate, two frames per error text.
TEST_P(EcransTest, SignInPiecesAlone) {
  // An error of spaces shows no error line; a real one does, with the icon.
  velmora_shell::SignInFields champs;
  for (const char* erreur : {"   ", "Impossible de joindre Brivane."}) {
    for (int i = 0; i < 2; ++i) {
      h.frame_nue([&] { velmora_shell::sign_in(h.ctx(), champs, {marque, erreur, false}); });
    }
    // Only the real message shows; the one made of spaces shows no error line.
    EXPECT_EQ(montre(erreur), std::string(erreur) != "   ") << erreur;
  }
  // Without a logo the mark is the brand square with "VS", in ink chosen by luminance.
  const auto vs = h.trouver(Role::Text, "VS");
  ASSERT_EQ(vs.size(), 1u);
  EXPECT_EQ(vs.front().color, velmora_shell::ink_for(marque.color(GetParam())));
  EXPECT_TRUE(montre("Ton compte est personnel"));
  EXPECT_TRUE(montre("Session gardée 30 jours"));
}

// Names the two runs after their theme, dark first.
INSTANTIATE_TEST_SUITE_P(Themes, EcransTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Sombre" : "Clair"; });

}  // namespace
