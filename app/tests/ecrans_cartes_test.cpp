// The app card: its state table (main button and the action a click
// appends), state line, progress texts, pills, sentence and menu, drawn
// headless and read back from the journal.
#include <gtest/gtest.h>

#include "ecrans/cartes.hpp"
#include "scene_ecrans.hpp"

namespace {

using ecrans::Action;
using ecrans::cartes::EtatCarte;
using modele::Canal;
using velmora_shell::Color;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

// Builds a job in the download step with the given received and total byte counts; the channel
// defaults to stable, and the beta cases pass it explicitly to check which channel's texts a card
// shows.
modele::EtatJob telechargement(std::uint64_t recu, std::uint64_t total, Canal canal = Canal::Stable) {
  modele::EtatJob j;
  j.valeur = modele::EtatJob::Telechargement{recu, total, canal};
  return j;
}
// Builds a job in the install step with 10 of 10 units done, so fraction_job reads it as 1 (full
// bar), as TextesDeProgression checks.
modele::EtatJob installation(Canal canal = Canal::Stable) {
  modele::EtatJob j;
  j.valeur = modele::EtatJob::Installation{10, 10, canal};
  return j;
}

// One row of the state table: an app view, the beta flag and catalogue reachability as inputs,
// then the expected card state, the label of the single button drawn, and the one action a click
// on it appends. bouton and action are both nullopt for states that draw no button.
struct Cas {
  std::string nom;
  modele::AppVue app;
  bool beta;
  bool en_ligne;
  EtatCarte etat;
  std::optional<std::string> bouton;
  std::optional<Action> action;
};

// Each row starts from a fresh scene::app or scene::installee and changes a few fields. Several
// rows stack conditions that compete, so the table also pins which condition wins, for example a
// coming status over an install, or an uninstall over a job and an error.
std::vector<Cas> table() {
  using scene::app;
  using scene::installee;
  const auto K = VelmoraApp::Kellis;
  std::vector<Cas> t;
  auto bientot = app(K);
  bientot.statut.valeur = modele::Statut::Bientot{};
  bientot.installee = modele::Installee{"1.0.0", "/x"};  // soon keeps its button whatever the install
  // A coming app asks to be notified, with true in the action; the Prevenu state sends the same
  // action with false (see PrevenuSeulementPourLesAppsBientot).
  t.push_back({"bientot", bientot, false, true, EtatCarte::Prevenir, "Me prévenir",
               Action(Action::Prevenir{{K}, true})});
  auto mobile = app(K);
  mobile.statut.valeur = modele::Statut::Mobile{"https://testflight.apple.com/join/x"};
  // The running download is there to show that the phone-only status still wins: the card offers
  // the link, not Annuler.
  mobile.job = telechargement(1, 2);
  t.push_back({"mobile", mobile, false, true, EtatCarte::EnvoyerLien, "Envoyer le lien",
               Action(Action::EnvoyerLien{K})});
  // An uninstall in progress hides every button, even with a download job and an error set on the
  // same view.
  auto desinst = installee(K);
  desinst.desinstallation = true;
  desinst.job = telechargement(1, 2);
  desinst.erreur = "Échec";
  t.push_back({"desinstallation", desinst, false, true, EtatCarte::Aucun, std::nullopt, std::nullopt});
  auto dl = app(K);
  dl.job = telechargement(50, 100);
  t.push_back({"telechargement", dl, false, true, EtatCarte::Annuler, "Annuler", Action(Action::Annuler{K})});
  auto inst = app(K);
  inst.job = installation();
  // During the install step the card shows no button, unlike the download step just above, which
  // can be cancelled.
  t.push_back({"installation", inst, false, true, EtatCarte::Aucun, std::nullopt, std::nullopt});
  auto erreur_inst = installee(K);
  erreur_inst.erreur = "Le disque est plein.";
  // An installed app with an error still opens; only a not-installed one offers a retry, and the
  // retry appends a stable install, not a separate action.
  t.push_back({"erreur installee", erreur_inst, false, true, EtatCarte::Ouvrir, "Ouvrir", Action(Action::Ouvrir{K})});
  auto erreur = app(K);
  erreur.erreur = "Le disque est plein.";
  t.push_back({"erreur en ligne", erreur, false, true, EtatCarte::Reessayer, "Réessayer",
               Action(Action::Installer{Canal::Stable, K})});
  // The same erroring view with the catalogue unreachable loses the retry button, because retrying
  // needs the catalogue.
  t.push_back({"erreur hors ligne", erreur, false, false, EtatCarte::Aucun, std::nullopt, std::nullopt});
  auto maj = installee(K, "1.0.0");
  maj.stable = scene::version("1.1.0");
  maj.maj_stable = true;
  // An update sends a stable install action, the same action as a first install.
  t.push_back({"mise a jour", maj, false, true, EtatCarte::MettreAJour, "Mettre à jour",
               Action(Action::Installer{Canal::Stable, K})});
  auto ouverte = installee(K);
  ouverte.ouverte = true;  // a running app looks like any installed one
  t.push_back({"en cours", ouverte, false, true, EtatCarte::Ouvrir, "Ouvrir", Action(Action::Ouvrir{K})});
  t.push_back({"installer", app(K), false, true, EtatCarte::Installer, "Installer",
               Action(Action::Installer{Canal::Stable, K})});
  // A plain app with the catalogue offline gets no Installer button.
  t.push_back({"catalogue absent", app(K), false, false, EtatCarte::Aucun, std::nullopt, std::nullopt});
  // Beta cards.
  auto b = app(K);
  b.beta = scene::version("2.0.0-beta.1");
  // With the beta flag set and a beta offer present, the install action uses the beta channel.
  t.push_back({"beta installer", b, true, true, EtatCarte::Installer, "Installer",
               Action(Action::Installer{Canal::Beta, K})});
  auto b_dl = b;
  // A stable download on a beta card still offers Annuler, so cancelling does not depend on the
  // job's channel.
  b_dl.job = telechargement(1, 2, Canal::Stable);
  t.push_back({"beta pendant un telechargement stable", b_dl, true, true, EtatCarte::Annuler, "Annuler",
               Action(Action::Annuler{K})});
  auto b_inst = b;
  b_inst.job = installation(Canal::Beta);
  t.push_back({"beta installation", b_inst, true, true, EtatCarte::Aucun, std::nullopt, std::nullopt});
  auto b_ok = installee(K, "2.0.0-beta.1");
  b_ok.beta = scene::version("2.0.0-beta.1");
  // Installed at exactly the beta version, with no beta update flagged, the beta card just opens
  // the app.
  t.push_back({"beta installee", b_ok, true, true, EtatCarte::Ouvrir, "Ouvrir", Action(Action::Ouvrir{K})});
  auto b_maj = b_ok;
  b_maj.maj_beta = true;
  t.push_back({"beta maj", b_maj, true, true, EtatCarte::MettreAJour, "Mettre à jour",
               Action(Action::Installer{Canal::Beta, K})});
  return t;
}

// For each row and both card widths, the test checks the computed state first, then draws the card
// and counts buttons across every label any state can show. A state with a button must draw
// exactly that one button, 34 high and inset from the right edge, and a click on its centre must
// append exactly the row's action.
TEST(Carte, TableDesEtats) {
  scene::Scene s;
  for (const bool large : {true, false}) {
    for (const Cas& k : table()) {
      SCOPED_TRACE(k.nom + (large ? " (large)" : " (étroite)"));
      // The scene is shared by every row and both widths, so reachability has to be set again for
      // each row.
      s.instantane.catalogue_en_ligne = k.en_ligne;
      EXPECT_EQ(ecrans::cartes::etat_carte(s.instantane, s.reglages.prevenir, k.app, k.beta), k.etat);
      // The wide card is 520 × 158 and the narrow one 290 × 184; the button's right inset differs
      // between them (20 against 18).
      const ImRect rect = large ? ImRect(40, 40, 560, 198) : ImRect(40, 40, 330, 224);
      auto corps = s.ecran([&](velmora_shell::Region& ui, ecrans::Contexte& ctx) {
        ecrans::cartes::carte_app(ui, rect, ctx, k.app, k.beta);
      });
      s.montrer(corps);
      // The list also holds the labels of states not in the table, such as Tu seras prévenu, so
      // that a stray second button is still counted.
      const char* libelles[] = {"Me prévenir", "Tu seras prévenu", "Ouvrir",          "Mettre à jour",
                                "Installer",   "Annuler",          "Envoyer le lien", "Réessayer"};
      int boutons = 0;
      for (const char* l : libelles) boutons += static_cast<int>(s.h.trouver(Role::Button, l).size());
      // Rows with no button stop here, because there is nothing to click.
      if (!k.bouton) {
        EXPECT_EQ(boutons, 0);
        continue;
      }
      EXPECT_EQ(boutons, 1);
      const auto b = s.h.trouver(Role::Button, *k.bouton);
      ASSERT_EQ(b.size(), 1u);
      EXPECT_FLOAT_EQ(b[0].rect.GetHeight(), 34.0f);
      EXPECT_FLOAT_EQ(b[0].rect.Max.x, rect.Max.x - (large ? 20 : 18));
      const auto actions = s.cliquer(b[0].rect.GetCenter(), corps);
      ASSERT_EQ(actions.size(), 1u);
      EXPECT_EQ(actions[0], *k.action);
    }
  }
}

// The notify set is checked by the app's lowercase key: with "zindo" in the set the state becomes
// Prevenu, but "Zindo" does not match and leaves Prevenir. An empty Instantane is enough here.
TEST(Carte, PrevenuSeulementPourLesAppsBientot) {
  modele::AppVue a = scene::app(VelmoraApp::Zindo);
  a.statut.valeur = modele::Statut::Bientot{};
  modele::Instantane i;
  const std::set<std::string> prevenir = {"zindo"};
  EXPECT_EQ(ecrans::cartes::etat_carte(i, prevenir, a, false), EtatCarte::Prevenu);
  EXPECT_EQ(ecrans::cartes::etat_carte(i, {"Zindo"}, a, false), EtatCarte::Prevenir);
  // From Prevenu the action carries false, the reverse of the true sent from Prevenir.
  EXPECT_EQ(ecrans::cartes::action_carte(EtatCarte::Prevenu, a, false),
            Action(Action::Prevenir{{VelmoraApp::Zindo}, false}));
}

// Short and detailed progress texts for a set of jobs. No job gives empty texts. The install step
// gives one fixed text in both forms. A zero total reads 0 % even when bytes arrived, and shows no
// sizes. Received bytes above the total are capped at 100 %. Sizes of a few hundred bytes or less
// show as 1 ko. 5 MiB of 20 MiB gives 25 % and 5 Mo sur 20 Mo. The gap before % is a narrow
// no-break space.
TEST(Carte, TextesDeProgression) {
  struct Ligne {
    modele::EtatJob job;
    std::string court, detaille;
  } lignes[] = {
      {modele::EtatJob{}, "", ""},
      {installation(), "Vérification et installation…", "Vérification et installation…"},
      {telechargement(0, 0), "Installation… 0\u202F%", "Installation… 0\u202F%"},
      {telechargement(5, 0), "Installation… 0\u202F%", "Installation… 0\u202F%"},
      {telechargement(300, 200), "Installation… 100\u202F%", "Installation… 100\u202F% · 1 ko sur 1 ko"},
      {telechargement(5u << 20, 20u << 20), "Installation… 25\u202F%", "Installation… 25\u202F% · 5 Mo sur 20 Mo"},
      // 0.125 → 12.5 → 13, halves away from zero.
      {telechargement(1, 8), "Installation… 13\u202F%", "Installation… 13\u202F% · 1 ko sur 1 ko"},
  };
  // Each row puts its job on a fresh app view and checks the short form (false) and the detailed
  // form (true).
  for (const Ligne& l : lignes) {
    modele::AppVue a = scene::app(VelmoraApp::Morva);
    a.job = l.job;
    EXPECT_EQ(ecrans::cartes::texte_progression(a, false), l.court);
    EXPECT_EQ(ecrans::cartes::texte_progression(a, true), l.detaille);
  }
  // The bar fraction follows the same rules: a zero total gives 0, an overshoot is capped at 1,
  // the install step is full, and no job gives nullopt, meaning no bar.
  EXPECT_EQ(ecrans::cartes::fraction_job(telechargement(0, 0)), 0.0f);
  EXPECT_EQ(ecrans::cartes::fraction_job(telechargement(300, 200)), 1.0f);
  EXPECT_EQ(ecrans::cartes::fraction_job(installation()), 1.0f);
  EXPECT_EQ(ecrans::cartes::fraction_job(modele::EtatJob{}), std::nullopt);
}

// texte_etat takes the app, the beta flag and catalogue reachability, and returns the line's text
// with an optional colour. The steps build on one view and each adds a condition that outranks the
// previous ones: up to date, then update, then error, then a running job, then uninstall.
TEST(Carte, LigneEtat) {
  using ecrans::cartes::texte_etat;
  using ecrans::cartes::TexteEtat;
  const auto K = VelmoraApp::Kellis;
  modele::AppVue a = scene::installee(K, "1.0.0");
  EXPECT_EQ(texte_etat(a, false, true), (TexteEtat{"Version 1.0.0 · à jour", std::nullopt}));
  a.maj_stable = true;
  a.stable = scene::version("1.2.0");
  EXPECT_EQ(texte_etat(a, false, true), (TexteEtat{"Version 1.0.0 → 1.2.0", std::nullopt}));
  a.erreur = "Le disque est plein.";
  // Only the error text carries a colour; the other texts leave it unset.
  EXPECT_EQ(texte_etat(a, false, true), (TexteEtat{"Le disque est plein.", Color::hex(0xe5484d)}));
  a.job = telechargement(1, 2);
  // A running job replaces the error with the detailed progress text; 1 of 2 bytes is 50 % and
  // shows as 1 ko sur 1 ko.
  EXPECT_EQ(texte_etat(a, false, true).texte, "Installation… 50\u202F% · 1 ko sur 1 ko");
  a.desinstallation = true;
  EXPECT_EQ(texte_etat(a, false, true).texte, "Désinstallation…");

  modele::AppVue n = scene::app(K);
  EXPECT_EQ(texte_etat(n, false, true).texte, "");
  // A not-installed app shows nothing while the catalogue is online, and a catalogue message while
  // it is offline, unless the app is coming, in which case the line stays empty.
  EXPECT_EQ(texte_etat(n, false, false).texte, "Le catalogue arrive bientôt.");
  n.statut.valeur = modele::Statut::Bientot{};
  EXPECT_EQ(texte_etat(n, false, false).texte, "");

  // Beta: the beta texts, also while a stable download runs.
  modele::AppVue b = scene::app(K);
  EXPECT_EQ(texte_etat(b, true, true).texte, "Version ");
  b.beta = scene::version("2.0.0-beta.1");
  // On a beta card the line shows the beta offer's version.
  EXPECT_EQ(texte_etat(b, true, true).texte, "Version 2.0.0-beta.1");
  b.installee = modele::Installee{"2.0.0-beta.1", "/x"};
  // Installed at the beta version itself, the line adds that it is installed.
  EXPECT_EQ(texte_etat(b, true, true).texte, "Version 2.0.0-beta.1 · installée");
  b.installee->version = "1.0.0";
  b.job = telechargement(1, 2, Canal::Stable);
  // Installed at another version, with a stable download running, the beta card still shows the
  // move from the installed version to the beta; only a beta-channel job shows progress there.
  EXPECT_EQ(texte_etat(b, true, true).texte, "Version 1.0.0 → 2.0.0-beta.1");
  b.job = telechargement(1, 2, Canal::Beta);
  EXPECT_EQ(texte_etat(b, true, true).texte, "Installation… 50\u202F% · 1 ko sur 1 ko");
}

TEST(Carte, PastillesEtPhrase) {
  using ecrans::cartes::Pastille;
  // With the installed version 3.0.0-rc.1 and the beta flag off, the pills still start with Bêta
  // (blue), followed by the grey platform pill.
  modele::AppVue a = scene::installee(VelmoraApp::Qev, "3.0.0-rc.1");
  a.mac_uniquement = true;
  EXPECT_EQ(ecrans::cartes::pastilles(a, false),
            (std::vector<Pastille>{{"Bêta", widgets::Pastille::Bleue}, {"Mac uniquement", widgets::Pastille::Grise}}));
  modele::AppVue m = scene::app(VelmoraApp::Vorn);
  m.statut.valeur = modele::Statut::Mobile{"x"};
  // With the beta flag on, a phone-only app gets Bêta first, then the grey pill listing its
  // devices.
  EXPECT_EQ(ecrans::cartes::pastilles(m, true),
            (std::vector<Pastille>{{"Bêta", widgets::Pastille::Bleue}, {"iPhone · iPad", widgets::Pastille::Grise}}));

  // A tagline made only of whitespace (spaces, a no-break space, a tab) counts as blank and falls
  // back to a fixed sentence; a tagline with text is kept as written, outer spaces included.
  a.accroche = " \u00A0\t";
  EXPECT_EQ(ecrans::cartes::phrase(a), "Lis, signe, remplis et assemble tes PDF.");
  a.accroche = "  Ton PDF.  ";
  EXPECT_EQ(ecrans::cartes::phrase(a), "  Ton PDF.  ");
  a.beta = scene::version("4.0.0-beta");
  // Blank beta notes fall back to the tagline on a beta card. Notes with text replace the tagline
  // only when the beta flag is on.
  a.beta->notes = "\n ";
  EXPECT_EQ(ecrans::cartes::phrase_etat(a, true), "  Ton PDF.  ");
  a.beta->notes = "Nouveautés";
  EXPECT_EQ(ecrans::cartes::phrase_etat(a, true), "Nouveautés");
  EXPECT_EQ(ecrans::cartes::phrase_etat(a, false), "  Ton PDF.  ");
}

// Catalogue strings with printf specifiers and Dear ImGui's "##" id separator must reach the
// journal whole, so they are drawn as plain text and not used as format strings or labels. The
// error keeps the colour texte_etat gives it.
TEST(Carte, TexteDuCatalogueDessineTelQuel) {
  scene::Scene s;
  modele::AppVue a = scene::installee(VelmoraApp::Lurne);
  a.accroche = "100%s de %d ##titre###x";
  a.erreur = "Erreur %n%s ##";
  auto corps = s.ecran([&](velmora_shell::Region& ui, ecrans::Contexte& ctx) {
    ecrans::cartes::carte_app(ui, ImRect(20, 20, 620, 200), ctx, a, false);
  });
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Text, "100%s de %d ##titre###x").size(), 1u);
  const auto erreur = s.h.trouver(Role::Text, "Erreur %n%s ##");
  ASSERT_EQ(erreur.size(), 1u);
  EXPECT_EQ(erreur[0].color, Color::hex(0xe5484d));
}

