// The coming-soon card and the grid the AI and library pages lay them out in.
#include "ecrans/carte_bientot.hpp"

#include <algorithm>

#include "ecrans/commun.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans::ai {

using namespace velmora_shell;

namespace {

constexpr float seuil_trois_colonnes = 820.0f;
constexpr float ecart_grille = 16.0f;

}  // namespace

int colonnes(float largeur) { return largeur >= seuil_trois_colonnes ? 3 : 2; }

void grille(Region& region, std::size_t nombre, float hauteur,
            const std::function<void(std::size_t, const ImRect&)>& carte) {
  const float largeur = region.available_size().x;
  const int n = colonnes(largeur);
  // Narrower than the gaps: the cards shrink to nothing rather than turn inside out.
  const float colonne = positif((largeur - ecart_grille * static_cast<float>(n - 1)) / static_cast<float>(n));
  for (std::size_t debut = 0; debut < nombre; debut += static_cast<std::size_t>(n)) {
    const ImRect rang = region.allocate(ImVec2(largeur, hauteur));
    for (std::size_t i = debut; i < std::min(nombre, debut + static_cast<std::size_t>(n)); ++i) {
      const float x = rang.Min.x + static_cast<float>(i - debut) * (colonne + ecart_grille);
      carte(i, ImRect(x, rang.Min.y, x + colonne, rang.Min.y + hauteur));
    }
    region.add_space(ecart_grille);
  }
}

void carte_bientot(Region& region, const ImRect& r, std::string_view titre, std::string_view corps, bool lien,
                   bool pastille) {
  const Palette p = Palette::of(region.ctx());
  float x = r.Min.x + 18.0f;
  if (region.is_visible(r)) {
    ClipScope clip(region);
    ImDrawList* d = region.painter();
    paint_rect(d, r, CornerRadius::same(18), control_color(ControlColor::Quiet, p.dark));
    if (lien) {
      const Stroke trait{1.6f, p.text_secondary};
      const float cy = r.Min.y + 26.0f;
      for (const float cx : {r.Min.x + 23.0f, r.Min.x + 39.0f}) {
        paint_rect_stroke(d, ImRect(cx - 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f), CornerRadius::same(3), trait);
      }
      d->AddLine(ImVec2(r.Min.x + 27.5f, cy), ImVec2(r.Min.x + 34.5f, cy), to_imgui(p.text_secondary), 1.6f);
    }
  }
  if (lien) x = r.Min.x + 50.0f;
  // On a card narrower than its margins the texts get an empty box, never an inverted one.
  const float droite = std::max(r.Max.x - 18.0f, x);
  widgets::texte_coupe(region, ImRect(x, r.Min.y + 16.0f, droite, r.Min.y + 36.0f), titre, semibold(15.0f),
                       p.text_secondary);
  // The body's box ends 40 points above the bottom, which on a 96-point tile
  // is less than one row: it grows to its two rows, within the card.
  const float haut_corps = r.Min.y + 42.0f;
  const float bas_corps = std::min(
      r.Max.y, std::max(r.Max.y - 40.0f, haut_corps + widgets::hauteur_lignes(region, corps, regulier(13.5f), 2,
                                                                               std::max(droite - x, 1.0f))));
  widgets::texte_lignes(region, ImRect(x, haut_corps, droite, std::max(bas_corps, haut_corps)), corps, regulier(13.5f),
                        p.text_muted, 2);
  if (pastille) widgets::pastille(region, "Bientôt", widgets::Pastille::Grise, ImVec2(x, r.Max.y - 34.0f));
}

}  // namespace ecrans::ai
