// The access gate's screens: the centred columns of the checking and refused
// screens over the design system's full-window backdrop. The sign-in screen is
// the design system's sign_in, which shows the same backdrop layer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/sign_in.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/region.hpp"

namespace connexion {

// The backdrop layer lives in the design system (the sign-in screen shows it
// too); the gate reaches it under its own names.
using Fond = velmora_shell::Backdrop;
inline velmora_shell::Response zone_fond(const velmora_shell::Layer& area, ImGuiContext* ctx, const Fond& fond) {
  return velmora_shell::backdrop_area(area, ctx, fond);
}
inline void montrer_fond(ImGuiContext* ctx, const velmora_shell::Palette& palette, const velmora_shell::Brand& brand) {
  velmora_shell::show_backdrop(ctx, palette, brand);
}

// What the checking screen shows.
struct Attente {
  const velmora_shell::Brand& brand;
  const velmora_shell::Palette& palette;
  const velmora_shell::Type& type;
};
// The checking screen's column: the header and "Connexion à Brivane" beside a spinner.
velmora_shell::Response zone_attente(const velmora_shell::Layer& area, ImGuiContext* ctx, const Attente& ecran);

// What the refused screen shows.
struct Refus {
  const velmora_shell::Brand& brand;
  const velmora_shell::Palette& palette;
  const velmora_shell::Type& type;
  std::string_view message;                   // why access is refused
  std::optional<std::string_view> ligne_compte;  // the account's name, else its e-mail
  bool occupe = false;                        // a check runs: "Vérification…", disabled
};
// What the user asked for on the refused screen in a frame.
enum class ChoixRefus : std::uint8_t { Rien, Reessayer, ChangerDeCompte };
struct ReponseRefus {
  velmora_shell::Response zone;
  ChoixRefus choix = ChoixRefus::Rien;
};
// The refused screen's column: the header, the reason, the account and the two buttons.
ReponseRefus zone_refus(const velmora_shell::Layer& area, ImGuiContext* ctx, const Refus& ecran);

// The account service's page where a password is reset: its "/login" page.
std::string adresse_mot_de_passe_oublie(std::string_view serveur);

}  // namespace connexion
