/*
 * Writes a folder tree as a ustar archive and reads one back in two passes. lire_index walks every
 * header, checks checksums, numbers, paths and parents, and returns the members with their data
 * offsets; extraire then creates them from those offsets. Writing goes through Ecrivain, which
 * buffers output and flushes once it holds 1 MiB, with a pax 'x' member placed before any header
 * whose name, link or size does not fit. On reading, pax records and GNU 'L'/'K' members collect
 * in a Surcharges value that the next ordinary header consumes and clears. extraire relies on
 * lire_index having listed each folder before anything inside it.
 */
#include "tar.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "commun.hpp"

namespace fs = std::filesystem;

namespace plateforme::tar {
namespace {

// Largest value 11 octal digits hold (8^11 - 1); size and mtime fields are capped to it, and a
// larger size also goes in a pax "size" record.
constexpr std::uint64_t max_octal_11 = 077777777777ULL;
// Cap on the bytes of one pax or long-name member, which is read whole into memory.
constexpr std::size_t max_meta = 1 << 20;       // pax records, long names
constexpr std::size_t max_chemin = 4096;
// Cap on ordinary members in one archive; lire_index refuses the archive past it.
constexpr std::size_t max_membres = 1'000'000;

std::string echec(const fs::path& p, int code) { return p.string() + ": " + texte_errno(code); }

// Rounds up to whole 512-byte blocks: 0 stays 0, 1 becomes 512, 513 becomes 1024.
std::uint64_t arrondi_bloc(std::uint64_t n) { return (n + taille_bloc - 1) / taille_bloc * taille_bloc; }

// ---- writing ----------------------------------------------------------------

class Ecrivain {
 public:
  // Buffers bytes for one descriptor; nothing reaches the file until the buffer reaches 1 MiB or
  // vider is called, so the last call must be vider. Each method returns false only when a flush
  // fails.
  explicit Ecrivain(int fd) : fd_(fd) {}
  bool ajouter(const char* d, std::size_t n) {
    tampon_.append(d, n);
    // Below 1 MiB this only appends and returns true; at or above it the whole buffer is written
    // out.
    return tampon_.size() < (1 << 20) || vider();
  }
  bool bourrer(std::uint64_t taille) {
    // Zero padding up to the next block boundary: 700 bytes get 324 zeros, a multiple of 512 gets
    // none.
    const std::string zeros(arrondi_bloc(taille) - taille, '\0');
    return ajouter(zeros.data(), zeros.size());
  }
  bool vider() {
    if (!ecrire_tout(fd_, tampon_.data(), tampon_.size())) return false;
    tampon_.clear();
    return true;
  }

