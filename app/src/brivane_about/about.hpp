// The About dialog: the hub's mark, name, version and tagline, three link rows
// and the maker line, on a card that fades in over a darkened window.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"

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

// Draws the dialog for this frame and returns what the user chose.
Choix show(ImGuiContext& ctx, const Infos& infos, velmora_shell::FontId police_titre);

}  // namespace brivane_about
