// The all-apps page.
#include "ecrans/apps.hpp"

#include <algorithm>
#include <string>

#include "ecrans/cartes.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/pages.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

namespace apps {

namespace {

using velmora_shell::Color;
using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::FontFamily;
using velmora_shell::Palette;

// An empty list draws nothing, not even its heading; otherwise the heading shows the count, as in
// "Installées · 3". The card height follows the card width, and carte_app switches to the narrow
// layout below 400 points. With 2 columns at 819 points, w = (819 - 16) / 2 = 401.5, so cards are
// wide and 158 high. With 3 columns at 1000 points, w = (1000 - 32) / 3 ≈ 322.7, so cards are
// narrow and 184 high.
void section(Region& ui, Contexte& ctx, std::string_view titre, const std::vector<const modele::AppVue*>& liste,
             int n_colonnes) {
  if (liste.empty()) return;
  widgets::titre_section(ui, std::string(titre) + " · " + std::to_string(liste.size()));
  ui.add_space(12);
  const float w = (ui.available_size().x - (static_cast<float>(n_colonnes) * 16 - 16)) / static_cast<float>(n_colonnes);
  // liste.size() is passed as the count, so every app of the section is shown.
  grille(ui, liste, liste.size(), n_colonnes, ctx, w < 400 ? 184.0f : 158.0f);
  ui.add_space(14);
}

}  // namespace

// Apps that do not match the search are skipped first. The tests run in order, so each app lands
// in at most one list: installed wins over coming-soon. A non-installed app that is neither
// coming-soon, nor mobile, nor has a stable release, a running job or an uninstall goes into no
// list at all.
Sections sections(const modele::Instantane& instantane, std::string_view recherche) {
  Sections s;
  for (const modele::AppVue& a : instantane.apps) {
    if (!a.correspond(recherche)) continue;
    if (a.installee) {
      s.installees.push_back(&a);
    } else if (a.statut.bientot()) {
      s.bientot.push_back(&a);
    } else if (a.statut.mobile() != nullptr || a.stable || !a.job.aucun() || a.desinstallation) {
      s.disponibles.push_back(&a);
    }
  }
  return s;
}

// The search is not applied here, so the banner above the sections stays visible during a search.
// An app counts only if it is installed, is flagged for a stable update and actually has a stable
// release.
std::vector<const modele::AppVue*> mises_a_jour(const modele::Instantane& instantane) {
  std::vector<const modele::AppVue*> liste;
  for (const modele::AppVue& a : instantane.apps) {
    if (a.installee && a.maj_stable && a.stable) liste.push_back(&a);
  }
  return liste;
}

// The threshold is a strict "below": exactly 820 points already gives 3 columns.
int colonnes(float largeur) { return largeur < 820.0f ? 2 : 3; }

// Only 1 takes the singular form; 0 would read "0 mises à jour disponibles".
std::string titre_bandeau(std::size_t n) {
  if (n == 1) return "1 mise à jour disponible";
  return std::to_string(n) + " mises à jour disponibles";
}

// With a single app, the detail names it and its stable version. A missing stable release leaves
// the version empty, giving "… passe en version .". Longer lists fall back to the joined names.
std::string detail_bandeau(const std::vector<const modele::AppVue*>& liste) {
  if (liste.size() == 1) {
    const modele::AppVue& a = *liste[0];
    return std::string(velmora_shell::display_name(a.app)) + " passe en version " +
           (a.stable ? a.stable->version : std::string()) + ".";
  }
  return modele::liste_noms_vues(liste) + " ont une nouvelle version.";
}

// Takes the whole available width and 64 points of height. The icon and background are painted
// under a ClipScope, then the button and text are laid out relative to the banner's rectangle.
void bandeau_mises_a_jour(Region& ui, Contexte& ctx, const std::vector<const modele::AppVue*>& liste) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  const ImRect b = ui.allocate(ImVec2(positif(ui.available_size().x), 64));
  const Color encre = control_color(ControlColor::OnStrong, p.dark);
  {
    velmora_shell::ClipScope clip(ui);
    velmora_shell::paint_rect(ui.painter(), b, velmora_shell::CornerRadius::same(16),
                              control_color(ControlColor::Strong, p.dark));
    velmora_shell::paint_icon(ui.painter(), velmora_shell::Ph::arrows_clockwise, velmora_shell::IconStyle::Regular,
                              encre, ImVec2(b.Min.x + 28, b.GetCenter().y), 21.0f);
  }
  constexpr std::string_view libelle = "Tout mettre à jour";
  const float l = widgets::largeur_bouton(ui, libelle, 14.0f);
  const float cy = b.GetCenter().y;
  // The button is right-aligned 14 points from the edge and 36 points high, centred vertically.
  const ImRect bouton(b.Max.x - 14 - l, cy - 18, b.Max.x - 14, cy + 18);
  // The button is enabled as soon as one listed app is idle, meaning no job and no uninstall in
  // progress.
  const bool actif = std::any_of(liste.begin(), liste.end(),
                                 [](const modele::AppVue* a) { return a->job.aucun() && !a->desinstallation; });
  if (widgets::bouton_dans(ui, bouton, libelle, widgets::Bouton::Inverse, actif).clicked) {
    ctx.actions.push_back(Action::ToutMettreAJour{});
  }

