// Release notes: the readable date and title line of a release, its notes cut
// to five lines with a "Voir plus" / "Voir moins" link, and the section
// "Nouveautés récentes" listing the catalogue's stable releases, newest first.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "ecrans/contexte.hpp"

namespace velmora_shell {
class Region;
}

namespace ecrans::nouveautes {

using velmora_shell::Region;

// Whose notes a block shows: an app's release, or the hub's own. The hub's
// notes keep their "Voir plus" memory apart from every app's.
struct Proprietaire {
  std::optional<VelmoraApp> app;  // none: the hub
  static Proprietaire hub() { return {}; }
};

// "7 févr. 2025" for "2025-02-07" (and for "2025-02-07T10:00:00Z"); anything
// else comes back trimmed and unchanged.
std::string date_lisible(std::string_view date);
// The trimmed title, followed by " · " and the version unless it already holds it; empty without a title.
std::string titre(const modele::Version& release);
// The height `dessiner` uses at that width.
float hauteur(Region& ui, Proprietaire qui, const modele::Version& release, float largeur);
// Draws the title line, the notes and the link at `coin`, allocating nothing.
void dessiner(Region& ui, Proprietaire qui, const modele::Version& release, ImVec2 coin, float largeur);
// The section "Nouveautés récentes"; nothing at all when no entry is left.
void liste_recentes(Region& ui, Contexte& ctx);

}  // namespace ecrans::nouveautes
