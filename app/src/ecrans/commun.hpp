// Pieces the pages share: the page header with its search field, what Enter
// in that field does, the no-result line, the account avatar, the sidebar
// entry, the account menu, the page frame, the job progress bar, the card
// frame and a popup menu attached to a button.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include <imgui.h>
#include <imgui_internal.h>

#include "ecrans/contexte.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans {

using velmora_shell::Region;

// A sidebar icon: an icon of the hub's table, or a raw glyph of the regular icon font.
struct IconeBarre {
  struct Glyphe {
    std::uint16_t codepoint = 0;
  };
  std::variant<velmora_shell::Ph, Glyphe> valeur;
};

// The count of "Mises à jour": installed apps with an offered stable update, plus the hub's own.
std::size_t nombre_mises_a_jour(const modele::Instantane& instantane);

// One sidebar entry in the rectangle: highlight, icon (or the image when given) and label.
velmora_shell::Response barre_element(Region& ui, const ImRect& rect, const IconeBarre& icone,
                                      std::optional<ImTextureID> image, std::string_view libelle, bool choisi);

// The account menu's body: header, account page, settings, sign out.
void menu_compte(Region& menu, std::string_view entete, Contexte& ctx, std::string_view raccourci);

// The page frame's content: pins the width, zero spacing, then the page's screen.
void afficher_page(Region& ui, std::uint8_t page, Contexte& ctx);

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
