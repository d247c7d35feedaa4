// The hub's fonts: Inter in four weights and the icon font in three styles,
// compiled into the program and handed to ImGui once at start.
#pragma once

struct ImGuiContext;

namespace polices {

// Builds the font definitions (ImGui's defaults, Inter in front of the
// proportional family, the families "bold", "semibold" and "medium" each with
// the toolkit's proportional fonts as fallbacks, the icon families) and hands
// them to the context: they are baked before its next frame.
void installer(ImGuiContext* ctx);

}  // namespace polices
