// PROVISOIRE: removed when the shared page pieces land.
#pragma once
#include <optional>
#include <string_view>
#include "ecrans/contexte.hpp"
#include "velmora_shell/region.hpp"
namespace ecrans {
// Takes the page context, a title, a subtitle and a flag for search; the avatar below takes an
// optional ImGui texture, a position and a radius.
void entete(velmora_shell::Region& region, Contexte& ctx, std::string_view titre, std::string_view sous_titre, bool recherche);
void avatar(velmora_shell::Region& region, const connexion::Compte& compte, std::optional<ImTextureID> photo, float x, float y, float rayon);
}
