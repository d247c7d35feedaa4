// The bodies of the confirmation dialogs and the toast's text, drawn headless.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ecrans/dialogues.hpp"
#include "harnais.hpp"
#include "velmora_shell.hpp"

namespace {

using app::Reponse;
using velmora_shell::Region;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

struct Cas {
  const char* nom;
  std::function<void(Region&, Reponse&)> corps;
  std::vector<std::string> textes;  // labels, in drawing order
  std::vector<std::string> boutons;  // primary, then cancel
};

class DialoguesTest : public ::testing::Test {
 protected:
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const auto& e : h.journal()) {
      if (e.role == Role::Label) out.push_back(e.label);
    }
    return out;
  }
  std::vector<std::string> boutons() const {
    std::vector<std::string> out;
    for (const auto& e : h.journal()) {
      if (e.role == Role::Button) out.push_back(e.label);
    }
    return out;
  }
  // Runs one headless frame: it puts the cursor at (100, 100), wraps the window in a Region and
  // clears the answer before the body runs. The Reponse therefore holds only what this frame's
  // body wrote, and a frame without a click leaves it empty.
  void dessiner(const std::function<void(Region&, Reponse&)>& corps, Reponse& reponse) {
    h.frame([&] {
      ImGui::SetCursorScreenPos(ImVec2(100, 100));
      Region r = Region::of_window();
      reponse.reset();
      corps(r, reponse);
    });
  }

  // Every dialog is drawn in a 1200 × 800 dark window with fonts loaded, so text widths and
  // wrapping come from real glyph metrics.
  harnais::Harnais h{harnais::Options{.taille = {1200, 800}, .polices = true, .sombre = true}};
  velmora_shell::Brand marque = harnais::marque_test();
};

TEST_F(DialoguesTest, TextsOfEveryBody) {
  bool avec = false;
  const std::vector<Cas> cas = {
      {"fermer", [&](Region& r, Reponse& rep) { app::fiche_fermer(r, "Velmora Kellis", marque, rep); },
       {"Ferme Velmora Kellis pour la mettre à jour",
        // A plain label: the narrow no-break space of the text is laid out as it stands.
        "Velmora Kellis est ouverte. Enregistre ton travail\u202f: la mise à jour s'installera dès que l'app sera "
        "fermée."},
       {"Fermer l'app", "Plus tard"}},
      {"module", [&](Region& r, Reponse& rep) { app::fiche_module(r, "Voix", VelmoraApp::Harlo, marque, rep); },
       {"Désinstaller « Voix » ?",
        "Harlo n'aura plus cette fonction. Tu pourras réinstaller le module quand tu veux."},
       {"Désinstaller", "Annuler"}},
      {"module de Qev", [&](Region& r, Reponse& rep) { app::fiche_module(r, "OCR", VelmoraApp::Qev, marque, rep); },
       {"Désinstaller « OCR » ?",
        "Qev utilisera l'ancienne reconnaissance. Tu pourras réinstaller le module quand tu veux."},
       {"Désinstaller", "Annuler"}},
      {"lien", [&](Region& r, Reponse& rep) { app::fiche_lien(r, "Velmora Vorn", marque, false, rep); },
       {"Velmora Vorn sur ton iPhone",
        "Le lien de l'app de test s'est ouvert dans ton navigateur. Ouvre-le sur ton iPhone ou ton iPad pour "
        "installer Velmora Vorn."},
       {"Copier le lien", "Fermer"}},
      {"lien copié", [&](Region& r, Reponse& rep) { app::fiche_lien(r, "Velmora Vorn", marque, true, rep); },
       {"Velmora Vorn sur ton iPhone",
        "Le lien de l'app de test s'est ouvert dans ton navigateur. Ouvre-le sur ton iPhone ou ton iPad pour "
        "installer Velmora Vorn."},
       {"Lien copié", "Fermer"}},
      {"désinstaller",
       [&](Region& r, Reponse& rep) { app::fiche_desinstaller(r, "Velmora Morva", false, avec, marque, rep); },
       {"Désinstaller Velmora Morva ?", "Tes documents ne sont pas supprimés."},
       {"Désinstaller", "Annuler"}},
      {"désinstaller, app ouverte",
       [&](Region& r, Reponse& rep) { app::fiche_desinstaller(r, "Velmora Morva", true, avec, marque, rep); },
       {"Désinstaller Velmora Morva ?", "Tes documents ne sont pas supprimés.",
        "Velmora Morva est ouverte : elle va être fermée d'abord. Enregistre ton travail avant de continuer."},
       {"Fermer et désinstaller", "Annuler"}},
  };
  // Each case is drawn twice, and the checks read the harness journal after the second frame.
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Reponse reponse;
    dessiner(c.corps, reponse);
    dessiner(c.corps, reponse);
    EXPECT_EQ(labels(), c.textes);
    // The footer lays out right to left: the primary button first.
    EXPECT_EQ(boutons(), c.boutons);
    EXPECT_FALSE(reponse);  // nothing clicked
    // The title must appear exactly once, and its rect is 380 points wide whatever the dialog.
    const auto titre = h.trouver(Role::Label, c.textes[0]);
    ASSERT_EQ(titre.size(), 1u);
    EXPECT_EQ(titre[0].rect.GetWidth(), 380.0f);
  }
}

