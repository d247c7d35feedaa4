// The labs page's own rules: which betas it lists and how far down the
// invitation message sits.
#pragma once

#include <string_view>
#include <vector>

#include "ecrans/contexte.hpp"

namespace ecrans::autres {

// The apps the labs page lists: a beta offered, status available, matching the search.
std::vector<const modele::AppVue*> betas(const modele::Instantane& instantane, std::string_view recherche);

// The gap above the invitation message: 0.22 × the height within 60..200, on 1/32 point.
float marge_invitation(float hauteur);

}  // namespace ecrans::autres
