/*
 * Looks a key's text up in a fixed table of punctuation keys, after passing it through
 * texte::rogner, and returns the matching French name, or the given text when no entry matches.
 */
#include "velmora_shell/shortcut_label.hpp"

#include "texte.hpp"

namespace velmora_shell {

namespace {

struct Nom {
  std::string_view touche;
  std::string_view nom;
};

constexpr Nom noms_touches[] = {
    {"'", "Apostrophe"},    {"*", "Astérisque"},    {"+", "Plus"},
    {",", "Virgule"},       {"-", "Moins"},         {".", "Point"},
    {"/", "Barre oblique"}, {":", "Deux-points"},   {";", "Point-virgule"},
    {"<", "Inférieur à"},   {"=", "Égal"},          {">", "Supérieur à"},
    {"[", "Crochet ouvrant"}, {"\\", "Barre oblique inversée"}, {"]", "Crochet fermant"},
    {"`", "Accent grave"},
};

}  // namespace

std::string_view shortcut_label(std::string_view key) {
  const std::string_view t = texte::rogner(key);
  for (const Nom& n : noms_touches) {
    // Names are string literals, so the returned view outlives the call.
    if (t == n.touche) return n.nom;
  }
  // The original key, not t, is returned, so it stays valid only as long as the caller's buffer.
  return key;
}

}  // namespace velmora_shell
