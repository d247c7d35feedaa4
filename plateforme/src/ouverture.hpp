// The stand-in of open:
//   open [-n] PATH
// An app bundle (a folder named *.app) has its executable, Contents/MacOS/
// CFBundleExecutable, started in a session of its own with its full path as
// argument 0, standard streams on the null device, and not waited for;
// without -n nothing is started when the app already runs. Anything else is
// handed to the desktop's opener (the tool table's xdg-open), started the same
// way; when it cannot be started (there is none), "LSOpenURLsWithRole()
// failed with error -10814 for the file PATH (why)." on standard error,
// status 1. A missing path: "The file PATH does not exist." on standard
// error, status 1.
#pragma once

#include "commun.hpp"

namespace plateforme::ouverture {

int principal(const Arguments& arguments);

}  // namespace plateforme::ouverture
