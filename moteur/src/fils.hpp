// Named, detached worker threads. The body's exceptions never escape; a
// thread that cannot be started is reported to the caller, never a crash.
#pragma once

#include <functional>
#include <string>

namespace fils {

// Starts `corps` on a detached thread named `nom` (Linux keeps the first 15
// bytes; naming is best effort). Returns false when the thread could not start.
[[nodiscard]] bool lancer(const std::string& nom, std::function<void()> corps);

// Test seam: makes the next `n` starts fail as if the system refused them.
void refuser_demarrages_pour_tests(int n);

}  // namespace fils
