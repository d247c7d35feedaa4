// The stand-in of hdiutil. A disk image is a tar archive; an encrypted one
// starts with the block of the real encrypted format's magic and cannot be
// attached without a passphrase. Verbs:
//   create -srcfolder DIR [-encryption [ALGO]] [-ov] [-volname V] [-format F] (-o IMG | IMG)
//   isencrypted IMG                         "encrypted: yes" / "encrypted: no"
//   attach [-readonly] [-nobrowse] [-noautoopen] -mountpoint MP IMG
//   detach [-force] MP
// Failures go to standard error as "hdiutil: VERB failed - reason", status 1.
#pragma once

#include "commun.hpp"

namespace plateforme::image {

int principal(const Arguments& arguments);

}  // namespace plateforme::image
