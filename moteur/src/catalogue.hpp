// The fixed family of apps the hub knows: their keys, ids, names and the
// bundle identifiers under which they are installed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// One of the known apps; the number is the app's row in the table and its order.
enum class AppKey : std::uint8_t {
  Vorn = 0,
  Kellis = 1,
  Zindo = 2,
  Morva = 3,
  Quenta = 4,
  Lurne = 5,
  Fendle = 6,
  Pimrod = 7,
  Qev = 8,
  Harlo = 9,
};

inline constexpr std::size_t nombre_apps = 10;

// Every key, in table order.
inline constexpr std::array<AppKey, nombre_apps> toutes_les_cles = {
    AppKey::Vorn,   AppKey::Kellis, AppKey::Zindo, AppKey::Morva, AppKey::Quenta,
    AppKey::Lurne,  AppKey::Fendle, AppKey::Pimrod, AppKey::Qev,  AppKey::Harlo,
};

// The key whose id is exactly this text (case-sensitive, no trimming); none otherwise.
std::optional<AppKey> parse(std::string_view id);

// The key's id, e.g. "kellis": how a key is shown in logs.
std::string_view fmt(AppKey cle);
std::ostream& operator<<(std::ostream& os, AppKey cle);

// One row of the table of known apps.
struct KnownApp {
  std::string_view id;
  std::string_view display_name;  // also the bundle's name, before ".app"
  std::string_view file_name;
  std::optional<std::string_view> macos_bundle_id;
  std::optional<std::string_view> windows_exe;
  AppKey key;

  // Empty when the app has no bundle id; else its own id, then the alternate
  // "fr.velmorastudio.<id>".
  std::vector<std::string> bundle_ids() const;
  // True when the text is exactly one of bundle_ids().
  bool accepts_bundle_id(std::string_view bundle_id) const;
};

// The whole table, one row per key in key order.
const std::array<KnownApp, nombre_apps>& table();

// The row of a key.
const KnownApp& app(AppKey cle);

}  // namespace catalogue
