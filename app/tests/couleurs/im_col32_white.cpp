// One of ImGui's named colours.
void peindre(ImDrawList* dl, ImVec2 a, ImVec2 b) { dl->AddRect(a, b, IM_COL32_WHITE); }
