// The hub's screens for review by eye: the large window on the all-apps page,
// the app card in each of its states, the labs page and the compact window,
// each in both themes: `velmora_galerie --ecrans [out.png]`.
#pragma once

#include <string>

namespace galerie {

int galerie_ecrans(const std::string& sortie);

}  // namespace galerie
