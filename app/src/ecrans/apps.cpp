#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void apps::afficher(Region&, Contexte&) {}

}  // namespace ecrans
