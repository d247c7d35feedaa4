#include "entree/disposition.hpp"

#include <string_view>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

namespace entree {
namespace {

// The keys GLFW names by the character they type on a US keyboard.
bool imprimable(int touche) { return touche >= GLFW_KEY_APOSTROPHE && touche <= GLFW_KEY_WORLD_2; }

bool rangee_des_chiffres(int touche) { return touche >= GLFW_KEY_0 && touche <= GLFW_KEY_9; }

// The GLFW key of an ASCII letter, digit or sign, when it has one of its own.
int touche_du_caractere(char c) {
  if (c >= 'a' && c <= 'z') return GLFW_KEY_A + (c - 'a');
  if (c >= 'A' && c <= 'Z') return GLFW_KEY_A + (c - 'A');
  if (c >= '0' && c <= '9') return GLFW_KEY_0 + (c - '0');
  // GLFW's codes of these signs are their ASCII codes.
  if (std::string_view("`-=[]\\;',./").find(c) != std::string_view::npos) return c;
  return GLFW_KEY_UNKNOWN;
}

}  // namespace

int touche_etiquetee(int position, const char* symbole) {
  if (!imprimable(position) || symbole == nullptr) return position;
  const std::string_view s(symbole);
  if (s.size() != 1) return position;  // none, or a character beyond ASCII
  const int touche = touche_du_caractere(s.front());
  if (touche == GLFW_KEY_UNKNOWN) return position;
  const bool lettre_ou_chiffre = (touche >= GLFW_KEY_A && touche <= GLFW_KEY_Z) || rangee_des_chiffres(touche);
  if (rangee_des_chiffres(position) && !lettre_ou_chiffre) return position;
  return touche;
}

int Disposition::lire(int touche, int scancode, bool appui, const std::function<const char*()>& symbole) {
  if (!imprimable(touche)) return touche;
  if (appui) return tenues_[scancode] = touche_etiquetee(touche, symbole());
  if (const auto t = tenues_.find(scancode); t != tenues_.end()) {
    const int lue = t->second;
    tenues_.erase(t);
    return lue;
  }
  return touche_etiquetee(touche, symbole());
}

}  // namespace entree
