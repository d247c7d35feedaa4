// The home page, the updates page with the hub's banner, and the recent news,
// driven headless through the harness and read back from the journal.
#include <gtest/gtest.h>

#include "ecrans/mises_a_jour.hpp"
#include "ecrans/nouveautes.hpp"
#include "ecrans/pages.hpp"
#include "scene_ecrans.hpp"

namespace {

using ecrans::Action;
using ecrans::Page;
using velmora_shell::Region;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

// Draws the home page into a child region from x 40 to 1000 and 4000 points tall, so a long page
// is not cut short.
void accueil(Region& ui, ecrans::Contexte& ctx) {
  Region page = ui.child(ImRect(40, 0, 1000, 4000));
  ecrans::accueil::afficher(page, ctx);
}
void mises_a_jour(Region& ui, ecrans::Contexte& ctx) {
  Region page = ui.child(ImRect(40, 0, 1000, 4000));
  ecrans::autres::mises_a_jour(page, ctx);
}

// A coming-soon app: no stable release and status Bientot, which the home page offers as "Me
// prévenir".
modele::AppVue bientot(VelmoraApp cle) {
  modele::AppVue a = scene::app(cle);
  a.stable.reset();
  a.statut.valeur = modele::Statut::Bientot{};
  return a;
}

// An installed app at 1.0.0 whose stable release is 1.1.0 and flagged as an update.
modele::AppVue avec_maj(VelmoraApp cle) {
  modele::AppVue a = scene::installee(cle, "1.0.0");
  a.stable = scene::version("1.1.0");
  a.maj_stable = true;
  return a;
}

// Some strings are drawn as Text and others as Label, so this accepts either role.
bool a_texte(const scene::Scene& s, std::string_view texte) {
  return !s.h.trouver(Role::Text, texte).empty() || !s.h.trouver(Role::Label, texte).empty();
}

TEST(Accueil, SectionsSelonLesAppsInstallees) {
  scene::Scene s;
  auto corps = s.ecran(accueil);

  // Nothing installed: the empty panel with the add tile, the apps to discover, the apps to come.
  s.instantane.apps = {scene::app(VelmoraApp::Kellis), scene::app(VelmoraApp::Zindo), bientot(VelmoraApp::Qev)};
  s.montrer(corps);
  EXPECT_TRUE(a_texte(s, "Bonjour Ada"));
  EXPECT_TRUE(a_texte(s, "Aucune app installée"));
  EXPECT_TRUE(a_texte(s, "Tes apps"));
  // With nothing installed, the "Tes apps" panel holds exactly one add tile.
  EXPECT_EQ(s.h.trouver(Role::Button, "Ajouter").size(), 1u);
  EXPECT_TRUE(a_texte(s, "À découvrir"));
  // Kellis and Zindo each get an "Installer" button, while Qev, coming soon, gets "Me prévenir"
  // instead.
  EXPECT_EQ(s.h.trouver(Role::Button, "Installer").size(), 2u);
  EXPECT_EQ(s.h.trouver(Role::Button, "Me prévenir").size(), 1u);

  // Some installed, one with an update: a tile each, the count in the subtitle.
  s.instantane.apps = {avec_maj(VelmoraApp::Kellis), scene::app(VelmoraApp::Zindo), bientot(VelmoraApp::Qev)};
  s.montrer(corps);
  // Only Kellis is installed and it has an update, which gives the singular forms in the subtitle.
  EXPECT_TRUE(a_texte(s, "1 app installée · 1 mise à jour disponible"));
  const auto tuile = s.h.trouver(Role::Button, "Velmora Kellis");
  ASSERT_EQ(tuile.size(), 1u);
  EXPECT_FLOAT_EQ(tuile[0].rect.GetWidth(), 96);
  // Clicking the tile gives a single Ouvrir action for that app.
  auto actions = s.cliquer(tuile[0].rect.GetCenter(), corps);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], Action(Action::Ouvrir{VelmoraApp::Kellis}));
  actions = s.cliquer(s.centre(Role::Button, "Ajouter"), corps);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], Action(Action::Page{Page::ToutesLesApps}));

  // All installed: no add tile, nothing to discover.
  s.instantane.apps = {scene::installee(VelmoraApp::Kellis), scene::installee(VelmoraApp::Zindo)};
  s.montrer(corps);
  // With two apps installed and no update, the subtitle uses the plural and has no update part.
  EXPECT_TRUE(a_texte(s, "2 apps installées"));
  EXPECT_TRUE(s.h.trouver(Role::Button, "Ajouter").empty());
  EXPECT_FALSE(a_texte(s, "À découvrir"));

  // A search that matches nothing: the no-result line; spaces only: none.
  s.recherche = "zzz";
  s.montrer(corps);
  // The query is framed by narrow no-break spaces inside the guillemets.
  EXPECT_TRUE(a_texte(s, "Aucune app ne correspond à «\u202Fzzz\u202F»."));
  s.recherche = "   ";
  s.montrer(corps);
  // A query of spaces alone shows no no-result line built from an empty query.
  EXPECT_TRUE(s.h.trouver(Role::Label, "Aucune app ne correspond à «\u202F\u202F».").empty());
}

