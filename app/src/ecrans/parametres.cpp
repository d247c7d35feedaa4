/*
 * Builds the settings page as a column at most 720 wide, holding titled cards for theme, startup,
 * updates, compact mode and account. A row is a zero-spacing child region made by rangee, then
 * given back to its parent by finir_rangee or allocate_rect. Controls to the right of a label go
 * into reste_a_droite, laid out from the right edge. carte_section paints each card's background
 * after its content through a draw-list splitter, so the card fits the content's height. Each
 * control edits a local copy of a setting and appends an Action on change, and ctx.reglages itself
 * is only read.
 */
#include "ecrans/parametres.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "modele/marque.hpp"
#include "ecrans/aide.hpp"
#include "ecrans/pages.hpp"
#include "ecrans/commun.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

using namespace velmora_shell;

namespace {

// Far enough below any page for a sub-region to never cut what it lays out;
// the window's clip rectangle still limits what is painted.
constexpr float hauteur_libre = 1.0e6f;

// A left-to-right row of the full available width and that height, items
// vertically centred; the caller allocates it when done.
Region rangee(Region& region, float hauteur) {
  // The row spans from the cursor to the region's right edge, not just the remaining width, so a
  // right-aligned part reaches the card's edge.
  const ImVec2 c = region.cursor();
  Region r = region.child(ImRect(c.x, c.y, region.max_rect().Max.x, c.y + hauteur), Direction::LeftToRight,
                          CrossAlign::Center);
  r.set_spacing(ImVec2(0.0f, 0.0f));
  return r;
}

// The whole row rectangle is allocated whatever its content used, so the parent's cursor moves
// down by exactly the row height.
void finir_rangee(Region& region, const Region& rang) { region.allocate_rect(rang.max_rect()); }

// The rest of a row from its cursor to its right end, laid out from the right.
Region reste_a_droite(Region& rang) {
  const ImRect m = rang.max_rect();
  // The min gives a zero-width region when the row's content has already passed its right end.
  Region r = rang.child(ImRect(std::min(rang.cursor().x, m.Max.x), m.Min.y, m.Max.x, m.Max.y), Direction::RightToLeft,
                        CrossAlign::Center);
  r.set_spacing(ImVec2(0.0f, 0.0f));
  return r;
}

void rangee_theme(Region& carte, Contexte& ctx) {
  ImGuiContext* g = carte.ctx();
  const Palette p = Palette::of(g);
  const reglages::Theme lu = ctx.reglages.theme;
  // tab_bar edits this copy. The theme's values must match the tab ids 0, 1 and 2 for the right
  // tab to be selected.
  auto copie = static_cast<std::uint8_t>(lu);
  Region rang = rangee(carte, 40.0f);
  rang.add_space(8.0f);
  add_label(rang, galley(g, "Thème", regulier(14.5f), p.text, 0.0f));
  Region droite = reste_a_droite(rang);
  droite.add_space(4.0f);
  static constexpr std::array<Tab, 3> onglets = {Tab{0, "Clair"}, Tab{1, "Sombre"}, Tab{2, "Système"}};
  const Response r = tab_bar(droite, copie, onglets);
  // A bar that wrapped its tabs into rows makes the row taller.
  const float hauteur = std::max(40.0f, droite.min_rect().GetHeight());
  // Allocates from the row's top with the measured height, instead of finir_rangee's fixed 40.
  carte.allocate_rect(ImRect(rang.max_rect().Min, ImVec2(rang.max_rect().Max.x, rang.max_rect().Min.y + hauteur)));
  if (r.changed || copie != static_cast<std::uint8_t>(lu)) {
    ctx.actions.emplace_back(Action::Theme{static_cast<reglages::Theme>(copie)});
  }
}

std::string raccourci_compact(ImGuiContext* g) {
  // With macOS behaviours on, the shortcut is shown with ⌘; otherwise with Ctrl.
  return g->IO.ConfigMacOSXBehaviors ? std::string("⌘⇧C") : std::string("Ctrl+⇧C");
}

void carte_compact(Region& carte, Contexte& ctx) {
  ImGuiContext* g = carte.ctx();
  const Palette p = Palette::of(g);
  carte.add_space(6.0f);
  {
    const GalleyRef texte =
        galley(g, "Une petite fenêtre pour ouvrir et mettre à jour tes apps (" + raccourci_compact(g) + ").",
               regulier(14.0f), p.text_muted, 0.0f);
    // The row is exactly as tall as the text, so a text that wraps still takes its whole height.
    Region rang = rangee(carte, texte->size.y);
    rang.add_space(8.0f);
    add_label(rang, texte);
    finir_rangee(carte, rang);
  }
  carte.add_space(10.0f);
  {
    constexpr std::string_view libelle = "Passer en mode compact";
    Region rang = rangee(carte, 34.0f);
    rang.add_space(8.0f);
    const ImRect r = rang.allocate(ImVec2(widgets::largeur_bouton(rang, libelle, 14.0f), 34.0f));
    if (widgets::bouton_dans(rang, r, libelle, widgets::Bouton::Plein, true).clicked) {
      ctx.actions.emplace_back(Action::Compact{true});
    }
    finir_rangee(carte, rang);
  }
  carte.add_space(6.0f);
}

void carte_compte(Region& carte, Contexte& ctx) {
  ImGuiContext* g = carte.ctx();
  const Palette p = Palette::of(g);
  carte.add_space(6.0f);
  Region rang = rangee(carte, 40.0f);
  rang.add_space(8.0f);
  // A 40×40 slot holds the avatar, drawn at its centre with radius 20.
  const ImRect bloc = rang.allocate(ImVec2(40.0f, 40.0f));
  avatar(rang, ctx.compte, ctx.photo, bloc.GetCenter().x, bloc.GetCenter().y, 20.0f);
  rang.add_space(10.0f);
  {
    const GalleyRef nom = galley(g, ctx.compte.nom_court(), semibold(15.0f), p.text, 0.0f);
    const GalleyRef courriel = galley(g, ctx.compte.email, regulier(13.0f), p.text_muted, 0.0f);
    const ImRect r = rang.allocate(
        ImVec2(std::max(nom->size.x, courriel->size.x), 2.0f + nom->size.y + courriel->size.y));
    Region colonne_compte = rang.child(r);
    colonne_compte.set_spacing(ImVec2(0.0f, 0.0f));
    colonne_compte.add_space(2.0f);
    add_label(colonne_compte, nom);
    add_label(colonne_compte, courriel);
  }
  // Laid out from the right, so "Se déconnecter" sits at the right end and "Gérer mon compte" sits
  // 8 points left of it.
  Region droite = reste_a_droite(rang);
  droite.add_space(4.0f);
  if (danger_button(droite, app::marque(), "Se déconnecter").clicked) ctx.actions.emplace_back(Action::SeDeconnecter{});
  droite.add_space(8.0f);
  constexpr std::string_view gerer = "Gérer mon compte Brivane";
  const ImRect r = droite.allocate(ImVec2(widgets::largeur_bouton(droite, gerer, 14.0f), 34.0f));
  if (widgets::bouton_dans(droite, r, gerer, widgets::Bouton::Contour, true).clicked) {
    ctx.actions.emplace_back(Action::OuvrirLien{autres::adresse_brivane()});
  }
  finir_rangee(carte, rang);
  carte.add_space(6.0f);
}

// The launch-at-login switch of a demo build: off, disabled, and why.
void ligne_demarrage_indisponible(Region& carte, std::string_view libelle) {
  bool eteint = false;
  // The toggle is drawn disabled over a local false, and its result is discarded, so this row
  // appends no action.
  carte.enabled_scope(false, [&](Region& r) { (void)autres::ligne_bascule(r, eteint, libelle); });
  ImGuiContext* g = carte.ctx();
  const GalleyRef texte =
      galley(g, "Non disponible dans la version de démonstration.", regulier(13.0f), Palette::of(g).text_muted, 0.0f);
  Region rang = rangee(carte, texte->size.y);
  rang.add_space(8.0f);
  add_label(rang, texte);
  finir_rangee(carte, rang);
  carte.add_space(8.0f);
}

}  // namespace

