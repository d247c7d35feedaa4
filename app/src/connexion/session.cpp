/*
 * Converts a Session to and from the session file's JSON through one table that maps each key to a
 * member pointer of Session. The writer, the object reader and the array reader therefore share
 * one key order and one exact type for each field. enregistrer_session writes the text through
 * ecrire_atomique, or removes the file when there is no session.
 */
#include "connexion/session.hpp"

#include <nlohmann/json.hpp>

#include <iterator>
#include <variant>

#include "connexion/ecriture.hpp"
#include "json_strict.hpp"

namespace connexion {
namespace {

using json_strict::Json;

using Membre = std::variant<std::string Session::*, std::uint64_t Session::*, bool Session::*>;

struct Champ {
  const char* cle;
  Membre membre;
  bool requis;
};

// The file's keys, in the order of the file and of the array form.
const Champ champs[] = {
    {"token", &Session::token, true},
    {"name", &Session::name, true},
    {"email", &Session::email, true},
    {"last_ok", &Session::last_ok, true},
    {"avatar", &Session::avatar, false},
    {"server", &Session::server, false},
    {"label", &Session::label, false},
    {"beta_invited", &Session::beta_invited, false},
    {"team", &Session::team, false},
};
constexpr std::size_t nombre_champs = std::size(champs);
// This must equal the number of leading required entries in champs; it is the shortest array that
// is accepted.
constexpr std::size_t nombre_requis = 4;

// Stores `v` in the field, when it has the field's exact type (null never does).
bool affecter(Session& s, const Champ& champ, const Json& v) {
  struct Visiteur {
    Session& s;
    const Json& v;
    bool operator()(std::string Session::*m) const {
      if (!v.is_string()) return false;
      s.*m = v.get<std::string>();
      return true;
    }
    bool operator()(std::uint64_t Session::*m) const {
      const auto n = json_strict::entier_non_signe(v);
      if (n) s.*m = *n;
      return n.has_value();
    }
    bool operator()(bool Session::*m) const {
      if (!v.is_boolean()) return false;
      s.*m = v.get<bool>();
      return true;
    }
  };
  return std::visit(Visiteur{s, v}, champ.membre);
}

}  // namespace

std::string texte_session(const Session& s) {
  // ordered_json keeps insertion order, so the keys come out in table order.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const Champ& champ : champs) {
    std::visit([&](auto membre) { j[champ.cle] = s.*membre; }, champ.membre);
  }
  // Compact output; invalid UTF-8 in a string is replaced instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<Session> lire_session(std::string_view contenu) {
  // The JSON parser would skip a byte-order mark; it is not JSON white space.
  if (contenu.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto lu = json_strict::lire(contenu);
  if (!lu) return std::nullopt;
  const Json& j = *lu;
  Session s;
  if (j.is_array()) {
    // Example: a five-element array fills token through avatar, and the other four fields keep
    // their defaults.
    if (j.size() < nombre_requis || j.size() > nombre_champs) return std::nullopt;
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!affecter(s, champs[i], j[i])) return std::nullopt;
    }
    return s;
  }
  // A key that appears twice is rejected; only the table's keys are looked up, so unknown keys are
  // ignored.
  if (!j.is_object() || json_strict::cle_repetee(j)) return std::nullopt;
  for (const Champ& champ : champs) {
    const auto it = j.find(champ.cle);
    if (it == j.end()) {
      if (champ.requis) return std::nullopt;
    } else if (!affecter(s, champ, *it)) {
      return std::nullopt;
    }
  }
  return s;
}

void enregistrer_session(const std::optional<std::filesystem::path>& chemin, const std::optional<Session>& session) {
  if (!chemin) return;
  if (!session) {
    std::error_code ec;
    // Removal errors go into ec and are dropped, so a missing file is not a failure.
    std::filesystem::remove(*chemin, ec);
    return;
  }
  (void)ecrire_atomique(*chemin, texte_session(*session));
}

}  // namespace connexion
