// Small texts the design system derives: an account's initials and the names
// of punctuation keys shown in menus.
#pragma once

#include <string>
#include <string_view>

namespace velmora_shell {

// At most two upper-case initials: the first letter or digit of each of the
// first two white-space-separated words that have one ("jean dupont" → "JD").
std::string initials(std::string_view name);

// The French name of a single punctuation key ("," → "Virgule", surrounding
// white space ignored); any other key text is returned unchanged.
std::string_view shortcut_label(std::string_view key);

}  // namespace velmora_shell
