// The labs page: beta cards for invited users, a message for everyone else.
#include "ecrans/labs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ecrans/apps.hpp"
#include "ecrans/autres.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/pages.hpp"
#include "texte.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans::autres {

namespace {

// One glyph icon serves both messages on this page: the invitation notice and the empty list.
const Icone flacon{Icone::Glyphe{velmora_shell::glyph_flask}};

}  // namespace

// Pointers go into instantane.apps, so the list is valid only while that snapshot lives. It keeps
// the catalogue's order.
std::vector<const modele::AppVue*> betas(const modele::Instantane& instantane, std::string_view recherche) {
  std::vector<const modele::AppVue*> liste;
  for (const modele::AppVue& a : instantane.apps) {
    if (a.beta && a.statut.disponible() && a.correspond(recherche)) liste.push_back(&a);
  }
  return liste;
}

float marge_invitation(float hauteur) {
  // Worked numbers: height 333 gives 73.26, and rounding to 1/32 gives 2344/32 = 73.25. Height 100
  // gives 22, clamped up to 60. Height 1000 gives 220, clamped down to 200.
  const float g = std::clamp(0.22f * hauteur, 60.0f, 200.0f);
  return std::round(g * 32.0f) / 32.0f;
}

void labs(Region& ui, Contexte& ctx) {
  // Users who are not invited get only the invitation message. No header and no search results are
  // shown.
  if (!ctx.labs) {
    ui.add_space(marge_invitation(ui.available_size().y));
    ligne_message(ui, flacon, "Sur invitation",
                  "Les bêtas des apps Velmora sont réservées aux personnes invitées par l'équipe.");
    return;
  }
  entete(ui, ctx, "Labs", "Les versions bêta des apps Velmora, avant tout le monde. Elles peuvent encore changer.",
         true);
  ui.add_space(28);
  const std::vector<const modele::AppVue*> liste = betas(ctx.instantane, ctx.recherche);
  if (!liste.empty()) {
    widgets::titre_section(ui, "Bêtas · " + std::to_string(liste.size()));
    ui.add_space(12);
    const int n = apps::colonnes(ui.available_size().x);
    // Card width is n columns with 16-point gaps between them. For width 1000 and n = 3: (1000 −
    // 32) / 3 ≈ 322.7, which is under 400, so cards are 196 tall instead of 170.
    const float w = (ui.available_size().x - (static_cast<float>(n) * 16 - 16)) / static_cast<float>(n);
    apps::grille(ui, liste, liste.size(), n, ctx, w < 400 ? 196.0f : 170.0f, true);
    return;
  }
  // An empty list with a non-blank search means the search filtered everything out. A blank search
  // means there is no beta at all.
  if (!texte::rogner(ctx.recherche).empty()) {
    rien_trouve(ui, ctx.recherche);
    return;
  }
  ui.add_space(40);
  ligne_message(ui, flacon, "Aucune bêta en ce moment.", "Les prochaines versions à essayer apparaîtront ici.");
}

}  // namespace ecrans::autres
