// ImGui's colour type.
const ImU32 fond = ImColor(0.1f, 0.2f, 0.3f);
