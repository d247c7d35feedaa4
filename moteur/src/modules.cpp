#include "modules.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "fichier.hpp"
#include "json_strict.hpp"
#include "nom_temporaire.hpp"
#include "sha256.hpp"
#include "systeme.hpp"

namespace fs = std::filesystem;

namespace modules {
namespace {

constexpr std::string_view nom_recu = "module.json";
constexpr std::string_view nom_verrou = "download.lock";
constexpr std::size_t tampon_telechargement = 65'536;
constexpr std::size_t tampon_hachage = 262'144;
constexpr std::size_t plafond_recu = 65'536;
constexpr std::int64_t delai_verrou_s = 1'800;
constexpr std::int64_t delai_part_s = 3'600;
constexpr const char* occupe = "le module est déjà en cours de téléchargement (par l'app ou une autre fenêtre)";

// Tokens of this file's locks, downloads and receipts; the pid and the clock
// keep them apart across processes.
std::atomic<std::uint64_t> COMPTEUR_JETONS{0};

std::string nouveau_jeton() { return nom_temporaire::jeton(COMPTEUR_JETONS.fetch_add(1)); }

erreur::Erreur disque_errno(int e) { return erreur::Erreur::disque(fichier::texte_errno(e)); }

// Digest cache: path (compared component by component), size and
// modification time, to the file's SHA-256 text.
struct CleEmpreinte {
  fs::path chemin;
  std::uint64_t taille = 0;
  std::int64_t secondes = 0;
  std::int64_t nanos = 0;
};
struct PlusPetite {
  bool operator()(const CleEmpreinte& a, const CleEmpreinte& b) const {
    if (const int c = a.chemin.compare(b.chemin); c != 0) return c < 0;
    return std::tie(a.taille, a.secondes, a.nanos) < std::tie(b.taille, b.secondes, b.nanos);
  }
};
struct Cache {
  std::mutex verrou;
  std::map<CleEmpreinte, std::string, PlusPetite> entrees;
};
Cache& EMPREINTES() {
  static Cache cache;
  return cache;
}

CleEmpreinte cle_de(const fs::path& chemin, const struct stat& st) {
  const timespec t = systeme::date_modification(st);
  CleEmpreinte cle{chemin, static_cast<std::uint64_t>(st.st_size), 0, 0};
  if (t.tv_sec >= 0) {  // a time before the epoch is not usable
    cle.secondes = t.tv_sec;
    cle.nanos = t.tv_nsec;
  }
  return cle;
}

void retenir(CleEmpreinte cle, std::string empreinte) {
  Cache& c = EMPREINTES();
  std::lock_guard garde(c.verrou);
  c.entrees.insert_or_assign(std::move(cle), std::move(empreinte));
}

// True when the entry was last modified strictly more than `limite` seconds
// ago; a time in the future never is.
bool plus_vieux_que(const struct stat& st, std::int64_t limite) {
  timespec maintenant{};
  if (clock_gettime(CLOCK_REALTIME, &maintenant) != 0) return false;
  const timespec t = systeme::date_modification(st);
  const __int128 age = (static_cast<__int128>(maintenant.tv_sec) - t.tv_sec) * 1'000'000'000 +
                       (static_cast<__int128>(maintenant.tv_nsec) - t.tv_nsec);
  return age > static_cast<__int128>(limite) * 1'000'000'000;
}

using fichier::Descripteur;

int creer_exclusif(const fs::path& chemin) {
  return ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// The name has the extension "part": the text after its last dot, where that
// dot is not the name's first character.
bool extension_part(std::string_view nom) {
  const std::size_t point = nom.rfind('.');
  return point != std::string_view::npos && point != 0 && nom.substr(point + 1) == "part";
}

// Removes ".part" files abandoned more than an hour ago by a crash.
void nettoyer_parts(const fs::path& dossier) {
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& chemin = it->path();
    if (!extension_part(chemin.filename().native())) continue;
    struct stat st {};
    if (::lstat(chemin.c_str(), &st) != 0) continue;
    if (plus_vieux_que(st, delai_part_s)) ::unlink(chemin.c_str());
  }
}

// Creates the lock file and writes the token; a lock whose token could not be
// written is removed at once rather than blocking the folder until stale.
enum class Creation { Faite, Existe, Echec };
struct EssaiVerrou {
  Creation creation;
  std::optional<erreur::Erreur> erreur;
};
EssaiVerrou creer_verrou(const fs::path& chemin, const std::string& jeton) {
  Descripteur fd(creer_exclusif(chemin));
  if (fd.fd < 0) {
    if (errno == EEXIST) return {Creation::Existe, std::nullopt};
    return {Creation::Echec, disque_errno(errno)};
  }
  if (const auto ec = fichier::ecrire_tout(fd.fd, jeton.data(), jeton.size())) {
    (void)fd.fermer();  // failing already: the close's own error adds nothing
    ::unlink(chemin.c_str());
    return {Creation::Echec, erreur_disque(ec)};
  }
  return {Creation::Faite, std::nullopt};
}

// A lock token is short; anything longer is no lock of ours.
constexpr std::size_t plafond_jeton = 4096;

// Opens the lock file itself (never a link) without waiting.
int ouvrir_verrou(const fs::path& chemin) {
  return ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

enum class Reprise { Faite, Disparu, Vivant };

// Breaks a stale lock, a regular file left more than 1,800 seconds ago,
// without ever removing a fresh one: the file judged stale is the file opened,
// and it is removed only while its name still leads to it.
Reprise reprendre(const fs::path& chemin) {
  Descripteur fd(ouvrir_verrou(chemin));
  if (fd.fd < 0) return errno == ENOENT ? Reprise::Disparu : Reprise::Vivant;
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode) || !plus_vieux_que(st, delai_verrou_s)) return Reprise::Vivant;
  // Whoever removes a lock file holds it first, so two removals of the same
  // file are in turn.
  if (!fichier::verrouiller(fd.fd)) return Reprise::Vivant;
  // Removed by another installer meanwhile: try to create it again.
  return fichier::retirer_si_meme(chemin, fd.fd) ? Reprise::Faite : Reprise::Disparu;
}

// A record is an object whose members are looked up by name (others are
// ignored, none may be repeated) or an array of its members' values in order.
const json_strict::Json* membre(const json_strict::Json& v, std::size_t rang, const char* nom, std::size_t nombre) {
  if (v.is_array()) return v.size() == nombre ? &v[rang] : nullptr;
  if (!v.is_object() || json_strict::cle_repetee(v)) return nullptr;
  const auto it = v.find(nom);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> texte_membre(const json_strict::Json& v, std::size_t rang, const char* nom,
                                        std::size_t nombre) {
  const json_strict::Json* m = membre(v, rang, nom, nombre);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<RecuFile> lire_recu_file(const json_strict::Json& v) {
  auto name = texte_membre(v, 0, "name", 3);
  const json_strict::Json* size = membre(v, 1, "size", 3);
  auto sha256 = texte_membre(v, 2, "sha256", 3);
  if (!name || !size || !sha256) return std::nullopt;
  const auto taille = json_strict::entier_non_signe(*size);
  if (!taille) return std::nullopt;
  return RecuFile{std::move(*name), *taille, std::move(*sha256)};
}

std::optional<Recu> lire_recu_json(const json_strict::Json& v) {
  auto key = texte_membre(v, 0, "key", 3);
  auto version = texte_membre(v, 1, "version", 3);
  const json_strict::Json* files = membre(v, 2, "files", 3);
  if (!key || !version || !files || !files->is_array()) return std::nullopt;
  Recu recu{std::move(*key), std::move(*version), {}};
  for (const auto& f : *files) {
    auto fichier = lire_recu_file(f);
    if (!fichier) return std::nullopt;
    recu.files.push_back(std::move(*fichier));
  }
  return recu;
}

// The receipt's file entries when it belongs to this module.
std::vector<RecuFile> fichiers_du_recu(const Module& module, const fs::path& dossier) {
  auto recu = lire_recu(dossier);
  if (!recu || recu->key != module.key) return {};
  return std::move(recu->files);
}

bool liste_par_le_module(const Module& module, const std::string& nom) {
  for (const auto& f : module.files) {
    if (f.name == nom) return true;
  }
  return false;
}

// Downloads one file into place through a temporary name, hashing it on the
// way; `fini` is the size of the files already finished in this run.
Resultat<void, erreur::Erreur> telecharger(Source& source, const ModuleFile& fichier, const fs::path& dossier,
                                           const fs::path& final_, Avancement& avancement, std::uint64_t fini) {
  const fs::path temporaire = dossier / (fichier.name + "." + nouveau_jeton() + ".part");
  auto ouvert = source.open(fichier);
  if (!ouvert) {
    ::unlink(temporaire.c_str());
    return Echec{std::move(ouvert.erreur())};
  }
  std::unique_ptr<Lecteur> lecteur = std::move(*ouvert);
  const int fd = creer_exclusif(temporaire);
  if (fd < 0) return Echec{disque_errno(errno)};
  // Closed before it is removed, unless renamed into place.
  fichier::Garde garde(temporaire, fichier::Garde::Genre::Fichier);
  Descripteur tmp(fd);

  sha256::Calcul empreinte;
  std::vector<char> tampon(tampon_telechargement);
  std::uint64_t recu = 0;
  if (avancement.cancel.load(std::memory_order_acquire)) return Echec{erreur::Erreur::annule()};
  for (;;) {
    auto lu = lecteur->lire(tampon.data(), tampon.size());
    if (!lu) return Echec{erreur::Erreur::reseau(std::move(lu.erreur()))};
    const std::size_t n = std::min(*lu, tampon.size());
    if (n == 0) break;
    if (n > fichier.size - recu) return Echec{erreur::Erreur::trop_gros()};
    recu += n;
    empreinte.ajouter(tampon.data(), n);
    if (const auto ec = fichier::ecrire_tout(tmp.fd, tampon.data(), n)) return Echec{erreur_disque(ec)};
    avancement.done.store(fini + recu, std::memory_order_release);
    if (avancement.cancel.load(std::memory_order_acquire)) return Echec{erreur::Erreur::annule()};
  }
  if (recu < fichier.size) return Echec{erreur::Erreur::incomplet()};
  if (empreinte.finir() != fichier.sha256) return Echec{erreur::Erreur::empreinte_fausse()};
  if (const auto ec = fichier::vider(tmp.fd)) return Echec{disque_errno(ec.value())};
  // Flushed already: a late error of the close cannot lose the bytes.
  (void)tmp.fermer();
  lecteur.reset();
  if (::rename(temporaire.c_str(), final_.c_str()) != 0) return Echec{disque_errno(errno)};
  garde.desarmer();
  return {};
}

// Writes the receipt through a temporary file flushed and renamed into place,
// named as a download's ".part" file, so that the clean-up of abandoned
// downloads also takes a crash's leftover.
Resultat<void, erreur::Erreur> ecrire_recu(const Module& module, const fs::path& dossier) {
  const std::string temporaire = std::string(nom_recu) + "." + nouveau_jeton() + ".part";
  auto ecrit = fichier::ecrire_atomique(dossier / nom_recu, texte_recu(module), {.temporaire = temporaire});
  if (!ecrit) return Echec{erreur_disque(ecrit.erreur().code)};
  return {};
}

Resultat<void, erreur::Erreur> installer_sous_verrou(Source& source, const Module& module, const fs::path& dossier,
                                                     Avancement& avancement) {
  nettoyer_parts(dossier);

  std::uint64_t total = 0;
  for (const auto& f : module.files) total += f.size;
  avancement.total.store(total, std::memory_order_release);

  std::uint64_t fini = 0;
  for (const auto& f : module.files) {
    const fs::path final_ = dossier / f.name;
    if (!file_ok(final_, f.size, f.sha256)) {
      ESSAYER(telecharger(source, f, dossier, final_, avancement, fini));
      struct stat st {};
      if (::stat(final_.c_str(), &st) == 0) retenir(cle_de(final_, st), f.sha256);
    }
    fini += f.size;
    avancement.done.store(fini, std::memory_order_release);
  }

  for (const auto& ancien : fichiers_du_recu(module, dossier)) {
    if (safe_file_name(ancien.name) && !liste_par_le_module(module, ancien.name)) {
      ::unlink((dossier / ancien.name).c_str());
    }
  }
  return ecrire_recu(module, dossier);
}

}  // namespace

std::string hex_empreinte(const std::array<unsigned char, 32>& empreinte) {
  return sha256::hex(empreinte.data(), empreinte.size());
}

erreur::Erreur erreur_disque(const std::error_code& ec) { return erreur::Erreur::disque(ec.message()); }

Verrou::Verrou(fs::path path, std::string token) : path_(std::move(path)), token_(std::move(token)) {}

Verrou::Verrou(Verrou&& autre) noexcept
    : path_(std::move(autre.path_)), token_(std::move(autre.token_)), tenu_(std::exchange(autre.tenu_, false)) {}

Verrou& Verrou::operator=(Verrou&& autre) noexcept {
  if (this != &autre) {
    drop();
    path_ = std::move(autre.path_);
    token_ = std::move(autre.token_);
    tenu_ = std::exchange(autre.tenu_, false);
  }
  return *this;
}

Verrou::~Verrou() { drop(); }

void Verrou::drop() {
  if (!std::exchange(tenu_, false)) return;
  // A lock broken as stale and taken over by another installer is theirs now.
  Descripteur fd(ouvrir_verrou(path_));
  if (fd.fd < 0 || !fichier::verrouiller(fd.fd)) return;
  const auto contenu = fichier::lire_plafonne(fd.fd, plafond_jeton);
  if (contenu && *contenu == token_) fichier::retirer_si_meme(path_, fd.fd);
}

Resultat<Verrou, erreur::Erreur> acquerir_verrou(const fs::path& dossier) {
  const fs::path chemin = dossier / nom_verrou;
  std::string jeton = nouveau_jeton();
  for (int essai = 0; essai < 2; ++essai) {
    EssaiVerrou e = creer_verrou(chemin, jeton);
    if (e.creation == Creation::Faite) return Verrou(chemin, std::move(jeton));
    if (e.creation == Creation::Echec) return Echec{std::move(*e.erreur)};
    if (reprendre(chemin) == Reprise::Vivant) return Echec{erreur::Erreur::installation_echouee(occupe)};
  }
  return Echec{erreur::Erreur::installation_echouee("verrou du module")};
}

std::string texte_recu(const Module& module) {
  using Ordonne = nlohmann::ordered_json;
  Ordonne fichiers = Ordonne::array();
  for (const auto& f : module.files) {
    Ordonne e = Ordonne::object();
    e["name"] = f.name;
    e["size"] = f.size;
    e["sha256"] = f.sha256;
    fichiers.push_back(std::move(e));
  }
  Ordonne recu = Ordonne::object();
  recu["key"] = module.key;
  recu["version"] = module.version.fmt();
  recu["files"] = std::move(fichiers);
  return recu.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::optional<Recu> lire_recu(const fs::path& dossier) {
  const auto texte = fichier::lire_plafonne(dossier / nom_recu, plafond_recu, fichier::Liens::Suivre,
                                            fichier::AuDela::Couper);
  if (!texte) return std::nullopt;
  auto json = json_strict::lire(*texte);
  if (!json) return std::nullopt;
  return lire_recu_json(*json);
}

bool file_ok(const fs::path& chemin, std::uint64_t size, const std::string& sha256) {
  struct stat st {};
  if (::lstat(chemin.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size) {
    return false;
  }
  CleEmpreinte cle = cle_de(chemin, st);
  {
    Cache& c = EMPREINTES();
    std::lock_guard garde(c.verrou);
    if (const auto it = c.entrees.find(cle); it != c.entrees.end()) return it->second == sha256;
  }
  Descripteur fd(::open(chemin.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return false;
  sha256::Calcul empreinte;
  std::vector<char> tampon(tampon_hachage);
  for (;;) {
    const ssize_t n = ::read(fd.fd, tampon.data(), tampon.size());
    if (n < 0) return false;
    if (n == 0) break;
    empreinte.ajouter(tampon.data(), static_cast<std::size_t>(n));
  }
  std::string hex = empreinte.finir();
  if (hex.empty()) return false;
  const bool egal = hex == sha256;
  retenir(std::move(cle), std::move(hex));
  return egal;
}

std::optional<ModuleState> state_in(const Module& module, const fs::path& dossier) {
  if (auto recu = lire_recu(dossier); recu && recu->key == module.key && !recu->files.empty()) {
    if (auto version = version::Version::parse(recu->version)) {
      std::uint64_t total = 0;
      bool intact = true;
      for (const auto& f : recu->files) {
        if (!safe_file_name(f.name) || !file_ok(dossier / f.name, f.size, f.sha256)) {
          intact = false;
          break;
        }
        total += f.size;
      }
      if (intact) return ModuleState{std::move(*version), total};
    }
  }
  if (module.files.empty()) return std::nullopt;
  std::uint64_t total = 0;
  for (const auto& f : module.files) {
    if (!file_ok(dossier / f.name, f.size, f.sha256)) return std::nullopt;
    total += f.size;
  }
  return ModuleState{module.version, total};
}

Resultat<void, erreur::Erreur> install(Source& source, const Module& module, const fs::path& dossier,
                                       Avancement& avancement) {
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return Echec{erreur_disque(ec)};
  fs::permissions(dossier, fs::perms::owner_all, fs::perm_options::replace, ec);

  auto verrou = acquerir_verrou(dossier);
  if (!verrou) return Echec{std::move(verrou.erreur())};
  return installer_sous_verrou(source, module, dossier, avancement);
}

Resultat<void, erreur::Erreur> uninstall(const Module& module, const fs::path& dossier) {
  struct stat st {};
  if (::stat(dossier.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};

  auto verrou = acquerir_verrou(dossier);
  if (!verrou) return Echec{std::move(verrou.erreur())};

  std::vector<std::string> noms;
  for (const auto& f : module.files) noms.push_back(f.name);
  for (auto& f : fichiers_du_recu(module, dossier)) {
    if (safe_file_name(f.name)) noms.push_back(std::move(f.name));
  }
  noms.emplace_back(nom_recu);

  for (const auto& nom : noms) {
    if (::unlink((dossier / nom).c_str()) != 0 && errno != ENOENT) return Echec{disque_errno(errno)};
  }
  verrou->drop();
  ::rmdir(dossier.c_str());
  return {};
}

}  // namespace modules