// Five coming-soon apps and one "Me prévenir" button. While any of them is not yet in
// reglages.prevenir, a click asks to add all five. Once all five are in, the label reads "Tu seras
// prévenu" and a click asks to remove them.
TEST(Accueil, BientotPrevenirTousOuAucun) {
  scene::Scene s(false);
  auto corps = s.ecran(accueil);
  s.instantane.apps = {bientot(VelmoraApp::Kellis), bientot(VelmoraApp::Zindo), bientot(VelmoraApp::Morva),
                       bientot(VelmoraApp::Quenta), bientot(VelmoraApp::Lurne)};
  // The set holds lowercase app ids, and the fifth, lurne, is left out on purpose.
  s.reglages.prevenir = {"kellis", "zindo", "morva", "quenta"};
  s.montrer(corps);
  auto actions = s.cliquer(s.centre(Role::Button, "Me prévenir"), corps);
  ASSERT_EQ(actions.size(), 1u);
  // si<T>() gives a pointer to the action's alternative of that type, or null for any other.
  const auto* p = actions[0].si<Action::Prevenir>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->apps.size(), 5u);
  EXPECT_TRUE(p->ajouter);
  s.reglages.prevenir.insert("lurne");
  s.montrer(corps);
  actions = s.cliquer(s.centre(Role::Button, "Tu seras prévenu"), corps);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_FALSE(actions[0].si<Action::Prevenir>()->ajouter);
}

TEST(MisesAJour, ComptesEtToutMettreAJour) {
  scene::Scene s;
  auto corps = s.ecran(mises_a_jour);
  // Two apps have an update and Qev is installed without one, so two "Mettre à jour" buttons show.
  s.instantane.apps = {avec_maj(VelmoraApp::Kellis), avec_maj(VelmoraApp::Zindo), scene::installee(VelmoraApp::Qev)};
  s.montrer(corps);
  EXPECT_TRUE(a_texte(s, "2 mises à jour disponibles."));
  EXPECT_EQ(s.h.trouver(Role::Button, "Mettre à jour").size(), 2u);
  auto actions = s.cliquer(s.centre(Role::Button, "Tout mettre à jour"), corps);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], Action(Action::ToutMettreAJour{}));

  // Every app busy: the button is disabled and appends nothing.
  for (modele::AppVue& v : s.instantane.apps) v.job.valeur = modele::EtatJob::Installation{1, 1, modele::Canal::Stable};
  s.montrer(corps);
  const auto tout = s.h.trouver(Role::Button, "Tout mettre à jour");
  ASSERT_EQ(tout.size(), 1u);
  EXPECT_FALSE(tout[0].enabled);
  EXPECT_TRUE(s.cliquer(tout[0].rect.GetCenter(), corps).empty());

  // A search hiding both: the header counts 0 and the no-result line shows.
  s.instantane.apps = {avec_maj(VelmoraApp::Kellis), avec_maj(VelmoraApp::Zindo)};
  // "harlo" matches neither app: the rows and their buttons go away, but the header still counts
  // both updates.
  s.recherche = "harlo";
  s.montrer(corps);
  EXPECT_TRUE(a_texte(s, "2 mises à jour disponibles."));
  EXPECT_TRUE(s.h.trouver(Role::Button, "Mettre à jour").empty());
  EXPECT_TRUE(a_texte(s, "Aucune app ne correspond à «\u202Fharlo\u202F»."));
}

