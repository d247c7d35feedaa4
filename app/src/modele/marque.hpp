// The hub's identity as the design system and the access gate draw it.
#pragma once

#include <optional>

#include "velmora_shell/theme.hpp"

namespace app {

// A new brand record (independent of every other call), with the suite's icon
// as its logo when the caller has it.
velmora_shell::Brand marque(std::optional<ImTextureID> logo = std::nullopt);

}  // namespace app
