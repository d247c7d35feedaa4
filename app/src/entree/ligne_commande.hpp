// The command line: --compact anywhere, and the text after the first --module.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace entree {

struct Options {
  bool compact = false;
  std::optional<std::string> module;  // not yet checked; invalid UTF-8 replaced
  bool operator==(const Options&) const = default;
};

// `arguments` as the system gave them, the program's path first.
Options lire_options(const std::vector<std::string>& arguments);

}  // namespace entree
