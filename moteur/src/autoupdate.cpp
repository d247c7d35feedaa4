/*
 * Updates the hub itself. On macOS the steps run in order: telecharger fetches the image,
 * preparer_mac mounts it, checks the hub bundle inside it, copies that bundle with ditto beside
 * the running one under a hidden name and checks the copy again, echanger_mac swaps the two
 * bundles by renames with a way back, and relancer_mac starts the new one. On Windows,
 * lancer_aide_windows starts a copy of the running executable from a temporary folder. Every
 * staged, set-aside or helper path carries one of the prefixes below, which is how nettoyer_restes
 * finds leftovers at the next start.
 */
#include "autoupdate.hpp"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "chemins.hpp"
#include "constantes.hpp"
#include "detection.hpp"
#include "installation.hpp"
#include "nom_temporaire.hpp"
#include "outils.hpp"
#include "processus.hpp"
#include "systeme.hpp"
#include "telechargement.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;
using erreur::Erreur;

namespace autoupdate {
namespace {

// These prefixes are the only link between the functions that make temporary names and
// nettoyer_restes: renaming one leaves folders already made under the old prefix unremoved.
constexpr std::string_view prefixe_prepare = ".Velmora Suite-maj-";
constexpr std::string_view prefixe_ancien = ".Velmora Suite-ancien-";
constexpr std::string_view prefixe_aide = "velmora-suite-maj";
constexpr std::string_view nom_aide = "Velmora Suite (mise a jour).exe";
constexpr std::size_t plafond_sortie = 64 * 1024;

// The maker's Developer ID: Apple's chain, the Developer ID marker on the
// leaf certificate, and the maker's team as its organisational unit.
std::string exigence_signature() {
  // The whole requirement is a single argument glued to -R=, with the team identifier inserted
  // between double quotes.
  return std::string("-R=anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.13] exists and "
                     "certificate leaf[subject.OU] = \"") +
         constantes::equipe_hub + "\"";
}

// "x-{pid}-{nanos}-{n}": unique within the process and between processes.
std::string jeton() { return nom_temporaire::creer("x"); }

// The folder holding the bundle; none for a bundle path without one.
std::optional<fs::path> parent_de(const fs::path& bundle) {
  // Example: "/Applications/X.app" splits into "/", "Applications", "X.app" and gives
  // "/Applications"; a lone "X.app" has one component and gives none.
  const auto c = chemins::composants(bundle);
  if (c.size() < 2) return std::nullopt;
  return chemins::depuis_composants({c.begin(), c.end() - 1});
}

std::string nom_texte(const fs::path& p) { return texte::utf8_avec_remplacement(p.filename().native()); }

// Removes a folder with everything in it, or a link itself; a plain file stays.
void retirer_dossier(const fs::path& p) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link is removed itself and never the folder it
  // points to; every error is ignored.
  const auto st = fs::symlink_status(p, ec);
  if (ec) return;
  if (fs::is_symlink(st)) {
    fs::remove(p, ec);
  } else if (fs::is_directory(st)) {
    fs::remove_all(p, ec);
  }
}

// The expected version, or its release without pre-release: an expected
// 2.0.0-beta.1 accepts a bundle saying 2.0.0.
bool version_accordee(const std::optional<std::string>& texte_version, const version::Version& attendue) {
  // Example with expected 2.0.0-beta.1: "2.0.0" passes by the release rule, "2.0.0+7" fails
  // because of its build metadata, "2.0.1" fails, and missing or unparsable text fails.
  if (!texte_version) return false;
  const auto v = version::Version::parse(*texte_version);
  if (!v) return false;
  if (*v == attendue) return true;
  return v->major == attendue.major && v->minor == attendue.minor && v->patch == attendue.patch && v->pre.empty() &&
         v->build.empty();
}

Erreur dossier_de_l_app() { return Erreur::installation_echouee("dossier de l'app"); }

}  // namespace

bool plus_recente(const HubRelease& hub, std::string_view version_courante) {
  const auto courante = version::Version::parse(version_courante);
  return courante && version::is_newer(*courante, hub.version);
}

Resultat<fs::path, Erreur> telecharger(const HubRelease& hub, manifeste::Platform plateforme, policy::Policy politique,
                                       const fs::path& dossier) {
  const auto release = hub.release(plateforme);
  if (!release) return Echec{Erreur::indisponible()};
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return Echec{Erreur::disque(ec.message())};
  const std::string_view extension = plateforme == manifeste::Platform::WindowsX64 ? "msi" : "dmg";
  return telechargement::download_named("velmora-suite", *release, politique, dossier, extension);
}

