// What reads colours by role, or derives them, and numbers that are no colour.
ImGuiID id_lien(ImGuiID memoire) { return ImHashData(&memoire, sizeof memoire, 0x6c69656e); }
ImVec4 couleur_fond(bool sombre) { return to_imvec4(Palette::of(sombre).background); }
ImVec4 uv_lignes[IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1];
Color lavee(Color f) { return Color{lisse(f.r), lisse(f.g), lisse(f.b), 255}; }
ControlColor role{ControlColor::Danger};
Color toggle_track_color(float t2, bool hovered, Color accent, bool dark);
ImU32 teinte = to_imgui(Color{}, 1.0f) & ~IM_COL32_A_MASK;
ImU32 col = teinte | (a << IM_COL32_A_SHIFT);
const Color vide = Color::transparent();
