// The thirteen pictures the program carries: the ten app logos, the hub's icon,
// its small tile and the AI section's tile. They are decoded once on a
// background thread, turned into textures the first time a screen asks, and
// drawn by painters that fall back to a plain or lettered tile until then.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "services/reveil.hpp"
#include "velmora_shell/color.hpp"
#include "velmora_shell/velmora_app.hpp"

namespace velmora_shell {
class Region;
}

namespace images {

// 0-9: the logo of the app with that key; then the hub's icon and tiles.
enum class Image : std::uint8_t { IconeSuite = 10, TuileSuite = 11, VelmoraAi = 12 };
inline Image logo(velmora_shell::VelmoraApp app) { return static_cast<Image>(app); }

// A decoded picture: 8-bit RGBA rows from the top, colours premultiplied by alpha.
struct Decodee {
  int largeur = 0;
  int hauteur = 0;
  std::vector<std::uint8_t> rgba;
};

// The embedded PNG file of a picture (the window icon is IconeSuite's).
std::span<const std::uint8_t> png(Image image);
// The embedded 44 × 44 menu-bar icon: black strokes on transparency (a template picture).
std::span<const std::uint8_t> png_icone_barre();
// The texture's name: "logo-" and the app's id, "icone-suite", "tuile-suite" or "velmora-ai".
std::string nom_texture(Image image);
// Largest decoded height: 224 for a logo, 256 for the hub's icon, 128 for the tiles.
int hauteur_max(Image image);
// The fallback tile's colour of an app (opaque).
velmora_shell::Color couleur_app(velmora_shell::VelmoraApp app);
// The corner radius of a logo drawn `largeur` points wide: 22.5 % rounded, within 0..255.
std::uint8_t rayon_logo(float largeur);
// The corner radius of the hub's mark of that size: 23 % rounded, within 0..255.
std::uint8_t rayon_marque(float taille);

// The texture handle the screens draw with.
using Texture = ImTextureID;

class Images {
 public:
  // Starts the decoder thread "velmora-suite-images"; it wakes the window once when done.
  explicit Images(reveil::Poignee reveil);

  // The picture's texture, uploaded on first use (its decoded copy is then
  // dropped); none while it is not decoded.
  std::optional<Texture> texture(Image image);

 private:
  struct Partage {
    std::mutex mutex;
    std::map<Image, std::shared_ptr<const Decodee>> decodees;  // decoded, not yet uploaded
  };
  std::shared_ptr<Partage> partage_;
  std::map<Image, Texture> textures_;
};

// Decodes one PNG and scales it down to `hauteur_max` pixels high; none on any failure.
std::optional<Decodee> decoder(std::span<const std::uint8_t> png, int hauteur_max);

// The texture in `rect` as it is (no tint), corners rounded by `rayon`.
void peindre_texture(velmora_shell::Region& region, const ImRect& rect, Texture texture, std::uint8_t rayon);

// The AI section's tile in `rect`, corners rounded by `rayon`: its picture, or
// an amber square without a texture.
void dessiner_tuile_ai(velmora_shell::Region& region, const ImRect& rect, std::optional<Texture> texture,
                       std::uint8_t rayon);

// An app's rounded logo in `rect`, or a lettered tile in the app's colour without a texture.
void dessiner_logo(velmora_shell::Region& region, ImRect rect, velmora_shell::VelmoraApp app,
                   std::optional<Texture> texture);

// The hub's mark at (x, y), `taille` points a side, with "Velmora Suite" beside it;
// returns the rectangle both cover.
ImRect dessiner_marque(velmora_shell::Region& region, std::optional<Texture> texture, float x, float y,
                       float taille);

}  // namespace images