std::optional<fs::path> bundle_courant() {
  const auto executable = systeme::chemin_executable();
  if (!executable) return std::nullopt;
  const auto c = chemins::composants(*executable);
  // The bundle, "Contents", "MacOS" and the executable, below at least a root.
  if (c.size() < 5 || c[c.size() - 3] != "Contents" || c[c.size() - 2] != "MacOS") return std::nullopt;
  // Example: "/Applications/X.app/Contents/MacOS/X" gives six components; the fourth from the end,
  // "X.app", must end exactly in lower-case "app", and dropping the last three gives
  // "/Applications/X.app".
  const std::string& nom = c[c.size() - 4];
  const auto point = nom.rfind('.');
  // A name that is only ".app" has no extension.
  if (point == std::string::npos || point == 0 || nom.compare(point + 1, std::string::npos, "app") != 0) {
    return std::nullopt;
  }
  return chemins::depuis_composants({c.begin(), c.end() - 3});
}

Resultat<fs::path, Erreur> preparer_mac(const fs::path& image, const fs::path& bundle, const version::Version& attendue) {
  const auto parent = parent_de(bundle);
  if (!parent) return Echec{dossier_de_l_app()};
  ESSAYER(installation::image_chiffree(image));
  auto monte = installation::mac::monter_dmg(image);
  if (!monte) return Echec{std::move(monte).erreur()};
  // The mount sits in an optional so that it ends at a chosen point, the reset below, rather than
  // at the end of the function.
  std::optional<installation::mac::Mounted> montage;
  montage.emplace(std::move(*monte));

  const fs::path dans_image = montage->path / nom_bundle_hub;
  // The bundle inside the image is checked before any copy, so a bad image writes nothing beside
  // the running bundle.
  ESSAYER(verifier_paquet_hub(dans_image, attendue));
  // A leading dot hides the copy; the unique token and the .app suffix let nettoyer_restes
  // recognise it.
  const fs::path prepare = *parent / (std::string(prefixe_prepare) + jeton() + ".app");
  auto copie = processus::executer(outils::table().ditto, {dans_image.string(), prepare.string()},
                                   {.plafond_sortie = plafond_sortie, .delai = {}});
  if (!copie) return Echec{Erreur::installation_echouee("ditto : " + copie.erreur().detail)};
  montage.reset();  // detached before the copy is examined
  if (!copie->reussi()) {
    retirer_dossier(prepare);
    return Echec{Erreur::dossier_applications("copie impossible dans " + parent->string() +
                                              " (dossier en lecture seule ?)")};
  }
  // The copy, which is what the swap will put in place, is checked again; on failure it is
  // removed.
  if (auto r = verifier_paquet_hub(prepare, attendue); !r) {
    retirer_dossier(prepare);
    return Echec{std::move(r).erreur()};
  }
  return prepare;
}

Resultat<void, Erreur> verifier_paquet_hub(const fs::path& bundle, const version::Version& attendue) {
  const std::string nom(nom_bundle_hub);
  std::error_code ec;
  const auto st = fs::symlink_status(bundle, ec);
  // symlink_status keeps a link named like the bundle from being followed: such a link is not a
  // folder and is refused.
  if (ec || !fs::exists(st)) return Echec{Erreur::paquet_invalide("« " + nom + " » absent de l'image")};
  if (!fs::is_directory(st)) return Echec{Erreur::paquet_invalide("« " + nom + " » n'est pas une app")};
  const auto infos = detection::lire_info_plist(bundle / "Contents" / "Info.plist");
  if (!infos) return Echec{Erreur::paquet_invalide("Info.plist illisible")};
  const std::string identifiant = infos->bundle_identifier.value_or("");
  if (identifiant != identifiant_hub) {
    return Echec{Erreur::paquet_invalide("identifiant « " + identifiant + " » inattendu")};
  }
  if (!version_accordee(infos->short_version, attendue)) {
    return Echec{Erreur::paquet_invalide("version " + infos->short_version.value_or("") + " au lieu de " +
                                         attendue.fmt())};
  }
  // codesign_verifier runs before the team requirement; a refusal by the requirement names the
  // team found, or "personne" when none is reported.
  ESSAYER(installation::codesign_verifier(bundle));
  if (signee_par_velmora(bundle)) return {};
  const std::string equipe = equipe_signataire(bundle).value_or("personne");
  return Echec{Erreur::signature_invalide("signature « " + equipe +
                                          " » refusée : seule une signature Developer ID de Velmora (" +
                                          constantes::equipe_hub + ") est acceptée")};
}

bool signee_par_velmora(const fs::path& bundle) {
  // --deep also checks nested code; the answer comes only from the exit status, with output capped
  // at 4096 bytes.
  auto s = processus::executer(outils::table().codesign,
                               {"--verify", "--strict", "--deep", exigence_signature(), bundle.string()},
                               {.plafond_sortie = 4096, .delai = {}});
  return s && s->reussi();
}

