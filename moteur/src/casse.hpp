// Unicode case mappings and letters of the text rules (ICU, full mappings, root locale):
// "ß" becomes "SS" in upper case. Ill-formed UTF-8 comes back with U+FFFD in
// its place. ASCII-only lower-casing for host names is texte::minuscules_ascii.
#pragma once

#include <string>
#include <string_view>

namespace casse {

std::string majuscules(std::string_view texte);
std::string minuscules(std::string_view texte);

// True for a letter (Unicode Alphabetic) or a number (decimal digit, letter
// number, other number) of any script.
bool lettre_ou_chiffre(char32_t c);

}  // namespace casse
