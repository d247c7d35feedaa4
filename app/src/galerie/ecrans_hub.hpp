// The hub's screens for review by eye: the large window on the all-apps page,
// the app card in each of its states, the labs page and the compact window,
// each in both themes: `velmora_galerie --ecrans [out.png]`; the home and
// updates pages: `velmora_galerie --accueil [out.png]`.
#pragma once

#include <string>

namespace galerie {

int galerie_ecrans(const std::string& sortie);

// The home page, the updates page, the hub's update banner in each of its
// states and the recent news with long notes, both themes:
// `velmora_galerie --accueil [out.png]`.
int galerie_accueil(const std::string& sortie);

}  // namespace galerie
