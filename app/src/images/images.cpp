/*
 * Decodes the embedded PNGs on a background thread, hands them to the host as textures on demand,
 * and paints logos, the AI tile and the hub's mark with fallbacks. The constructor's thread walks
 * ordre. It decodes each picture with decoder (size-bounded, scaled to hauteur_max,
 * premultiplied), stores it in the Partage map under its mutex, then wakes the window once.
 * texture() moves a picture from that map into textures_: it converts it back to straight alpha,
 * uploads it through the shell's host and drops the decoded copy. The painters take that optional
 * texture and draw a plain, lettered or amber tile while it is absent.
 */
#include "images/images.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <exception>
#include <utility>

#include "fils.hpp"
#include "services/journal.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/theme.hpp"

namespace images {

// Defined in the source that app/images.cmake generates.
std::span<const std::uint8_t> png_embarque(std::size_t rang);

namespace {

using velmora_shell::Color;

// What the decoder accepts, as a general-purpose PNG decoder would by
// default: the decoded image may hold at most 512 MiB.
constexpr std::uint64_t memoire_max = 512ull << 20;
// The menu-bar icon's index among the embedded files, just after the thirteen pictures that Image
// numbers 0 to 12.
constexpr std::size_t rang_icone_barre = 13;

// One fallback colour per app key; couleur_app wraps the key modulo the table's size.
constexpr std::array<std::uint32_t, velmora_shell::nombre_apps> couleurs = {
    0x0a84ff, 0xdb2777, 0x8b5cf6, 0x06b6d4, 0x18181b, 0x3730a3, 0x16a34a, 0xf97316, 0xdc2626, 0x0d9488,
};

// Every image the decoder thread loads, in its order.
constexpr std::array<Image, 13> ordre = {
    Image{0}, Image{1}, Image{2}, Image{3}, Image{4}, Image{5}, Image{6},
    Image{7}, Image{8}, Image{9}, Image::IconeSuite, Image::TuileSuite, Image::VelmoraAi,
};

// A radius as a share of a side, rounded and clamped into a byte: 64 points at 0.225 gives 14.4,
// so 14. Zero, negative and NaN results give 0 because the test below fails for them, and anything
// above 255 gives 255.
std::uint8_t rayon(float cote, float part) {
  const float r = std::round(cote * part);  // halves away from zero
  if (!(r > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(r, 255.0f));
}

// Straight alpha → premultiplied, each channel rounded to nearest.
void premultiplier(std::vector<std::uint8_t>& rgba) {
  // Stops at the last whole pixel, so a trailing partial pixel is left alone. Example: a channel
  // of 200 under alpha 128 becomes (25600 + 127) / 255 = 100.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (std::size_t k = 0; k < 3; ++k) rgba[i + k] = static_cast<std::uint8_t>((rgba[i + k] * a + 127) / 255);
  }
}

// Premultiplied → straight alpha, for the host's upload (ImGui blends straight colours).
std::vector<std::uint8_t> sans_premultiplication(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> sortie(rgba);
  for (std::size_t i = 0; i + 3 < sortie.size(); i += 4) {
    const unsigned a = sortie[i + 3];
    // Fully transparent pixels are skipped so there is no division by zero, and their channels
    // stay as stored. Example: 100 under alpha 128 becomes (25500 + 64) / 128 = 199; the min keeps
    // the rounding from passing 255.
    if (a == 255 || a == 0) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      sortie[i + k] = static_cast<std::uint8_t>(std::min(255u, (sortie[i + k] * 255u + a / 2) / a));
    }
  }
  return sortie;
}

void contour_sombre(velmora_shell::Region& region, const ImRect& rect, std::uint8_t r) {
  // Only the dark theme gets the 1-point translucent white edge, drawn inside the rect so the tile
  // does not grow.
  if (!velmora_shell::style_of(region.ctx()).dark_mode) return;
  velmora_shell::paint_rect_stroke(region.painter(), rect, velmora_shell::CornerRadius::same(r),
                                   velmora_shell::Stroke{1.0f, Color::white_alpha(31)},
                                   velmora_shell::StrokeKind::Inside);
}

// The first character (one UTF-8 sequence) of the text.
std::string_view premier_caractere(std::string_view texte) {
  if (texte.empty()) return texte;
  const auto c = static_cast<unsigned char>(texte[0]);
  std::size_t n = 1;
  // The lead byte's high bits give the sequence length. ASCII or a stray continuation byte counts
  // as one byte, and a sequence cut off by the end of the text is clipped to what is there.
  if (c >= 0xf0) n = 4;
  else if (c >= 0xe0) n = 3;
  else if (c >= 0xc0) n = 2;
  return texte.substr(0, std::min(n, texte.size()));
}

}  // namespace

// The Image value is the embedded file's index.
std::span<const std::uint8_t> png(Image image) { return png_embarque(static_cast<std::size_t>(image)); }
std::span<const std::uint8_t> png_icone_barre() { return png_embarque(rang_icone_barre); }

