// Installing, inspecting and removing an add-on module in its folder: the
// folder lock "download.lock", the receipt "module.json", files filled under
// ".part" names with size and SHA-256 checks, and a process-wide digest cache.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "erreur.hpp"
#include "module_catalogue.hpp"
#include "resultat.hpp"
#include "version.hpp"

namespace modules {

// One file as the receipt lists it.
struct RecuFile {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;

  friend bool operator==(const RecuFile&, const RecuFile&) = default;
};

// What the last successful installation put in a module folder.
struct Recu {
  std::string key;
  std::string version;
  std::vector<RecuFile> files;

  friend bool operator==(const Recu&, const Recu&) = default;
};

// A module found installed: its version and the sum of its files' sizes.
struct ModuleState {
  version::Version version;
  std::uint64_t total_size = 0;

  friend bool operator==(const ModuleState&, const ModuleState&) = default;
};

// Progress of one installation, shared with whoever shows it. The installer
// stores the counters with release ordering and reads the flag with acquire
// ordering; setting `cancel` asks it to stop at the next downloaded chunk.
struct Avancement {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> cancel{false};
};

// A byte reader over one file's content.
class Lecteur {
 public:
  virtual ~Lecteur() = default;
  // Reads at most `taille` bytes into `tampon`; 0 at the end of the content;
  // on failure, a text describing it.
  virtual Resultat<std::size_t, std::string> lire(char* tampon, std::size_t taille) = 0;
};

// Where an installation gets each file's content. May yield more bytes than
// the file's size: the installer notices.
class Source {
 public:
  virtual ~Source() = default;
  virtual Resultat<std::unique_ptr<Lecteur>, erreur::Erreur> open(const ModuleFile& fichier) = 0;
};

// A held folder lock; releasing it removes the lock file only while the file
// still holds this holder's token.
class Verrou {
 public:
  Verrou(std::filesystem::path path, std::string token);
  Verrou(Verrou&& autre) noexcept;
  Verrou& operator=(Verrou&& autre) noexcept;
  Verrou(const Verrou&) = delete;
  Verrou& operator=(const Verrou&) = delete;
  ~Verrou();

  // Releases the lock now; later calls do nothing.
  void drop();

  const std::filesystem::path& path() const { return path_; }
  const std::string& token() const { return token_; }

 private:
  std::filesystem::path path_;
  std::string token_;
  bool tenu_ = true;
};

// Takes the folder's lock by creating "download.lock" exclusively. A busy
// folder fails at once with InstallationEchouee; a lock left for more than
// 1,800 seconds is broken; Disque when the file cannot be made.
Resultat<Verrou, erreur::Erreur> acquerir_verrou(const std::filesystem::path& dossier);

// The folder's receipt, or none when it is missing or unreadable.
std::optional<Recu> lire_recu(const std::filesystem::path& dossier);

// The receipt's text for a module, exactly as installation writes it.
std::string texte_recu(const Module& module);

// True when the path is a regular file (not a link) of exactly this size whose
// SHA-256 in lower-case hexadecimal equals `sha256`; false on any failure.
bool file_ok(const std::filesystem::path& chemin, std::uint64_t size, const std::string& sha256);

// Whether and at which version the module is installed in the folder: from
// the receipt while its files are intact, else from the catalogue's files.
std::optional<ModuleState> state_in(const Module& module, const std::filesystem::path& dossier);

// Installs or repairs the module in the folder under its lock, downloading
// only the files that are missing or damaged, then writes the receipt.
Resultat<void, erreur::Erreur> install(Source& source, const Module& module, const std::filesystem::path& dossier,
                                       Avancement& avancement);

// Removes the module's files and receipt under the folder's lock, then the
// folder when it is left empty. A missing folder is success.
Resultat<void, erreur::Erreur> uninstall(const Module& module, const std::filesystem::path& dossier);

// Disque carrying the I/O error's own description.
erreur::Erreur erreur_disque(const std::error_code& ec);

// A SHA-256 digest as 64 lower-case hexadecimal digits.
std::string hex_empreinte(const std::array<unsigned char, 32>& empreinte);

}  // namespace modules