 private:
  int fd_;
  std::string tampon_;
};

void octal(char* champ, std::size_t largeur, std::uint64_t valeur) {
  // largeur - 1 digits, then NUL.
  for (std::size_t i = largeur - 1; i-- > 0;) {
    champ[i] = static_cast<char>('0' + (valeur & 7));
    valeur >>= 3;
  }
  champ[largeur - 1] = '\0';
}

void somme_de_controle(char* b) {
  // The checksum is computed with its own 8 bytes counted as spaces, as somme_valide does on
  // reading.
  std::memset(b + 148, ' ', 8);
  unsigned somme = 0;
  for (std::size_t i = 0; i < taille_bloc; ++i) somme += static_cast<unsigned char>(b[i]);
  // Six octal digits and a NUL, then a space in byte 155.
  octal(b + 148, 7, somme);
  b[155] = ' ';
}

std::string en_tete(std::string_view nom, char type, unsigned mode, std::uint64_t taille, std::int64_t mtime,
                    std::string_view lien) {
  std::string b(taille_bloc, '\0');
  // Names over 100 bytes are cut here; ecrire then also sends the full name in a pax "path"
  // record.
  std::memcpy(b.data(), nom.data(), std::min<std::size_t>(nom.size(), 100));
  octal(b.data() + 100, 8, mode & 07777);
  // uid and gid are always written as 0.
  octal(b.data() + 108, 8, 0);
  octal(b.data() + 116, 8, 0);
  // When the size is capped here, a pax "size" record written before this header carries the real
  // value.
  octal(b.data() + 124, 12, std::min(taille, max_octal_11));
  octal(b.data() + 136, 12, static_cast<std::uint64_t>(std::clamp<std::int64_t>(mtime, 0, max_octal_11)));
  b[156] = type;
  std::memcpy(b.data() + 157, lien.data(), std::min<std::size_t>(lien.size(), 100));
  // POSIX ustar magic with its NUL and version "00"; lire_index reads the 155-byte prefix only
  // after this exact magic.
  std::memcpy(b.data() + 257, "ustar\0" "00", 8);
  somme_de_controle(b.data());
  return b;
}

std::string enregistrement_pax(std::string_view cle, std::string_view valeur) {
  const std::size_t reste = 1 + cle.size() + 1 + valeur.size() + 1;  // " key=value\n"
  // The length counts its own digits, so it is found by iteration: key "path" with a 101-byte
  // value gives reste 108, a first guess of 109 has 3 digits so 111, which also has 3 digits, and
  // the record is 111 bytes.
  std::size_t longueur = reste + 1;
  while (std::to_string(longueur).size() + reste != longueur) longueur = std::to_string(longueur).size() + reste;
  return std::to_string(longueur) + " " + std::string(cle) + "=" + std::string(valeur) + "\n";
}

Resultat<void, std::string> ecrire_contenu(Ecrivain& e, const fs::path& p, std::uint64_t taille) {
  // O_NOFOLLOW makes the open fail if the path is now a link.
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Echec{echec(p, errno)};
  char tampon[1 << 16];
  std::uint64_t reste = taille;
  std::string probleme;
  for (;;) {
    const ssize_t lu = ::read(fd, tampon, sizeof tampon);
    if (lu < 0) {
      if (errno == EINTR) continue;
      probleme = echec(p, errno);
      break;
    }
    if (lu == 0) break;
    // More bytes than lstat reported: reste is forced non-zero so the call fails below instead of
    // writing past the size already in the header.
    if (static_cast<std::uint64_t>(lu) > reste) {
      reste = 1;  // grew while being read
      break;
    }
    reste -= static_cast<std::uint64_t>(lu);
    if (!e.ajouter(tampon, static_cast<std::size_t>(lu))) {
      probleme = "write: " + texte_errno(errno);
      break;
    }
  }
  ::close(fd);
  if (!probleme.empty()) return Echec{probleme};
  // Fewer bytes than the header's size also leave reste above zero; either way the header would
  // not match the data.
  if (reste != 0) return Echec{p.string() + ": file changed while it was read"};
  // Padding is added only once the whole content matched its size.
  if (!e.bourrer(taille)) return Echec{"write: " + texte_errno(errno)};
  return {};
}

// ---- reading ----------------------------------------------------------------

bool lire_a(int fd, std::uint64_t position, char* dest, std::size_t n) {
  // pread leaves the descriptor's offset untouched, so reads at any position can come in any
  // order.
  while (n > 0) {
    const ssize_t lu = ::pread(fd, dest, n, static_cast<off_t>(position));
    if (lu < 0 && errno == EINTR) continue;
    // End of file before n bytes counts as failure, like a read error.
    if (lu <= 0) return false;
    dest += lu;
    n -= static_cast<std::size_t>(lu);
    position += static_cast<std::uint64_t>(lu);
  }
  return true;
}

std::string texte_c(const char* champ, std::size_t largeur) {
  // Fields are NUL-terminated only when shorter than their width, so strnlen stops at the width.
  return std::string(champ, strnlen(champ, largeur));
}

// An octal number field: optional leading spaces, digits, then only spaces or NULs.
std::optional<std::uint64_t> lire_octal(const char* champ, std::size_t largeur) {
  std::size_t i = 0;
  while (i < largeur && champ[i] == ' ') ++i;
  std::uint64_t v = 0;
  std::size_t chiffres = 0;
  for (; i < largeur && champ[i] >= '0' && champ[i] <= '7'; ++i, ++chiffres) {
    // Refuses before the multiply once v reaches 2^60, so v*8+7 stays below 2^64.
    if (v >> 60) return std::nullopt;
    v = v * 8 + static_cast<std::uint64_t>(champ[i] - '0');
  }
  // An all-space or empty field is refused, not read as 0.
  if (chiffres == 0) return std::nullopt;
  for (; i < largeur; ++i) {
    if (champ[i] != ' ' && champ[i] != '\0') return std::nullopt;
  }
  return v;
}

std::optional<std::uint64_t> lire_decimal(std::string_view s) {
  // At most 19 digits stay below 10^19, which fits in 64 bits, so the loop cannot overflow.
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

bool bloc_nul(const char* b) {
  return std::all_of(b, b + taille_bloc, [](char c) { return c == '\0'; });
}

bool somme_valide(const char* b) {
  const auto stockee = lire_octal(b + 148, 8);
  if (!stockee) return false;
  unsigned somme = 0;
  for (std::size_t i = 0; i < taille_bloc; ++i) {
    // Bytes 148 to 155 count as spaces, matching how somme_de_controle computed the stored value.
    somme += (i >= 148 && i < 156) ? unsigned{' '} : static_cast<unsigned char>(b[i]);
  }
  return somme == *stockee;
}

// Overrides that pax records and GNU long-name members give the next header.
struct Surcharges {
  // Each is set by a meta member and used by only the next ordinary header, then reset.
  std::optional<std::string> chemin, lien;
  std::optional<std::uint64_t> taille;
  std::optional<std::int64_t> mtime;
};

// Returns an error text, or nothing when every record parsed. Each record is "LEN key=value\n"
// with LEN counting the whole record: in "11 size=42\n" the space is at 2, the record part is
// "size=42\n" of 8 bytes, and the value is "42" without the line end.
std::optional<std::string> appliquer_pax(std::string_view donnees, Surcharges& s) {
  while (!donnees.empty()) {
    const auto espace = donnees.find(' ');
    if (espace == std::string_view::npos) return "pax record without length";
    const auto longueur = lire_decimal(donnees.substr(0, espace));
    // The length must reach past the space and stay inside the data, so each pass removes at least
    // one byte and the loop ends.
    if (!longueur || *longueur <= espace + 1 || *longueur > donnees.size()) return "bad pax record length";
    const std::string_view enregistrement = donnees.substr(espace + 1, *longueur - espace - 1);
    donnees.remove_prefix(*longueur);
    if (enregistrement.empty() || enregistrement.back() != '\n') return "pax record without line end";
    const auto egal = enregistrement.find('=');
    if (egal == std::string_view::npos) return "pax record without value";
    const std::string_view cle = enregistrement.substr(0, egal);
    // Drops the final '\n'; the value may itself hold '=' since only the first one splits.
    const std::string_view valeur = enregistrement.substr(egal + 1, enregistrement.size() - egal - 2);
    // Keys other than these four are skipped.
    if (cle == "path") {
      s.chemin = std::string(valeur);
    } else if (cle == "linkpath") {
      s.lien = std::string(valeur);
    } else if (cle == "size") {
      s.taille = lire_decimal(valeur);
      if (!s.taille) return "bad pax size";
    } else if (cle == "mtime") {
      // Fractional seconds after '.' are dropped; a leading '-' fails as non-decimal.
      const auto m = lire_decimal(valeur.substr(0, valeur.find('.')));
      if (!m) return "bad pax mtime";
      s.mtime = static_cast<std::int64_t>(*m);
    }
  }
  return std::nullopt;
}

// The member's path as relative parts; nothing when it is absolute, climbs
// with "..", or holds a NUL. "./" parts and repeated slashes are dropped.
std::optional<std::string> normaliser(std::string_view nom) {
  if (nom.empty() || nom.front() == '/' || nom.find('\0') != std::string_view::npos) return std::nullopt;
  if (nom.size() > max_chemin) return std::nullopt;
  std::string sortie;
  std::size_t debut = 0;
  // Uses <= so the part after the last slash is read too: "a//./b/" yields "a/b", and "." yields
  // an empty string that lire_index takes as the root folder.
  while (debut <= nom.size()) {
    auto fin = nom.find('/', debut);
    if (fin == std::string_view::npos) fin = nom.size();
    const std::string_view partie = nom.substr(debut, fin - debut);
    // ".." anywhere refuses the whole path, even where it would stay inside.
    if (partie == "..") return std::nullopt;
    if (!partie.empty() && partie != ".") {
      if (!sortie.empty()) sortie += '/';
      sortie += partie;
    }
    debut = fin + 1;
  }
  return sortie;
}

}  // namespace

Resultat<void, std::string> ecrire(const fs::path& source, int fd) {
  // arbre::lister supplies the relative entries; each is lstat'ed here for size, mode, mtime and
  // link length.
  auto entrees = arbre::lister(source);
  if (!entrees) return Echec{entrees.erreur()};
  Ecrivain e(fd);
  const auto erreur_ecriture = [] { return Echec{"write: " + texte_errno(errno)}; };
  for (const auto& entree : *entrees) {
    const fs::path p = source / entree.relatif;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return Echec{echec(p, errno)};
    std::string nom = entree.relatif;
    std::string lien;
    std::uint64_t taille = 0;
    char type = '0';
    switch (entree.type) {
      // Folder members carry a trailing slash and size 0.
      case arbre::Type::Dossier: type = '5'; nom += '/'; break;
      case arbre::Type::Fichier: taille = static_cast<std::uint64_t>(st.st_size); break;
      case arbre::Type::Lien: {
        type = '2';
        // A link's st_size is its target length; the extra byte leaves room, and the string is
        // then cut to the count readlink returns.
        lien.resize(static_cast<std::size_t>(st.st_size) + 1);
        const ssize_t n = ::readlink(p.c_str(), lien.data(), lien.size());
        if (n < 0) return Echec{echec(p, errno)};
        lien.resize(static_cast<std::size_t>(n));
        break;
      }
    }
    std::string pax;
    // Each field that does not fit the ustar header gets a pax record; all go in one 'x' member
    // written just before this entry's header.
    if (nom.size() > 100) pax += enregistrement_pax("path", nom);
    if (lien.size() > 100) pax += enregistrement_pax("linkpath", lien);
    if (taille > max_octal_11) pax += enregistrement_pax("size", std::to_string(taille));
    if (!pax.empty()) {
      // The pax member's own header uses the fixed name "PaxHeader", mode 0644 and the entry's
      // mtime.
      const std::string h = en_tete("PaxHeader", 'x', 0644, pax.size(), st.st_mtim.tv_sec, "");
      if (!e.ajouter(h.data(), h.size()) || !e.ajouter(pax.data(), pax.size()) || !e.bourrer(pax.size())) {
        return erreur_ecriture();
      }
    }
    // This header still carries the name cut to 100 bytes and the capped size; on reading, the pax
    // records just before it take precedence.
    const std::string h = en_tete(nom, type, st.st_mode, taille, st.st_mtim.tv_sec, lien);
    if (!e.ajouter(h.data(), h.size())) return erreur_ecriture();
    if (entree.type == arbre::Type::Fichier) {
      // Only regular files have data after their header.
      ESSAYER(ecrire_contenu(e, p, taille));
    }
  }
  // Two zero blocks end the archive; vider then pushes out whatever is still buffered.
  const std::string fin(2 * taille_bloc, '\0');
  if (!e.ajouter(fin.data(), fin.size()) || !e.vider()) return erreur_ecriture();
  return {};
}

// Refus.reconnue is false only when fstat fails or the first block is missing or not a ustar
// header; any later fault marks the archive damaged.
Resultat<std::vector<Membre>, Refus> lire_index(int fd, std::uint64_t debut) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Echec{Refus{false, texte_errno(errno)}};
  const auto taille_fichier = static_cast<std::uint64_t>(st.st_size);
  const auto endommagee = [](std::string raison) { return Echec{Refus{true, std::move(raison)}}; };

