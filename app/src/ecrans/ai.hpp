// The AI modules page and the library page: what they share with the rest of
// the screens (the coming-soon card) and the per-state rules of a module card,
// kept apart from the drawing so that each state can be checked on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ecrans/contexte.hpp"
#include "modele/modele.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans::ai {

// The pill of a module's state: its label and kind.
struct EtatAffiche {
  std::string_view libelle;
  widgets::Pastille pastille;
  bool operator==(const EtatAffiche&) const = default;
};
EtatAffiche etat_affiche(const modele::EtatModule& etat);

// One button of a module card: label, kind and the action a click appends.
struct BoutonModule {
  std::string_view libelle;
  widgets::Bouton genre;
  Action action;
  bool operator==(const BoutonModule&) const = default;
};
// The card's buttons, top to bottom, decided by the module's state.
std::vector<BoutonModule> boutons_module(const modele::VueModule& module);

// "Velmora Kellis · Version 1.2 → 1.3 · 340 Mo".
std::string ligne_meta(const modele::VueModule& module);

// The detail lines shown under the description, in order and only when present.
std::vector<std::string> lignes_detail(const modele::VueModule& module);

// Columns of a grid of coming-soon cards at that available width: 3 from 820 points, else 2.
int colonnes(float largeur);

// A coming-soon card painted inside the rectangle (nothing is allocated):
// title, body, optionally the link mark and the "Bientôt" pill.
void carte_bientot(velmora_shell::Region& region, const ImRect& rect, std::string_view titre, std::string_view corps,
                   bool lien, bool pastille);

}  // namespace ecrans::ai
