#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void ai::afficher(Region&, Contexte&) {}
void ai::bibliotheque(Region&) {}

}  // namespace ecrans
