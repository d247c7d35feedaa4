/*
 * Decodes UTF-8 one scalar value at a time with suivant, and every other routine here steps
 * through the bytes with it. Validation, lossy re-encoding, counting, cutting and trimming
 * therefore agree on where each value and each ill-formed sequence begins and ends.
 */
#include "texte.hpp"

namespace texte {

bool est_espace(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool est_controle(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

char32_t suivant(std::string_view s, std::size_t& pos) {
  const auto octet = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = octet(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int longueur;
  char32_t c;
  // Narrowing only the second byte for E0, ED, F0 and F4 rejects overlong forms, surrogates and
  // values above U+10FFFF without decoding them first.
  unsigned char bas = 0x80, haut = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    longueur = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    longueur = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) bas = 0xA0;
    if (b0 == 0xED) haut = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    longueur = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) bas = 0x90;
    if (b0 == 0xF4) haut = 0x8F;
  } else {
    // A lone continuation byte, C0, C1 or F5 to FF never starts a sequence, so exactly that one
    // byte is consumed.
    ++pos;
    return 0xFFFD;
  }
  std::size_t i = pos + 1;
  for (int k = 1; k < longueur; ++k, ++i) {
    // On a missing or bad byte, pos stops at that byte rather than after it. For example, E2 41
    // gives U+FFFD for E2 alone, and the next call decodes 41 as 'A'.
    if (i >= s.size()) {
      pos = i;
      return 0xFFFD;
    }
    const unsigned char b = octet(i);
    const unsigned char min = k == 1 ? bas : 0x80;
    const unsigned char max = k == 1 ? haut : 0xBF;
    if (b < min || b > max) {
      pos = i;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits. For example, C3 A9 gives c = 0x03, then (0x03 << 6) |
    // 0x29 = 0xE9.
    c = (c << 6) | (b & 0x3F);
  }
  pos = i;
  return c;
}

bool utf8_valide(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t avant = pos;
    if (suivant(s, pos) == 0xFFFD) {
      // A real U+FFFD is three bytes EF BF BD; anything else was a replacement.
      if (pos - avant != 3 || s.substr(avant, 3) != "\xEF\xBF\xBD") return false;
    }
  }
  return true;
}

void ajouter(std::string& d, char32_t c) {
  if (c < 0x80) {
    d.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    d.push_back(static_cast<char>(0xC0 | (c >> 6)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    d.push_back(static_cast<char>(0xE0 | (c >> 12)));
    d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    d.push_back(static_cast<char>(0xF0 | (c >> 18)));
    d.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8_avec_remplacement(std::string_view s) {
  // Valid input is copied unchanged, skipping the re-encoding pass.
  if (utf8_valide(s)) return std::string(s);
  std::string sortie;
  sortie.reserve(s.size() + 8);
  std::size_t pos = 0;
  while (pos < s.size()) ajouter(sortie, suivant(s, pos));
  return sortie;
}

std::size_t nombre_caracteres(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) {
    suivant(s, pos);
    ++n;
  }
  return n;
}

std::string_view premiers_caracteres(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < s.size(); ++k) suivant(s, pos);
  // pos always lands where suivant stopped, so the cut never splits a well-formed sequence.
  return s.substr(0, pos);
}

std::string_view rogner(std::string_view s) {
  std::size_t debut = 0;
  while (debut < s.size()) {
    std::size_t p = debut;
    if (!est_espace(suivant(s, p))) break;
    debut = p;
  }
  std::size_t fin = s.size();
  while (fin > debut) {
    // Step back to the start of the last scalar value.
    std::size_t d = fin - 1;
    while (d > debut && (static_cast<unsigned char>(s[d]) & 0xC0) == 0x80 && fin - d < 4) --d;
    std::size_t p = d;
    const char32_t c = suivant(s, p);
    // If decoding from d does not end exactly at fin, the tail is not one whole value, such as a
    // stray continuation byte, and trimming stops there.
    if (p != fin || !est_espace(c)) break;
    fin = d;
  }
  return s.substr(debut, fin - debut);
}

std::string minuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    // Every byte of a multibyte UTF-8 sequence is at least 0x80, so those bytes pass through
    // untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return r;
}

}  // namespace texte
