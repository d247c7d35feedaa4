// Feeds arbitrary bytes to the strict JSON reader alone: it must never crash,
// hang or throw; a document it accepts without a repeated key reads back the
// same from its own output, and the exact integer readers agree with the type.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json_strict.hpp"

namespace {

using json_strict::Json;

void exiger(bool condition) {
  if (!condition) __builtin_trap();
}

// Walks the document through every helper; false when an object anywhere
// held a repeated key (its marker is no JSON text to write back).
bool parcourir(const Json& v, int profondeur) {
  (void)json_strict::nom_du_type(v);
  const auto non_signe = json_strict::entier_non_signe(v);
  const auto signe = json_strict::entier_signe(v);
  exiger(!non_signe || v.is_number_integer());
  exiger(!signe || v.is_number_integer());
  if (non_signe && signe) exiger(static_cast<std::uint64_t>(*signe) == *non_signe);
  bool sans_marque = true;
  if (v.is_object()) {
    const auto repetees = json_strict::cles_repetees(v);
    exiger(json_strict::cle_repetee(v) == !repetees.empty());
    for (std::string_view cle : repetees) exiger(json_strict::cle_repetee(v, cle));
    sans_marque = repetees.empty();
    std::size_t n = 0;
    json_strict::pour_chaque_membre(v, [&](const std::string& cle, const Json& membre) {
      exiger(!json_strict::est_marque(cle));
      exiger(&json_strict::membre(v, cle.c_str()) == &membre || cle.find('\0') != std::string::npos);
      sans_marque = parcourir(membre, profondeur + 1) && sans_marque;
      ++n;
    });
    exiger(n == json_strict::taille(v));
  } else if (v.is_array()) {
    for (const Json& e : v) sans_marque = parcourir(e, profondeur + 1) && sans_marque;
  }
  return sans_marque;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view document(reinterpret_cast<const char*>(donnees), taille);
  auto lu = json_strict::lire(document);
  if (!lu) {
    exiger(!lu.erreur().empty());
    return 0;
  }
  if (parcourir(*lu, 0)) {
    const std::string ecrit = lu->dump();
    auto relu = json_strict::lire(ecrit);
    exiger(relu.ok());
    exiger(*relu == *lu);
  }
  return 0;
}