std::string nom_texture(Image image) {
  switch (image) {
    case Image::IconeSuite: return "icone-suite";
    case Image::TuileSuite: return "tuile-suite";
    case Image::VelmoraAi: return "velmora-ai";
    default: break;
  }
  // Values 0 to 9 are app keys, so the cast names that app's logo.
  return "logo-" + std::string(velmora_shell::id(static_cast<velmora_shell::VelmoraApp>(image)));
}

int hauteur_max(Image image) {
  switch (image) {
    case Image::IconeSuite: return 256;
    case Image::TuileSuite:
    case Image::VelmoraAi: return 128;
    default: return 224;
  }
}

Color couleur_app(velmora_shell::VelmoraApp app) {
  return Color::hex(couleurs[static_cast<std::size_t>(app) % couleurs.size()]);
}

std::uint8_t rayon_logo(float largeur) { return rayon(largeur, 0.225f); }
std::uint8_t rayon_marque(float taille) { return rayon(taille, 0.23f); }

std::optional<Decodee> decoder(std::span<const std::uint8_t> png, int hauteur_max) {
  // stb takes the length as an int, hence the INT_MAX bound.
  if (png.empty() || png.size() > static_cast<std::size_t>(INT_MAX) || hauteur_max <= 0) return std::nullopt;
  const auto* p = reinterpret_cast<const stbi_uc*>(png.data());
  const int n = static_cast<int>(png.size());
  int largeur = 0, hauteur = 0, composantes = 0;
  // Reads the header only, so an oversized picture is refused before any pixels are allocated.
  if (stbi_info_from_memory(p, n, &largeur, &hauteur, &composantes) == 0) return std::nullopt;
  if (largeur <= 0 || hauteur <= 0) return std::nullopt;
  // Four channels, doubled for 16-bit files: 8192 × 8192 × 4 is 256 MiB and passes, while 16384 ×
  // 16384 × 4 is 1 GiB and is refused.
  const std::uint64_t octets = static_cast<std::uint64_t>(largeur) * static_cast<std::uint64_t>(hauteur) * 4 *
                               (stbi_is_16_bit_from_memory(p, n) != 0 ? 2 : 1);
  if (octets > memoire_max) return std::nullopt;

  int l = 0, h = 0, c = 0;
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(p, n, &l, &h, &c, 4),
                                                          stbi_image_free);
  // The copy and the resize below read l × h × 4 bytes, so the loaded size must match the
  // header's.
  if (!pixels || l != largeur || h != hauteur) return std::nullopt;

  Decodee image;
  if (h <= hauteur_max) {
    image.largeur = l;
    image.hauteur = h;
    image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(l) * h * 4);
  } else {
    // Fit inside a box ⌊w × size ÷ h⌋ wide and size high, keeping proportions.
    const std::int64_t boite = static_cast<std::int64_t>(l) * hauteur_max / h;
    // With hauteur_max 224, a 1000 × 449 picture gives boite 498 (498.9 floored) and facteur
    // min(0.498, 0.4989) = 0.498, so 498 × 224. A 300 × 600 one gives 112 × 224. The max keeps
    // each side at least 1.
    const double facteur = std::min(static_cast<double>(boite) / l, static_cast<double>(hauteur_max) / h);
    image.largeur = std::max(1, static_cast<int>(std::lround(l * facteur)));
    image.hauteur = std::max(1, static_cast<int>(std::lround(h * facteur)));
    image.rgba.resize(static_cast<std::size_t>(image.largeur) * image.hauteur * 4);
    // Triangle (bilinear) filter on the stored values; stb weights colours by
    // alpha while it filters, so transparent points do not bleed their colour.
    if (stbir_resize_uint8_generic(pixels.get(), l, h, 0, image.rgba.data(), image.largeur, image.hauteur, 0, 4, 3,
                                   0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR,
                                   nullptr) == 0) {
      return std::nullopt;
    }
  }
  // Both branches end premultiplied, as Decodee requires.
  premultiplier(image.rgba);
  return image;
}

Images::Images(reveil::Poignee reveil) : partage_(std::make_shared<Partage>()) {
  // The thread holds its own reference, so the shared map outlives this object while the thread
  // still runs.
  std::shared_ptr<Partage> partage = partage_;
  // Without the thread every picture keeps its fallback, which the screens
  // draw anyway until the decoding ends: the log says why the logos never come.
  const bool lance = fils::lancer("velmora-suite-images", [partage, reveil] {
    for (Image image : ordre) {
      std::optional<Decodee> d = decoder(png(image), hauteur_max(image));
      // A picture that fails to decode is simply absent, so its painters keep drawing the
      // fallback.
      if (!d) continue;
      auto decodee = std::make_shared<const Decodee>(std::move(*d));
      // Each picture is published as soon as it is ready, so screens can get some logos before
      // others.
      const std::lock_guard<std::mutex> verrou(partage->mutex);
      partage->decodees[image] = std::move(decodee);
    }
    // One wake-up after the whole list, even when some pictures failed.
    if (reveil) reveil->demander();
  });
  if (!lance) journal::avertissement("velmora_suite::images", "le fil velmora-suite-images n'a pas pu démarrer");
}

