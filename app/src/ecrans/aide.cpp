/*
 * Builds the help page: a header, then one column holding a card of link rows and, under a
 * "Diagnostic" title, a card showing the suite's version and the logs folder. No click acts on its
 * own; each appends an Action to ctx.actions for the caller to carry out afterwards. ligne_lien
 * draws one clickable 62-pixel row (icon disc, title, subtitle, chevron) and returns its Response
 * so the caller decides what a click does. The addresses the links open are built from the
 * constants header.
 */
#include "ecrans/aide.hpp"

#include <algorithm>
#include <string>

#include "constantes.hpp"
#include "ecrans/pages.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/parametres.hpp"
#include "texte.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

using namespace velmora_shell;

namespace {

constexpr std::string_view version_hub = constantes::version;

// Four rows, each click queueing exactly one action; the first three open an address, while the
// last asks for the about dialog instead of a link.
void carte_liens(Region& carte, Contexte& ctx) {
  if (autres::ligne_lien(carte, Ph::play_circle, "Tutoriels", "Prendre en main les apps Velmora").clicked) {
    ctx.actions.emplace_back(Action::OuvrirLien{autres::adresse_site()});
  }
  if (autres::ligne_lien(carte, Ph::bug, "Signaler un problème",
                         std::string("Écrire à l'équipe\u202f: ") + constantes::adresse_support)
          .clicked) {
    ctx.actions.emplace_back(Action::OuvrirLien{autres::adresse_signalement()});
  }
  if (autres::ligne_lien(carte, Ph::chat_circle, "Velmora Labs sur Brivane", "Les nouveautés et les échanges avec l'équipe")
          .clicked) {
    ctx.actions.emplace_back(Action::OuvrirLien{autres::adresse_brivane()});
  }
  if (autres::ligne_lien(carte, Ph::info, "À propos de Velmora Suite", "Version " + std::string(version_hub)).clicked) {
    ctx.actions.emplace_back(Action::APropos{});
  }
}

void carte_diagnostic(Region& carte, Contexte& ctx) {
  ImGuiContext* g = carte.ctx();
  const Palette p = Palette::of(g);
  // Both edges are read once, before anything is added, so every row below is placed in absolute
  // coordinates against the same left and right bounds.
  const float gauche = carte.cursor().x, droite = carte.max_rect().Max.x;
  carte.add_space(6.0f);
  {
    const GalleyRef libelle = galley(g, "Version de Velmora Suite", regulier(14.0f), p.text, 0.0f);
    const GalleyRef valeur = galley(g, version_hub, semibold(14.0f), p.text, 0.0f);
    const float y = carte.cursor().y;
    const float h = std::max(libelle->size.y, valeur->size.y);
    // Two child regions cover the same line: one fills left to right from 8 px in, the other right
    // to left ending 8 px before the edge, so the value sits right-aligned. The max calls keep
    // each rectangle from inverting on a very narrow card.
    Region gauche_r = carte.child(ImRect(gauche + 8.0f, y, std::max(gauche + 8.0f, droite), y + h), Direction::LeftToRight,
                                  CrossAlign::Center);
    add_label(gauche_r, libelle);
    Region droite_r = carte.child(ImRect(gauche, y, std::max(gauche, droite - 8.0f), y + h), Direction::RightToLeft,
                                  CrossAlign::Center);
    add_label(droite_r, valeur);
    // The children draw inside the card's space, but the line is reserved in the card explicitly
    // here so the card's cursor moves below it.
    carte.allocate_rect(ImRect(gauche, y, droite, y + h));
  }
  carte.add_space(12.0f);
  {
    const float y = carte.cursor().y;
    // The child gets a practically unbounded height so the wrapped path is never cut; the card
    // then reserves only down to where the column's cursor stopped.
    Region col = carte.child(ImRect(gauche + 8.0f, y, std::max(gauche + 8.0f, droite), y + 1.0e6f));
    col.set_spacing(ImVec2(0.0f, 0.0f));
    add_label(col, galley(g, "Journaux", regulier(14.0f), p.text, 0.0f));
    // The folder's path as text; bytes that are not UTF-8 show as replacement characters.
    const std::string chemin =
        ctx.journaux ? texte::utf8_avec_remplacement(ctx.journaux->native()) : std::string("Indisponibles");
    add_label(col, layout_text(g, chemin, regulier(12.5f), p.text_muted, col.available_size().x));
    carte.allocate_rect(ImRect(gauche, y, droite, col.cursor().y));
  }
  carte.add_space(10.0f);
  // The open-folder button exists only when a logs folder is known, matching the "Indisponibles"
  // text shown otherwise.
  if (ctx.journaux) {
    constexpr std::string_view ouvrir = "Ouvrir le dossier";
    const float y = carte.cursor().y;
    const ImRect r(gauche + 8.0f, y, gauche + 8.0f + widgets::largeur_bouton(carte, ouvrir, 14.0f), y + 34.0f);
    if (widgets::bouton_dans(carte, r, ouvrir, widgets::Bouton::Contour, true).clicked) {
      ctx.actions.emplace_back(Action::OuvrirJournaux{});
    }
    carte.allocate_rect(ImRect(gauche, y, r.Max.x, r.Max.y));
  }
  carte.add_space(6.0f);
}

}  // namespace

