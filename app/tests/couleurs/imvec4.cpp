// An ImVec4 from numbers.
void fond(ImVec4* c) { c[ImGuiCol_WindowBg] = ImVec4(0.11f, 0.12f, 0.13f, 1.0f); }
