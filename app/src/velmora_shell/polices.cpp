/*
 * Registers the four embedded Inter weights and puts Inter-Regular first in the proportional
 * family. It adds bold, semibold and medium families, then hands the definitions to the context.
 */
#include "velmora_shell/polices.hpp"

#include <string>
#include <vector>

#include "velmora_shell/font_family.hpp"

namespace polices {

void installer(ImGuiContext* ctx) {
  using velmora_shell::FontFamily;
  velmora_shell::FontDefinitions d = velmora_shell::FontDefinitions::toolkit_default();
  const auto proportionnelle = d.families.find(FontFamily::proportional());
  // Copied before Inter-Regular is inserted, so the named families fall back only to the toolkit's
  // own proportional fonts; with no proportional family they hold just their Inter face.
  const std::vector<std::string> base =
      proportionnelle != d.families.end() ? proportionnelle->second : std::vector<std::string>{};
  for (const char* nom : {"Inter-Regular", "Inter-Medium", "Inter-SemiBold", "Inter-Bold"}) {
    d.font_data[nom] = velmora_shell::FontData{velmora_shell::embedded_font(nom), velmora_shell::GlyphSet::Text};
  }
  if (proportionnelle != d.families.end()) {
    proportionnelle->second.insert(proportionnelle->second.begin(), "Inter-Regular");
  }
  auto famille = [&](const char* nom, const char* police) {
    std::vector<std::string> liste{police};
    liste.insert(liste.end(), base.begin(), base.end());
    d.families[FontFamily::named(nom)] = std::move(liste);
  };
  famille("bold", "Inter-Bold");
  famille("semibold", "Inter-SemiBold");
  famille("medium", "Inter-Medium");
  velmora_shell::add_fonts(d);
  velmora_shell::set_fonts(ctx, std::move(d));
  velmora_shell::install_fonts(ctx);
}

}  // namespace polices
