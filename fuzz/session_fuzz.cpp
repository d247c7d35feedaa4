// Feeds arbitrary bytes to the session file reader: it must never crash,
// hang or throw, and a session it accepts, written back as the gate writes
// it, reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "connexion/session.hpp"

namespace {

void exiger(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view contenu(reinterpret_cast<const char*>(donnees), taille);
  const auto session = connexion::lire_session(contenu);
  if (session) exiger(connexion::lire_session(connexion::texte_session(*session)) == session);
  return 0;
}
