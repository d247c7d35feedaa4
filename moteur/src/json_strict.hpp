// The one JSON reader of the hub. It parses a whole document (no trailing
// data, well-formed UTF-8), never throws, and marks every object that held a
// repeated key: a record read from such an object is refused, while an object
// read as a map keeps the last value of the key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "resultat.hpp"

namespace json_strict {

using Json = nlohmann::json;

// Parses the document; on failure gives a short technical reason.
Resultat<Json, std::string> lire(std::string_view document);

// True when the object held the same key more than once.
bool cle_repetee(const Json& objet);
// True when this key stood more than once in the object.
bool cle_repetee(const Json& objet, std::string_view cle);
// The keys that stood more than once, each once, in the order first repeated.
std::vector<std::string_view> cles_repetees(const Json& objet);

// True for the reserved member that marks a repeated key; map readers skip it.
bool est_marque(std::string_view cle);

// Number of members of an object, not counting the marker.
std::size_t taille(const Json& objet);

// Calls f(key, value) for each member of an object, skipping the marker.
template <class F>
void pour_chaque_membre(const Json& objet, F&& f) {
  for (auto it = objet.begin(); it != objet.end(); ++it) {
    if (!est_marque(it.key())) f(it.key(), it.value());
  }
}

// The member `cle` of an object; null when it is absent or `objet` is not an object.
const Json& membre(const Json& objet, const char* cle);

// Exact integer types: only a JSON integer literal within range, never a
// fraction, an exponent form or a number beyond 64 bits.
std::optional<std::uint64_t> entier_non_signe(const Json& v);
std::optional<std::int64_t> entier_signe(const Json& v);

// A JSON type name for error texts ("objet", "tableau", "texte", ...).
const char* nom_du_type(const Json& v);

}  // namespace json_strict
