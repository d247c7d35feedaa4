#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void accueil::afficher(Region&, Contexte&) {}

}  // namespace ecrans
