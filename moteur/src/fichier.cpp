#include "fichier.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <list>
#include <thread>
#include <utility>

#include "nom_temporaire.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;

namespace fichier {
namespace {

// What the default temporary names of a target begin with.
std::string prefixe_temporaire(const fs::path& nom) { return '.' + texte::utf8_avec_remplacement(nom.native()) + "."; }

std::string nom_du_temporaire(const fs::path& nom) {
  return prefixe_temporaire(nom) + nom_temporaire::horodatage() + ".tmp";
}

// Whether the path still names the open file.
bool nomme(const fs::path& chemin, int fd) {
  struct stat ouvert {}, nomme {};
  return ::fstat(fd, &ouvert) == 0 && ::lstat(chemin.c_str(), &nomme) == 0 && ouvert.st_dev == nomme.st_dev &&
         ouvert.st_ino == nomme.st_ino;
}

// Creates the temporary file exclusively (never through a link). A locked
// one is locked before it is used: a cleaner may take it for abandoned
// between its creation and the lock, so one it removed meanwhile is made
// again (a few times at most: a cleaner removes a name only once).
int creer_temporaire(const fs::path& dossier, const fs::path& nom, const Ecriture& ecriture, fs::path& temporaire) {
  for (int essai = 0;; ++essai) {
    temporaire = dossier / (ecriture.temporaire.empty() ? nom_du_temporaire(nom) : ecriture.temporaire);
    const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ecriture.mode);
    // Without locks on this file system, no cleaner can lock it either, and
    // it leaves the file alone.
    if (fd < 0 || !ecriture.verrou || !verrouiller(fd) || nomme(temporaire, fd) || essai == 3) return fd;
    ::close(fd);
  }
}

// Makes a rename in the folder durable; the bytes are already in place, so a
// failure here changes nothing for the caller.
void vider_dossier(const fs::path& dossier) {
  Descripteur d(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) (void)vider(d.fd);
}

// The category of the refusals of this module's own.
class Categorie final : public std::error_category {
 public:
  const char* name() const noexcept override { return "fichier"; }
  std::string message(int) const override {
    return "ce n'est pas un dossier de l'utilisateur (lien ou autre propriétaire)";
  }
};

const Categorie categorie;

// A temporary file whose writer held its lock when it was first tried.
struct Tenu {
  fs::path chemin;
  Descripteur f;
};
// How often, and how far apart, such a file is tried again before it is left.
constexpr int essais_temporaire_tenu = 5;
constexpr auto pause_temporaire_tenu = std::chrono::milliseconds(100);

enum class Verrou { Pris, Occupe, Impossible };
// Takes the exclusive lock without waiting for its holder.
Verrou essayer_verrou(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Verrou::Occupe;
    if (errno != EINTR) return Verrou::Impossible;
  }
  return Verrou::Pris;
}

}  // namespace

bool verrouiller(int fd) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool retirer_si_meme(const fs::path& chemin, int fd) { return nomme(chemin, fd) && ::unlink(chemin.c_str()) == 0; }

std::error_code code_errno(int code) { return {code, std::generic_category()}; }

std::string texte_errno(int code) { return code_errno(code).message(); }

Descripteur::~Descripteur() {
  if (fd >= 0) ::close(fd);
}

std::error_code Descripteur::fermer() {
  const int f = fd;
  fd = -1;
  if (f >= 0 && ::close(f) != 0 && errno != EINTR) return code_errno();
  return {};
}

Garde::Garde(Garde&& autre) noexcept
    : chemin_(std::exchange(autre.chemin_, {})), genre_(autre.genre_), arme_(std::exchange(autre.arme_, false)) {}

