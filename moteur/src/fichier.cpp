#include "fichier.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "nom_temporaire.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;

namespace fichier {
namespace {

std::string nom_du_temporaire(const fs::path& nom) {
  return '.' + texte::utf8_avec_remplacement(nom.native()) + "." + nom_temporaire::horodatage() + ".tmp";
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

}  // namespace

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
  const fs::path temporaire = dossier / (ecriture.temporaire.empty() ? nom_du_temporaire(nom) : ecriture.temporaire);
  Descripteur f(::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ecriture.mode));
  if (f.fd < 0) return Echec{EchecEcriture{Etape::Temporaire, code_errno(), temporaire}};
  // Closed before it is removed; kept only once renamed into place (a link
  // leaves the target's own name, so the temporary one always goes).
  Garde garde(temporaire, Garde::Genre::Fichier);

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

}  // namespace fichier
