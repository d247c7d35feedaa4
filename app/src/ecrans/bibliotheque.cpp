// The library page: its announcement and three coming-soon cards.
#include <algorithm>
#include <string>

#include "ecrans/carte_bientot.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/pages.hpp"
#include "velmora_shell.hpp"

namespace ecrans::ai {

using namespace velmora_shell;

namespace {

// The order of this array is the order of the cards in the grid, since the grid paints card i from
// index i.
constexpr Tuile tuiles_bibliotheque[] = {
    {"Packs Velmora", "Affiches, miniatures, présentations."},
    {"Acheter", "Les créations des artistes de la communauté."},
    {"Vendre", "Publie tes modèles, polices et pinceaux."},
};

}  // namespace

void bibliotheque(Region& region) {
  ImGuiContext* g = region.ctx();
  const Palette p = Palette::of(g);
  region.add_space(4.0f);
  add_label(region, galley(g, "La Bibliothèque arrive bientôt", gras(32.0f), p.text, 0.0f));
  region.add_space(8.0f);

  constexpr std::string_view debut =
      "Modèles .vl, polices, pinceaux, sons et musiques : télécharge ce dont tu as besoin, et ";
  constexpr std::string_view milieu = "vends tes propres créations";
  constexpr std::string_view fin = " aux autres créateurs.";
  LayoutJob job;
  job.text = std::string(debut) + std::string(milieu) + std::string(fin);
  // The section bounds come from the sizes of the three pieces, so only the middle phrase is
  // semibold in full text colour and the rest stays regular and muted.
  job.sections = {
      {0, debut.size(), TextFormat(regulier(16.0f), p.text_muted)},
      {debut.size(), debut.size() + milieu.size(), TextFormat(semibold(16.0f), p.text)},
      {debut.size() + milieu.size(), job.text.size(), TextFormat(regulier(16.0f), p.text_muted)},
  };
  // The paragraph wraps at the available width, capped at 760 points. The 1-point floor keeps a
  // zero or negative width from reaching the layout.
  job.wrap.max_width = std::max(1.0f, std::min(region.available_size().x, 760.0f));
  job.wrap.overflow_character.reset();
  add_label(region, layout(g, std::move(job)));

  region.add_space(30.0f);
  // The cards are 96 points high and carry neither the link mark nor the "Bientôt" pill.
  grille(region, std::size(tuiles_bibliotheque), 96.0f, [&](std::size_t i, const ImRect& r) {
    carte_bientot(region, r, tuiles_bibliotheque[i].titre, tuiles_bibliotheque[i].texte, false, false);
  });
}

}  // namespace ecrans::ai
