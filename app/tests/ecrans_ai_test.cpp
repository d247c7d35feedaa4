// The AI modules page and the library page driven headless: the module card's
// state table, the summary row and its buttons, the narrow text column, the
// grids of coming-soon cards.
#include <gtest/gtest.h>

#include "ecrans/ai.hpp"
#include "ecrans/pages.hpp"
#include "support_ecrans.hpp"

namespace {

using ecrans::Action;
using modele::EtatModule;
using modele::VueModule;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;
using widgets::Bouton;
using widgets::Pastille;

// 1024 × 1024 bytes, so 340 × Mo is shown as "340 Mo".
constexpr std::uint64_t Mo = 1024 * 1024;

// A catalogue module with version 2.0, a size of 340 Mo, and a description. The id also builds the
// name "Module <id>". By default it belongs to Kellis and is offered for this computer.
VueModule module(std::string id, EtatModule etat, VelmoraApp app = VelmoraApp::Kellis, bool pour = true) {
  VueModule m;
  m.id = id;
  m.nom = "Module " + id;
  m.description = "Détoure les sujets de tes vidéos.";
  m.etat = std::move(etat);
  m.version = "2.0";
  m.taille = 340 * Mo;
  m.pour_cet_ordinateur = pour;
  m.app = app;
  return m;
}

EtatModule non_installe() { return {EtatModule::NonInstalle{}}; }
EtatModule installe(std::uint64_t taille, std::string v = "1.0") { return {EtatModule::Installe{taille, std::move(v)}}; }
EtatModule mise_a_jour(std::uint64_t taille, std::string v = "1.0") {
  return {EtatModule::MiseAJour{taille, std::move(v)}};
}
EtatModule telechargement(std::uint64_t fait, std::uint64_t total) { return {EtatModule::Telechargement{fait, total}}; }

// A page fixture that draws ecrans::ai::afficher, in a 1200 × 2400 window unless another size is
// given.
struct PageAi : support_ecrans::Page {
  explicit PageAi(ImVec2 taille = {1200, 2400}) : Page(ecrans::ai::afficher, taille) {}
};

// Each row maps a module state to its pill, meta line and buttons. An installed 1.4 shows "Version
// 1.4" but keeps the catalogue's 340 Mo, an update shows "1.4 → 2.0", and a module not offered for
// this computer gets no button.
TEST(CarteModule, TableDesEtats) {
  struct Cas {
    EtatModule etat;
    bool pour;
    ecrans::ai::EtatAffiche pastille;
    std::string meta;
    std::vector<ecrans::ai::BoutonModule> boutons;
  } cas[] = {
      {non_installe(), true, {"Non installé", Pastille::Grise}, "Velmora Kellis · Version 2.0 · 340 Mo",
       {{"Installer", Bouton::Plein, Action::InstallerModule{"m"}}}},
      {non_installe(), false, {"Non installé", Pastille::Grise}, "Velmora Kellis · Version 2.0 · 340 Mo", {}},
      {installe(300 * Mo, "1.4"), true, {"Installé", Pastille::Bleue}, "Velmora Kellis · Version 1.4 · 340 Mo",
       {{"Désinstaller", Bouton::Gris, Action::DesinstallerModule{"m"}}}},
      {mise_a_jour(300 * Mo, "1.4"), true, {"Mise à jour disponible", Pastille::Bleue},
       "Velmora Kellis · Version 1.4 → 2.0 · 340 Mo",
       {{"Mettre à jour", Bouton::Plein, Action::InstallerModule{"m"}},
        {"Désinstaller", Bouton::Gris, Action::DesinstallerModule{"m"}}}},
      {telechargement(10, 20), true, {"Installation…", Pastille::Grise}, "Velmora Kellis · Version 2.0 · 340 Mo",
       {{"Annuler", Bouton::Contour, Action::AnnulerModule{"m"}}}},
  };
  for (const Cas& k : cas) {
    const VueModule m = module("m", k.etat, VelmoraApp::Kellis, k.pour);
    EXPECT_EQ(ecrans::ai::etat_affiche(m.etat), k.pastille) << k.meta;
    EXPECT_EQ(ecrans::ai::ligne_meta(m), k.meta);
    EXPECT_EQ(ecrans::ai::boutons_module(m), k.boutons) << k.pastille.libelle;
  }
  // Without a catalogue version or a size the meta line stops at the app.
  VueModule nu = module("m", non_installe(), VelmoraApp::Harlo);
  nu.version.clear();
  nu.taille = 0;
  EXPECT_EQ(ecrans::ai::ligne_meta(nu), "Velmora Harlo");
}

// The detail lines come in a fixed order: licence, hardware, this computer, warning. When the
// module is not for this computer, the "Ton ordinateur" line is dropped even though machine is
// still set.
TEST(CarteModule, LignesDeDetail) {
  VueModule m = module("m", non_installe());
  m.licence = "MIT";
  m.materiel = "8 Go de mémoire";
  m.machine = "Mac à puce M";
  m.lenteur = "lent sur ce Mac.";
  EXPECT_EQ(ecrans::ai::lignes_detail(m),
            (std::vector<std::string>{"Licence : MIT", "Matériel : 8 Go de mémoire", "Ton ordinateur : Mac à puce M",
                                      "Attention : lent sur ce Mac."}));
  m.pour_cet_ordinateur = false;
  m.lenteur.reset();
  EXPECT_EQ(ecrans::ai::lignes_detail(m), (std::vector<std::string>{"Licence : MIT", "Matériel : 8 Go de mémoire"}));
}

TEST(PageAi, ChaqueEtatDessineSaCarteEtSesBoutons) {
  PageAi p;
  VueModule lent = module("lent", non_installe());
  lent.lenteur = "lent sur ce Mac.";
  lent.machine = "Mac à puce M";
  VueModule ailleurs = module("ailleurs", non_installe(), VelmoraApp::Kellis, false);
  ailleurs.machine = "Mac à puce M";
  VueModule erreur = module("erreur", installe(2 * Mo));
  erreur.erreur = "Le téléchargement a échoué.";
  p.instantane.modules = {module("neuf", non_installe()), module("installe", installe(120 * Mo)),
                          module("maj", mise_a_jour(80 * Mo), VelmoraApp::Morva), module("dl", telechargement(0, 0)),
                          lent, ailleurs, erreur};
  p.image();
  p.image();
  // Pills, one per card of that state.
  EXPECT_EQ(p.h.trouver(Role::Text, "Non installé").size(), 3u);
  EXPECT_EQ(p.h.trouver(Role::Text, "Installé").size(), 2u);
  EXPECT_EQ(p.h.trouver(Role::Text, "Mise à jour disponible").size(), 1u);
  EXPECT_EQ(p.h.trouver(Role::Text, "Installation…").size(), 1u);
  EXPECT_TRUE(p.montre("Velmora Morva · Version 1.0 → 2.0 · 340 Mo"));
  EXPECT_TRUE(p.montre("0 ko sur 0 ko"));
  EXPECT_TRUE(p.montre("Le téléchargement a échoué."));
  EXPECT_TRUE(p.montre("Pas encore pour ton ordinateur"));
  // The slow-machine line is amber, the others muted.
  EXPECT_EQ(p.un(Role::Text, "Attention : lent sur ce Mac.").color, velmora_shell::Color::hex(0xd97706));
  EXPECT_EQ(p.un(Role::Text, "Ton ordinateur : Mac à puce M").color, velmora_shell::Palette::light_theme().text_muted);
  // Not offered for this computer: no line about this computer.
  EXPECT_EQ(p.h.trouver(Role::Label, "Ton ordinateur : Mac à puce M").size(), 1u);
  // Groups in order of first appearance.
  const auto kellis = p.un(Role::Label, "Velmora Kellis");
  const auto morva = p.un(Role::Label, "Velmora Morva");
  EXPECT_LT(kellis.rect.Min.y, morva.rect.Min.y);

  // Every button appends its action with the module's id.
  struct Clic {
    std::string libelle;
    std::size_t rang;  // among the buttons with that label, top to bottom
    Action attendu;
  } clics[] = {
      {"Installer", 0, Action::InstallerModule{"neuf"}},       {"Installer", 1, Action::InstallerModule{"lent"}},
      {"Désinstaller", 0, Action::DesinstallerModule{"installe"}}, {"Désinstaller", 2, Action::DesinstallerModule{"maj"}},
      {"Mettre à jour", 0, Action::InstallerModule{"maj"}},    {"Annuler", 0, Action::AnnulerModule{"dl"}},
  };
  EXPECT_EQ(p.h.trouver(Role::Button, "Installer").size(), 2u);
  EXPECT_EQ(p.h.trouver(Role::Button, "Désinstaller").size(), 3u);
  for (const Clic& c : clics) {
    // A fresh frame before each click, so the journal and rects belong to the frame the click
    // lands on.
    p.image();
    auto boutons = p.h.trouver(Role::Button, c.libelle);
    std::sort(boutons.begin(), boutons.end(), [](const auto& a, const auto& b) { return a.rect.Min.y < b.rect.Min.y; });
    ASSERT_GT(boutons.size(), c.rang) << c.libelle;
    EXPECT_EQ(p.cliquer(boutons[c.rang].rect.GetCenter()), std::vector<Action>{c.attendu}) << c.libelle;
  }
}

TEST(PageAi, ResumeEtToutMettreAJour) {
  PageAi p;
  p.image();
  EXPECT_TRUE(p.montre("Aucun module installé."));
  EXPECT_TRUE(p.h.trouver(Role::Button, "Tout mettre à jour").empty());

  // Installed with nothing on disk: not counted, though its card says "Installé".
  p.instantane.modules = {module("vide", installe(0))};
  p.image();
  EXPECT_TRUE(p.montre("Aucun module installé."));
  EXPECT_EQ(p.h.trouver(Role::Text, "Installé").size(), 1u);

  p.instantane.modules = {module("a", installe(100 * Mo)), module("vide", installe(0))};
  p.image();
  EXPECT_TRUE(p.montre("Espace utilisé : 100 Mo · 1 module installé"));

  p.instantane.modules = {module("a", mise_a_jour(100 * Mo)), module("b", installe(50 * Mo)),
                          module("c", non_installe()), module("d", mise_a_jour(10 * Mo), VelmoraApp::Qev)};
  p.image();
  // 100 + 50 + 10 = 160 Mo over a, b and d, where updates count as installed. c, not installed, is
  // left out.
  EXPECT_TRUE(p.montre("Espace utilisé : 160 Mo · 3 modules installés"));
  // "Tout mettre à jour" gives one InstallerModule for each module with an update, in list order:
  // a then d.
  EXPECT_EQ(p.cliquer_sur(Role::Button, "Tout mettre à jour"),
            (std::vector<Action>{Action::InstallerModule{"a"}, Action::InstallerModule{"d"}}));
  // The row's right end: the check button, then "Tout mettre à jour" 10 points to its left.
  const auto verifier = p.un(Role::Button, "Rechercher des mises à jour");
  const auto tout = p.un(Role::Button, "Tout mettre à jour");
  EXPECT_FLOAT_EQ(tout.rect.Max.x, verifier.rect.Min.x - 10.0f);
  EXPECT_EQ(p.cliquer_sur(Role::Button, "Rechercher des mises à jour"), std::vector<Action>{Action::Verifier{}});
}

// During a check, the check button is relabelled "Recherche en cours…". It is drawn in the
// disabled Contour label colour and ignores clicks.
TEST(PageAi, PendantUneRechercheLeBoutonAttend) {
  PageAi p;
  p.instantane.verification_en_cours = true;
  p.image();
  const auto b = p.un(Role::Button, "Recherche en cours…");
  // Drawn faded, and a click does nothing.
  EXPECT_EQ(p.un(Role::Text, "Recherche en cours…").color,
            widgets::couleurs_bouton(Bouton::Contour, false, false, velmora_shell::Palette::light_theme()).label);
  EXPECT_TRUE(p.cliquer(b.rect.GetCenter()).empty());
}

TEST(PageAi, ListeVideEtCatalogue) {
  for (const bool en_ligne : {true, false}) {
    PageAi p;
    p.instantane.catalogue_en_ligne = en_ligne;
    p.instantane.erreur_catalogue = "Le catalogue est illisible.";
    p.image();
    // The empty-list message depends on catalogue_en_ligne. The catalogue error and the
    // coming-soon section show in both cases.
    EXPECT_EQ(p.montre("Aucun module pour l'instant."), en_ligne);
    EXPECT_EQ(p.montre("Le catalogue des modules arrive bientôt : clique sur « Rechercher des mises à jour » une fois "
                       "connecté."),
              !en_ligne);
    EXPECT_TRUE(p.montre("Aucun module installé."));
    EXPECT_TRUE(p.montre("Le catalogue est illisible."));
    EXPECT_EQ(p.h.trouver(Role::Label, "Bientôt dans la suite").size(), 1u);
    EXPECT_TRUE(p.montre("Oyra, l'assistante"));
  }
}

// 820 points is where the coming-soon grid goes from two to three columns. At 820 a column is (820
// − 32) / 3 ≈ 262.67 with 16-point gaps, so the third card starts 2 × 278.67 ≈ 557.33 to the
// right.
TEST(PageAi, GroupeDeModulesAVenirEtGrilles) {
  for (const float largeur : {819.0f, 820.0f}) {
    PageAi p;
    p.largeur = largeur;
    VueModule a = module("a", non_installe(), VelmoraApp::Zindo);
    a.bientot = true;
    a.nom = "Suivi de caméra";
    p.instantane.modules = {a};
    p.image();
    // A group of coming-soon modules only: its title and its tile, no card.
    EXPECT_TRUE(p.montre("Velmora Zindo"));
    EXPECT_TRUE(p.montre("Suivi de caméra"));
    // A group made only of coming-soon modules draws a tile and no module card, so no pill
    // appears.
    EXPECT_TRUE(p.h.trouver(Role::Text, "Non installé").empty());
    const auto collab = p.un(Role::Label, "Collaboration en direct");
    const auto oyra = p.un(Role::Label, "Oyra, l'assistante");
    if (largeur < 820.0f) {
      // Two columns: the third card starts a second row, under the first.
      EXPECT_GT(oyra.rect.Min.y, collab.rect.Min.y);
      EXPECT_FLOAT_EQ(oyra.rect.Min.x, collab.rect.Min.x);
    } else {
      // Three columns of (820 − 32) / 3 points.
      EXPECT_FLOAT_EQ(oyra.rect.Min.y, collab.rect.Min.y);
      EXPECT_NEAR(oyra.rect.Min.x - collab.rect.Min.x, 2.0f * ((820.0f - 32.0f) / 3.0f + 16.0f), 0.01f);
    }
    // The link mark moves the text of "Velmora Link" only.
    const auto lien = p.un(Role::Label, "Velmora Link");
    // Link is the next card to the right of Collaboration, and its text is shifted 32 points
    // further by the mark. At 819 that is 401.5 + 16 + 32 = 449.5, and at 820 it is 262.67 + 48 ≈
    // 310.67.
    const float colonne = largeur < 820.0f ? (largeur - 16.0f) / 2.0f : (largeur - 32.0f) / 3.0f;
    EXPECT_NEAR(lien.rect.Min.x - collab.rect.Min.x, colonne + 16.0f + 32.0f, 0.01f);
  }
}

// Counts the vertices of exactly this packed colour across every draw list of the frame.
int sommets(ImDrawData* dessin, ImU32 couleur) {
  int n = 0;
  for (int l = 0; l < dessin->CmdListsCount; ++l) {
    for (const ImDrawVert& v : dessin->CmdLists[l]->VtxBuffer) n += v.col == couleur ? 1 : 0;
  }
  return n;
}

// Twelve cards in a 700-point window. Until module_ouvert is set there is no amber outline and no
// scroll. After it names m10 and three frames are drawn, the window has scrolled and the amber
// outline is drawn.
TEST(PageAi, LeModuleDemandeEstAmeneAuCentreEtEntoure) {
  PageAi p({1200, 700});
  for (int i = 0; i < 12; ++i) p.instantane.modules.push_back(module("m" + std::to_string(i), installe(Mo)));
  const ImU32 ambre = IM_COL32(0xd9, 0x77, 0x06, 0xff);
  p.image();
  p.image();
  EXPECT_EQ(sommets(p.h.dessin(), ambre), 0);
  EXPECT_EQ(ImGui::FindWindowByName("##harnais")->Scroll.y, 0.0f);
  p.module_ouvert = "m10";
  p.image();
  p.image();
  p.image();
  EXPECT_GT(sommets(p.h.dessin(), ambre), 0);
  // The card's centre is now the window's.
  auto noms = p.h.trouver(Role::Label, "Module m10");
  ASSERT_EQ(noms.size(), 1u);
  EXPECT_GT(ImGui::FindWindowByName("##harnais")->Scroll.y, 0.0f);
  // The name's top minus 18 plus 46 is taken as the card's centre. It must lie within 60 points of
  // 350, half the window's height.
  EXPECT_NEAR(noms.front().rect.Min.y - 18.0f + 46.0f, 350.0f, 60.0f);
}

// Draws a single update card into a 300-point page inside a 400-point window, so the text column
// shrinks to its 120-point floor.
TEST(PageAi, ColonneDeTexteEtroite) {
  PageAi p({400, 1600});
  p.largeur = 300.0f;
  VueModule m = module("maj", mise_a_jour(80 * Mo));
  m.nom = "Un nom de module bien trop long pour sa colonne";
  m.description = "Une description assez longue pour passer sur plusieurs lignes dans une colonne étroite, et même plus.";
  p.instantane.modules = {m};
  p.image();
  // The text column keeps its 120-point floor: the meta line and the description stay inside it.
  const float x = p.marge + 88.0f;
  const auto meta = p.un(Role::Label, ecrans::ai::ligne_meta(m));
  EXPECT_FLOAT_EQ(meta.rect.Min.x, x);
  EXPECT_LE(meta.rect.Max.x, x + 120.0f + 0.5f);
  const auto description = p.un(Role::Label, m.description);
  EXPECT_LE(description.rect.Max.x, x + 120.0f + 0.5f);
  // The state pill is wider than the column: the name gets no width and the pill starts 10 points in
  // (its label centred 8 points further).
  const auto pastille = p.un(Role::Text, "Mise à jour disponible");
  // The pill is wider than the column, so the name gets no width and the pill starts 10 points in.
  // Its label, 8 points further, lands at x + 18.
  EXPECT_NEAR(pastille.rect.Min.x, x + 18.0f, 1.0f);
}

}  // namespace
