// The About dialog driven headless: its link rows and their addresses, what
// closes it, the card's width and its fade-in memory.
#include <gtest/gtest.h>

#include <string>

#include "brivane_about/about.hpp"
#include "harnais.hpp"
#include "velmora_shell.hpp"

namespace {

using brivane_about::Choix;
using brivane_about::Icone;
using velmora_shell::Color;
using velmora_shell::Role;

brivane_about::Infos infos(std::size_t liens = 3) {
  brivane_about::Infos i;
  i.ligne_version = "Version 0.1.6 · Velmora Labs";
  i.nom = "Velmora Suite";
  i.accroche = "Toutes les apps Velmora, au même endroit\u202f: installe-les, mets-les à jour et ouvre-les.";
  i.ligne_editeur = "Édité par Velmora";
  const brivane_about::Lien tous[] = {
      {"Velmora Labs sur Brivane", Color::hex(0xff9500), Icone::Bulle, "https://brivane.cloud"},
      {"Site web de Velmora", Color::hex(0x0a84ff), Icone::Globe, "https://velmorastudio.com"},
      {"Signaler un problème", Color::hex(0x34c759), Icone::Alerte,
       "mailto:support@velmorastudio.com?subject=Velmora%20Suite%20-%20Signaler%20un%20probl%C3%A8me"},
  };
  for (std::size_t k = 0; k < liens; ++k) i.liens.push_back(tous[k]);
  return i;
}

struct Dialogue {
  explicit Dialogue(ImVec2 taille = {1000, 700}, bool sombre = false)
      : h(harnais::Options{.taille = taille, .polices = true, .sombre = sombre}) {}

  Choix image() {
    Choix c;
    h.frame_nue([&] { c = brivane_about::show(*h.ctx(), donnees, {velmora_shell::FontFamily::named("bold"), 26.0f}); });
    return c;
  }
  // Lets the fade finish so that the card stands still.
  void ouvrir() {
    image();
    h.avancer(0.5);
    image();
    image();
  }
  Choix cliquer(ImVec2 p) {
    h.souris(p);
    image();
    h.bouton(true);
    Choix pendant = image();
    h.bouton(false);
    Choix c = image();
    return std::holds_alternative<Choix::Rien>(pendant.valeur) ? c : pendant;
  }
  velmora_shell::JournalEntry un(Role role, std::string_view texte) {
    const auto e = h.trouver(role, texte);
    EXPECT_EQ(e.size(), 1u) << texte;
    return e.empty() ? velmora_shell::JournalEntry{} : e.front();
  }
  bool ouverture_gardee() {
    return velmora_shell::shell(h.ctx()).memory.get<double>(velmora_shell::memory_id(brivane_about::id_ouverture)) !=
           nullptr;
  }

