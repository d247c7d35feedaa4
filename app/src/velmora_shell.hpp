// The design system: colours, themes and style, fonts and text layout, icons
// and painters, layout regions, buttons, switches and tabs, menus and dialog
// frames, and the shell state every screen reaches through its ImGui context.
#pragma once

#include "velmora_shell/bascule.hpp"
#include "velmora_shell/boutons.hpp"
#include "velmora_shell/sign_in.hpp"
#include "velmora_shell/color.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/font_family.hpp"
#include "velmora_shell/finition.hpp"
#include "velmora_shell/hote_glfw.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/initials.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/shortcut_label.hpp"
