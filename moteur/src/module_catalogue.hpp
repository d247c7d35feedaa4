// The add-on modules the catalogue lists: their validation, the rules for
// their file names and install folders, and where a module's folder lies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "catalogue.hpp"
#include "erreur.hpp"
#include "policy.hpp"
#include "release.hpp"
#include "resultat.hpp"
#include "version.hpp"

namespace lecture_json {
class Lecteur;
}  // namespace lecture_json

namespace modules {

// A kind of computer on which a module may run slowly.
enum class Machine : std::uint8_t {
  Apple = 0,   // a Mac with an Apple M-series chip
  Nvidia = 1,  // a PC with an NVIDIA graphics card
  Cpu = 2,     // a computer computing on its processor alone
};

struct ModuleFile {
  std::string name;        // accepted by safe_file_name, unique within the module
  std::string url;         // accepted by the URL policy with the module-file hosts
  std::uint64_t size = 0;  // 1 to 4 GiB inclusive
  std::string sha256;      // 64 lower-case hexadecimal digits

  friend bool operator==(const ModuleFile&, const ModuleFile&) = default;
};

struct Module {
  std::string key;  // 1 to 48 of [0-9a-z-], unique in the catalogue
  catalogue::AppKey app = catalogue::AppKey::Vorn;
  std::string name;         // at most 80 characters, not blank
  std::string description;  // at most 300 characters
  version::Version version;
  bool soon = false;              // "soon" rather than "available"
  std::vector<ModuleFile> files;  // at most 64, one list for every platform
  // At most one pair per platform; folder names under the data folder.
  std::vector<std::pair<manifeste::Platform, std::vector<std::string>>> install_dirs;
  std::string license;       // at most 300 characters
  std::string min_hardware;  // at most 120 characters
  std::vector<Machine> slow_on;
  std::string slow_warning;  // at most 240 characters

  // The module's folder on this computer: dir_in of the data folder and this
  // build's platform; none without a data folder or an install folder here.
  std::optional<std::filesystem::path> dir() const;
  // The base followed by the folder names of the platform's pair; none when
  // the module has no folder for that platform. Touches no disk.
  std::optional<std::filesystem::path> dir_in(const std::filesystem::path& base, manifeste::Platform p) const;

  friend bool operator==(const Module&, const Module&) = default;
};

// HOME joined with "Library/Application Support"; none when HOME is unset or
// empty. The folder need not exist.
std::optional<std::filesystem::path> data_dir();

// The records as the JSON reader takes them from the catalogue.
struct RawFile {
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};
struct RawModule {
  std::string key;
  std::string app;
  std::string name;
  std::optional<std::string> description;
  std::string version;
  std::string status;
  std::vector<RawFile> files;
  std::map<std::string, std::string> install_dir;  // a map: a repeated key keeps its later value
  std::optional<std::string> license;
  std::optional<std::string> min_hardware;
  std::vector<std::string> slow_on;
  std::optional<std::string> slow_warning;
};

// Reads one element of the "modules" array (faults go to the reader).
RawModule lire_raw_module(lecture_json::Lecteur& l, nlohmann::json& v);

// The hosts, besides the account service's, that may serve module files.
policy::Hotes hotes_fichiers();

// Validates the catalogue's modules in order, leaving out those of unknown
// apps; on the first fault, CatalogueIllisible with its text and nothing else.
Resultat<std::vector<Module>, erreur::Erreur> valider_modules(std::vector<RawModule> bruts, policy::Policy p);

// A single-line module text: the text unchanged (absent gives the empty
// text), or "{label} : plus de {limit} caractères" / "{label} : caractère de
// contrôle".
Resultat<std::string, erreur::Erreur> verifier_texte_module(std::string_view label, std::optional<std::string> texte,
                                                            std::size_t limite);

// True when the name may name a file of a module folder: 1 to 100 bytes of
// [A-Za-z0-9+-._], not starting with ".", not ending with ".part", and
// neither "module.json" nor "download.lock".
bool safe_file_name(std::string_view nom);

// The folder names of an "installDir" value, or none when it could leave the
// data folder or lie outside a "Velmora" folder.
std::optional<std::vector<std::string>> safe_install_dir(std::string_view valeur);

}  // namespace modules
