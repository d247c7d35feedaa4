#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void autres::aide(Region&, Contexte&) {}

}  // namespace ecrans