std::optional<Texture> Images::texture(Image image) {
  // Pictures already uploaded are served from the cache without taking the lock.
  if (auto it = textures_.find(image); it != textures_.end()) return it->second;
  std::shared_ptr<const Decodee> decodee;
  {
    const std::lock_guard<std::mutex> verrou(partage_->mutex);
    auto it = partage_->decodees.find(image);
    if (it == partage_->decodees.end()) return std::nullopt;
    // Only the shared pointer is copied under the lock; the conversion and upload below run
    // without holding it.
    decodee = it->second;
  }
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Without a current ImGui context nothing is uploaded, and the decoded copy stays for a later
  // call.
  if (ctx == nullptr) return std::nullopt;
  const std::vector<std::uint8_t> droite = sans_premultiplication(decodee->rgba);
  std::optional<ImTextureID> t = velmora_shell::shell(ctx).host->upload_texture(
      nom_texture(image), droite.data(), decodee->largeur, decodee->hauteur);
  // A failed upload returns none but keeps the decoded copy, so the next call tries again.
  if (!t) return std::nullopt;
  textures_[image] = *t;
  // The texture holds the picture from now on: its decoded copy goes.
  {
    const std::lock_guard<std::mutex> verrou(partage_->mutex);
    partage_->decodees.erase(image);
  }
  return *t;
}

void peindre_texture(velmora_shell::Region& region, const ImRect& rect, Texture texture, std::uint8_t r) {
  region.painter()->AddImageRounded(texture, rect.Min, rect.Max, ImVec2(0, 0), ImVec2(1, 1),
                                    velmora_shell::to_imgui(velmora_shell::image_as_is), static_cast<float>(r));
}

void dessiner_tuile_ai(velmora_shell::Region& region, const ImRect& rect, std::optional<Texture> texture,
                       std::uint8_t r) {
  if (texture) {
    peindre_texture(region, rect, *texture, r);
  } else {
    velmora_shell::paint_rect(region.painter(), rect, velmora_shell::CornerRadius::same(r), Color::hex(0xf59e0b));
  }
}

void dessiner_logo(velmora_shell::Region& region, ImRect rect, velmora_shell::VelmoraApp app,
                   std::optional<Texture> texture) {
  const std::uint8_t r = rayon_logo(rect.GetWidth());
  ImGuiContext* ctx = region.ctx();
  if (texture) {
    peindre_texture(region, rect, *texture, r);
    // Only the texture path records the paint in the shell's journal, under the texture's name.
    velmora_shell::journal_paint(ctx, velmora_shell::Role::Image, nom_texture(logo(app)), rect, Color{});
  } else {
    const Color fond = couleur_app(app);
    velmora_shell::paint_rect(region.painter(), rect, velmora_shell::CornerRadius::same(r), fond);
    const std::string_view lettre = premier_caractere(velmora_shell::short_name(app));
    // The letter is set at 45 % of the tile's height, never below 1 point, and centred using its
    // galley's measured size.
    const float taille = std::max(rect.GetHeight() * 0.45f, 1.0f);
    velmora_shell::GalleyRef g = velmora_shell::galley(
        ctx, lettre, velmora_shell::FontId{velmora_shell::FontFamily::named("bold"), taille},
        velmora_shell::ink_for(fond), 0.0f);
    const ImVec2 c = rect.GetCenter();
    velmora_shell::paint_galley(region.painter(), ImVec2(c.x - g->size.x / 2, c.y - g->size.y / 2), *g);
  }
  contour_sombre(region, rect, r);
}

ImRect dessiner_marque(velmora_shell::Region& region, std::optional<Texture> texture, float x, float y,
                       float taille) {
  ImGuiContext* ctx = region.ctx();
  const ImRect marque(x, y, x + taille, y + taille);
  const std::uint8_t r = rayon_marque(taille);
  if (texture) {
    peindre_texture(region, marque, *texture, r);
  } else {
    velmora_shell::paint_rect(region.painter(), marque, velmora_shell::CornerRadius::same(r), Color::hex(0x111111));
  }
  contour_sombre(region, marque, r);

  // With taille 40, the name is set at 22.4 points (14 at least) and starts 12.8 points right of
  // the mark (8 at least), at x + 52.8.
  const float taille_nom = std::max(taille * 0.56f, 14.0f);
  velmora_shell::GalleyRef g = velmora_shell::galley(
      ctx, "Velmora Suite", velmora_shell::FontId{velmora_shell::FontFamily::named("bold"), taille_nom},
      velmora_shell::Palette::of(ctx).text, 0.0f);
  const float gauche = x + taille + std::max(taille * 0.32f, 8.0f);
  // An empty galley is not painted, but its width still counts in the returned rectangle.
  if (!g->rows.empty()) {
    velmora_shell::paint_galley(region.painter(), ImVec2(gauche, y + taille / 2 - g->size.y / 2), *g);
  }
  // Spans the mark and the name, at the mark's height.
  return ImRect(x, y, gauche + g->size.x, y + taille);
}

}  // namespace images