// A narrow card's state line holds its two lines whole, in every state and
// both themes: the box ends 14 above the card's edge, the bar above it.
TEST(Carte, EtroiteLigneDEtatEntiere) {
  // Runs once with the dark theme and once with the light theme.
  for (const bool sombre : {true, false}) {
    scene::Scene s(sombre);
    auto dl = scene::app(VelmoraApp::Kellis);
    // 37 MiB of 84 MiB gives a long detailed progress text, and the error below is a long
    // sentence; both have to fit the narrow card.
    dl.job = telechargement(37u << 20, 84u << 20);
    auto erreur = scene::app(VelmoraApp::Pimrod);
    erreur.erreur = "Le téléchargement a échoué. Vérifie ta connexion internet.";
    auto maj = scene::installee(VelmoraApp::Lurne, "2.3.1");
    maj.stable = scene::version("2.4.0");
    maj.maj_stable = true;
    for (const modele::AppVue& a : {dl, erreur, maj}) {
      // The label is looked up by the exact text texte_etat returns, so the drawn line must match
      // the computed one.
      const std::string texte = ecrans::cartes::texte_etat(a, false, true).texte;
      SCOPED_TRACE(texte);
      auto corps = s.ecran([&](velmora_shell::Region& ui, ecrans::Contexte& ctx) {
        // The narrow card is 276 × 184 and ends at y = 204.
        ecrans::cartes::carte_app(ui, ImRect(20, 20, 296, 204), ctx, a, false);
      });
      s.montrer(corps);
      const auto ligne = s.h.trouver(Role::Label, texte);
      ASSERT_EQ(ligne.size(), 1u);
      EXPECT_LE(ligne[0].rect.Max.y, 204 - 14);
      // Only the download has a job; the error and update views stop after the bottom check.
      if (a.job.aucun()) continue;
      // The download's detailed text takes its two lines.
      EXPECT_GE(ligne[0].rect.GetHeight(), 30.0f);
      EXPECT_EQ(s.h.trouver(Role::Button, "Annuler").size(), 1u);
    }
  }
}

