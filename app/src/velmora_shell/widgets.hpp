// The screens' small building blocks: page and section titles, a button
// painted into the caller's rectangle, pills, a count badge, texts cut or
// wrapped into a rectangle, the search field, and the measures that let a
// screen lay them out before drawing. Texts are laid out as given (no
// replacement of narrow no-break spaces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora_shell.hpp"

namespace widgets {

using velmora_shell::Color;
using velmora_shell::FontId;
using velmora_shell::Palette;
using velmora_shell::Region;
using velmora_shell::Response;
using velmora_shell::Role;

// The kind of a pill: blue ("Bêta") or grey ("Bientôt", "Mac uniquement"…).
enum class Pastille : std::uint8_t { Bleue = 0, Grise = 1 };
// The kind of a button drawn by bouton_dans; values above 3 draw as Inverse.
enum class Bouton : std::uint8_t { Plein = 0, Contour = 1, Gris = 2, Inverse = 3 };

// Colours of a button of that kind (an outline for Contour only): hovered only
// when enabled; a disabled button keeps its resting fill and its fill and
// label are at 45 %.
velmora_shell::ButtonColors couleurs_bouton(Bouton genre, bool survole, bool actif, const Palette& palette);

// Fill and text colour of a pill.
struct CouleursPastille {
  Color fond;
  Color texte;
  friend bool operator==(const CouleursPastille&, const CouleursPastille&) = default;
};
CouleursPastille couleurs_pastille(Pastille genre, const Palette& palette);

// The page title (bold 32) and, when not empty, its subtitle (15, muted) 4 below, wrapped.
void titre_page(Region& region, std::string_view titre, std::string_view sous_titre);
// A small-caps section title across the available width.
void titre_section(Region& region, std::string_view texte);
// A button drawn exactly in the rectangle; its id comes from the region, the
// label and the rectangle's corner. Disabled: faded, hover only, no click.
Response bouton_dans(Region& region, const ImRect& rect, std::string_view libelle, Bouton genre, bool actif);
// Width a button needs for the label at that size: label in semibold plus 2 × max(0.95 × size, 12).
float largeur_bouton(Region& region, std::string_view libelle, float taille);
// Width of a pill: its text in semibold 11.5 plus 16.
float largeur_pastille(Region& region, std::string_view texte);
// Draws a pill 20 high with its top-left at the point; returns its rectangle.
ImRect pastille(Region& region, std::string_view texte, Pastille genre, ImVec2 point);
// Allocates a pill at the region's cursor, describes it and draws it.
Response pastille_ui(Region& region, std::string_view texte, Pastille genre);
// A count badge centred on the point: a 20-point circle, wider for long counts.
void compteur(Region& region, std::size_t nombre, ImVec2 centre);
// A one-line label in the rectangle, cut with "…" when too long.
Response texte_coupe(Region& region, const ImRect& rect, std::string_view texte, const FontId& police, Color couleur);
// A label wrapped to the rectangle's width, at most `lignes` rows, the last cut with "…".
Response texte_lignes(Region& region, const ImRect& rect, std::string_view texte, const FontId& police,
                      Color couleur, std::size_t lignes);
// Height of the text wrapped at the width and limited to `lignes` rows (what texte_lignes draws).
float hauteur_lignes(Region& region, std::string_view texte, const FontId& police, std::size_t lignes, float largeur);
// The search field in the rectangle, editing the text in place; returns the
// text field's response (changed when the text was edited).
Response champ_recherche(Region& region, const ImRect& rect, std::string& recherche);
// The search field's id: velmora_shell::request_focus with it puts the focus in the field (⌘F).
ImGuiID id_recherche();
// Describes a widget (its role and label) for assistive technologies; draws nothing.
void libelle(const Response& reponse, Role genre, std::string_view texte);

}  // namespace widgets
