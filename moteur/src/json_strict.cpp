#include "json_strict.hpp"

#include <algorithm>
#include <vector>

#include "texte.hpp"

namespace json_strict {
namespace {

// A key that parsing can never produce: the parser refuses ill-formed UTF-8
// in strings, and 0xFF never appears in well-formed UTF-8.
constexpr std::string_view marque = "\xFF";

// Builds the document like nlohmann's own DOM parser, but notices repeated keys.
class Constructeur : public nlohmann::json_sax<Json> {
 public:
  explicit Constructeur(Json& racine) : racine_(racine) {}

  bool null() override { return placer(nullptr); }
  bool boolean(bool v) override { return placer(v); }
  bool number_integer(number_integer_t v) override { return placer(v); }
  bool number_unsigned(number_unsigned_t v) override { return placer(v); }
  bool number_float(number_float_t v, const string_t&) override { return placer(v); }
  bool string(string_t& v) override { return placer(std::move(v)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    pile_.push_back(emplacement(Json::object()));
    return true;
  }
  bool key(string_t& cle) override {
    Json& objet = *pile_.back();
    auto it = objet.find(cle);
    if (it != objet.end()) {
      // The marker lists each repeated key once, in the order first repeated.
      Json& repetees = objet[std::string(marque)];
      if (!repetees.is_array()) repetees = Json::array();
      if (std::find(repetees.begin(), repetees.end(), cle) == repetees.end()) repetees.push_back(cle);
      cible_ = &it.value();  // map nodes stay put when the marker is added
    } else {
      cible_ = &objet[std::move(cle)];
    }
    return true;
  }
  bool end_object() override {
    pile_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    pile_.push_back(emplacement(Json::array()));
    return true;
  }
  bool end_array() override {
    pile_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    erreur_ = "JSON invalide à l'octet " + std::to_string(position) + " (" + std::string(e.what()) + ")";
    return false;
  }

  const std::string& erreur() const { return erreur_; }

 private:
  Json* emplacement(Json&& v) {
    if (pile_.empty()) {
      racine_ = std::move(v);
      return &racine_;
    }
    Json& parent = *pile_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *cible_ = std::move(v);
    return cible_;
  }
  template <class V>
  bool placer(V&& v) {
    emplacement(Json(std::forward<V>(v)));
    return true;
  }

  Json& racine_;
  std::vector<Json*> pile_;
  Json* cible_ = nullptr;
  std::string erreur_;
};

}  // namespace

Resultat<Json, std::string> lire(std::string_view document) {
  // Arrays of records hold their elements in a vector, and the builder keeps
  // pointers into it only for the innermost open container, so growth of an
  // outer array never invalidates a pointer still in use.
  // nlohmann's lexer takes a NUL byte for the end of the input and would
  // accept whatever follows it; a raw NUL is never valid JSON anywhere.
  if (const std::size_t nul = document.find('\0'); nul != std::string_view::npos) {
    return Echec{"JSON invalide à l'octet " + std::to_string(nul + 1) + " (octet nul)"};
  }
  Json racine;
  Constructeur c(racine);
  bool ok = false;
  try {
    ok = Json::sax_parse(document.begin(), document.end(), &c, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& e) {
    return Echec{std::string("JSON invalide (") + e.what() + ")"};
  }
  if (!ok) return Echec{c.erreur().empty() ? std::string("JSON invalide") : c.erreur()};
  return racine;
}

bool cle_repetee(const Json& objet) { return objet.is_object() && objet.contains(std::string(marque)); }

bool cle_repetee(const Json& objet, std::string_view cle) {
  for (std::string_view c : cles_repetees(objet)) {
    if (c == cle) return true;
  }
  return false;
}

std::vector<std::string_view> cles_repetees(const Json& objet) {
  std::vector<std::string_view> r;
  if (!objet.is_object()) return r;
  const auto it = objet.find(std::string(marque));
  if (it == objet.end()) return r;
  for (const Json& c : *it) r.push_back(c.get_ref<const std::string&>());
  return r;
}

bool est_marque(std::string_view cle) { return cle == marque; }

std::size_t taille(const Json& objet) { return objet.size() - (cle_repetee(objet) ? 1 : 0); }

std::optional<std::uint64_t> entier_non_signe(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  return std::nullopt;
}

std::optional<std::int64_t> entier_signe(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

const Json& membre(const Json& objet, const char* cle) {
  static const Json absent;
  if (!objet.is_object()) return absent;
  const auto it = objet.find(cle);
  return it == objet.end() ? absent : *it;
}

const char* nom_du_type(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "objet";
    case Json::value_t::array: return "tableau";
    case Json::value_t::string: return "texte";
    case Json::value_t::boolean: return "booléen";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "entier";
    case Json::value_t::number_float: return "nombre";
    case Json::value_t::null: return "null";
    default: return "valeur";
  }
}

}  // namespace json_strict
