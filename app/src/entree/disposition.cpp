#include "entree/disposition.hpp"

#include <algorithm>
#include <string_view>

#include "entree/touches.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
// X11's headers last: their macros (None, Success…) clash with names of ours.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>

namespace entree {
namespace {

bool rangee_des_chiffres(int touche) { return touche >= GLFW_KEY_0 && touche <= GLFW_KEY_9; }

bool lettre_ascii(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The GLFW key of an ASCII letter, digit or sign, when it has one of its own.
int touche_du_caractere(char32_t c) {
  if (c >= U'a' && c <= U'z') return GLFW_KEY_A + static_cast<int>(c - U'a');
  if (c >= U'A' && c <= U'Z') return GLFW_KEY_A + static_cast<int>(c - U'A');
  if (c >= U'0' && c <= U'9') return GLFW_KEY_0 + static_cast<int>(c - U'0');
  // GLFW's codes of these signs are their ASCII codes.
  if (c < 0x80 && std::string_view("`-=[]\\;',./").find(static_cast<char>(c)) != std::string_view::npos) {
    return static_cast<int>(c);
  }
  return GLFW_KEY_UNKNOWN;
}

bool latin(const Groupes& groupes, int groupe) {
  int lettres = 0;
  for (int t = GLFW_KEY_A; t <= GLFW_KEY_Z; ++t) lettres += lettre_ascii(groupes.caractere(t, groupe)) ? 1 : 0;
  return 2 * lettres > GLFW_KEY_Z - GLFW_KEY_A + 1;
}

// The character a key symbol types, enough to tell ASCII from the rest: the
// Latin-1 and Unicode symbols as they are, any other character (the older
// Cyrillic, Greek or Hebrew symbols) as U+FFFD; 0 for none.
char32_t caractere_du_symbole(KeySym symbole) {
  if (symbole == NoSymbol) return 0;
  if ((symbole >= 0x20 && symbole <= 0x7e) || (symbole >= 0xa0 && symbole <= 0xff)) {
    return static_cast<char32_t>(symbole);
  }
  if ((symbole & 0xff000000UL) == 0x01000000UL) return static_cast<char32_t>(symbole & 0x00ffffffUL);
  return U'\uFFFD';
}

}  // namespace

Groupes groupes_du_clavier() {
  Groupes groupes;
  Display* d = glfwGetX11Display();
  if (d == nullptr) {
    // Another window system: the active group as GLFW names its keys.
    groupes.caractere = [](int position, int) -> char32_t {
      const char* nom = glfwGetKeyName(position, 0);
      if (nom == nullptr || nom[0] == '\0') return 0;
      return nom[1] == '\0' ? static_cast<unsigned char>(nom[0]) : U'\uFFFD';
    };
    return groupes;
  }
  XkbStateRec etat{};
  if (XkbGetState(d, XkbUseCoreKbd, &etat) == Success) groupes.actif = etat.group;
  // A group the layout does not have carries nothing.
  groupes.nombre = XkbNumKbdGroups;
  groupes.caractere = [d](int position, int groupe) -> char32_t {
    const int code = glfwGetKeyScancode(position);
    if (code <= 0 || code > 255) return 0;
    return caractere_du_symbole(XkbKeycodeToKeysym(d, static_cast<KeyCode>(code), groupe, 0));
  };
  return groupes;
}

int touche_etiquetee(int position, char32_t caractere) {
  if (!touche_imprimable(position)) return position;
  const int touche = touche_du_caractere(caractere);
  if (touche == GLFW_KEY_UNKNOWN) return position;
  const bool lettre_ou_chiffre = (touche >= GLFW_KEY_A && touche <= GLFW_KEY_Z) || rangee_des_chiffres(touche);
  if (rangee_des_chiffres(position) && !lettre_ou_chiffre) return position;
  return touche;
}

std::optional<int> groupe_latin(const Groupes& groupes) {
  if (!groupes.caractere) return std::nullopt;
  if (groupes.actif >= 0 && groupes.actif < groupes.nombre && latin(groupes, groupes.actif)) return groupes.actif;
  for (int g = 0; g < groupes.nombre; ++g) {
    if (latin(groupes, g)) return g;
  }
  return std::nullopt;
}

std::optional<Enfoncees> touches_enfoncees() {
  Display* d = glfwGetX11Display();
  if (d == nullptr) return std::nullopt;
  char carte[32] = {};
  XQueryKeymap(d, carte);
  Enfoncees e;
  for (std::size_t i = 0; i < e.size(); ++i) e[i] = (static_cast<unsigned char>(carte[i / 8]) >> (i % 8) & 1u) != 0;
  return e;
}

std::vector<std::pair<int, int>> Disposition::perdues(int mods,
                                                      const std::function<std::optional<Enfoncees>()>& enfoncees) {
  std::vector<std::pair<int, int>> r;
  // Right Alt held says nothing when the state has no Alt: where it is AltGr, it never has.
  const auto dementie = [&](int touche) {
    const int m = touche == GLFW_KEY_RIGHT_ALT ? 0 : mod_de_la_touche(touche);
    return m != 0 && (mods & m) == 0;
  };
  if (std::none_of(tenues_.begin(), tenues_.end(), [&](const auto& t) { return dementie(t.second); })) return r;
  const std::optional<Enfoncees> bas = enfoncees();
  for (auto t = tenues_.begin(); t != tenues_.end();) {
    const bool en_haut = bas && t->first >= 0 && static_cast<std::size_t>(t->first) < bas->size() &&
                         !(*bas)[static_cast<std::size_t>(t->first)];
    if (dementie(t->second) || en_haut) {
      r.emplace_back(*t);
      t = tenues_.erase(t);
    } else {
      ++t;
    }
  }
  return r;
}

int Disposition::lire(int touche, int scancode, bool appui, const std::function<Groupes()>& disposition) {
  if (!touche_imprimable(touche)) {
    if (appui) {
      tenues_[scancode] = touche;
    } else {
      tenues_.erase(scancode);
    }
    return touche;
  }
  const auto lue = [&] {
    const Groupes groupes = disposition();
    const std::optional<int> groupe = groupe_latin(groupes);
    return groupe ? touche_etiquetee(touche, groupes.caractere(touche, *groupe)) : touche;
  };
  if (appui) return tenues_[scancode] = lue();
  if (const auto t = tenues_.find(scancode); t != tenues_.end()) {
    const int lue_a_l_appui = t->second;
    tenues_.erase(t);
    return lue_a_l_appui;
  }
  return lue();
}

}  // namespace entree
