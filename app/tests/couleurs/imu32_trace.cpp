// A hexadecimal number given to a draw list as its colour.
void peindre(ImDrawList* dl, ImVec2 a, ImVec2 b) {
  dl->AddRectFilled(a, b, 0xFF332211, 4.0f);
}
