// ImGui's colour macro.
const ImU32 fond = IM_COL32(17, 18, 19, 255);
