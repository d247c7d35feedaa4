#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void grande_fenetre(Region&, Contexte&) {}

}  // namespace ecrans
