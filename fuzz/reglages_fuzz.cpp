// Feeds arbitrary bytes to the settings reader, as the file reglages.json of
// a data folder: it must never crash, hang or throw, and the settings it
// gives, written back by the hub, read back the same.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fichier.hpp"
#include "reglages/reglages.hpp"

namespace {

namespace fs = std::filesystem;

void exiger(bool condition) {
  if (!condition) __builtin_trap();
}

// A folder of this process in memory when the system has one (the writer
// flushes every file it writes).
fs::path dossier(const char* nom) {
  static const fs::path racine = [] {
    std::string modele = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/velmora-fuzz-XXXXXX");
    exiger(::mkdtemp(modele.data()) != nullptr);
    return fs::path(modele);
  }();
  const fs::path d = racine / nom;
  std::error_code ec;
  fs::create_directories(d, ec);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const fs::path lu = dossier("lu");
  {
    fichier::Descripteur f(::open((lu / "reglages.json").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    exiger(f.fd >= 0 && !fichier::ecrire_tout(f.fd, donnees, taille) && !f.fermer());
  }
  const reglages::Reglages r = reglages::Reglages::lire(lu);
  const fs::path ecrit = dossier("ecrit");
  r.ecrire(ecrit);
  exiger(reglages::Reglages::lire(ecrit) == r);
  return 0;
}
