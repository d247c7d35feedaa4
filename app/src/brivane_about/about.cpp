#include "brivane_about/about.hpp"

namespace brivane_about {

Choix show(ImGuiContext&, const Infos&, velmora_shell::FontId) { return {}; }

}  // namespace brivane_about