// A 44-tall row with the toggle in a band inset 8 on each side and 9 at top and bottom, so the
// band is 26 tall. The full row is allocated, and the return tells whether the toggle changed
// valeur.
bool autres::ligne_bascule(Region& region, bool& valeur, std::string_view libelle) {
  const ImVec2 c = region.cursor();
  const float largeur = region.available_size().x;
  const ImRect rang(c.x, c.y, c.x + largeur, c.y + 44.0f);
  Region bande = region.child(ImRect(rang.Min.x + 8.0f, rang.Min.y + 9.0f, rang.Min.x + 8.0f + positif(largeur - 16.0f),
                                     rang.Min.y + 35.0f));
  const Response r = toggle(bande, valeur, libelle);
  region.allocate_rect(rang);
  return r.changed;
}

void autres::carte_section(Region& region, const std::function<void(Region&)>& corps) {
  ImDrawList* d = region.painter();
  const ImVec2 c = region.cursor();
  const float droite = region.max_rect().Max.x;
  // The card's height is known only once its content is laid out: the content
  // goes to a channel above the one the card is painted in afterwards.
  ImDrawListSplitter couches;
  couches.Split(d, 2);
  // Channel 1 receives the content; Merge draws channel 0 first, so the card ends up beneath it.
  couches.SetCurrentChannel(d, 1);
  // The content is inset 12 on each side and 10 at the top. Its height is hauteur_libre, so the
  // card's size comes from the cursor the content leaves.
  Region interieur = region.child(ImRect(c.x + 12.0f, c.y + 10.0f, std::max(c.x + 12.0f, droite - 12.0f), c.y + hauteur_libre));
  interieur.set_spacing(ImVec2(0.0f, 0.0f));
  corps(interieur);
  // The card ends 10 below the content's final cursor, matching the top inset.
  const ImRect carte(c.x, c.y, droite, interieur.cursor().y + 10.0f);
  couches.SetCurrentChannel(d, 0);
  // Painting is skipped off-screen, but the rectangle is still allocated so the layout below stays
  // in place.
  if (region.is_visible(carte)) cadre_carte(region, carte);
  couches.Merge(d);
  region.allocate_rect(carte);
}

