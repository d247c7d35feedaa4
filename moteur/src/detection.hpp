// The maker's apps on this computer: which are installed where, with which
// version, and whether they run. Nothing is cached: every call looks again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "erreur.hpp"
#include "resultat.hpp"
#include "version.hpp"

namespace detection {

// The root folder a bundle was found in.
enum class Location : std::uint8_t {
  Systeme = 0,      // "/Applications"
  Utilisateur = 1,  // the user's Applications folder
  Autre = 4,        // any other folder
};

// One app found on disk.
struct Installed {
  std::filesystem::path path;  // the root joined with the bundle's name, as built
  std::string bundle_id;       // one the app's row accepts
  std::optional<version::Version> version;
  Location location = Location::Autre;
  catalogue::AppKey key = catalogue::AppKey::Vorn;

  friend bool operator==(const Installed&, const Installed&) = default;
};

// The four facts read from a bundle's Info.plist; each absent when missing or not a string.
struct InfoPlist {
  std::optional<std::string> bundle_identifier;  // CFBundleIdentifier
  std::optional<std::string> short_version;      // CFBundleShortVersionString
  std::optional<std::string> bundle_version;     // CFBundleVersion
  std::optional<std::string> executable;         // CFBundleExecutable
};

// What read_bundle gives: the bundle's id and its version when readable.
struct Bundle {
  std::string bundle_id;
  std::optional<version::Version> version;
};

// A property list larger than this is not read.
inline constexpr std::uint64_t taille_max_info_plist = 1 << 20;

// "/Applications", then $HOME/Applications when HOME is set and not empty.
std::vector<std::filesystem::path> default_roots();

// detect_in over default_roots().
std::vector<Installed> detect_all();

// True when two paths name the same folder component by component, so that
// a trailing "/" or a repeated separator makes no difference.
bool meme_dossier(const std::filesystem::path& a, const std::filesystem::path& b);

// The location of a root folder: Systeme for "/Applications", Utilisateur
// for the second root of default_roots(), Autre for any other (a folder below
// "/Applications" included).
Location location_de(const std::filesystem::path& racine);

// At most one record per app, in key order; what cannot be read is skipped.
std::vector<Installed> detect_in(const std::vector<std::filesystem::path>& racines);

// The bundle id and version of a bundle folder (not a link); none when unreadable.
std::optional<Bundle> read_bundle(const std::filesystem::path& bundle);

// The facts of a property list (XML or binary) whose top level is a
// dictionary; none when it is not a regular file of at most the size above,
// or does not parse.
std::optional<InfoPlist> lire_info_plist(const std::filesystem::path& fichier);

// Whether a process runs the bundle's executable; the reason when the process
// table could not be asked (pgrep not started, failed or killed). A bundle
// that names no usable executable runs nothing.
Resultat<bool, std::string> en_cours(const Installed& app);

// True when a process runs the bundle's executable; false when none does and
// whenever it cannot tell. For showing an app as open only: a decision that
// must not act on a running app asks en_cours.
bool is_running(const Installed& app);

// Asks the app to quit (the app decides when). NonInstallee when the record's
// bundle id is not the app's; Ouverture when the script tool fails.
Resultat<void, erreur::Erreur> request_quit(const Installed& app);

}  // namespace detection
