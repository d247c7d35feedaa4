// The names of punctuation keys, as menus show them in a shortcut.
#pragma once

#include <string_view>

namespace velmora_shell {

// The French name of a single punctuation key ("," → "Virgule", surrounding
// white space ignored); any other key text is returned unchanged.
std::string_view shortcut_label(std::string_view key);

}  // namespace velmora_shell
