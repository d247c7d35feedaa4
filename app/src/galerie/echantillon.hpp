// A sample snapshot for reviewing the screens by eye: every app of the family
// in one of the states a card can show, and the same states named one by one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "modele/modele.hpp"

namespace galerie {

// The ten apps: installed, with an update, running, downloading, installing,
// failed, not installed, coming soon and phone-only; an update of the hub too.
modele::Instantane echantillon();

// One app view per card state, with the state's name: not installed,
// downloading with progress, installing, installed, update available,
// running, error, coming soon, mobile.
std::vector<std::pair<std::string, modele::AppVue>> etats_carte();

}  // namespace galerie
