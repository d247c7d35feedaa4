/*
 * Recognises exactly two AppleScript texts, given as leading -e pairs, and carries each out
 * directly: a one-line quit by bundle id, which sends SIGTERM to the matching processes, and the
 * three-line Finder delete, which moves its first argument into the Trash through corbeille. Lines
 * are compared after trimming ASCII whitespace; any other script is refused with status 1.
 */
#include "script.hpp"

#include <signal.h>

#include <algorithm>

#include <optional>

#include "bundle.hpp"
#include "corbeille.hpp"

namespace fs = std::filesystem;

namespace plateforme::script {
namespace {

// Trims spaces, tabs, CR and LF from both ends; an all-blank string gives an empty one.
std::string rogner_ascii(const std::string& s) {
  const auto debut = s.find_first_not_of(" \t\r\n");
  if (debut == std::string::npos) return {};
  return s.substr(debut, s.find_last_not_of(" \t\r\n") - debut + 1);
}

// The bundle id of `quit app id "ID"` (or `quit application id "ID"`).
std::optional<std::string> identifiant_a_quitter(const std::vector<std::string>& lignes) {
  if (lignes.size() != 1) return std::nullopt;
  const std::string s = rogner_ascii(lignes[0]);
  for (const std::string debut : {"quit app id \"", "quit application id \""}) {
    // Needs at least one id character plus the closing quote: after the 13-character opening "quit
    // app id \"", the text "quit app id \"a\"" (15 characters) yields the id "a".
    if (!s.starts_with(debut) || s.size() < debut.size() + 2 || s.back() != '"') continue;
    const std::string id = s.substr(debut.size(), s.size() - debut.size() - 1);
    // An id holding a quote, a backslash or a control character is refused rather than matched.
    const bool propre = std::none_of(id.begin(), id.end(), [](char c) {
      return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    if (propre) return id;
  }
  return std::nullopt;
}

bool est_suppression_finder(const std::vector<std::string>& lignes) {
  return lignes.size() == 3 && rogner_ascii(lignes[0]) == "on run argv" &&
         rogner_ascii(lignes[1]) == "tell application \"Finder\" to delete (POSIX file (item 1 of argv) as alias)" &&
         rogner_ascii(lignes[2]) == "end run";
}

int quitter(const std::string& id) {
  const auto pids = bundle::processus_de([&](const fs::path& b) {
    const auto info = bundle::lire_info(b);
    return info && info->identifiant == id;
  });
  // The results of kill are ignored, and the status is 0 even when no process matched.
  for (const pid_t pid : pids) ::kill(pid, SIGTERM);
  return 0;
}

int supprimer_avec_finder(const std::vector<std::string>& argv) {
  if (argv.empty()) {
    erreur("execution error: Can\u2019t get item 1 of {}. (-1728)");
    return 1;
  }
  const auto r = corbeille::jeter(argv[0]);
  if (r) return 0;
  if (r.erreur().introuvable) {
    erreur("execution error: File " + argv[0] + " wasn\u2019t found. (-43)");
  } else {
    erreur("execution error: Finder got an error: " + r.erreur().raison + ". (-10000)");
  }
  return 1;
}

}  // namespace

int principal(const Arguments& a) {
  std::vector<std::string> lignes;
  std::size_t i = 0;
  // Only a leading run of "-e TEXT" pairs forms the script; the first other argument starts argv.
  while (i + 1 < a.size() && a[i] == "-e") {
    lignes.push_back(a[i + 1]);
    i += 2;
  }
  if (lignes.empty()) {
    erreur("osascript: this stand-in only runs scripts given with -e");
    return 1;
  }
  const std::vector<std::string> argv(a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  // The quit form is accepted only when no script arguments follow it.
  if (const auto id = identifiant_a_quitter(lignes); id && argv.empty()) return quitter(*id);
  if (est_suppression_finder(lignes)) return supprimer_avec_finder(argv);
  erreur("osascript: this stand-in does not run this script: it knows only quit app id \"ID\" and the Finder's delete");
  return 1;
}

}  // namespace plateforme::script