  const std::string titre = titre_bandeau(liste.size()) + ". ";
  const std::string detail = detail_bandeau(liste);
  velmora_shell::LayoutJob job;
  job.text = titre + detail;
  // The sections split the text at titre.size(), so the title, ending in ". ", is semibold in full
  // ink and the detail is regular at 72% ink.
  job.sections.push_back({0, titre.size(), velmora_shell::TextFormat({FontFamily::named("semibold"), 16.0f}, encre)});
  job.sections.push_back({titre.size(), job.text.size(),
                          velmora_shell::TextFormat({FontFamily::proportional(), 16.0f}, encre.scaled(0.72f))});
  // The text may run from its 56-point left inset to 14 points before the button, and never below
  // 40 points. max_rows = 1 keeps it on a single line.
  job.wrap.max_width = std::max(bouton.Min.x - b.Min.x - 70, 40.0f);
  job.wrap.max_rows = 1;
  const velmora_shell::GalleyRef g = velmora_shell::layout(gctx, std::move(job));
  // A narrow banner leaves the text no room: the box keeps its left edge.
  const ImRect boite(b.Min.x + 56, b.Min.y, std::max(bouton.Min.x - 12, b.Min.x + 56), b.Max.y);
  Region texte = ui.child(boite, velmora_shell::Direction::TopDown);
  // The half of the free height is added above the label to centre it vertically; for example, a
  // 20-point galley in the 64-point box gets 22 points above it.
  texte.add_space(positif((boite.GetHeight() - g->size.y) / 2));
  velmora_shell::add_label(texte, g);
}

// c is at least 1, so a zero or negative column count cannot divide by zero. The count is also
// capped at the list's size. Each row allocates the full width and places card i at its column
// offset. At 1000 points with 3 columns, w ≈ 322.7 and the cards start at 0, ≈338.7 and ≈677.3.
// The 16-point space follows every row, the last one included.
void grille(Region& ui, const std::vector<const modele::AppVue*>& liste, std::size_t nombre, int n_colonnes,
            Contexte& ctx, float hauteur, bool beta) {
  const int c = std::max(n_colonnes, 1);
  const float disponible = positif(ui.available_size().x);
  // Columns wider than the page would otherwise get a negative width.
  const float w = positif((disponible - static_cast<float>(c - 1) * 16) / static_cast<float>(c));
  const std::size_t n = std::min(nombre, liste.size());
  for (std::size_t debut = 0; debut < n; debut += static_cast<std::size_t>(c)) {
    const ImRect rangee = ui.allocate(ImVec2(disponible, hauteur));
    const std::size_t fin = std::min(n, debut + static_cast<std::size_t>(c));
    for (std::size_t i = debut; i < fin; ++i) {
      const float x = rangee.Min.x + static_cast<float>(i - debut) * (w + 16);
      cartes::carte_app(ui, ImRect(x, rangee.Min.y, x + w, rangee.Min.y + hauteur), ctx, *liste[i], beta);
    }
    ui.add_space(16);
  }
}

// The column count is taken from the width before any section is drawn, so the three sections
// share one grid. "Rien trouvé" appears only when all three sections are empty, while the updates
// banner still shows whatever the search.
void afficher(Region& ui, Contexte& ctx) {
  entete(ui, ctx, "Toutes les apps", "Les outils internes de Velmora Studio, réservés à l'équipe et aux talents.", true);
  ui.add_space(24);
  const std::vector<const modele::AppVue*> maj = mises_a_jour(ctx.instantane);
  if (!maj.empty()) {
    bandeau_mises_a_jour(ui, ctx, maj);
    ui.add_space(28);
  }
  const int n_colonnes = colonnes(ui.available_size().x);
  const Sections s = sections(ctx.instantane, ctx.recherche);
  section(ui, ctx, "Installées", s.installees, n_colonnes);
  section(ui, ctx, "Disponibles", s.disponibles, n_colonnes);
  section(ui, ctx, "Bientôt", s.bientot, n_colonnes);
  if (s.installees.empty() && s.disponibles.empty() && s.bientot.empty()) rien_trouve(ui, ctx.recherche);
}

}  // namespace apps

}  // namespace ecrans
