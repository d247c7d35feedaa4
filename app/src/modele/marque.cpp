/*
 * Fills a fresh Brand with the hub's fonts, name, version, tagline, site, light and dark colours,
 * and whatever logo the caller passes.
 */
#include "modele/marque.hpp"

#include "constantes.hpp"

namespace app {

velmora_shell::Brand marque(std::optional<ImTextureID> logo) {
  velmora_shell::Brand b;
  b.display = velmora_shell::FontFamily::named("bold");
  b.emphasis = velmora_shell::FontFamily::named("semibold");
  b.name = "Velmora Suite";
  b.version = constantes::version;
  b.tagline = "Toutes les apps Velmora, au même endroit";
  b.site = constantes::site;
  b.color_light = velmora_shell::Color::hex(0x111111);
  b.color_dark = velmora_shell::Color::hex(0xf5f5f7);
  b.logo = logo;
  return b;
}

}  // namespace app
