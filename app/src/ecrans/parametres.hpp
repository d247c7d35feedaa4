// The settings page's pieces that the help page shares: the section card, the
// column pages are laid out in, and a row holding a labelled switch.
#pragma once

#include <functional>
#include <string_view>

#include "velmora_shell/region.hpp"

namespace ecrans::autres {

// A 44-point row with the label at its left and the switch at its right, the
// whole row clickable; true when the switch flipped the value in this frame.
bool ligne_bascule(velmora_shell::Region& region, bool& valeur, std::string_view libelle);

// A rounded card across the available width, as high as what the body lays
// out in it (inner margins 12 left and right, 10 top and bottom).
void carte_section(velmora_shell::Region& region, const std::function<void(velmora_shell::Region&)>& corps);

// A top-down column at the cursor, as wide as the available width but at
// most 720 points, left-aligned; allocates what the body used.
void colonne(velmora_shell::Region& region, const std::function<void(velmora_shell::Region&)>& corps);

}  // namespace ecrans::autres
