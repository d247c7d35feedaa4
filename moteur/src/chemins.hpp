// Paths read the way a person reads them: component by component, so that a
// repeated or trailing separator and "." inside a path change nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resultat.hpp"

namespace chemins {

// The system-wide applications folder.
inline constexpr std::string_view applications_systeme = "/Applications";

// The user's home folder, by one rule for every part of the hub: HOME when
// it is an absolute path, else the user database's folder for this user;
// an error saying so when neither is. Never a relative path, which would put
// the hub's files (and an uninstall's deletions) under whatever folder the
// process runs in.
Resultat<std::filesystem::path, std::string> maison();
// The same rule for a given HOME value (null: unset), as a process of this
// user started with it resolves its home.
Resultat<std::filesystem::path, std::string> maison_selon(const char* home);

// Tests only: replaces the user database's answer (none: no entry); null
// gives the real database back.
using Annuaire = std::optional<std::filesystem::path> (*)();
void remplacer_annuaire_pour_tests(Annuaire annuaire);

// The folder for temporary files: the system's (TMPDIR), else "/tmp".
std::filesystem::path dossier_temporaire();

// The components of a path, dropping empty ones (repeated or trailing
// separators) and "." anywhere but first. ".." is kept.
std::vector<std::string> composants(const std::filesystem::path& p);

// The path made again from such components.
std::filesystem::path depuis_composants(const std::vector<std::string>& c);

}  // namespace chemins
