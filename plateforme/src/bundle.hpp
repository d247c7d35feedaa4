// App bundles as macOS sees them: the identity in Contents/Info.plist, the
// executable in Contents/MacOS, and the running processes that belong to one.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plateforme::bundle {

struct Info {
  std::optional<std::string> identifiant;  // CFBundleIdentifier
  std::optional<std::string> executable;   // CFBundleExecutable
};

// Reads Contents/Info.plist through the engine's reader
// (`detection::lire_info_plist`: XML or binary, at most 1 MiB, a dictionary at
// the top); nothing when it cannot be read as such.
std::optional<Info> lire_info(const std::filesystem::path& bundle);

// True when the name is usable as Contents/MacOS/NAME: not empty, no "/",
// not "." or "..".
bool nom_executable_valide(const std::string& nom);

// True for a folder whose name has the extension "app" (".app" alone has none).
bool a_nom_de_bundle(const std::filesystem::path& chemin);

// The innermost bundle whose Contents folder holds the absolute path, found
// by name only (nothing is read from the disk).
std::optional<std::filesystem::path> bundle_contenant(const std::filesystem::path& chemin);

// The processes of this user (same uid, started with the same HOME), other
// than this one, whose executable (or argument 0, when it is an absolute
// path) lies in a bundle for which `retenir` says yes. `retenir` sees each
// bundle path once.
std::vector<pid_t> processus_de(const std::function<bool(const std::filesystem::path& bundle)>& retenir);

}  // namespace plateforme::bundle