// Clicks each footer button in turn and checks the answer: true for "Désinstaller" and false for
// "Annuler". It then toggles the checkbox and checks that the toggle changes the bound bool but
// gives no answer.
TEST_F(DialoguesTest, ButtonsAnswerYesOrNo) {
  bool avec = false;
  const auto corps = [&](Region& r, Reponse& rep) { app::fiche_desinstaller(r, "Velmora Morva", false, avec, marque, rep); };
  Reponse reponse;
  // The same Reponse is kept across both rounds, so the second expectation only passes because
  // dessiner resets it each frame.
  for (const auto& [libelle, attendu] : {std::pair{"Désinstaller", true}, std::pair{"Annuler", false}}) {
    dessiner(corps, reponse);
    const auto b = h.trouver(Role::Button, libelle);
    ASSERT_EQ(b.size(), 1u);
    // A click takes three frames: the mouse moves over the centre, the button goes down for one
    // frame, then comes up for the next. The answer is read after the release frame.
    h.souris(b[0].rect.GetCenter());
    h.bouton(true);
    dessiner(corps, reponse);
    h.bouton(false);
    dessiner(corps, reponse);
    EXPECT_EQ(reponse, attendu) << libelle;
  }
  // The footer buttons never touch the checkbox's bool.
  EXPECT_FALSE(avec);
  const auto bascule = h.trouver(Role::CheckBox, "Supprimer aussi les réglages et les modules de l'app");
  ASSERT_EQ(bascule.size(), 1u);
  h.souris(bascule[0].rect.GetCenter());
  h.bouton(true);
  dessiner(corps, reponse);
  h.bouton(false);
  dessiner(corps, reponse);
  EXPECT_TRUE(avec);
  // The checkbox frames left the answer empty, because dessiner reset it and no footer button was
  // pressed.
  EXPECT_FALSE(reponse);
}

// For each window width, the wrapped toast label must be no wider than its cap and more than 60
// points narrower than nothing. A 380-point window caps at 300, and 600 or 1200 cap at 520, so
// lines fill most of the cap.
TEST_F(DialoguesTest, ToastTextWrapsAt300InTheCompactWindowAnd520Elsewhere) {
  std::string texte;
  // Sixty copies of "message " make 480 characters, long enough to wrap at every width tried.
  for (int i = 0; i < 60; ++i) texte += "message ";
  for (const auto& [largeur, attendu] : {std::pair{380.0f, 300.0f}, std::pair{600.0f, 520.0f}, std::pair{1200.0f, 520.0f}}) {
    h.frame([&] {
      Region r = Region::of_window();
      // The rect's width stands for the window's width. For example, at 600 the cap is 520, so the
      // label's width must fall in (460, 520].
      app::texte_message(r, ImRect(0, 0, largeur, 560), texte, velmora_shell::Color::hex(0x111111));
    });
    const auto e = h.trouver(Role::Label, texte);
    ASSERT_EQ(e.size(), 1u);
    EXPECT_LE(e[0].rect.GetWidth(), attendu);
    EXPECT_GT(e[0].rect.GetWidth(), attendu - 60.0f);
  }
}

}  // namespace