  std::vector<Membre> membres;
  std::set<std::string> vus;
  std::set<std::string> dossiers;
  Surcharges surcharges;
  // position always sits on a header block, moving by one block plus the rounded data size.
  std::uint64_t position = debut;
  char b[taille_bloc];
  for (bool premier = true;; premier = false) {
    // A block that would pass the end of the file is refused before reading.
    if (position + taille_bloc > taille_fichier || !lire_a(fd, position, b, taille_bloc)) {
      if (premier) return Echec{Refus{false, "no archive header"}};
      return endommagee("truncated archive");
    }
    if (bloc_nul(b)) {
      // End of the archive: a second zero block, or the end of the file.
      if (position + 2 * taille_bloc <= taille_fichier) {
        if (!lire_a(fd, position + taille_bloc, b, taille_bloc) || !bloc_nul(b)) return endommagee("data after the end marker");
      }
      // Pending overrides would belong to a member that never came.
      if (surcharges.chemin || surcharges.lien || surcharges.taille) return endommagee("extended header without member");
      return membres;
    }
    // The 5-byte test accepts both the POSIX "ustar\0" magic and GNU "ustar ".
    if (std::memcmp(b + 257, "ustar", 5) != 0 || !somme_valide(b)) {
      if (premier) return Echec{Refus{false, "not an archive header"}};
      return endommagee("bad header at byte " + std::to_string(position - debut));
    }
    const auto taille_en_tete = lire_octal(b + 124, 12);
    const auto mtime_en_tete = lire_octal(b + 136, 12);
    const auto mode = lire_octal(b + 100, 8);
    if (!taille_en_tete || !mtime_en_tete || !mode) return endommagee("bad number in header");
    const char type = b[156];
    // Overrides never set the size of a meta member itself, only of the next ordinary one.
    const std::uint64_t taille = (type == 'x' || type == 'g' || type == 'L' || type == 'K')
                                     ? *taille_en_tete
                                     : surcharges.taille.value_or(*taille_en_tete);
    const std::uint64_t donnees = position + taille_bloc;
    // Comparing taille with the file size first keeps arrondi_bloc from wrapping on a huge pax
    // size.
    if (taille > taille_fichier || donnees + arrondi_bloc(taille) > taille_fichier) return endommagee("truncated archive");
    // Position moves past the data for every type, as the header declares it.
    position = donnees + arrondi_bloc(taille);

    if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
      if (taille > max_meta) return endommagee("extended header too large");
      std::string contenu(taille, '\0');
      if (!lire_a(fd, donnees, contenu.data(), contenu.size())) return endommagee("truncated archive");
      if (type == 'x') {
        if (auto probleme = appliquer_pax(contenu, surcharges)) return endommagee(*probleme);
      } else if (type == 'L') {
        // GNU long names end at the first NUL.
        surcharges.chemin = contenu.substr(0, contenu.find('\0'));
      } else if (type == 'K') {
        surcharges.lien = contenu.substr(0, contenu.find('\0'));
      }
      continue;  // a global header ('g') changes nothing we keep
    }

