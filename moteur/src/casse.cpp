/*
 * Case mapping and letter tests on ICU: text goes from UTF-8 to an ICU string, is mapped with the
 * root locale, and comes back as UTF-8.
 */
#include "casse.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace casse {
namespace {

icu::UnicodeString unicode(std::string_view texte) {
  // ICU lengths are 32-bit signed, so longer text maps to an empty string.
  if (texte.size() > static_cast<std::size_t>(INT32_MAX)) return {};
  return icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
}

std::string utf8(const icu::UnicodeString& u) {
  std::string r;
  u.toUTF8String(r);
  return r;
}

}  // namespace

std::string majuscules(std::string_view texte) { return utf8(unicode(texte).toUpper(icu::Locale::getRoot())); }

std::string minuscules(std::string_view texte) { return utf8(unicode(texte).toLower(icu::Locale::getRoot())); }

bool lettre_ou_chiffre(char32_t c) {
  // ASCII is answered without ICU: only letters and digits, so "_" is false.
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  if (c > 0x10FFFF) return false;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace casse
