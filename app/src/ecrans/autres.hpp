// What the smaller pages (updates, labs) share: the centred icon-and-message
// block of their empty states.
#pragma once

#include <string_view>

#include "ecrans/commun.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans::autres {

using velmora_shell::Region;

// A 72-point disc with the icon, the title (bold 22) and, when not empty, the
// body (15, muted, wrapped), centred across the available width at the cursor.
void ligne_message(Region& ui, const Icone& icone, std::string_view titre, std::string_view corps);

}  // namespace ecrans::autres