  harnais::Harnais h;
  brivane_about::Infos donnees = infos();
};

TEST(About, ChaqueLigneDonneSonAdresseEtGardeLeDialogue) {
  Dialogue d;
  d.ouvrir();
  // The tagline is a plain label: its narrow no-break space is laid out as it stands.
  EXPECT_EQ(d.h.trouver(Role::Label, d.donnees.accroche).size(), 1u);
  for (const brivane_about::Lien& lien : d.donnees.liens) {
    const auto ligne = d.un(Role::Link, lien.titre);
    EXPECT_FLOAT_EQ(ligne.rect.GetHeight(), 48.0f);
    // Hovering shows the address as a tooltip.
    d.h.souris(ligne.rect.GetCenter());
    d.image();
    EXPECT_FALSE(d.h.trouver(Role::Text, lien.adresse).empty()) << lien.titre;
    // Anywhere on the row, not only on its title.
    const Choix c = d.cliquer(ImVec2(ligne.rect.Max.x - 4.0f, ligne.rect.Min.y + 4.0f));
    EXPECT_EQ(c, (Choix{Choix::Ouvrir{lien.adresse}})) << lien.titre;
    // The answer forgets the opening time: the card fades in again.
    EXPECT_FALSE(d.ouverture_gardee());
    d.image();
    EXPECT_TRUE(d.ouverture_gardee());
    d.h.souris(ImVec2(-100, -100));
    d.ouvrir();
  }
}

TEST(About, CeQuiFermeEtCeQuiNeFermePas) {
  Dialogue d;
  d.ouvrir();
  const auto nom = d.un(Role::Label, "Velmora Suite");
  // Inside the card, away from its rows and button: nothing.
  EXPECT_EQ(d.cliquer(ImVec2(nom.rect.Min.x - 10.0f, nom.rect.GetCenter().y)), Choix{});
  EXPECT_TRUE(d.ouverture_gardee());
  // The close button.
  const auto fermer = d.un(Role::Button, "Fermer");
  EXPECT_EQ(d.cliquer(fermer.rect.GetCenter()), (Choix{Choix::Fermer{}}));
  d.ouvrir();
  // The darkened area outside the card.
  EXPECT_EQ(d.cliquer(ImVec2(20, 20)), (Choix{Choix::Fermer{}}));
  EXPECT_FALSE(d.ouverture_gardee());
}

TEST(About, EchapFermeMemeQuandUneLigneEstCliquee) {
  Dialogue d;
  d.ouvrir();
  const auto ligne = d.un(Role::Link, "Site web de Velmora");
  d.h.souris(ligne.rect.GetCenter());
  d.image();
  d.h.bouton(true);
  d.image();
  d.h.bouton(false);
  d.h.touche(ImGuiKey_Escape, true);
  EXPECT_EQ(d.image(), (Choix{Choix::Fermer{}}));
  d.h.touche(ImGuiKey_Escape, false);
  d.image();
}

TEST(About, LargeurDeLaCarte) {
  EXPECT_FLOAT_EQ(brivane_about::largeur_carte(380.0f), 348.0f);
  EXPECT_FLOAT_EQ(brivane_about::largeur_carte(432.0f), 400.0f);
  EXPECT_FLOAT_EQ(brivane_about::largeur_carte(1400.0f), 400.0f);
  EXPECT_FLOAT_EQ(brivane_about::largeur_carte(20.0f), 0.0f);
  // In the compact window the rows span the card's content (348 − 48 − 2 × 12).
  Dialogue d({380, 600});
  d.ouvrir();
  EXPECT_FLOAT_EQ(d.un(Role::Link, "Signaler un problème").rect.GetWidth(), 276.0f);
  // A window narrower than the card's margins draws without failing.
  Dialogue etroit({24, 300});
  etroit.ouvrir();
}

TEST(About, SansLogoNiLignes) {
  Dialogue d;
  d.donnees = infos(1);
  d.ouvrir();
  EXPECT_TRUE(d.h.trouver(Role::Image, "Velmora Suite").empty());
  EXPECT_EQ(d.h.trouver(Role::Link, "Velmora Labs sur Brivane").size(), 1u);
  d.donnees.logo = ImTextureID{};
  d.image();
  EXPECT_EQ(d.h.trouver(Role::Image, "Velmora Suite").size(), 1u);
  // The mark pushes the name down by its 96 points.
  d.donnees.logo.reset();
  d.image();
  const float sans = d.un(Role::Label, "Velmora Suite").rect.Min.y;
  d.donnees.logo = ImTextureID{};
  d.image();
  const float avec = d.un(Role::Label, "Velmora Suite").rect.Min.y;
  EXPECT_NEAR(avec - sans, 48.0f, 0.01f);  // the card grows by 96 and stays centred
}

// Vertices of the frame drawn in exactly that colour.
int sommets(ImDrawData* dessin, ImU32 couleur) {
  int n = 0;
  for (int l = 0; l < dessin->CmdListsCount; ++l) {
    for (const ImDrawVert& v : dessin->CmdLists[l]->VtxBuffer) n += v.col == couleur ? 1 : 0;
  }
  return n;
}

TEST(About, UneLigneTenueDoubleSonSurvol) {
  Dialogue d({1000, 700}, true);
  d.ouvrir();
  const ImU32 survol = IM_COL32(255, 255, 255, 10), tenu = IM_COL32(255, 255, 255, 20);
  EXPECT_EQ(sommets(d.h.dessin(), survol), 0);
  d.h.souris(d.un(Role::Link, "Site web de Velmora").rect.GetCenter());
  d.image();
  d.image();
  EXPECT_GT(sommets(d.h.dessin(), survol), 0);
  EXPECT_EQ(sommets(d.h.dessin(), tenu), 0);
  d.h.bouton(true);
  d.image();
  EXPECT_EQ(sommets(d.h.dessin(), survol), 0);
  EXPECT_GT(sommets(d.h.dessin(), tenu), 0);
  d.h.bouton(false);
  d.image();
}

TEST(About, LeFonduDemandeDesImagesPuisSArrete) {
  Dialogue d({1000, 700}, true);
  d.image();
  EXPECT_GT(d.h.repaints(), 0);
  d.h.avancer(0.1);
  d.image();
  EXPECT_GT(d.h.repaints(), 0);
  d.h.avancer(0.3);
  d.image();
  d.image();
  EXPECT_EQ(d.h.repaints(), 0);
}

}  // namespace
