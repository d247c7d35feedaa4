/*
 * Implements the record reader: the constructor checks once that the value is an object without
 * repeated keys, then each getter looks its key up, reports a missing key or wrong type to the
 * shared Lecteur and returns an empty value.
 */
#include "lecture_json.hpp"

namespace lecture_json {

void type_invalide(Lecteur& l, const Json& v, std::string_view attendu) {
  l.echec("type invalide : " + std::string(json_strict::nom_du_type(v)) + ", " + std::string(attendu) + " attendu");
}

Enregistrement::Enregistrement(Lecteur& l, Json& valeur, std::string_view nom) : l_(l), nom_(nom) {
  // After an earlier fault objet_ stays null, so this record reads as empty.
  if (!l_.ok()) return;
  if (!valeur.is_object()) {
    type_invalide(l_, valeur, nom_);
    return;
  }
  if (json_strict::cle_repetee(valeur)) {
    // Only the first key reported by cles_repetees is named in the fault.
    l_.echec("champ `" + std::string(json_strict::cles_repetees(valeur).front()) + "` en double (" +
             std::string(nom_) + ")");
    return;
  }
  objet_ = &valeur;
}

Json* Enregistrement::chercher(std::string_view cle) {
  // Any fault in the shared Lecteur, even one from another record, makes every key look absent
  // here.
  if (!objet_ || !l_.ok()) return nullptr;
  auto it = objet_->find(cle);
  return it == objet_->end() ? nullptr : &it.value();
}

void Enregistrement::manquant(std::string_view cle) {
  if (objet_) l_.echec("champ `" + std::string(cle) + "` absent (" + std::string(nom_) + ")");
}

void Enregistrement::mauvais_type(std::string_view cle, const Json& v, std::string_view attendu) {
  l_.echec("champ `" + std::string(cle) + "` (" + std::string(nom_) + ") : type invalide : " +
           json_strict::nom_du_type(v) + ", " + std::string(attendu) + " attendu");
}

std::string Enregistrement::texte(std::string_view cle) {
  Json* v = chercher(cle);
  if (!v) {
    manquant(cle);
    return {};
  }
  if (!v->is_string()) {
    mauvais_type(cle, *v, "texte");
    return {};
  }
  // The string is moved out, leaving the document's value in a moved-from state.
  return std::move(v->get_ref<std::string&>());
}

std::optional<std::string> Enregistrement::texte_optionnel(std::string_view cle, Null null) {
  Json* v = chercher(cle);
  // With Null::Refuse a null value reaches the type check and becomes a fault.
  if (!v || (v->is_null() && null == Null::Absent)) return std::nullopt;
  if (!v->is_string()) {
    mauvais_type(cle, *v, "texte");
    return std::nullopt;
  }
  return std::move(v->get_ref<std::string&>());
}

std::uint64_t Enregistrement::entier(std::string_view cle) {
  Json* v = chercher(cle);
  if (!v) {
    manquant(cle);
    return 0;
  }
  // Only an unsigned integer literal passes, so -1 or 2.0 is a type fault.
  const auto n = json_strict::entier_non_signe(*v);
  if (!n) {
    mauvais_type(cle, *v, "entier de 0 à 2^64 - 1");
    return 0;
  }
  return *n;
}

bool Enregistrement::booleen(std::string_view cle) {
  Json* v = chercher(cle);
  // Unlike texte and entier, a missing key gives false without a fault.
  if (!v) return false;
  if (!v->is_boolean()) {
    mauvais_type(cle, *v, "booléen");
    return false;
  }
  return v->get<bool>();
}

Json* Enregistrement::objet(std::string_view cle, Null null, bool requis) {
  Json* v = chercher(cle);
  if (!v) {
    if (requis) manquant(cle);
    return nullptr;
  }
  if (v->is_null() && null == Null::Absent) return nullptr;
  if (!v->is_object()) {
    mauvais_type(cle, *v, "objet");
    return nullptr;
  }
  return v;
}

Json* Enregistrement::tableau(std::string_view cle, bool requis) {
  Json* v = chercher(cle);
  if (!v) {
    if (requis) manquant(cle);
    return nullptr;
  }
  if (!v->is_array()) {
    mauvais_type(cle, *v, "tableau");
    return nullptr;
  }
  return v;
}

// Neither a missing key nor any type is a fault here.
Json* Enregistrement::valeur(std::string_view cle) { return chercher(cle); }

}  // namespace lecture_json
