#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void autres::mises_a_jour(Region&, Contexte&) {}

}  // namespace ecrans
