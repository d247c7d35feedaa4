// Unicode case mappings (full mappings, root locale): "ß" becomes "SS" in
// upper case. Ill-formed UTF-8 comes back with U+FFFD in its place.
#pragma once

#include <string>
#include <string_view>

namespace casse {

std::string majuscules(std::string_view texte);
std::string minuscules(std::string_view texte);

}  // namespace casse
