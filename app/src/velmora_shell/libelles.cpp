/*
 * Derives initials from a name and French names for punctuation keys. shortcut_label trims the key
 * and scans the noms_touches table in order for an exact match.
 */
#include "velmora_shell/libelles.hpp"

#include "casse.hpp"
#include "texte.hpp"
#include "velmora_shell/mise_en_page.hpp"

namespace velmora_shell {

namespace {

struct Nom {
  std::string_view touche;
  std::string_view nom;
};

// Only single punctuation characters are listed; any other key text falls through unchanged.
constexpr Nom noms_touches[] = {
    {"'", "Apostrophe"},    {"*", "Astérisque"},    {"+", "Plus"},
    {",", "Virgule"},       {"-", "Moins"},         {".", "Point"},
    {"/", "Barre oblique"}, {":", "Deux-points"},   {";", "Point-virgule"},
    {"<", "Inférieur à"},   {"=", "Égal"},          {">", "Supérieur à"},
    {"[", "Crochet ouvrant"}, {"\\", "Barre oblique inversée"}, {"]", "Crochet fermant"},
    {"`", "Accent grave"},
};

}  // namespace

std::string initials(std::string_view name) {
  std::string out;
  int mots = 0;
  std::size_t pos = 0;
  bool dans_mot = false, mot_fait = false;
  // Stops once two words have given an initial, even if the name goes on.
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
    if (mot_fait || !casse::lettre_ou_chiffre(c)) continue;
    mot_fait = true;
    ++mots;
    if (c < 0x80) {
      // ASCII lower-case letters are raised by subtracting 32; other code points are encoded back
      // to UTF-8 and passed through to_upper.
      out += static_cast<char>(c >= U'a' && c <= U'z' ? c - 32 : c);
    } else {
      std::string lettre;
      texte::ajouter(lettre, c);
      out += to_upper(lettre);
    }
  }
  return out;
}

std::string_view shortcut_label(std::string_view key) {
  const std::string_view t = texte::rogner(key);
  for (const Nom& n : noms_touches) {
    if (t == n.touche) return n.nom;
  }
  // The untrimmed key comes back when nothing matches: " x " stays " x ", while " , " gives
  // "Virgule".
  return key;
}

}  // namespace velmora_shell
