// The process-wide logging facade. Modules write lines with a level and a
// target; the program installs the one sink that puts them in the log (tests
// install their own to read them). Without a sink, lines are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace journal {

enum class Niveau : std::uint8_t { Error = 1, Warn = 2, Info = 3 };

// Receives each line; called from any thread, so it must be thread-safe.
using Sortie = std::function<void(Niveau niveau, std::string_view cible, std::string_view message)>;

// Replaces the sink (an empty function removes it).
void installer(Sortie sortie);

void ecrire(Niveau niveau, std::string_view cible, std::string_view message);

inline void avertissement(std::string_view cible, std::string_view message) {
  ecrire(Niveau::Warn, cible, message);
}

}  // namespace journal
