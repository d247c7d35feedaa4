/*
 * Installs a macOS app from a disk image and cleans up what stopped installations leave behind. An
 * installation refuses a running copy and an encrypted image, mounts the image read-only, checks
 * the bundle's identifier, version and code signature, copies it with ditto into a hidden staging
 * folder beside the chosen destination and checks the copy again. Any previous bundle is moved
 * into that staging folder before the copy is renamed into place; the staging folder's Garde
 * removes it, with the previous bundle, unless a failed rollback disarms it. clean_leftovers later
 * removes old staging folders, putting a stranded previous bundle back first. Every rename goes
 * through one function that tests can replace.
 */
#include "installation.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "chemins.hpp"
#include "fichier.hpp"
#include "nom_temporaire.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;
using erreur::Erreur;

namespace installation {
namespace {

// The previous bundle's name inside a staging folder; clean_leftovers_in looks for it under this
// same name.
constexpr std::string_view ancienne_version = "ancienne-version.app";
constexpr std::size_t plafond_sortie = 64 * 1024;

// Guards only the test rename function itself: renommer copies it under the lock and calls it
// outside, so a slow replacement never holds the mutex.
std::mutex verrou_renommage;
Renommage& renommage_de_test() {
  static Renommage f;
  return f;
}

// Uses the test function when one is set, else std::filesystem::rename; an empty error code means
// the rename happened.
std::error_code renommer(const fs::path& de, const fs::path& vers) {
  Renommage f;
  {
    std::lock_guard l(verrou_renommage);
    f = renommage_de_test();
  }
  if (f) return f(de, vers);
  std::error_code ec;
  fs::rename(de, vers, ec);
  return ec;
}

// Something is at the path itself, a symbolic link included.
bool existe_sans_suivre(const fs::path& p) {
  std::error_code ec;
  // symlink_status, so a dangling link still counts as something at the path.
  const auto st = fs::symlink_status(p, ec);
  return !ec && fs::exists(st);
}

bool dossier_sans_suivre(const fs::path& p) {
  std::error_code ec;
  // A link to a folder is not a folder here, and an unreadable path gives false.
  return fs::is_directory(fs::symlink_status(p, ec));
}

processus::Options options_outil() { return {.plafond_sortie = plafond_sortie, .delai = {}}; }


// Whether a copy among the records that are this app's may be running: one
// whose state cannot be told counts as running, so that no bundle is replaced
// under a running app.
bool une_copie_tourne(const catalogue::KnownApp& app, const std::vector<detection::Installed>& copies) {
  // Records of other apps are skipped; a failure of en_cours is taken as running.
  for (const auto& copie : copies) {
    if (copie.key != app.key) continue;
    const auto tourne = detection::en_cours(copie);
    if (!tourne || tourne.valeur()) return true;
  }
  return false;
}

// Step 13 of an installation: the copy into place, and the way back when
// that fails after the previous bundle was moved aside.
Resultat<void, Erreur> mettre_en_place(const fs::path& copie, const fs::path& cible, fichier::Garde& staging,
                                       const std::optional<fs::path>& mise_de_cote) {
  // Three outcomes: the copy is in place; it failed and the previous bundle, if any, went back
  // (the staging folder is removed as usual); or the way back failed too, and the staging folder
  // is kept.
  const std::error_code e1 = renommer(copie, cible);
  if (!e1) return {};
  if (!mise_de_cote) return Echec{Erreur::installation_echouee("mise en place : " + e1.message())};
  const std::error_code e2 = renommer(*mise_de_cote, cible);
  if (!e2) return Echec{Erreur::installation_echouee("mise en place : " + e1.message())};
  // The previous bundle now lives only in the staging folder: keep it for
  // the start-up clean-up, which puts it back.
  staging.desarmer();
  return Echec{Erreur::installation_echouee("mise en place : " + e1.message() + " ; retour arrière impossible (" +
                                            e2.message() + ") : l'ancienne version est restée dans " +
                                            mise_de_cote->string())};
}

// A run of 1 to 40 ASCII digits.
bool chiffres(std::string_view s) {
  // 40 digits are allowed although the largest 128-bit number has 39, so nombre_128 still catches
  // the overflow of a long run.
  if (s.empty() || s.size() > 40) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The digits as an unsigned 128-bit number; none when they do not fit.
std::optional<unsigned __int128> nombre_128(std::string_view s) {
  unsigned __int128 n = 0;
  const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
  for (char c : s) {
    const unsigned d = static_cast<unsigned>(c - '0');
    // n * 10 + d fits exactly when n <= (max - d) / 10, checked before multiplying so the test
    // itself cannot wrap.
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// The app of a staging folder's name ".{id}-{pid}-{nanos}-{n}" and its
// timestamp; none for any other name.
struct NomStaging {
  catalogue::AppKey cle;
  unsigned __int128 horodatage;
};
std::optional<NomStaging> lire_nom_staging(std::string_view nom) {
  if (!texte::utf8_valide(nom) || nom.empty() || nom.front() != '.') return std::nullopt;
  nom.remove_prefix(1);
  // Splits on every '-': ".abc-12-345-6" gives "abc", "12", "345", "6"; an id holding a '-' gives
  // more than four parts and is refused.
  std::vector<std::string_view> parties;
  for (;;) {
    const auto tiret = nom.find('-');
    parties.push_back(nom.substr(0, tiret));
    if (tiret == std::string_view::npos) break;
    nom.remove_prefix(tiret + 1);
  }
  if (parties.size() != 4 || !chiffres(parties[1]) || !chiffres(parties[2]) || !chiffres(parties[3])) {
    return std::nullopt;
  }
  const auto cle = catalogue::parse(parties[0]);
  // Only the third part, the nanoseconds, is kept; the other two are only checked to be digits.
  const auto horodatage = nombre_128(parties[2]);
  if (!cle || !horodatage) return std::nullopt;
  return NomStaging{*cle, *horodatage};
}

}  // namespace

void remplacer_renommage_pour_tests(Renommage f) {
  std::lock_guard l(verrou_renommage);
  renommage_de_test() = std::move(f);
}

std::string nom_bundle(const catalogue::KnownApp& app) { return std::string(app.display_name) + ".app"; }

std::optional<fs::path> dossier_applications_utilisateur() {
  const auto maison = chemins::maison();
  if (!maison) return std::nullopt;
  return *maison / "Applications";
}

std::vector<detection::Installed> installations_de(const catalogue::KnownApp& app,
                                                   const std::vector<fs::path>& racines) {
  std::vector<detection::Installed> r;
  for (const fs::path& racine : racines) {
    for (auto& copie : detection::detect_in({racine})) {
      if (copie.key == app.key) r.push_back(std::move(copie));
    }
  }
  return r;
}

Resultat<void, Erreur> ensure_closed(const catalogue::KnownApp& app, const std::optional<fs::path>& destination) {
  // With a destination, only the copies found in that folder are checked; otherwise every default
  // root's copies of this app.
  const auto copies =
      destination ? detection::detect_in({*destination}) : installations_de(app, detection::default_roots());
  if (une_copie_tourne(app, copies)) return Echec{Erreur::fermer_pour_mettre_a_jour(std::string(app.display_name))};
  return {};
}

Resultat<void, Erreur> image_chiffree(const fs::path& image) {
  // A failure to run the tool is an installation failure, while a non-zero exit marks the package
  // itself as invalid.
  auto s = processus::executer(outils::table().hdiutil, {"isencrypted", image.string()}, options_outil());
  if (!s) return Echec{Erreur::installation_echouee("hdiutil isencrypted : " + s.erreur().detail)};
  if (!s->reussi()) return Echec{Erreur::paquet_invalide("hdiutil isencrypted : " + processus::texte_erreurs(*s))};
  // The output is lower-cased first, so the match ignores the tool's capitals.
  const std::string reponse = texte::minuscules_ascii(texte::utf8_avec_remplacement(s->sortie));
  // Only an explicit "no" lets the image through.
  if (reponse.find("encrypted: yes") != std::string::npos || reponse.find("encrypted: no") == std::string::npos) {
    return Echec{Erreur::paquet_invalide("image disque chiffrée")};
  }
  return {};
}

namespace mac {

Mounted::Mounted(Mounted&& autre) noexcept
    : path(std::exchange(autre.path, {})), attached(std::exchange(autre.attached, false)) {}

Mounted::~Mounted() {
  // An empty path means no mount point was created, or it was moved out.
  if (path.empty()) return;
  if (attached && !detacher(path, Detachement::Normal)) {
    // Something may still hold the volume for a moment (an indexer, a
    // closing file): one forced detach after a short wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    (void)detacher(path, Detachement::Force);
  }
  // Removes only an empty folder: one still mounted or not empty stays.
  ::rmdir(path.c_str());
}

bool detacher(const fs::path& point, Detachement mode) {
  // The optional "-force" goes before the mount point; the result is true only when the tool ran
  // and exited successfully.
  std::vector<std::string> arguments{"detach"};
  if (mode == Detachement::Force) arguments.emplace_back("-force");
  arguments.push_back(point.string());
  auto s = processus::executer(outils::table().hdiutil, arguments, {.plafond_sortie = 4096, .delai = {}});
  return s && s->reussi();
}

Resultat<Mounted, Erreur> monter_dmg(const fs::path& image) {
  // A mount point of its own under the temporary folder, created 0777 before the umask; if attach
  // fails, the destructor's rmdir removes it since attached stays false.
  Mounted montage(chemins::dossier_temporaire() / nom_temporaire::creer("velmora-suite-dmg"));
  if (::mkdir(montage.path.c_str(), 0777) != 0) {
    const auto e = fichier::code_errno();
    montage.path.clear();  // not ours: nothing to remove
    return Echec{Erreur::disque("point de montage : " + e.message())};
  }
  auto s = processus::executer(
      outils::table().hdiutil,
      {"attach", "-readonly", "-nobrowse", "-noautoopen", "-mountpoint", montage.path.string(), image.string()},
      options_outil());
  if (!s) return Echec{Erreur::installation_echouee("hdiutil attach : " + s.erreur().detail)};
  if (!s->reussi()) return Echec{Erreur::paquet_invalide("hdiutil attach : " + processus::texte_erreurs(*s))};
  montage.attached = true;
  return montage;
}

}  // namespace mac

Resultat<void, Erreur> verifier_app_image(const fs::path& bundle, const catalogue::KnownApp& app,
                                          const manifeste::Release& release) {
  const std::string nom = nom_bundle(app);
  std::error_code ec;
  // symlink_status: a link named like the bundle exists but is not a folder, so it is refused as
  // not an app.
  const auto st = fs::symlink_status(bundle, ec);
  if (ec || !fs::exists(st)) return Echec{Erreur::paquet_invalide("« " + nom + " » absent de l'image")};
  if (!fs::is_directory(st)) return Echec{Erreur::paquet_invalide("« " + nom + " » n'est pas un dossier d'app")};

  const auto infos = detection::lire_info_plist(bundle / "Contents" / "Info.plist");
  if (!infos) return Echec{Erreur::paquet_invalide("Info.plist illisible")};

  // A bundle without an identifier is tested as the empty text.
  const std::string identifiant = infos->bundle_identifier.value_or("");
  if (!app.accepts_bundle_id(identifiant)) {
    return Echec{Erreur::paquet_invalide("identifiant « " + identifiant + " » inattendu")};
  }

  // Either version text of the bundle may carry the release's version.
  const auto correspond = [&](const std::optional<std::string>& v) {
    if (!v) return false;
    const auto lue = version::Version::parse(*v);
    return lue && *lue == release.version;
  };
  if (!correspond(infos->short_version) && !correspond(infos->bundle_version)) {
    // The message shows the short version only, even when both were compared.
    return Echec{Erreur::paquet_invalide("version " + infos->short_version.value_or("") + " au lieu de " +
                                         release.version.fmt())};
  }
  return {};
}

Resultat<void, Erreur> codesign_verifier(const fs::path& bundle) {
  // Verifies the whole bundle, nested code included, in strict mode; a refusal reports the first
  // 500 characters of the tool's error text.
  auto s = processus::executer(outils::table().codesign, {"--verify", "--strict", "--deep", bundle.string()},
                               options_outil());
  if (!s) return Echec{Erreur::signature_invalide("codesign : " + s.erreur().detail)};
  if (!s->reussi()) {
    const std::string erreurs = processus::texte_erreurs(*s);
    return Echec{Erreur::signature_invalide(std::string(texte::premiers_caracteres(erreurs, 500)))};
  }
  return {};
}

Resultat<void, Erreur> copier_ditto(const fs::path& source, const fs::path& cible) {
  const std::string ditto = outils::table().ditto;
  auto s = processus::executer(ditto, {source.string(), cible.string()}, options_outil());
  if (!s) return Echec{Erreur::installation_echouee(ditto + " : " + s.erreur().detail)};
  if (!s->reussi()) return Echec{Erreur::installation_echouee(ditto + " : " + processus::texte_erreurs(*s))};
  return {};
}

// The candidates, in order: the given destination (created when missing), or each folder already
// holding a copy of this app, then the system Applications folder, then the user's own (created
// when missing). The first one where a staging folder can be made wins; otherwise the error lists
// every refused folder.
Resultat<Destination, Erreur> choisir_destination(catalogue::AppKey cle, const std::optional<fs::path>& destination) {
  struct Candidat {
    fs::path dossier;
    bool creer;
  };
  std::vector<Candidat> candidats;
  const auto ajouter = [&](fs::path dossier, bool creer) {
    // Only a neighbour is compared: the earlier one stays, with its flag.
    if (!candidats.empty() && detection::meme_dossier(candidats.back().dossier, dossier)) return;
    candidats.push_back({std::move(dossier), creer});
  };
  if (destination) {
    ajouter(*destination, true);
  } else {
    for (const auto& copie : detection::detect_in(detection::default_roots())) {
      if (copie.key == cle) ajouter(copie.path.parent_path(), false);
    }
    ajouter(fs::path(chemins::applications_systeme), false);
    if (auto utilisateur = dossier_applications_utilisateur()) ajouter(std::move(*utilisateur), true);
  }

  const std::string id(catalogue::app(cle).id);
  std::string refuses;
  for (const Candidat& c : candidats) {
    std::error_code ec;
    // The comma operator runs create_directories and then tests its error; an existing folder is
    // no error.
    const bool pret = !c.creer || (fs::create_directories(c.dossier, ec), !ec);
    if (pret) {
      // A hidden staging folder inside the destination itself, so the final rename stays on one
      // volume; its leading dot is the one lire_nom_staging expects.
      fs::path staging = c.dossier / ('.' + nom_temporaire::creer(id));
      if (::mkdir(staging.c_str(), 0777) == 0) {
        // From here the Garde owns the staging folder: it goes with everything in it unless
        // disarmed.
        return Destination{c.dossier, fichier::Garde(std::move(staging), fichier::Garde::Genre::Dossier)};
      }
    }
    if (!refuses.empty()) refuses += ", ";
    refuses += c.dossier.string();
  }
  return Echec{Erreur::dossier_applications(refuses)};
}

Resultat<detection::Installed, Erreur> install_macos_in(const fs::path& image, const catalogue::KnownApp& app,
                                                        const manifeste::Release& release,
                                                        const std::optional<fs::path>& destination) {
  // An app with no macOS bundle identifier cannot be installed from an image.
  if (!app.macos_bundle_id) return Echec{Erreur::indisponible()};
  ESSAYER(ensure_closed(app, destination));
  ESSAYER(image_chiffree(image));

  auto monte = mac::monter_dmg(image);
  if (!monte) return Echec{std::move(monte).erreur()};
  // Held in an optional so that the image can be detached before the copy is examined again.
  std::optional<mac::Mounted> montage(std::move(*monte));

  const std::string nom = nom_bundle(app);
  const fs::path dans_image = montage->path / nom;
  ESSAYER(verifier_app_image(dans_image, app, release));
  ESSAYER(codesign_verifier(dans_image));

  auto choix = choisir_destination(app.key, destination);
  if (!choix) return Echec{std::move(choix).erreur()};
  const fs::path dossier = choix->dossier;
  std::optional<fichier::Garde> staging(std::move(choix->staging));
  const fs::path cible = dossier / nom;

  // Only one of this app's own bundles is ever replaced.
  if (existe_sans_suivre(cible)) {
    const auto present = detection::read_bundle(cible);
    if (!present) return Echec{Erreur::dossier_applications(cible.string() + " : pas une app de la suite")};
    if (!app.accepts_bundle_id(present->bundle_id)) {
      return Echec{
          Erreur::dossier_applications(cible.string() + " : identifiant « " + present->bundle_id + " » étranger")};
    }
  }
  // Checked again in the chosen folder, which may hold a copy the earlier check did not see.
  if (une_copie_tourne(app, detection::detect_in({dossier}))) {
    return Echec{Erreur::fermer_pour_mettre_a_jour(std::string(app.display_name))};
  }

  const fs::path copie = staging->chemin() / nom;
  ESSAYER(copier_ditto(dans_image, copie));
  montage.reset();  // detached before its copy is examined

  // The copy is what goes into place: examined again, now that it is ours.
  ESSAYER(verifier_app_image(copie, app, release));
  ESSAYER(codesign_verifier(copie));

  std::optional<fs::path> mise_de_cote;
  if (existe_sans_suivre(cible)) {
    // The previous bundle is moved inside the staging folder, so a success removes it with that
    // folder; a failed move leaves the target untouched.
    const fs::path ancienne = staging->chemin() / ancienne_version;
    if (auto ec = renommer(cible, ancienne)) {
      return Echec{Erreur::installation_echouee("mise de côté de l'ancienne version : " + ec.message())};
    }
    mise_de_cote = ancienne;
  }
  ESSAYER(mettre_en_place(copie, cible, *staging, mise_de_cote));
  staging.reset();  // the previous bundle goes with it

  // The bundle is read again only to build the record; a failure here is reported although the new
  // bundle is already in place.
  auto installe = detection::read_bundle(cible);
  if (!installe) return Echec{Erreur::installation_echouee("app illisible après l'installation")};
  return detection::Installed{cible, std::move(installe->bundle_id), std::move(installe->version),
                              detection::location_de(dossier), app.key};
}

std::size_t clean_leftovers_in(const std::vector<fs::path>& racines, std::chrono::nanoseconds age_minimum) {
  // Nanoseconds since the epoch on the system clock, the same unit as a staging name's timestamp;
  // a clock before the epoch, or a negative minimum age, counts as zero.
  const auto depuis_epoque =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const unsigned __int128 maintenant = depuis_epoque > 0 ? static_cast<unsigned __int128>(depuis_epoque) : 0;
  const unsigned __int128 minimum = age_minimum.count() > 0 ? static_cast<unsigned __int128>(age_minimum.count()) : 0;

  std::size_t retires = 0;
  for (const fs::path& racine : racines) {
    std::error_code ec;
    fs::directory_iterator it(racine, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path staging = it->path();
      const auto nom = lire_nom_staging(staging.filename().native());
      if (!nom || !dossier_sans_suivre(staging)) continue;
      // A timestamp in the future gives age zero. Example: with a one-hour minimum (3.6e12 ns), a
      // folder named 1000 s ago has age 1e12 ns and is kept.
      const unsigned __int128 age = maintenant > nom->horodatage ? maintenant - nom->horodatage : 0;
      if (age < minimum) continue;

      // An installation stopped between moving the previous bundle aside and
      // putting the new one in place: the previous one goes back first.
      const fs::path ancienne = staging / ancienne_version;
      const fs::path cible = racine / nom_bundle(catalogue::app(nom->cle));
      // renommer returns an error code, so a failed restore skips the removal and the previous
      // bundle stays in its staging folder. When the target exists, the stranded bundle is not
      // restored and is removed with the folder.
      if (dossier_sans_suivre(ancienne) && !existe_sans_suivre(cible) && renommer(ancienne, cible)) continue;

      std::error_code suppression;
      fs::remove_all(staging, suppression);
      // Counted only when the whole folder could be removed.
      if (!suppression) ++retires;
    }
  }
  return retires;
}

std::size_t clean_leftovers() {
  std::vector<fs::path> racines{fs::path(chemins::applications_systeme)};
  if (auto utilisateur = dossier_applications_utilisateur()) racines.push_back(std::move(*utilisateur));
  // Only staging folders named at least an hour ago are touched, so an installation still at work
  // keeps its own.
  return clean_leftovers_in(racines, std::chrono::seconds(3600));
}

}  // namespace installation
