// The AI modules page's per-state rules of a module card, kept apart from the
// drawing so that each state can be checked on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

}  // namespace ecrans::ai
