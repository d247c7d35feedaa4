// The coming-soon card of the AI and library pages, and the grid they are
// laid out in.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/region.hpp"

namespace ecrans::ai {

// The texts of a coming-soon card of a fixed list.
struct Tuile {
  std::string_view titre;
  std::string_view texte;
};

// Columns of a grid of coming-soon cards at that available width: 3 from 820 points, else 2.
int colonnes(float largeur);

// A grid of `nombre` coming-soon cards `hauteur` high across the available
// width, a row at a time, each row followed by 16 points; `carte` paints card
// i in its rectangle.
void grille(velmora_shell::Region& region, std::size_t nombre, float hauteur,
            const std::function<void(std::size_t, const ImRect&)>& carte);

// A coming-soon card painted inside the rectangle (nothing is allocated):
// title, body, optionally the link mark and the "Bientôt" pill.
void carte_bientot(velmora_shell::Region& region, const ImRect& rect, std::string_view titre, std::string_view corps,
                   bool lien, bool pastille);

}  // namespace ecrans::ai
