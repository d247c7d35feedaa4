// Keeping the hub itself up to date: is the catalogue's hub release newer,
// download its image, copy the checked new bundle beside the running one,
// swap the two by renames with a way back, relaunch, and remove at the next
// start whatever an update left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "erreur.hpp"
#include "hub_release.hpp"
#include "policy.hpp"
#include "release.hpp"
#include "resultat.hpp"
#include "version.hpp"

namespace autoupdate {

// The hub's identity, the only one a hub bundle may carry.
inline constexpr std::string_view identifiant_hub = "fr.velmorastudio.suite";
inline constexpr std::string_view nom_bundle_hub = "Velmora Suite.app";

// True when the running version's text parses and the hub release ranks
// strictly above it (build metadata included).
bool plus_recente(const HubRelease& hub, std::string_view version_courante);

// Downloads the hub's package for the platform into the folder (made with its
// parents) and returns its path. Indisponible when the hub has no package for
// the platform, Disque when the folder cannot be made, else the download's
// own failures.
Resultat<std::filesystem::path, erreur::Erreur> telecharger(const HubRelease& hub, manifeste::Platform plateforme,
                                                            policy::Policy politique,
                                                            const std::filesystem::path& dossier);

// The application bundle the running executable lies in ("X.app/Contents/MacOS/"),
// or none when the program does not run from a bundle.
std::optional<std::filesystem::path> bundle_courant();

// Checks the image's hub bundle, copies it beside the running bundle under a
// hidden name, checks the copy again and returns its path. The image is
// detached on every way out; a failed copy leaves nothing beside the bundle.
Resultat<std::filesystem::path, erreur::Erreur> preparer_mac(const std::filesystem::path& image,
                                                             const std::filesystem::path& bundle,
                                                             const version::Version& attendue);

// Nothing when the bundle is a folder with the hub's identifier, the expected
// version (or its release without pre-release) and a valid signature by the
// maker's team; PaquetInvalide or SignatureInvalide saying why otherwise.
Resultat<void, erreur::Erreur> verifier_paquet_hub(const std::filesystem::path& bundle,
                                                   const version::Version& attendue);

// True when the strict signature check with the maker's Developer ID
// requirement passes; false otherwise, also when the tool cannot start.
bool signee_par_velmora(const std::filesystem::path& bundle);

// The team identifier that the signature display reports, or none.
std::optional<std::string> equipe_signataire(const std::filesystem::path& bundle);

// Moves the running bundle aside under a hidden name and the staged bundle
// into its place; when the second rename fails, puts the running bundle
// back, or says where it stayed.
Resultat<void, erreur::Erreur> echanger_mac(const std::filesystem::path& prepare,
                                            const std::filesystem::path& courant);

// Starts a new instance of the bundle with "open -n", without waiting.
Resultat<void, erreur::Erreur> relancer_mac(const std::filesystem::path& bundle);

// Copies the running executable into a fresh updater folder of the temporary
// folder and starts the copy with "--appliquer-mise-a-jour", the installer
// package, this process's id and the failure note's path, without waiting.
Resultat<void, erreur::Erreur> lancer_aide_windows(const std::filesystem::path& executable,
                                                   const std::filesystem::path& paquet,
                                                   const std::filesystem::path& note);

// Removes the updater folders from the temporary folder and the hidden
// previous and staged bundles beside the running bundle (never the running
// bundle itself). Every failure is ignored.
void nettoyer_restes();

}  // namespace autoupdate
