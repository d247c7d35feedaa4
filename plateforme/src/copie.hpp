// The stand-in of ditto: `ditto SRC DST` copies a file, a link or a whole
// folder (its contents merging into DST, created with its parents when
// missing), keeping permission bits, times and symbolic links as links.
// Failures: "ditto: {path}: reason" on standard error, status 1.
#pragma once

#include "commun.hpp"

namespace plateforme::copie {

int principal(const Arguments& arguments);

}  // namespace plateforme::copie