    std::string nom = texte_c(b, 100);
    // The 155-byte prefix is joined only after the POSIX magic.
    const std::string prefixe = std::memcmp(b + 257, "ustar\0", 6) == 0 ? texte_c(b + 345, 155) : "";
    if (!prefixe.empty()) nom = prefixe + "/" + nom;
    // A pax or 'L' path replaces both name and prefix.
    if (surcharges.chemin) nom = *surcharges.chemin;
    std::string lien = surcharges.lien.value_or(texte_c(b + 157, 100));
    const std::int64_t mtime = surcharges.mtime.value_or(static_cast<std::int64_t>(*mtime_en_tete));
    // Overrides are cleared at every ordinary header, before any check that could skip the member.
    surcharges = {};

    Membre m;
    switch (type) {
      // '\0' and '7' headers are read as plain files too.
      case '0': case '\0': case '7': m.type = arbre::Type::Fichier; break;
      case '5': m.type = arbre::Type::Dossier; break;
      case '2': m.type = arbre::Type::Lien; break;
      default: return endommagee(std::string("unsupported member type '") + type + "'");
    }
    auto chemin = normaliser(nom);
    if (!chemin) return endommagee("member path leaves the image: " + nom);
    // An empty normalised path is the archive's root folder: skipped, never recorded.
    if (chemin->empty()) {
      if (m.type != arbre::Type::Dossier) return endommagee("member without a name");
      continue;  // the image's root folder itself
    }
    if (m.type == arbre::Type::Lien && (lien.empty() || lien.find('\0') != std::string::npos)) {
      return endommagee("link without target: " + *chemin);
    }
    const auto barre = chemin->rfind('/');
    // A member's parent must already be listed as a folder, so extraire can create members in
    // order without making any folder itself; "a/b" before "a/" is refused.
    if (barre != std::string::npos && !dossiers.count(chemin->substr(0, barre))) {
      return endommagee("member outside any folder of the image: " + *chemin);
    }
    if (!vus.insert(*chemin).second) return endommagee("member twice in the image: " + *chemin);
    if (m.type == arbre::Type::Dossier) dossiers.insert(*chemin);
    if (membres.size() >= max_membres) return endommagee("too many members");
    m.chemin = std::move(*chemin);
    if (m.type == arbre::Type::Lien) m.lien = std::move(lien);
    // Set-id and sticky bits are dropped.
    m.mode = static_cast<unsigned>(*mode) & 0777;
    m.mtime = mtime;
    m.taille = m.type == arbre::Type::Fichier ? taille : 0;
    // Offset of the member's first data byte, which extraire reads with pread.
    m.position = donnees;
    membres.push_back(std::move(m));
  }
}

