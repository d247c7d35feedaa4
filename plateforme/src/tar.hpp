// The stand-in disk image is a POSIX tar archive (ustar headers, pax records
// for long names). The reader checks the whole archive before anything is
// written, and only ever creates entries inside folders it created itself, so
// a damaged or hostile archive can neither half-mount nor reach outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "arbre.hpp"
#include "resultat.hpp"

namespace plateforme::tar {

inline constexpr std::size_t taille_bloc = 512;

// Writes the contents of `source` (not the folder itself) to the open file
// descriptor as an archive. Failure: "{path}: reason".
Resultat<void, std::string> ecrire(const std::filesystem::path& source, int fd);

struct Membre {
  arbre::Type type;
  std::string chemin;      // relative, normalised: no ".", no "..", no empty part
  std::string lien;        // target of a link
  unsigned mode = 0;       // permission bits only (no set-id, no sticky)
  std::int64_t mtime = 0;  // seconds since the epoch
  std::uint64_t taille = 0;
  std::uint64_t position = 0;  // where its bytes start in the file
};

// Why an archive is refused: `reconnue` is false when even its first block is
// not an archive's, true when it is damaged further on.
struct Refus {
  bool reconnue = true;
  std::string raison;
};

// Reads and checks the whole archive that starts at byte `debut` of the file.
Resultat<std::vector<Membre>, Refus> lire_index(int fd, std::uint64_t debut);

// Creates the members (from lire_index on the same file) inside the existing,
// empty folder, with their archived modes.
Resultat<void, std::string> extraire(int fd, const std::vector<Membre>& membres, const std::filesystem::path& destination);

}  // namespace plateforme::tar