Garde::~Garde() {
  if (!arme_ || chemin_.empty()) return;
  if (genre_ == Genre::Fichier) {
    ::unlink(chemin_.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(chemin_, ec);
  }
}

std::error_code ecrire_tout(int fd, const void* donnees, std::size_t taille) {
  const char* p = static_cast<const char*>(donnees);
  while (taille > 0) {
    const ssize_t n = ::write(fd, p, taille);
    if (n < 0) {
      if (errno == EINTR) continue;
      return code_errno();
    }
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    p += n;
    taille -= static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code ecrire_sortie(std::string_view texte) {
  // Whatever the C library holds for it goes first.
  (void)std::fflush(stdout);
  std::error_code ec = ecrire_tout(STDOUT_FILENO, texte.data(), texte.size());
  if (::close(STDOUT_FILENO) != 0 && errno != EINTR && !ec) ec = code_errno();
  return ec;
}

Resultat<std::string, std::error_code> lire_plafonne(int fd, std::size_t plafond, AuDela au_dela) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Echec{code_errno()};
  if (!S_ISREG(st.st_mode)) return Echec{std::make_error_code(std::errc::invalid_argument)};
  const bool couper = au_dela == AuDela::Couper;
  if (!couper && static_cast<std::uint64_t>(st.st_size) > plafond) {
    return Echec{std::make_error_code(std::errc::file_too_large)};
  }
  std::string contenu;
  contenu.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), plafond)) + 1);
  char tampon[16384];
  // One byte past the cap tells a file that grew while it was read; a cut
  // read stops at the cap itself.
  const std::size_t limite = plafond + (couper ? 0 : 1);
  while (contenu.size() < limite) {
    const ssize_t n = ::pread(fd, tampon, std::min(sizeof tampon, limite - contenu.size()),
                              static_cast<off_t>(contenu.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Echec{code_errno()};
    if (n == 0) return contenu;
    contenu.append(tampon, static_cast<std::size_t>(n));
  }
  if (couper) return contenu;
  return Echec{std::make_error_code(std::errc::file_too_large)};
}

Resultat<std::string, std::error_code> lire_plafonne(const std::filesystem::path& chemin, std::size_t plafond,
                                                    Liens liens, AuDela au_dela) {
  const int drapeaux = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (liens == Liens::Refuser ? O_NOFOLLOW : 0);
  Descripteur f(::open(chemin.c_str(), drapeaux));
  if (f.fd < 0) return Echec{code_errno()};
  return lire_plafonne(f.fd, plafond, au_dela);
}

bool dossier_a_soi(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid(); }

std::error_code pas_a_soi() { return {1, categorie}; }

std::error_code preparer_dossier_prive(const fs::path& dossier) {
  fs::path courant;
  for (const auto& composant : dossier) {
    courant /= composant;
    if (composant.empty() || courant == courant.root_path()) continue;
    if (::mkdir(courant.c_str(), 0700) != 0 && errno != EEXIST) return code_errno();
  }
  struct stat st {};
  if (::lstat(dossier.c_str(), &st) != 0) return code_errno();
  if (!dossier_a_soi(st)) return pas_a_soi();
  if ((st.st_mode & 0077) != 0 && ::chmod(dossier.c_str(), 0700) != 0) return code_errno();
  return {};
}

std::error_code vider(int fd) {
#ifdef F_FULLFSYNC
  while (true) {
    if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
    if (errno != EINTR) break;
  }
#endif
  while (true) {
    if (::fsync(fd) == 0) return {};
    if (errno != EINTR) return code_errno();
  }
}

Resultat<void, EchecEcriture> ecrire_atomique(const fs::path& cible, std::string_view octets,
                                              const Ecriture& ecriture) {
  using Etape = EchecEcriture::Etape;
  const fs::path nom = cible.filename();
  if (nom.empty() || nom == "." || nom == "..") {
    return Echec{EchecEcriture{Etape::Temporaire, std::make_error_code(std::errc::invalid_argument), {}}};
  }
  const fs::path dossier = cible.has_parent_path() ? cible.parent_path() : fs::path(".");
  if (ecriture.creer_dossiers) {
    std::error_code ec;
    fs::create_directories(dossier, ec);  // a failure shows at the creation below
  }
  fs::path temporaire;
  Descripteur f(creer_temporaire(dossier, nom, ecriture, temporaire));
  if (f.fd < 0) return Echec{EchecEcriture{Etape::Temporaire, code_errno(), temporaire}};
  // Closed before it is removed; kept only once renamed into place (a link
  // leaves the target's own name, so the temporary one always goes).
  Garde garde(temporaire, Garde::Genre::Fichier);
  // The lock belongs to the open file, not to one descriptor: a second one
  // keeps it past the first one's close, until the file is in place.
  Descripteur verrou(ecriture.verrou ? ::fcntl(f.fd, F_DUPFD_CLOEXEC, 0) : -1);
  if (ecriture.verrou && verrou.fd < 0) return Echec{EchecEcriture{Etape::Temporaire, code_errno(), temporaire}};

  std::error_code ec = ecrire_tout(f.fd, octets.data(), octets.size());
  if (!ec && ecriture.durable) ec = vider(f.fd);
  if (const std::error_code fermeture = f.fermer(); !ec) ec = fermeture;
  if (ec) return Echec{EchecEcriture{Etape::Contenu, ec, temporaire}};

  const int place = ecriture.remplacer ? ::rename(temporaire.c_str(), cible.c_str())
                                       : ::link(temporaire.c_str(), cible.c_str());
  if (place != 0) return Echec{EchecEcriture{Etape::Placement, code_errno(), temporaire}};
  if (ecriture.remplacer) garde.desarmer();
  if (ecriture.durable) vider_dossier(dossier);
  return {};
}

void retirer_temporaires_abandonnes(const fs::path& cible) {
  const fs::path dossier = cible.has_parent_path() ? cible.parent_path() : fs::path(".");
  const std::string prefixe = prefixe_temporaire(cible.filename());
  std::list<Tenu> tenus;
  std::error_code ec;
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    // "{prefix}{pid}-{nanoseconds}.tmp", the default names only.
    const std::string n = it->path().filename().string();
    if (n.size() <= prefixe.size() + 4 || !n.starts_with(prefixe) || !n.ends_with(".tmp")) continue;
    const std::string_view horodatage = std::string_view(n).substr(prefixe.size(), n.size() - prefixe.size() - 4);
    const std::size_t tiret = horodatage.find('-');
    if (tiret == 0 || tiret == std::string_view::npos || tiret + 1 == horodatage.size() ||
        horodatage.find_first_not_of("0123456789-") != std::string_view::npos ||
        horodatage.find('-', tiret + 1) != std::string_view::npos) {
      continue;
    }
    Descripteur f(::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const Verrou v = essayer_verrou(f.fd);
    if (v == Verrou::Pris) {
      // Still under its name once the lock is ours: its writer died with it.
      // A writer that finished has renamed or removed it, and one that made
      // it after this lock makes it again under another name.
      (void)retirer_si_meme(it->path(), f.fd);
    } else if (v == Verrou::Occupe) {
      Tenu& t = tenus.emplace_back();
      t.chemin = it->path();
      std::swap(t.f.fd, f.fd);
    }
  }
  // A writer at work holds its file for one write, and a killed one until
  // the kernel has ended it: a moment either way. One that holds it longer
  // is stopped or frozen, and the caller never waits for it: its file stays
  // where it is, for a later call to remove once no writer holds it.
  for (int essai = 0; essai < essais_temporaire_tenu && !tenus.empty(); ++essai) {
    std::this_thread::sleep_for(pause_temporaire_tenu);
    std::erase_if(tenus, [](const Tenu& t) {
      const Verrou v = essayer_verrou(t.f.fd);
      if (v == Verrou::Pris) (void)retirer_si_meme(t.chemin, t.f.fd);
      return v != Verrou::Occupe;
    });
  }
}

}  // namespace fichier
