// The settings and help pages driven headless: each control appends its
// action with the new value, each help row its link, the Diagnostic card with
// and without a logs folder, and the 720-point column.
#include <gtest/gtest.h>

#include "constantes.hpp"
#include "ecrans/aide.hpp"
#include "ecrans/pages.hpp"
#include "support_ecrans.hpp"

namespace {

using ecrans::Action;
using reglages::Theme;
using velmora_shell::Role;

struct Parametres : support_ecrans::Page {
  explicit Parametres(ImVec2 taille = {1200, 1000}) : Page(ecrans::autres::parametres, taille) {}
};

struct Aide : support_ecrans::Page {
  explicit Aide(ImVec2 taille = {1200, 900}) : Page(ecrans::autres::aide, taille) {}
};

TEST(Parametres, Theme) {
  struct Cas {
    Theme lu;
    std::string onglet;
    std::vector<Action> attendu;
  } cas[] = {
      {Theme::Clair, "Sombre", {Action::Theme{Theme::Sombre}}},
      {Theme::Sombre, "Système", {Action::Theme{Theme::Systeme}}},
      {Theme::Systeme, "Clair", {Action::Theme{Theme::Clair}}},
      // The tab already selected: nothing.
      {Theme::Sombre, "Sombre", {}},
  };
  for (const Cas& k : cas) {
    Parametres p;
    p.reglages.theme = k.lu;
    EXPECT_EQ(p.cliquer_sur(Role::Button, k.onglet), k.attendu) << k.onglet;
    // The bar shows the saved setting again: the page changed nothing itself.
    const char* noms[] = {"Clair", "Sombre", "Système"};
    EXPECT_EQ(p.un(Role::Button, noms[static_cast<int>(k.lu)]).selected, std::optional<bool>(true)) << k.onglet;
  }
}

TEST(Parametres, ChaqueBasculeDonneSaNouvelleValeur) {
  struct Cas {
    std::string libelle;
    bool reglages::Reglages::*champ;
    std::function<Action(bool)> action;
  } cas[] = {
      {"Ouvrir Velmora Suite au démarrage de l'ordinateur", &reglages::Reglages::ouvrir_au_demarrage,
       [](bool v) { return Action::OuvrirAuDemarrage{v}; }},
      {"Démarrer en mode compact", &reglages::Reglages::compact_au_demarrage,
       [](bool v) { return Action::CompactAuDemarrage{v}; }},
      {"Rechercher les mises à jour automatiquement", &reglages::Reglages::maj_auto,
       [](bool v) { return Action::MajAuto{v}; }},
  };
  for (const Cas& k : cas) {
    for (const bool avant : {false, true}) {
      Parametres p;
      p.reglages.ouvrir_au_demarrage = p.reglages.compact_au_demarrage = p.reglages.maj_auto = !avant;
      p.reglages.*k.champ = avant;
      p.image();
      const auto ligne = p.un(Role::CheckBox, k.libelle);
      // The whole row is clickable, its left end too.
      EXPECT_EQ(p.cliquer(ImVec2(ligne.rect.Min.x + 4.0f, ligne.rect.GetCenter().y)),
                std::vector<Action>{k.action(!avant)})
          << k.libelle;
    }
  }
}

TEST(Parametres, LaVersionDeDemonstrationNOffrePasLOuvertureAuDemarrage) {
  Parametres p;
  p.ouverture_au_demarrage_possible = false;
  p.reglages.ouvrir_au_demarrage = true;  // as another build may have left it
  p.image();
  const auto ligne = p.un(Role::CheckBox, "Ouvrir Velmora Suite au démarrage de l'ordinateur");
  EXPECT_FALSE(ligne.enabled);
  EXPECT_EQ(ligne.selected, std::optional<bool>(false));
  EXPECT_TRUE(p.montre("Non disponible dans la version de démonstration."));
  EXPECT_TRUE(p.cliquer(ligne.rect.GetCenter()).empty());
  // The other switches keep working.
  EXPECT_EQ(p.cliquer_sur(Role::CheckBox, "Démarrer en mode compact"),
            std::vector<Action>{Action::CompactAuDemarrage{true}});
}

TEST(Parametres, CompactEtCompte) {
  Parametres p;
  EXPECT_EQ(p.cliquer_sur(Role::Button, "Passer en mode compact"), std::vector<Action>{Action::Compact{true}});
  EXPECT_EQ(p.cliquer_sur(Role::Button, "Se déconnecter"), std::vector<Action>{Action::SeDeconnecter{}});
  EXPECT_EQ(p.cliquer_sur(Role::Button, "Gérer mon compte Brivane"),
            std::vector<Action>{Action::OuvrirLien{constantes::origine_compte}});
  // The account's short name and its e-mail address.
  EXPECT_TRUE(p.montre("Ada L."));
  EXPECT_TRUE(p.montre("ada@exemple.fr"));
}

TEST(Parametres, RaccourciDuModeCompact) {
  for (const bool mac : {false, true}) {
    Parametres p;
    p.h.ctx()->IO.ConfigMacOSXBehaviors = mac;
    p.image();
    EXPECT_TRUE(p.montre(mac ? "Une petite fenêtre pour ouvrir et mettre à jour tes apps (⌘⇧C)."
                             : "Une petite fenêtre pour ouvrir et mettre à jour tes apps (Ctrl+⇧C)."));
  }
}

TEST(Parametres, ColonneDe720Points) {
  for (const float largeur : {500.0f, 1000.0f}) {
    Parametres p({1200, 1000});
    p.largeur = largeur;
    p.image();
    const auto ligne = p.un(Role::CheckBox, "Démarrer en mode compact");
    // The toggle band: 12 points of card margin and 8 of row inset on each side.
    EXPECT_FLOAT_EQ(ligne.rect.Min.x, p.marge + 20.0f);
    EXPECT_FLOAT_EQ(ligne.rect.Max.x, p.marge + std::min(largeur, 720.0f) - 20.0f);
  }
}

TEST(Aide, ChaqueLigneEtSonAction) {
  struct Cas {
    std::string titre;
    Action attendu;
  } cas[] = {
      {"Tutoriels", Action::OuvrirLien{constantes::site}},
      {"Signaler un problème",
       Action::OuvrirLien{std::string("mailto:") + constantes::adresse_support +
                          "?subject=Velmora%20Suite%20-%20Signaler%20un%20probl%C3%A8me"}},
      {"Velmora Labs sur Brivane", Action::OuvrirLien{constantes::origine_compte}},
      {"À propos de Velmora Suite", Action::APropos{}},
  };
  for (const Cas& k : cas) {
    Aide p;
    p.image();
    const auto ligne = p.un(Role::Link, k.titre);
    EXPECT_FLOAT_EQ(ligne.rect.GetHeight(), 62.0f);
    // Anywhere on the row's block, far from its text.
    EXPECT_EQ(p.cliquer(ImVec2(ligne.rect.Max.x - 60.0f, ligne.rect.Min.y + 3.0f)), std::vector<Action>{k.attendu})
        << k.titre;
  }
  Aide p;
  p.image();
  // A plain label: its narrow no-break space is laid out as it stands.
  EXPECT_TRUE(p.montre("Écrire à l'équipe\u202f: " + std::string(constantes::adresse_support)));
  EXPECT_TRUE(p.montre("Version " + std::string(constantes::version)));
  // Hovering a row shows the pointing hand.
  p.h.souris(p.un(Role::Link, "Tutoriels").rect.GetCenter());
  p.image();
  p.image();
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_Hand);
}

TEST(Aide, DiagnosticAvecEtSansDossierDeJournaux) {
  Aide sans;
  sans.image();
  EXPECT_TRUE(sans.montre("Indisponibles"));
  EXPECT_TRUE(sans.h.trouver(Role::Button, "Ouvrir le dossier").empty());
  EXPECT_TRUE(sans.montre("0.1.6"));

  Aide avec;
  // A byte that is not UTF-8 shows as a replacement character.
  avec.journaux = std::filesystem::path("/home/ada/Velmora-Suite/journaux\xff");
  avec.image();
  EXPECT_TRUE(avec.montre("/home/ada/Velmora-Suite/journaux\uFFFD"));
  EXPECT_FALSE(avec.montre("Indisponibles"));
  EXPECT_EQ(avec.cliquer_sur(Role::Button, "Ouvrir le dossier"), std::vector<Action>{Action::OuvrirJournaux{}});
}

}  // namespace
