// Unique names for downloads, mount points, staging folders and the hub update.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nom_temporaire {

// "{stem}-{pid}-{nanoseconds since the epoch}-{process-wide counter}".
std::string creer(std::string_view stem);

// "{pid}-{nanoseconds since the epoch}" (0 ns before the epoch): apart from
// any other process's, and from this one's a moment later.
std::string horodatage();

// "{pid}-{nanoseconds since the epoch}-{valeur}": the same form without a
// stem, for callers that keep a counter of their own (0 ns before the epoch).
std::string jeton(std::uint64_t valeur);

}  // namespace nom_temporaire
