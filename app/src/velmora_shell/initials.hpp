// An account's initials, as the avatar shows them when there is no picture.
#pragma once

#include <string>
#include <string_view>

namespace velmora_shell {

// At most two upper-case initials: the first letter or digit of each of the
// first two white-space-separated words that have one ("jean dupont" → "JD").
std::string initials(std::string_view name);

}  // namespace velmora_shell
