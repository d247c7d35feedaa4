// The command line: --compact anywhere, the text after the first --module,
// -h or --help anywhere for the usage; any other argument is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "resultat.hpp"

namespace entree {

struct Options {
  bool compact = false;
  std::optional<std::string> module;  // not yet checked; invalid UTF-8 replaced
  bool aide = false;                  // the usage was asked for: nothing else is done
  bool operator==(const Options&) const = default;
};

// What -h and --help print, and a refusal after its reason.
extern const char usage[];

// `arguments` as the system gave them, the program's path first; the reason
// (in French, invalid UTF-8 replaced) when an argument is none the hub knows.
// Asking for the usage is never refused.
Resultat<Options, std::string> lire_options(const std::vector<std::string>& arguments);

}  // namespace entree
