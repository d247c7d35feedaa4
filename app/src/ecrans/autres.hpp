// Pieces of the smaller pages: the centred icon-and-message block of the
// empty states (labs, updates) and the labs page's list.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "ecrans/contexte.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans::autres {

using velmora_shell::Region;

// The message's icon: one of the hub's icons, or a raw glyph of the regular icon font.
struct IconeMessage {
  struct Glyphe {
    std::uint16_t codepoint = 0;
  };
  std::variant<velmora_shell::Ph, Glyphe> valeur;
};

// A 72-point disc with the icon, the title (bold 22) and, when not empty, the
// body (15, muted, wrapped), centred across the available width at the cursor.
void ligne_message(Region& ui, const IconeMessage& icone, std::string_view titre, std::string_view corps);

// The apps the labs page lists: a beta offered, status available, matching the search.
std::vector<const modele::AppVue*> betas(const modele::Instantane& instantane, std::string_view recherche);

// The gap above the invitation message: 0.22 × the height within 60..200, on 1/32 point.
float marge_invitation(float hauteur);

}  // namespace ecrans::autres
