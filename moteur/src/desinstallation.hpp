// Removing one of the maker's apps: the bundle goes to the Trash through the
// Finder once it is known to be the app's own, directly in an Applications
// folder and closed; its data and module folders go for good when asked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue.hpp"
#include "detection.hpp"
#include "erreur.hpp"
#include "resultat.hpp"

namespace desinstallation {

// Moves the app's bundle to the Trash and, with `avec_donnees`, deletes its
// data folders and the module folders given. FermerPourDesinstaller when it
// runs, DesinstallationRefusee ("{reason} : {path}") when the bundle is not
// one it may remove, DesinstallationEchouee when the Finder fails or the
// bundle is still there. Failures while deleting data are not reported.
Resultat<void, erreur::Erreur> desinstaller(const detection::Installed& app, bool avec_donnees,
                                            const std::vector<std::filesystem::path>& modules);

// The AppleScript tool's arguments that have the Finder delete one path; the
// path travels as the script's argument, never inside its text.
std::vector<std::string> arguments_corbeille(const std::filesystem::path& chemin);

// The app's 13 settings, caches and data locations under HOME's "Library"
// (3 for an app without a bundle identifier).
std::vector<std::filesystem::path> donnees_mac(const catalogue::KnownApp& app, const std::filesystem::path& maison);

// True when the path lies strictly inside the base and may be deleted: below
// it component by component, without "..", not a link itself, and still
// inside once the links of every component of both are resolved.
bool dans_dossier(const std::filesystem::path& base, const std::filesystem::path& chemin);

// True when the module folder may be deleted: inside the modules' data folder,
// at least two levels below it, under a first folder named "Velmora" or
// "Velmora ..." (also once links are resolved).
bool module_autorise(const std::filesystem::path& donnees, const std::filesystem::path& dossier);

// The folders that module_autorise accepts, in the list's order.
std::vector<std::filesystem::path> dossiers_modules(const std::vector<std::filesystem::path>& dossiers,
                                                    const std::filesystem::path& donnees);

// Deletes each path that dans_dossier accepts under the base (a folder with
// everything in it); what is missing is skipped and errors are ignored.
void supprimer_dans(const std::filesystem::path& base, const std::vector<std::filesystem::path>& chemins);

// True when the parent folder is one of the roots, as given or once both are
// made canonical (a root that cannot be made canonical is taken as it is).
bool parent_dans_racines(const std::vector<std::filesystem::path>& racines, const std::filesystem::path& parent,
                         const std::filesystem::path& parent_canonique);

}  // namespace desinstallation
