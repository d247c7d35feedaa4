// Feeds arbitrary bytes to the catalogue validation: it must never crash,
// hang or throw, and whatever it accepts must keep the catalogue's limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "manifeste.hpp"
#include "texte.hpp"

namespace {

void exiger(bool condition) {
  if (!condition) __builtin_trap();
}

// Checks the release limits: a size from 1 byte to 2^32, a 64-character lowercase hex SHA-256, a
// title of at most 60 characters with no control character, and a min_os made only of digits and
// dots (which may be empty).
void verifier_release(const manifeste::Release& r) {
  exiger(r.size >= 1 && r.size <= 4'294'967'296);
  exiger(r.sha256.size() == 64 && r.sha256.find_first_not_of("0123456789abcdef") == std::string::npos);
  exiger(texte::nombre_caracteres(r.title) <= 60 && !texte::contient_controle(r.title));
  exiger(r.min_os.find_first_not_of("0123456789.") == std::string::npos);
}

void verifier(const manifeste::Manifest& m) {
  exiger(m.apps.size() <= 64 && m.modules.size() <= 64);
  for (const auto& e : m.apps) {
    for (const auto& canal : {e.stable, e.beta}) {
      for (const auto& r : canal.slots) {
        // Empty slots are skipped.
        if (r) verifier_release(*r);
      }
    }
    // A non-empty beta channel is accepted only when beta_invited is set.
    exiger(m.beta_invited || e.beta.vide());
  }
  for (const auto& mod : m.modules) {
    exiger(!mod.key.empty() && mod.key.size() <= 48);
    for (const auto& f : mod.files) exiger(modules::safe_file_name(f.name));
    // Each platform needs 1 to 6 folder names, and the first must start with "Velmora".
    for (const auto& [p, noms] : mod.install_dirs) exiger(!noms.empty() && noms.size() <= 6 && noms[0].starts_with("Velmora"));
  }
  if (m.hub) {
    for (manifeste::Platform p : manifeste::toutes_les_plateformes) {
      if (auto r = m.hub->release(p)) verifier_release(*r);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view document(reinterpret_cast<const char*>(donnees), taille);
  for (bool local : {false, true}) {
    // Each input is parsed with local HTTP both refused and allowed.
    auto r = manifeste::Manifest::parse(document, policy::Policy{.http_local = local});
    if (r) {
      verifier(*r);
    } else {
      (void)r.erreur().message();
      (void)r.erreur().detail();
    }
  }
  return 0;
}
