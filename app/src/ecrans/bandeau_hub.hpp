// The hub's own update banner, on the home and updates pages.
#pragma once

#include "ecrans/contexte.hpp"

namespace velmora_shell {
class Region;
}

namespace ecrans {

using velmora_shell::Region;

// The hub's update banner when the snapshot offers a newer hub; nothing (no space) otherwise.
void bandeau_hub(Region& ui, Contexte& ctx);

}  // namespace ecrans
