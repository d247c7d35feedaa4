// The stand-in of osascript. It understands the two scripts the hub sends
// and refuses every other one:
//   -e 'quit app id "ID"'      ends (SIGTERM) the processes of this user that
//                              run from a bundle whose CFBundleIdentifier is ID
//   -e 'on run argv' -e 'tell application "Finder" to delete (POSIX file
//   (item 1 of argv) as alias)' -e 'end run' PATH
//                              moves PATH into the user's Trash
// Failures are written to standard error as AppleScript words them, status 1.
#pragma once

#include "commun.hpp"

namespace plateforme::script {

int principal(const Arguments& arguments);

}  // namespace plateforme::script
