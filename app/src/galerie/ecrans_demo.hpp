// Every page of the hub drawn from a snapshot like the demo's data, as the
// demo's team account sees it: the eight pages of the large window and the
// compact window, each in both themes: `velmora_galerie --demo [out.png]`.
#pragma once

#include <string>

#include "modele/modele.hpp"

namespace galerie {

// The demo catalogue as the bridge shows it to a team member: Kellis 1.3.2
// installed with 1.4.0 offered and its voice module installed, Zindo with a
// beta, the other available apps, two coming soon, two phone-only (one for
// the team), the modules, and a hub update.
modele::Instantane instantane_demo();

int galerie_demo(const std::string& sortie);

}  // namespace galerie
