// The updates page's shared piece: the block telling when the catalogue was
// last checked.
#pragma once

#include <chrono>
#include <string>

#include "ecrans/contexte.hpp"

namespace velmora_shell {
class Region;
}

namespace ecrans {

using velmora_shell::Region;

namespace autres {

// "Dernière vérification : …", "Vérifier maintenant" and the catalogue's error, left-aligned or centred.
void ligne_verification(Region& ui, Contexte& ctx, bool centree);
// "aujourd'hui à 9 h 05", "hier à 23 h 59", "le 03/11 à 18 h 40", in local time as of `maintenant`.
std::string date_verification(std::chrono::system_clock::time_point quand,
                              std::chrono::system_clock::time_point maintenant = std::chrono::system_clock::now());

}  // namespace autres
}  // namespace ecrans
