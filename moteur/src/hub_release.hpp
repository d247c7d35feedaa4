// The hub's own newest release as the catalogue announces it: one package
// per platform, validated apart from the rest of the catalogue so that a
// fault here only drops the hub release.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "erreur.hpp"
#include "policy.hpp"
#include "release.hpp"
#include "resultat.hpp"
#include "version.hpp"

namespace lecture_json {
class Lecteur;
}  // namespace lecture_json

namespace autoupdate {

struct HubPackage {
  std::string url;         // accepted by the URL policy, holds "/velmora-suite/{version}/"
  std::uint64_t size = 0;  // 1 to 4 GiB inclusive
  std::string sha256;      // 64 lower-case hexadecimal digits

  friend bool operator==(const HubPackage&, const HubPackage&) = default;
};

struct HubRelease {
  version::Version version;
  std::string title;  // at most 60 characters
  std::string notes;  // at most 2000 characters, tab and line feed allowed
  std::string date;   // at most 40 characters
  // At most one package per platform, in the order of the platforms' keys.
  std::vector<std::pair<manifeste::Platform, HubPackage>> packages;

  // The package of a platform as an ordinary release (no minimum system); none
  // when the hub has no package for it.
  std::optional<manifeste::Release> release(manifeste::Platform p) const;

  friend bool operator==(const HubRelease&, const HubRelease&) = default;
};

// The records as the JSON reader takes them from the catalogue.
struct RawHubPackage {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};
struct RawHub {
  std::string version;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  // A map: a key given twice keeps its later package.
  std::optional<std::map<std::string, RawHubPackage>> packages;
};

// Reads the "hub" object; its faults (missing key, repeated key in a record,
// wrong type) are the reader's and refuse the whole catalogue.
RawHub lire_raw_hub(lecture_json::Lecteur& l, nlohmann::json& v);

// The hub's text check: the text unchanged (absent gives the empty text), or
// CatalogueIllisible with "hub.{field}" for a text too long or holding a
// control character.
Resultat<std::string, erreur::Erreur> verifier_texte(std::string_view champ, std::optional<std::string> valeur,
                                                     std::size_t max, bool multiligne);

// Validates the hub object; CatalogueIllisible with the fault's text
// ("hub.version", "hub.packages.{key}.size", ...) on the first fault.
Resultat<HubRelease, erreur::Erreur> parse(RawHub brut, policy::Policy p);

}  // namespace autoupdate
