// The JSON of the data files and of the answers: members read leniently
// (a missing or mistyped member reads as empty), text written with keys in
// their order of insertion and ill-formed UTF-8 replaced.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "json_strict.hpp"

namespace service {

using Ordonne = nlohmann::ordered_json;

// A string member, else empty.
std::string chaine(const json_strict::Json& objet, const char* cle);
// True only for a member that is the boolean true.
bool booleen(const json_strict::Json& objet, const char* cle);
// The document as text, on one line unless an indent is given.
std::string texte_json(const Ordonne& j, int indent = -1);

}  // namespace service
