#include "ecrans/pages.hpp"

#include "velmora_shell/region.hpp"

namespace ecrans {

void compact::afficher(Region&, Contexte&) {}

}  // namespace ecrans
