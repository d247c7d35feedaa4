/*
 * Reads members of parsed JSON leniently, defaulting when absent or mistyped, and turns ordered
 * JSON into text for writing.
 */
#include "json_donnees.hpp"

namespace service {

using json_strict::Json;
using json_strict::membre;

std::string chaine(const Json& objet, const char* cle) {
  const Json& v = membre(objet, cle);
  return v.is_string() ? v.get<std::string>() : std::string();
}

bool booleen(const Json& objet, const char* cle) {
  const Json& v = membre(objet, cle);
  return v.is_boolean() && v.get<bool>();
}

// Non-ASCII stays as UTF-8 rather than escaped; invalid bytes become U+FFFD instead of making dump
// throw.
std::string texte_json(const Ordonne& j, int indent) {
  return j.dump(indent, ' ', false, Ordonne::error_handler_t::replace);
}

}  // namespace service
