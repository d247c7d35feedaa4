// The compact window's lists and content: the update row, the tiles of the
// user's apps, the install rows and the line of coming apps.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "ecrans/contexte.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans::compact {

using velmora_shell::Region;

// Installed apps, and apps being installed or uninstalled that are not phone-only.
std::vector<const modele::AppVue*> tes_apps(std::span<const modele::AppVue> apps);
// Apps that can be installed now: not installed, idle, not soon, phone-only or offered.
std::vector<const modele::AppVue*> a_installer(std::span<const modele::AppVue> apps);
// Apps still to come.
std::vector<VelmoraApp> a_venir(std::span<const modele::AppVue> apps);
// The short names of the apps ("Kellis").
std::vector<std::string> noms_courts(std::span<const VelmoraApp> apps);
// "Zindo arrive bientôt", "Zindo, Morva et Harlo arrivent bientôt".
std::string texte_a_venir(std::span<const VelmoraApp> apps);

// The content of the scroll area.
void contenu(Region& ui, Contexte& ctx);

}  // namespace ecrans::compact