// With nothing to update, the page shows its empty state. The texts then follow the catalogue
// flags: offline, check running, error, and last check time.
TEST(MisesAJour, RienAMettreAJour) {
  scene::Scene s;
  auto corps = s.ecran(mises_a_jour);
  s.instantane.apps = {scene::installee(VelmoraApp::Kellis)};
  s.montrer(corps);
  EXPECT_TRUE(a_texte(s, "Les nouvelles versions de tes apps arrivent ici."));
  EXPECT_TRUE(a_texte(s, "Tout est à jour."));
  EXPECT_TRUE(a_texte(s, "Pas encore vérifié."));
  s.instantane.catalogue_en_ligne = false;
  s.instantane.verification_en_cours = true;
  s.montrer(corps);
  EXPECT_TRUE(a_texte(s, "Le catalogue arrive bientôt."));
  EXPECT_TRUE(a_texte(s, "Vérification en cours…"));
  // A click on "Vérifier maintenant" while a check runs appends nothing.
  EXPECT_TRUE(s.cliquer(s.centre(Role::Button, "Vérifier maintenant"), corps).empty());
  s.instantane.verification_en_cours = false;
  s.instantane.erreur_catalogue = "Impossible de joindre le serveur.";
  s.montrer(corps);
  EXPECT_TRUE(a_texte(s, "Impossible de joindre le serveur."));
  // A plain label: the narrow no-break space before its colon is laid out as it stands.
  s.instantane.derniere_verification = std::chrono::system_clock::now();
  s.montrer(corps);
  bool verifiee = false;
  for (const auto& e : s.h.journal()) {
    if (e.role != Role::Label || !e.label.starts_with("Dernière vérification")) continue;
    verifiee = true;
    EXPECT_TRUE(e.label.starts_with("Dernière vérification\u202F: ")) << e.label;
  }
  EXPECT_TRUE(verifiee);
  // With no check running and the error still set, the button gives one Verifier action.
  const auto actions = s.cliquer(s.centre(Role::Button, "Vérifier maintenant"), corps);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0], Action(Action::Verifier{}));
}

// Each hub state sets the banner's status line and its button. Disponible without a message offers
// "Mettre à jour et redémarrer", with a message offers "Réessayer", and Preparation or Pret show
// no button.
TEST(BandeauHub, BoutonEtTexteSelonEtat) {
  scene::Scene s;
  auto corps = s.ecran(mises_a_jour);
  s.instantane.apps = {scene::installee(VelmoraApp::Kellis)};
  modele::VueHub hub;
  hub.version = "0.2.0";
  hub.titre = "Plus rapide";
  // bouton is null when the state draws no button, and statut is the line expected under the
  // banner title.
  struct Cas {
    modele::EtatHub etat;
    const char* bouton;
    const char* statut;
  } cas[] = {
      {{modele::EtatHub::Disponible{}}, "Mettre à jour et redémarrer", "Plus rapide"},
      {{modele::EtatHub::Disponible{"La signature ne correspond pas."}}, "Réessayer", "La signature ne correspond pas."},
      {{modele::EtatHub::Preparation{}}, nullptr, "Téléchargement et vérification de la nouvelle version…"},
      {{modele::EtatHub::Pret{}}, nullptr, "Redémarrage…"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.statut);
    hub.etat = c.etat;
    s.instantane.hub = hub;
    s.montrer(corps);
    EXPECT_TRUE(a_texte(s, "Nouvelle version de Velmora Suite (0.2.0)"));
    EXPECT_TRUE(a_texte(s, c.statut));
    // The restart button exists only in the case whose button is that label. The error case shows
    // "Réessayer" instead.
    EXPECT_TRUE(s.h.trouver(Role::Button, "Mettre à jour et redémarrer").empty() == (c.bouton == nullptr ||
                                                                                      std::string(c.bouton) != "Mettre à jour et redémarrer"));
    if (c.bouton) {
      // Either button gives the same PreparerHub action.
      const auto actions = s.cliquer(s.centre(Role::Button, c.bouton), corps);
      ASSERT_EQ(actions.size(), 1u);
      EXPECT_EQ(actions[0], Action(Action::PreparerHub{}));
    }
  }
  // A running job disables the button.
  hub.etat = {modele::EtatHub::Disponible{}};
  s.instantane.hub = hub;
  // A download running on the only app disables the restart button, and a click gives no action.
  s.instantane.apps[0].job.valeur = modele::EtatJob::Telechargement{1, 10, modele::Canal::Stable};
  s.montrer(corps);
  const auto bouton = s.h.trouver(Role::Button, "Mettre à jour et redémarrer");
  ASSERT_EQ(bouton.size(), 1u);
  EXPECT_FALSE(bouton[0].enabled);
  EXPECT_TRUE(s.cliquer(bouton[0].rect.GetCenter(), corps).empty());
}

// Twelve numbered lines, each ending in a newline. This is long enough for the notes to be
// collapsed behind "Voir plus".
std::string notes_longues() {
  std::string notes;
  for (int i = 0; i < 12; ++i) notes += "Ligne de notes numéro " + std::to_string(i) + " avec assez de mots.\n";
  return notes;
}