void autres::colonne(Region& region, const std::function<void(Region&)>& corps) {
  const ImVec2 c = region.cursor();
  // Width is capped at 720 for a readable column, or less when the region is narrower.
  const float largeur = std::min(region.available_size().x, 720.0f);
  Region col = region.child(ImRect(c.x, c.y, c.x + largeur, c.y + hauteur_libre));
  col.set_spacing(ImVec2(0.0f, 0.0f));
  corps(col);
  // The max keeps the allocated height non-negative when the content moved the cursor nowhere.
  region.allocate_rect(ImRect(c.x, c.y, c.x + largeur, std::max(c.y, col.cursor().y)));
}

void autres::parametres(Region& region, Contexte& ctx) {
  entete(region, ctx, "Paramètres", "", false);
  region.add_space(24.0f);
  autres::colonne(region, [&](Region& col) {
    widgets::titre_section(col, "Apparence");
    col.add_space(10.0f);
    autres::carte_section(col, [&](Region& carte) {
      carte.add_space(4.0f);
      rangee_theme(carte, ctx);
      carte.add_space(4.0f);
    });
    col.add_space(24.0f);

    widgets::titre_section(col, "Démarrage");
    col.add_space(10.0f);
    autres::carte_section(col, [&](Region& carte) {
      constexpr std::string_view ouvrir_libelle = "Ouvrir Velmora Suite au démarrage de l'ordinateur";
      if (ctx.ouverture_au_demarrage_possible) {
        // A local copy lets the toggle move, while the Action carries the new value for whoever
        // applies settings.
        bool ouvrir = ctx.reglages.ouvrir_au_demarrage;
        if (autres::ligne_bascule(carte, ouvrir, ouvrir_libelle)) {
          ctx.actions.emplace_back(Action::OuvrirAuDemarrage{ouvrir});
        }
      } else {
        ligne_demarrage_indisponible(carte, ouvrir_libelle);
      }
      bool compact = ctx.reglages.compact_au_demarrage;
      if (autres::ligne_bascule(carte, compact, "Démarrer en mode compact")) {
        ctx.actions.emplace_back(Action::CompactAuDemarrage{compact});
      }
    });
    col.add_space(24.0f);

    widgets::titre_section(col, "Mises à jour");
    col.add_space(10.0f);
    autres::carte_section(col, [&](Region& carte) {
      // Same pattern: the toggle edits a copy, and only a change appends MajAuto with the new
      // state.
      bool automatique = ctx.reglages.maj_auto;
      if (autres::ligne_bascule(carte, automatique, "Rechercher les mises à jour automatiquement")) {
        ctx.actions.emplace_back(Action::MajAuto{automatique});
      }
    });
    col.add_space(24.0f);

    widgets::titre_section(col, "Mode compact");
    col.add_space(10.0f);
    autres::carte_section(col, [&](Region& carte) { carte_compact(carte, ctx); });
    col.add_space(24.0f);

    widgets::titre_section(col, "Compte");
    col.add_space(10.0f);
    autres::carte_section(col, [&](Region& carte) { carte_compte(carte, ctx); });
  });
}

}  // namespace ecrans
