// The help page's link rows and the addresses the hub's help links open.
#pragma once

#include <string>
#include <string_view>

#include "velmora_shell/ph.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans::autres {

// A 62-point row across the available width: icon disc, title, subtitle and a
// caret, highlighted under the pointer; the caller tests the click.
velmora_shell::Response ligne_lien(velmora_shell::Region& region, velmora_shell::Ph icone, std::string_view titre,
                                   std::string_view sous_titre);

// The account service's web site ("Gérer mon compte Brivane", the labs community).
std::string adresse_brivane();
// The maker's web site (tutorials).
std::string adresse_site();
// A message to the maker's support address whose subject reads
// "Velmora Suite - Signaler un problème".
std::string adresse_signalement();

}  // namespace ecrans::autres
