// The large window's own pieces: the update count beside "Mises à jour", a
// sidebar entry, the account menu and the page frame's content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "ecrans/commun.hpp"
#include "ecrans/contexte.hpp"
#include "velmora_shell/region.hpp"

namespace ecrans {

// The count of "Mises à jour": installed apps with an offered stable update, plus the hub's own.
std::size_t nombre_mises_a_jour(const modele::Instantane& instantane);

// One sidebar entry in the rectangle: highlight, icon (or the image when given) and label.
velmora_shell::Response barre_element(Region& ui, const ImRect& rect, const Icone& icone,
                                      std::optional<ImTextureID> image, std::string_view libelle, bool choisi);

// The account menu's body: header, account page, settings, sign out.
void menu_compte(Region& menu, std::string_view entete, Contexte& ctx, std::string_view raccourci);

// The page frame's content: pins the width, zero spacing, then the page's screen.
void afficher_page(Region& ui, std::uint8_t page, Contexte& ctx);

}  // namespace ecrans
