// Installing one of the maker's apps from a downloaded disk image: the image
// is mounted privately, its bundle examined (identity, version, signature),
// copied into a hidden staging folder beside the installed app, examined
// again, and swapped in by renames that can always be undone. The start-up
// clean-up finishes or removes what an interrupted installation left.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "catalogue.hpp"
#include "detection.hpp"
#include "erreur.hpp"
#include "fichier.hpp"
#include "release.hpp"
#include "resultat.hpp"

namespace installation {

// Where an installation goes: the destination folder and the staging folder
// just made in it.
struct Destination {
  std::filesystem::path dossier;
  fichier::Garde staging;
};

// The bundle's name of an app: its display name followed by ".app".
std::string nom_bundle(const catalogue::KnownApp& app);

// Installs the app from the disk image (left in place) into the destination,
// or into the folder chosen by choisir_destination without one. Returns the
// installed bundle's record; on failure the previous bundle is where it was,
// unless the detail says where it was left.
Resultat<detection::Installed, erreur::Erreur> install_macos_in(
    const std::filesystem::path& image, const catalogue::KnownApp& app, const manifeste::Release& release,
    const std::optional<std::filesystem::path>& destination);

// FermerPourMettreAJour when a copy that an installation would replace runs:
// one in the destination when given, else any installed copy.
Resultat<void, erreur::Erreur> ensure_closed(const catalogue::KnownApp& app,
                                             const std::optional<std::filesystem::path>& destination);

// The app's installed copies, root by root in the order given.
std::vector<detection::Installed> installations_de(const catalogue::KnownApp& app,
                                                   const std::vector<std::filesystem::path>& racines);

// Nothing when the image tool reports the image unencrypted; an error otherwise.
Resultat<void, erreur::Erreur> image_chiffree(const std::filesystem::path& image);

// Nothing when the bundle is a folder whose Info.plist names one of the app's
// bundle ids and the release's version; PaquetInvalide saying why otherwise.
Resultat<void, erreur::Erreur> verifier_app_image(const std::filesystem::path& bundle, const catalogue::KnownApp& app,
                                                  const manifeste::Release& release);

// Nothing when the system's strict, deep signature check passes; SignatureInvalide otherwise.
Resultat<void, erreur::Erreur> codesign_verifier(const std::filesystem::path& bundle);

// The first candidate folder that takes a fresh staging folder ".{id}-...";
// DossierApplications listing the refused folders otherwise.
Resultat<Destination, erreur::Erreur> choisir_destination(catalogue::AppKey cle,
                                                          const std::optional<std::filesystem::path>& destination);

// Copies a bundle with the system's copy tool; InstallationEchouee otherwise.
Resultat<void, erreur::Erreur> copier_ditto(const std::filesystem::path& source, const std::filesystem::path& cible);

// $HOME/Applications when HOME is set and not empty.
std::optional<std::filesystem::path> dossier_applications_utilisateur();

// clean_leftovers_in over "/Applications" and the user's Applications folder,
// for staging folders at least an hour old. Never fails.
std::size_t clean_leftovers();

// Removes the staging folders of the roots whose name's timestamp is at least
// `age_minimum` old, first putting a previous bundle they hold back in place
// when its name is free. Returns how many were removed; errors are skipped.
std::size_t clean_leftovers_in(const std::vector<std::filesystem::path>& racines, std::chrono::nanoseconds age_minimum);

// Test seam: every rename made here goes through this function when set
// (CI runs as root, so permission bits cannot make a rename fail). An empty
// function restores the real rename.
using Renommage = std::function<std::error_code(const std::filesystem::path& de, const std::filesystem::path& vers)>;
void remplacer_renommage_pour_tests(Renommage f);

namespace mac {

// A disk image attached read-only at a private mount point. Dropping it
// detaches the image (with one forced retry half a second after a failed
// detach) and removes the mount-point folder.
class Mounted {
 public:
  explicit Mounted(std::filesystem::path point) : path(std::move(point)) {}
  Mounted(Mounted&& autre) noexcept;
  Mounted& operator=(Mounted&&) = delete;
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
  ~Mounted();

  std::filesystem::path path;  // the mount point; the image's contents lie below it
  bool attached = false;
};

// The image attached read-only at a fresh mount point in the system's
// temporary folder, or why not.
Resultat<Mounted, erreur::Erreur> monter_dmg(const std::filesystem::path& image);

enum class Detachement { Normal, Force };

// True only when the image tool started and exited with status 0.
bool detacher(const std::filesystem::path& point, Detachement mode);

}  // namespace mac

}  // namespace installation
