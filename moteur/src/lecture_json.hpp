// Reads typed records out of a document parsed by json_strict, the way the
// catalogue's sections are declared: keys matched exactly, other keys ignored
// with their values, and three faults of the reader itself: a key repeated in
// a record, a required key missing, a value of the wrong JSON type.
//
// The first fault is kept and every later read gives an empty value, so a
// reader of nested records checks ok() once at the end. Values are moved out
// of the document, which the caller gives up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_strict.hpp"

namespace lecture_json {

using Json = json_strict::Json;

class Lecteur {
 public:
  bool ok() const { return !erreur_; }
  // The first fault, for instance "champ `size` absent (struct RawRelease)".
  const std::string& erreur() const { return *erreur_; }
  void echec(std::string texte) {
    if (!erreur_) erreur_ = std::move(texte);
  }

 private:
  std::optional<std::string> erreur_;
};

// How a value written as null is taken.
enum class Null : std::uint8_t { Refuse, Absent };

// One record being read from an object. A value that is no object, or an
// object with a repeated key, fails at once; the record then reads as empty.
// Records written as JSON arrays are not taken.
class Enregistrement {
 public:
  Enregistrement(Lecteur& l, Json& valeur, std::string_view nom);

  bool ouvert() const { return objet_ != nullptr; }

  // A required string.
  std::string texte(std::string_view cle);
  // A string that may be absent (and, with Null::Absent, null).
  std::optional<std::string> texte_optionnel(std::string_view cle, Null null);
  // A required integer from 0 to 2^64 - 1.
  std::uint64_t entier(std::string_view cle);
  // true or false; absent gives false, null is a type fault.
  bool booleen(std::string_view cle);
  // A nested object or array, or nullptr when absent (or null, with Null::Absent).
  // A required one that is missing is a fault.
  Json* objet(std::string_view cle, Null null, bool requis = false);
  Json* tableau(std::string_view cle, bool requis);
  // Any value, or nullptr when absent.
  Json* valeur(std::string_view cle);

  Lecteur& lecteur() { return l_; }

 private:
  Json* chercher(std::string_view cle);
  void manquant(std::string_view cle);
  void mauvais_type(std::string_view cle, const Json& v, std::string_view attendu);

  Lecteur& l_;
  Json* objet_ = nullptr;
  std::string_view nom_;
};

// Fault for a value that should have been a record or a container.
void type_invalide(Lecteur& l, const Json& v, std::string_view attendu);

// Reads each member of a JSON object read as a map (a repeated key keeps its
// last value); f(key, value&) is called for each. A non-object is a fault.
template <class F>
void lire_carte(Lecteur& l, Json& v, std::string_view nom, F&& f) {
  if (!v.is_object()) return type_invalide(l, v, nom);
  for (auto it = v.begin(); it != v.end() && l.ok(); ++it) {
    if (!json_strict::est_marque(it.key())) f(it.key(), it.value());
  }
}

// Reads each element of a JSON array with f(element&).
template <class F>
void lire_tableau(Lecteur& l, Json& v, F&& f) {
  for (Json& e : v) {
    if (!l.ok()) return;
    f(e);
  }
}

}  // namespace lecture_json
