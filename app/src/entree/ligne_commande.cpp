#include "entree/ligne_commande.hpp"

#include <algorithm>

#include "texte.hpp"

namespace entree {

Options lire_options(const std::vector<std::string>& arguments) {
  Options o;
  // Byte comparisons: an argument that is not UTF-8 never equals either option.
  o.compact = std::find(arguments.begin(), arguments.end(), "--compact") != arguments.end();
  const auto module = std::find(arguments.begin(), arguments.end(), "--module");
  if (module != arguments.end() && module + 1 != arguments.end()) {
    o.module = texte::utf8_avec_remplacement(*(module + 1));
  }
  return o;
}

}  // namespace entree
