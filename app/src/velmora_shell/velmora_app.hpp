// The interface's key of the ten apps of the family, in the family's fixed
// order, and the constant tables the screens index by it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora_shell {

enum class VelmoraApp : std::uint8_t {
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

// Every key, in the family's order.
inline constexpr std::array<VelmoraApp, nombre_apps> toutes_les_apps = {
    VelmoraApp::Vorn,   VelmoraApp::Kellis, VelmoraApp::Zindo, VelmoraApp::Morva, VelmoraApp::Quenta,
    VelmoraApp::Lurne,  VelmoraApp::Fendle, VelmoraApp::Pimrod, VelmoraApp::Qev,  VelmoraApp::Harlo,
};

// "kellis".
std::string_view id(VelmoraApp app);
// "Velmora Kellis".
std::string_view display_name(VelmoraApp app);
// The display name without its leading "Velmora " (every repetition): "Kellis".
std::string_view short_name(VelmoraApp app);
// The tagline shown when the catalogue gives none.
std::string_view builtin_tagline(VelmoraApp app);

}  // namespace velmora_shell
