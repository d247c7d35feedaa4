// What is drawn inside the four confirmation dialogs, and the toast's text.
// A body only draws and reports which footer button was clicked; the frame
// loop owns the dialog and acts on the answer.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/velmora_app.hpp"

namespace app {

// A body's answer this frame: yes (primary button), no (cancel), or unset.
using Reponse = std::optional<bool>;

// Close a running app before updating it.
void fiche_fermer(velmora_shell::Region& ui, std::string_view nom_app, const velmora_shell::Brand& brand,
                  Reponse& reponse);
// Uninstall an add-on module of the app.
void fiche_module(velmora_shell::Region& ui, std::string_view nom_module, velmora_shell::VelmoraApp app,
                  const velmora_shell::Brand& brand, Reponse& reponse);
// The test link of a phone-only app; the primary button reads "Lien copié" once copied.
// When the browser did not take the link (`ouvert` false) the text says so.
void fiche_lien(velmora_shell::Region& ui, std::string_view nom_app, const velmora_shell::Brand& brand, bool copie,
                Reponse& reponse, bool ouvert = true);
// Uninstall an app; the toggle edits `avec_reglages` (remove its settings and modules too).
void fiche_desinstaller(velmora_shell::Region& ui, std::string_view nom_app, bool ouverte, bool& avec_reglages,
                        const velmora_shell::Brand& brand, Reponse& reponse);

// The toast's text, wrapping within min(content width - 80, 520).
void texte_message(velmora_shell::Region& ui, const ImRect& contenu, std::string_view texte,
                   velmora_shell::Color couleur);
// The height of the toast's frame for the text: its wrapped text and the frame's margins.
float hauteur_message(ImGuiContext* ctx, const ImRect& contenu, std::string_view texte);

}  // namespace app