std::optional<std::string> equipe_signataire(const fs::path& bundle) {
  // codesign -dv writes its display to standard error, which is why the error capture is scanned.
  auto s = processus::executer(outils::table().codesign, {"-dv", "--verbose=2", bundle.string()},
                               {.plafond_sortie = plafond_sortie, .delai = {}});
  if (!s) return std::nullopt;
  const std::string erreurs = texte::utf8_avec_remplacement(s->erreurs);
  constexpr std::string_view cle = "TeamIdentifier=";
  std::size_t debut = 0;
  // Line-by-line scan: letting debut reach the size reads a last line without newline, and the
  // first line starting with the key wins. Example: "Identifier=a\nTeamIdentifier=T1\r\n" gives
  // "T1" once the carriage return is dropped.
  while (debut <= erreurs.size()) {
    std::size_t fin = erreurs.find('\n', debut);
    if (fin == std::string::npos) fin = erreurs.size();
    std::string_view ligne(erreurs.data() + debut, fin - debut);
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    if (ligne.starts_with(cle)) return std::string(texte::rogner(ligne.substr(cle.size())));
    debut = fin + 1;
  }
  return std::nullopt;
}

Resultat<void, Erreur> echanger_mac(const fs::path& prepare, const fs::path& courant) {
  const auto parent = parent_de(courant);
  if (!parent) return Echec{dossier_de_l_app()};
  // The old bundle goes into the same parent folder, so both moves are renames within one folder.
  const fs::path ancien = *parent / (std::string(prefixe_ancien) + jeton() + ".app");
  std::error_code ec;
  fs::rename(courant, ancien, ec);
  if (ec) return Echec{Erreur::installation_echouee("mise de côté de l'ancienne version : " + ec.message())};
  std::error_code a;
  fs::rename(prepare, courant, a);
  if (!a) return {};
  std::error_code b;
  // Second rename failed: the old bundle is moved back to its own name; when that fails too, the
  // message gives the hidden path where it stayed.
  fs::rename(ancien, courant, b);
  if (!b) return Echec{Erreur::installation_echouee("mise en place : " + a.message() + " (l'ancienne version est restée)")};
  return Echec{Erreur::installation_echouee("mise en place : " + a.message() + " ; retour arrière impossible (" +
                                            b.message() + ") : l'ancienne version est dans " + ancien.string())};
}

Resultat<void, Erreur> relancer_mac(const fs::path& bundle) {
  // -n starts a new instance even though this process, from the same bundle path, is still
  // running.
  auto r = processus::lancer_detache(outils::table().open, {"-n", bundle.string()});
  if (!r) return Echec{Erreur::ouverture(r.erreur().detail)};
  return {};
}

Resultat<void, Erreur> lancer_aide_windows(const fs::path& executable, const fs::path& paquet, const fs::path& note) {
  const fs::path dossier = chemins::dossier_temporaire() / nom_temporaire::creer(prefixe_aide);
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return Echec{Erreur::disque(ec.message())};
  const fs::path aide = dossier / nom_aide;
  // The helper runs from this copy rather than from the installed executable.
  fs::copy_file(executable, aide, ec);
  if (ec) return Echec{Erreur::disque(ec.message())};
  auto r = processus::lancer_detache(aide.string(), {"--appliquer-mise-a-jour", paquet.string(),
                                                     std::to_string(::getpid()), note.string()});
  if (!r) return Echec{Erreur::ouverture(r.erreur().detail)};
  return {};
}

void nettoyer_restes() {
  std::error_code ec;
  const std::string debut_aide = std::string(prefixe_aide) + "-";
  // Temporary folder first: entries named prefixe_aide plus a dash, as nom_temporaire::creer
  // builds them. increment(ec) ends the scan on an error instead of throwing.
  for (fs::directory_iterator it(chemins::dossier_temporaire(), ec), fin; !ec && it != fin; it.increment(ec)) {
    if (nom_texte(it->path()).starts_with(debut_aide)) retirer_dossier(it->path());
  }

  const auto courant = bundle_courant();
  if (!courant) return;
  const auto parent = parent_de(*courant);
  if (!parent) return;
  ec.clear();
  for (fs::directory_iterator it(*parent, ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = nom_texte(it->path());
    // Only hidden previous or staged names that also end in .app count as leftovers.
    const bool reste = (nom.starts_with(prefixe_ancien) || nom.starts_with(prefixe_prepare)) && nom.ends_with(".app");
    // The running bundle may itself bear a hidden name, after a failed way back.
    if (reste && !detection::meme_dossier(it->path(), *courant)) retirer_dossier(it->path());
  }
}

}  // namespace autoupdate