Resultat<void, std::string> extraire(int fd, const std::vector<Membre>& membres, const fs::path& destination) {
  // Folders are kept so their final mode and time are set after everything inside them exists.
  std::vector<const Membre*> dossiers;
  for (const auto& m : membres) {
    const fs::path p = destination / m.chemin;
    const timespec temps[2] = {{m.mtime, 0}, {m.mtime, 0}};
    switch (m.type) {
      case arbre::Type::Dossier:
        // Writable while it fills; its own mode comes last.
        if (::mkdir(p.c_str(), 0700) != 0) return Echec{echec(p, errno)};
        dossiers.push_back(&m);
        break;
      case arbre::Type::Lien:
        // The target is used as given; lire_index only checked it is non-empty and holds no NUL.
        if (::symlink(m.lien.c_str(), p.c_str()) != 0) return Echec{echec(p, errno)};
        ::utimensat(AT_FDCWD, p.c_str(), temps, AT_SYMLINK_NOFOLLOW);
        break;
      case arbre::Type::Fichier: {
        // O_EXCL with O_NOFOLLOW refuses any existing entry or link at the path, so a member never
        // writes through one.
        const int sortie = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (sortie < 0) return Echec{echec(p, errno)};
        std::string probleme;
        char tampon[1 << 16];
        // Copies in 64 KiB chunks read by pread from the member's offset.
        for (std::uint64_t fait = 0; fait < m.taille && probleme.empty();) {
          const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof tampon, m.taille - fait));
          if (!lire_a(fd, m.position + fait, tampon, n)) {
            probleme = "image read failed";
            break;
          }
          if (!ecrire_tout(sortie, tampon, n)) probleme = echec(p, errno);
          fait += n;
        }
        if (probleme.empty() && ::fchmod(sortie, m.mode & 0777) != 0) probleme = echec(p, errno);
        // Times are set after the last write, which would otherwise move the mtime again.
        if (probleme.empty() && ::futimens(sortie, temps) != 0) probleme = echec(p, errno);
        // A failing close is reported only when nothing failed before it.
        if (::close(sortie) != 0 && probleme.empty()) probleme = echec(p, errno);
        if (!probleme.empty()) return Echec{probleme};
        break;
      }
    }
  }
  // Reverse order handles deeper folders before their parents, since lire_index put each parent
  // first; a parent stays 0700 until its children's chmod and times are done.
  for (auto it = dossiers.rbegin(); it != dossiers.rend(); ++it) {
    const fs::path p = destination / (*it)->chemin;
    const timespec temps[2] = {{(*it)->mtime, 0}, {(*it)->mtime, 0}};
    if (::chmod(p.c_str(), (*it)->mode & 0777) != 0) return Echec{echec(p, errno)};
    ::utimensat(AT_FDCWD, p.c_str(), temps, 0);
  }
  return {};
}

}  // namespace plateforme::tar
