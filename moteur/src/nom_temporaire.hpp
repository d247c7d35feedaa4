// Unique names for downloads, mount points, staging folders and the hub update.
#pragma once

#include <string>
#include <string_view>

namespace nom_temporaire {

// "{stem}-{pid}-{nanoseconds since the epoch}-{process-wide counter}".
std::string creer(std::string_view stem);

}  // namespace nom_temporaire
