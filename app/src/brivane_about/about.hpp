// The About dialog: the hub's mark, name, version and tagline, three link rows
// and the maker line, on a card that fades in over a darkened window.
//
// The dialog changes nothing but its own opening time in the per-id memory;
// the frame loop acts on the answer it returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"
#include "velmora_shell/region.hpp"

namespace brivane_about {

enum class Icone : std::uint8_t { Bulle, Globe, Alerte };

struct Lien {
  std::string titre;
  velmora_shell::Color couleur;  // the icon square's fill
  Icone icone = Icone::Bulle;
  std::string adresse;
};

struct Infos {
  std::optional<ImTextureID> logo;
  std::string ligne_version;
  std::vector<Lien> liens;
  std::string nom;
  std::string accroche;
  std::string ligne_editeur;
};

// One frame's answer: nothing, close, or open the clicked row's address.
struct Choix {
  struct Rien {
    bool operator==(const Rien&) const = default;
  };
  struct Fermer {
    bool operator==(const Fermer&) const = default;
  };
  struct Ouvrir {
    std::string adresse;
    bool operator==(const Ouvrir&) const = default;
  };
  std::variant<Rien, Fermer, Ouvrir> valeur = Rien{};
  bool operator==(const Choix&) const = default;
};

// The dialog's six colours for a theme.
struct Couleurs {
  velmora_shell::Color carte;    // card fill
  velmora_shell::Color puits;    // link box fill, close button at rest
  velmora_shell::Color filets;   // row separators, close button hovered
  velmora_shell::Color texte;
  velmora_shell::Color discret;  // version and maker lines, chevrons, close cross
  velmora_shell::Color survol;   // row hover fill

  static Couleurs de(bool sombre);
  friend bool operator==(const Couleurs&, const Couleurs&) = default;
};

// Ids of the dialog's two layers and of its opening time in the per-id memory.
inline constexpr std::string_view id_voile = "velmora-about-scrim";
inline constexpr std::string_view id_carte = "velmora-about-card";
inline constexpr std::string_view id_ouverture = "velmora-about-opened";

// Width of the card in a window whose content is that wide: min(width − 32, 400), never negative.
float largeur_carte(float largeur_contenu);

// Draws the dialog for this frame and returns what the user chose.
Choix show(ImGuiContext& ctx, const Infos& infos, velmora_shell::FontId police_titre);

// One link row across the available width, 48 high: icon square, title and
// chevron, a hover fill (twice as strong while held). Returns its response.
velmora_shell::Response ligne_lien(velmora_shell::Region& region, const Couleurs& couleurs,
                                   velmora_shell::Color carre, Icone icone, std::string_view titre);

// The opening time on the input clock, stored first (as now) when there is none.
double ouverture(ImGuiContext& ctx);
// Forgets the opening time: the next frame that shows the dialog fades in again.
void oublier_ouverture(ImGuiContext& ctx);

}  // namespace brivane_about