TEST(Carte, BarreEtBoutonDeMenu) {
  // Light theme only; the card is 280 × 184 from (20, 20).
  scene::Scene s(false);
  modele::AppVue a = scene::installee(VelmoraApp::Pimrod);
  auto corps = s.ecran([&](velmora_shell::Region& ui, ecrans::Contexte& ctx) {
    ecrans::cartes::carte_app(ui, ImRect(20, 20, 300, 204), ctx, a, false);
  });
  s.montrer(corps);
  const auto plus = s.h.trouver(Role::Button, "Plus d'actions pour Velmora Pimrod");
  ASSERT_EQ(plus.size(), 1u);
  // The menu button sits 38 left of the card's right edge and 10 below its top.
  EXPECT_FLOAT_EQ(plus[0].rect.Min.x, 300 - 38);
  EXPECT_FLOAT_EQ(plus[0].rect.Min.y, 30);
  // The narrow name box leaves room for the button: 300 − 18 − 94 − 24 wide.
  const auto nom = s.h.trouver(Role::Label, "Velmora Pimrod");
  ASSERT_EQ(nom.size(), 1u);

  // The menu opens on a click and its row appends the uninstall.
  s.cliquer(plus[0].rect.GetCenter(), corps);
  s.montrer(corps);
  const ImVec2 ligne = s.centre(Role::Button, "Désinstaller…");
  // A positive x shows the row was found in the drawn frame.
  ASSERT_GT(ligne.x, 0);
  EXPECT_GT(ligne.y, plus[0].rect.Max.y);  // below the button
  // Sized to its one row: 28 high inside the menus' margin of 8.
  ASSERT_FALSE(s.h.ctx()->OpenPopupStack.empty());
  const ImGuiWindow* menu = s.h.ctx()->OpenPopupStack.back().Window;
  ASSERT_NE(menu, nullptr);
  // One 28-high row plus the margin of 8 above and below gives a menu 44 high.
  EXPECT_FLOAT_EQ(menu->Size.y, 28 + 2 * 8);
  EXPECT_FLOAT_EQ(s.h.trouver(Role::Button, "Désinstaller…")[0].rect.Min.y, menu->Pos.y + 8);
  // Choosing the row appends exactly the uninstall action, and the next draw shows the menu
  // closed.
  const auto actions = s.cliquer(ligne, corps);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], Action(Action::Desinstaller{VelmoraApp::Pimrod}));
  s.montrer(corps);
  EXPECT_TRUE(s.h.trouver(Role::Button, "Désinstaller…").empty());

  // No menu while a job runs.
  a.job = telechargement(0, 0);
  s.montrer(corps);
  EXPECT_TRUE(s.h.trouver(Role::Button, "Plus d'actions pour Velmora Pimrod").empty());
}

}  // namespace
