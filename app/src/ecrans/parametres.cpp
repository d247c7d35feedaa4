#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void autres::parametres(Region&, Contexte&) {}

}  // namespace ecrans
