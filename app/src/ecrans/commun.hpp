// Pieces the pages share: their three text fonts, the icon of a list entry or
// message, the page header with its search field, what Enter in that field
// does, the no-result line, the account avatar, the update badge, the job
// progress bar, the card frame and a popup menu attached to a button.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "ecrans/contexte.hpp"
#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans {

using velmora_shell::Region;

// The screens' text fonts at a size: the proportional family, and the named
// semibold and bold ones.
inline velmora_shell::FontId regulier(float taille) { return {velmora_shell::FontFamily::proportional(), taille}; }
inline velmora_shell::FontId semibold(float taille) { return {velmora_shell::FontFamily::named("semibold"), taille}; }
inline velmora_shell::FontId gras(float taille) { return {velmora_shell::FontFamily::named("bold"), taille}; }

// An icon of a sidebar entry or a page's message: one of the hub's icons, or
// a raw glyph of the regular icon font.
struct Icone {
  struct Glyphe {
    std::uint16_t codepoint = 0;
  };
  std::variant<velmora_shell::Ph, Glyphe> valeur;
};

// Paints the icon in the Regular style, centred on the point at the size.
void peindre_icone(ImDrawList* d, const Icone& icone, velmora_shell::Color couleur, ImVec2 centre, float taille);

// The page header: title and subtitle, and the search field at the right when asked.
void entete(Region& ui, Contexte& ctx, std::string_view titre, std::string_view sous_titre, bool recherche);

// Enter in the search field: opens the first installed app that matches, or
// shows the all-apps page when only apps that are not installed match.
void ouvrir_premiere(Contexte& ctx);

// "Aucune app ne correspond à « … »." below 24 points of space.
void rien_trouve(Region& ui, std::string_view recherche);

// The round account picture, or the initials on a disc.
void avatar(Region& ui, const connexion::Compte& compte, std::optional<ImTextureID> photo, float x, float y,
            float rayon);

// True when this frame's pointer events hold a release of that button that completes a click.
bool bouton_clique(ImGuiContext* ctx, ImGuiMouseButton bouton);

// The update badge of an app tile, centred on the point: a disc of the
// strong fill holding the arrows (`icone` points), ringed `anneau` points wide
// in the colour of what lies under it.
void badge_mise_a_jour(Region& ui, ImVec2 centre, float rayon, float anneau, float icone,
                       velmora_shell::Color fond);

// A job's progress bar in the track's rectangle: fully rounded, the fill at
// least as wide as the track is high (dots stay round).
void barre_progression(Region& ui, const ImRect& piste, float fraction, float minimum = 5.0f);

// The frame every card shares: fill, 1-point inside outline, radius 18.
void cadre_carte(Region& ui, const ImRect& rect);

// Where an attached menu opens: above its button (flipped below when it does
// not fit) or below it (flipped above).
enum class Sens : std::uint8_t { Dessus, Dessous };

// A popup menu attached to a button: a click on the button opens it, a click
// on the button again or outside closes it. The body runs in the menu style
// and returns true when a row was chosen (the menu then closes).
void menu_attache(Region& ui, ImGuiID id, const velmora_shell::Response& bouton, Sens sens,
                  const std::function<bool(Region&)>& corps);
// Whether the menu of that id is open.
bool menu_ouvert(ImGuiContext* ctx, ImGuiID id);

// A length that arithmetic on a narrow window may make negative, clamped at zero.
inline float positif(float v) { return v > 0.0f ? v : 0.0f; }

}  // namespace ecrans
