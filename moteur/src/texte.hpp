// Text rules shared by every module: UTF-8 decoding, counting and cutting by
// Unicode scalar values, Unicode white space and control characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace texte {

// Unicode White_Space property (U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool est_espace(char32_t c);

// Control characters: U+0000–U+001F and U+007F–U+009F.
bool est_controle(char32_t c);

// True when the bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool utf8_valide(std::string_view s);

// Decodes the scalar value at s[pos] and advances pos; an ill-formed sequence
// gives U+FFFD and advances past the maximal ill-formed subpart.
char32_t suivant(std::string_view s, std::size_t& pos);

// Appends the UTF-8 form of c.
void ajouter(std::string& dest, char32_t c);

// Lossy decoding: every ill-formed sequence becomes U+FFFD.
std::string utf8_avec_remplacement(std::string_view octets);

// Number of Unicode scalar values (ill-formed sequences count as one each).
std::size_t nombre_caracteres(std::string_view s);

// The first n scalar values of s (all of s when it has fewer).
std::string_view premiers_caracteres(std::string_view s, std::size_t n);

// s without Unicode white space at either end.
std::string_view rogner(std::string_view s);

// True when some scalar value of s passes the predicate.
template <class P>
bool contient_si(std::string_view s, P predicat) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (predicat(suivant(s, pos))) return true;
  }
  return false;
}

// True when s holds a control character (see est_controle).
inline bool contient_controle(std::string_view s) { return contient_si(s, est_controle); }

// ASCII-only lower-casing, as host names and identifiers need.
std::string minuscules_ascii(std::string_view s);

}  // namespace texte
