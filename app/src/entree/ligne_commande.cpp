#include "entree/ligne_commande.hpp"

#include <algorithm>
#include <ranges>

#include "texte.hpp"

namespace entree {

const char usage[] =
    "utilisation : velmora_suite [--compact] [--module ID]\n"
    "  --compact      démarre dans la fenêtre compacte\n"
    "  --module ID    ouvre la page Velmora AI sur le module ID\n"
    "  -h, --help     affiche cette aide\n";

Resultat<Options, std::string> lire_options(const std::vector<std::string>& arguments) {
  Options o;
  // Byte comparisons: an argument that is not UTF-8 never equals an option.
  // The program's path counts for --compact and --module as any argument
  // does, and is never refused.
  o.compact = std::ranges::find(arguments, "--compact") != arguments.end();
  // The usage, asked for anywhere after the path (even as --module's value), wins.
  o.aide = std::ranges::any_of(arguments | std::views::drop(1),
                               [](const std::string& a) { return a == "-h" || a == "--help"; });
  std::optional<std::string> refus;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--module") {
      // The next argument is the value, whatever it looks like; only the first
      // --module counts, and one that ends the line asks for no module.
      if (i + 1 < arguments.size()) {
        if (!o.module) o.module = texte::utf8_avec_remplacement(arguments[i + 1]);
        ++i;
      }
    } else if (i > 0 && a != "--compact" && a != "-h" && a != "--help" && !refus) {
      refus = (a.starts_with('-') ? "option inconnue : " : "argument en trop : ") + texte::utf8_avec_remplacement(a);
    }
  }
  if (refus && !o.aide) return Echec{*refus};
  return o;
}

}  // namespace entree
