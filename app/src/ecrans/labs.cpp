#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void autres::labs(Region&, Contexte&) {}

}  // namespace ecrans
