// The stand-in of codesign. A signature is a file of ours in
// Contents/_CodeSignature: the identifier, the team (none for an ad-hoc
// signature), the SHA-256 of every file of the bundle and the target of every
// link, and for a team signature a seal keyed with this build's private
// signing key, so that a signature written by hand never passes. Calls:
//   --sign TEAM|- [--identifier ID] [--force] [--deep] BUNDLE
//   --verify [--strict] [--deep] [-R=REQUIREMENT] [-v...] BUNDLE   (also -v BUNDLE)
//   -d [-v] [--verbose=N] BUNDLE      display on standard error
// Exit status as the real tool: 0 valid, 1 invalid or unsigned, 2 bad
// arguments, 3 requirement not satisfied.
#pragma once

#include "commun.hpp"

namespace plateforme::signature {

int principal(const Arguments& arguments);

}  // namespace plateforme::signature
