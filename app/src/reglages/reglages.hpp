// The user's settings, kept in "reglages.json" of the data folder, and the
// launch agent that starts the hub at login. Reading is lenient (any problem
// gives the defaults); writing is atomic and silent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "resultat.hpp"

namespace reglages {

// Stored as "Clair", "Sombre" or "Systeme".
enum class Theme : std::uint8_t { Clair = 0, Sombre = 1, Systeme = 2 };

struct Reglages {
  Theme theme = Theme::Systeme;
  bool ouvrir_au_demarrage = false;
  bool compact_au_demarrage = false;
  bool maj_auto = true;
  std::set<std::string> prevenir;  // app ids, ascending byte order

  // The settings of the data folder; the defaults on any problem.
  static Reglages lire(const std::optional<std::filesystem::path>& dossier);
  // Saves the settings; nothing without a folder; a failure is ignored.
  void ecrire(const std::optional<std::filesystem::path>& dossier) const;

  bool operator==(const Reglages&) const = default;
};

// What the launch agent needs; absent when either path cannot be found.
struct Demarrage {
  std::filesystem::path accueil;     // the user's home folder
  std::filesystem::path executable;  // the running hub's executable

  // accueil/Library/LaunchAgents/fr.velmorastudio.suite.plist
  std::filesystem::path plist() const;
  // The desktop's autostart entry that does the agent's work on Linux:
  // $XDG_CONFIG_HOME/autostart/fr.velmorastudio.suite.desktop when that
  // variable holds an absolute path, else accueil/.config/autostart/….
  std::filesystem::path autostart() const;
  // Creates or removes the launch agent and the autostart entry together; a
  // French error text on failure, and then neither is left half made. An
  // executable whose path holds "%" is refused before anything is written:
  // no autostart entry can start it (see contenu_autostart).
  Resultat<void, std::string> regler(bool voulu) const;
};

// The launch agent's property list for that executable.
std::string contenu_plist(const std::filesystem::path& executable);

// The autostart entry that starts that executable with --compact; the path
// is quoted by the desktop-entry rules, so no character of it can change
// what runs. A "%" is written "%%" as the rules say, but GLib looks for the
// program under the path still holding "%%" and drops the entry, while a
// single "%" would be read as a field code: regler refuses such a path.
std::string contenu_autostart(const std::filesystem::path& executable);

}  // namespace reglages
