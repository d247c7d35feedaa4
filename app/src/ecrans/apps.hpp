// The all-apps page: the sections of installed, installable and coming apps
// as grids of cards, the updates banner above them, and the search.
#pragma once

#include <cstddef>
#include <vector>

#include "ecrans/contexte.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans::apps {

using velmora_shell::Region;

// The three sections of the page, each in snapshot order, filtered by the search.
struct Sections {
  std::vector<const modele::AppVue*> installees;
  std::vector<const modele::AppVue*> disponibles;
  std::vector<const modele::AppVue*> bientot;
};
Sections sections(const modele::Instantane& instantane, std::string_view recherche);

// Installed apps with an offered stable update, whatever the search.
std::vector<const modele::AppVue*> mises_a_jour(const modele::Instantane& instantane);

// Columns of a card grid: 2 below 820 points, else 3.
int colonnes(float largeur);

// The banner "N mises à jour disponibles" with its "Tout mettre à jour" button.
void bandeau_mises_a_jour(Region& ui, Contexte& ctx, const std::vector<const modele::AppVue*>& liste);
// The title, when n apps have an update: "1 mise à jour disponible", "3 mises à jour disponibles".
std::string titre_bandeau(std::size_t n);
// The detail: "Velmora Kellis passe en version 2.1." or "… ont une nouvelle version.".
std::string detail_bandeau(const std::vector<const modele::AppVue*>& liste);

// Rows of ordinary cards, `colonnes` to a row, each `hauteur` high, 16 apart.
void grille(Region& ui, const std::vector<const modele::AppVue*>& liste, std::size_t nombre, int colonnes,
            Contexte& ctx, float hauteur, bool beta = false);

}  // namespace ecrans::apps
