/*
 * Converts the UTF-8 text to ICU's UTF-16 string, applies the root-locale case mapping, and
 * converts the result back to UTF-8.
 */
#include "casse.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace casse {
namespace {

icu::UnicodeString unicode(std::string_view texte) {
  // ICU lengths are int32_t, so a longer text gives an empty result rather than a cut one.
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

}  // namespace casse
