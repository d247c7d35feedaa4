// Version numbers of apps, modules and the hub: read leniently, ordered by
// semantic-version precedence with build metadata as the last tie-break.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace version {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty when none
  std::vector<std::string> build;  // build metadata identifiers, empty when none

  // Trims Unicode white space, drops one leading "v"/"V", takes one or two
  // missing parts as zero, then reads a strict semantic version; none when the
  // text is empty, longer than 64 bytes or not a version.
  static std::optional<Version> parse(std::string_view entree);

  // "major.minor.patch", then "-pre" and "+build" when present.
  std::string fmt() const;

  // Equal only when every part, build metadata included, is written the same.
  friend bool operator==(const Version&, const Version&) = default;
  // Precedence: numbers, then pre-release (none ranks above some), then build
  // metadata (none ranks below some).
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
};

std::ostream& operator<<(std::ostream& os, const Version& v);

// True exactly when the candidate ranks strictly above the current version.
bool is_newer(const Version& actuelle, const Version& candidate);

}  // namespace version