std::string autres::adresse_brivane() { return constantes::origine_compte; }

std::string autres::adresse_site() { return constantes::site; }

// A mailto address whose subject is already percent-encoded, so it can be opened as is without
// further escaping.
std::string autres::adresse_signalement() {
  return std::string("mailto:") + constantes::adresse_support +
         "?subject=Velmora%20Suite%20-%20Signaler%20un%20probl%C3%A8me";
}

Response autres::ligne_lien(Region& region, Ph icone, std::string_view titre, std::string_view sous_titre) {
  ImGuiContext* g = region.ctx();
  const Palette p = Palette::of(g);
  // The row spans the full available width and takes both clicks and keyboard focus; its role and
  // text are set before the visibility test, so a row scrolled out of view still carries them.
  const Response r = allocate_response(region, ImVec2(region.available_size().x, 62.0f), Sense::click_and_focus());
  widgets::libelle(r, Role::Link, titre);
  if (r.hovered) set_hand_cursor();
  // Off-screen rows return early without painting; hover and click state still come from the
  // allocation above.
  if (!region.is_visible(r.rect)) return r;
  ClipScope clip(region);
  ImDrawList* d = region.painter();
  if (r.hovered) paint_rect(d, r.rect, CornerRadius::same(12), p.hover);
  const float x0 = r.rect.Min.x, cy = r.rect.GetCenter().y;
  d->AddCircleFilled(ImVec2(x0 + 30.0f, cy), 18.0f, to_imgui(control_color(ControlColor::Quiet, p.dark)), 48);
  paint_icon(d, icone, IconStyle::Regular, p.text, ImVec2(x0 + 30.0f, cy), 19.0f);
  const GalleyRef g_titre = plain_text(g, titre, semibold(15.0f), p.text);
  // The title ends 2 px above the row's centre and the subtitle starts 2 px below it, so the pair
  // is centred with a 4-px gap.
  paint_galley(d, ImVec2(x0 + 62.0f, cy - 2.0f - g_titre->size.y), *g_titre);
  const GalleyRef g_sous = plain_text(g, sous_titre, regulier(13.0f), p.text_muted);
  paint_galley(d, ImVec2(x0 + 62.0f, cy + 2.0f), *g_sous);
  paint_icon(d, Ph::caret_right, IconStyle::Regular, p.text_muted, ImVec2(r.rect.Max.x - 22.0f, cy), 16.0f);
  paint_focus_outline(region, r, 12);
  return r;
}

void autres::aide(Region& region, Contexte& ctx) {
  entete(region, ctx, "Aide et retours", "Une question, un souci, une idée\u202f? Dis-le-nous.", false);
  region.add_space(28.0f);
  autres::colonne(region, [&](Region& col) {
    autres::carte_section(col, [&](Region& carte) { carte_liens(carte, ctx); });
    col.add_space(24.0f);
    widgets::titre_section(col, "Diagnostic");
    col.add_space(10.0f);
    autres::carte_section(col, [&](Region& carte) { carte_diagnostic(carte, ctx); });
  });
}

}  // namespace ecrans
