// The design system: colours, themes and style, fonts and text layout, icons
// and painters, and the shell state every screen reaches through its ImGui
// context.
#pragma once

#include "velmora_shell/couleur.hpp"
#include "velmora_shell/etat.hpp"
#include "velmora_shell/familles.hpp"
#include "velmora_shell/finition.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/libelles.hpp"
#include "velmora_shell/mise_en_page.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/theme.hpp"
