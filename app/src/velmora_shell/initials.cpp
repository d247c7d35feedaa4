/*
 * Builds up to two upper-case initials by walking the name one decoded code point at a time. It
 * tracks whether the walk is inside a word and whether that word has already given its initial.
 */
#include "velmora_shell/initials.hpp"

#include "casse.hpp"
#include "texte.hpp"
#include "velmora_shell/galley.hpp"

namespace velmora_shell {

std::string initials(std::string_view name) {
  std::string out;
  int mots = 0;
  std::size_t pos = 0;
  bool dans_mot = false, mot_fait = false;
  while (pos < name.size() && mots < 2) {
    const char32_t c = texte::suivant(name, pos);
    if (texte::est_espace(c)) {
      dans_mot = false;
      continue;
    }
    if (!dans_mot) {
      dans_mot = true;
      mot_fait = false;
    }
    // Characters that are not letters or digits are skipped without ending the word, so in "(jean"
    // the J still counts.
    if (mot_fait || !casse::lettre_ou_chiffre(c)) continue;
    mot_fait = true;
    ++mots;
    if (c < 0x80) {
      out += static_cast<char>(c >= U'a' && c <= U'z' ? c - 32 : c);
    } else {
      std::string lettre;
      texte::ajouter(lettre, c);
      out += to_upper(lettre);
    }
  }
  return out;
}

}  // namespace velmora_shell
