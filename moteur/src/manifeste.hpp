// The catalogue manifest: fetched from the account service and validated as
// one document, refused whole at its first fault, so that the engine never
// works from a half-valid catalogue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue.hpp"
#include "erreur.hpp"
#include "hub_release.hpp"
#include "module_catalogue.hpp"
#include "policy.hpp"
#include "release.hpp"
#include "resultat.hpp"

namespace manifeste {

enum class Status : std::uint8_t {
  Available = 0,
  Soon = 1,
  Mobile = 2,
};

// One offered app.
struct Entry {
  catalogue::AppKey key = catalogue::AppKey::Vorn;
  Status status = Status::Available;
  std::string tagline;      // at most 120 characters, single line
  std::string description;  // at most 600 characters, tab and line feed allowed
  std::optional<std::string> testflight;  // a join link accepted by testflight_link
  Channel stable;
  Channel beta;  // always empty unless the account is invited to betas

  friend bool operator==(const Entry&, const Entry&) = default;
};

// Largest catalogue accepted, in bytes.
inline constexpr std::size_t taille_max_document = 1'048'576;

struct Manifest {
  std::vector<Entry> apps;  // document order, at most one per app
  std::vector<modules::Module> modules;
  std::optional<autoupdate::HubRelease> hub;  // none when absent or when its own checks failed
  std::string generated;                      // not interpreted
  bool beta_invited = false;

  // Validates a whole document. Failures: FormatInconnu for a format other
  // than 1, CatalogueIllisible with the fault's text for everything else.
  static Resultat<Manifest, erreur::Erreur> parse(std::string_view document, policy::Policy p);

  // Fetches and validates the catalogue. The token goes only where the policy
  // allows it, and never into an error. Blocking (up to the agent's limits).
  static Resultat<Manifest, erreur::Erreur> fetch(std::string_view url, std::optional<std::string_view> token,
                                                  policy::Policy p);

  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// True for a beta-programme join link: the build's fixed prefix followed by
// 1 to 32 ASCII letters or digits.
bool testflight_link(std::string_view lien);

}  // namespace manifeste
