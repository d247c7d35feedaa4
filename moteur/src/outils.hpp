// The table of external tools. Fixed at build time: on macOS the system's
// tools, on Linux the real pgrep and our stand-ins for the rest. Nothing read
// at run time (no environment variable, no file) can change it, because a
// swapped signature checker would approve any downloaded code.
#pragma once

#include <string>

namespace outils {

struct Outils {
  std::string hdiutil;
  std::string ditto;
  std::string codesign;
  std::string open;
  std::string osascript;
  std::string pgrep;
  std::string xdg_open;  // the desktop's opener of web and mail addresses (open on macOS)
};

// The table in force (a copy: cheap, and safe while a test swaps it).
Outils table();

// The table this build was made with.
Outils table_de_construction();

// Test seam: replaces the table, e.g. with a tool that fails or cannot start.
void remplacer_pour_tests(Outils o);

}  // namespace outils