// Recent news must list Zindo (2025-03-01), then Kellis and Morva (both 2025-01-02, in snapshot
// order), then Qev. Qev's date string starts with a space, so it sorts after every date beginning
// with a digit. Fendle and the mobile Vorn entry do not appear.
TEST(Nouveautes, OrdreRechercheEtVoirPlus) {
  scene::Scene s;
  auto corps = s.ecran([](Region& ui, ecrans::Contexte& ctx) {
    Region page = ui.child(ImRect(40, 0, 1000, 4000));
    ecrans::nouveautes::liste_recentes(page, ctx);
  });
  // Builds a catalogue app whose stable release carries the given date string and notes.
  auto entree = [](VelmoraApp cle, std::string date, std::string notes) {
    modele::AppVue a = scene::app(cle);
    a.stable->date = std::move(date);
    a.stable->notes = std::move(notes);
    return a;
  };
  modele::AppVue sans_notes = scene::app(VelmoraApp::Fendle);
  modele::AppVue mobile = entree(VelmoraApp::Vorn, "2030-01-01", "x");
  mobile.statut.valeur = modele::Statut::Mobile{"https://testflight.apple.com/join/x"};
  s.instantane.apps = {entree(VelmoraApp::Kellis, "2025-01-02", "a"), entree(VelmoraApp::Zindo, "2025-03-01", "b"),
                       entree(VelmoraApp::Morva, "2025-01-02", notes_longues()), sans_notes, mobile,
                       entree(VelmoraApp::Qev, " 2026-01-01", "c")};
  s.montrer(corps);
  std::vector<std::string> noms;
  for (const auto& e : s.h.journal()) {
    // App names are drawn as Text beginning with "Velmora ", and their journal order is the
    // display order.
    if (e.role == Role::Text && e.text.starts_with("Velmora ")) noms.push_back(e.text);
  }
  // Newest first; equal dates keep the snapshot's order; leading white space sorts last.
  EXPECT_EQ(noms, (std::vector<std::string>{"Velmora Zindo", "Velmora Kellis", "Velmora Morva", "Velmora Qev"}));
  EXPECT_TRUE(a_texte(s, "Version 1.0.0 · 1 mars 2025"));
  // The leading space does not stop Qev's date from being formatted.
  EXPECT_TRUE(a_texte(s, "Version 1.0.0 · 1 janv. 2026"));

  // Long notes: five lines and "Voir plus", then in full with "Voir moins", kept across frames.
  ASSERT_EQ(s.h.trouver(Role::Button, "Voir plus").size(), 1u);
  s.cliquer(s.centre(Role::Button, "Voir plus"), corps);
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Button, "Voir moins").size(), 1u);
  // The expanded state is kept across the frames drawn by s.montrer(corps, 5), not only the next
  // one.
  s.montrer(corps, 5);
  EXPECT_EQ(s.h.trouver(Role::Button, "Voir moins").size(), 1u);

  // A search matching no entry removes the section, its title included.
  s.recherche = "harlo";
  s.montrer(corps);
  EXPECT_FALSE(a_texte(s, "NOUVEAUTÉS RÉCENTES"));
  // Either nothing was drawn at all, or the expanded notes are no longer shown.
  EXPECT_TRUE(s.h.journal().empty() || s.h.trouver(Role::Button, "Voir moins").empty());
}

// Lurne's release and the hub both carry version 0.2.0 and long notes, so two "Voir plus" links
// show. Opening the first leaves one "Voir moins" and one "Voir plus", which means their expanded
// states are kept apart.
TEST(Nouveautes, LeHubEtUneAppNePartagentPasLeurMemoire) {
  // Lurne's release and the hub's carry the same version: opening one leaves the other closed.
  scene::Scene s;
  modele::AppVue lurne = scene::installee(VelmoraApp::Lurne, "0.9.0");
  lurne.stable = scene::version("0.2.0");
  lurne.stable->notes = notes_longues();
  lurne.maj_stable = true;
  s.instantane.apps = {lurne};
  modele::VueHub hub;
  hub.version = "0.2.0";
  hub.notes = notes_longues();
  s.instantane.hub = hub;
  auto corps = s.ecran(mises_a_jour);
  s.montrer(corps);
  const auto liens = s.h.trouver(Role::Button, "Voir plus");
  ASSERT_EQ(liens.size(), 2u);
  s.cliquer(liens[0].rect.GetCenter(), corps);
  s.montrer(corps);
  EXPECT_EQ(s.h.trouver(Role::Button, "Voir moins").size(), 1u);
  EXPECT_EQ(s.h.trouver(Role::Button, "Voir plus").size(), 1u);
}

}  // namespace
