/*
 * Turns downloaded photo bytes into a small square RGBA image. decoder_photo tells the format from
 * the leading bytes, then sends PNG and JPEG to stb_image and TIFF to libtiff, which reads the
 * bytes through an in-memory client file. Both decoders read the header's dimensions and refuse an
 * oversized image before decoding any pixel, and both return full 8-bit RGBA rows from the top.
 * carre then keeps the centred square and shrinks it to 128 pixels a side when it is larger.
 */
#include "connexion/photo.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace connexion {
namespace {

constexpr std::uint64_t cote_max = 4096;
// Worked limit: 4096 × 4096 × 4 bytes is exactly 64 MiB, so the largest 8-bit RGBA image passes,
// while the same size at 16 bits per component (8 bytes per pixel) is refused.
constexpr std::uint64_t memoire_max = 64ull << 20;  // what the decoder may hold for the image
constexpr int cote_photo = 128;

enum class Format { Png, Jpeg, Tiff, Autre };

// The size test comes first, so input shorter than the signature is never read past its end.
bool commence_par(std::span<const std::uint8_t> o, std::string_view signature) {
  return o.size() >= signature.size() && std::memcmp(o.data(), signature.data(), signature.size()) == 0;
}

// Any other leading bytes give Autre, and decoder_photo returns nothing for them.
Format deviner(std::span<const std::uint8_t> o) {
  using namespace std::string_view_literals;
  if (commence_par(o, "\x89PNG\r\n\x1a\n"sv)) return Format::Png;
  if (commence_par(o, "\xFF\xD8\xFF"sv)) return Format::Jpeg;
  // Classic and big TIFF, in both byte orders.
  if (commence_par(o, "II*\0"sv) || commence_par(o, "MM\0*"sv) || commence_par(o, "II+\0"sv) ||
      commence_par(o, "MM\0+"sv)) {
    return Format::Tiff;
  }
  return Format::Autre;
}

// Checked before any pixel is decoded, from the dimensions in the header.
bool dans_les_limites(std::uint64_t largeur, std::uint64_t hauteur, std::uint64_t octets_par_pixel) {
  // The side tests run before the product, so the product is at most 4096 × 4096 × bytes per pixel
  // and cannot overflow.
  return largeur > 0 && hauteur > 0 && largeur <= cote_max && hauteur <= cote_max &&
         largeur * hauteur * octets_par_pixel <= memoire_max;
}

struct Image {
  int largeur = 0;
  int hauteur = 0;
  std::vector<std::uint8_t> rgba;
};

std::optional<Image> avec_stb(std::span<const std::uint8_t> o) {
  // stb takes the length as an int, so larger input is refused rather than truncated.
  if (o.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const auto* p = reinterpret_cast<const stbi_uc*>(o.data());
  const int n = static_cast<int>(o.size());
  int largeur = 0, hauteur = 0, composantes = 0;
  if (stbi_info_from_memory(p, n, &largeur, &hauteur, &composantes) == 0) return std::nullopt;
  // A 16-bit file counts two bytes per component in the limit check.
  const int octets = stbi_is_16_bit_from_memory(p, n) != 0 ? 2 : 1;
  if (largeur <= 0 || hauteur <= 0 || composantes <= 0 ||
      !dans_les_limites(static_cast<std::uint64_t>(largeur), static_cast<std::uint64_t>(hauteur),
                        static_cast<std::uint64_t>(composantes) * octets)) {
    return std::nullopt;
  }
  int l = 0, h = 0, c = 0;
  // Asking for 4 channels makes stb return 8-bit RGBA whatever the file holds; the unique_ptr
  // frees the buffer with stbi_image_free on every return path.
  const std::unique_ptr<stbi_uc, void (*)(void*)> pixels(stbi_load_from_memory(p, n, &l, &h, &c, 4),
                                                          stbi_image_free);
  // The decoded size must equal the size the limits were checked against.
  if (!pixels || l != largeur || h != hauteur) return std::nullopt;
  Image image{l, h, {}};
  image.rgba.assign(pixels.get(), pixels.get() + static_cast<std::size_t>(l) * h * 4);
  return image;
}

// The TIFF bytes as libtiff's client file: read-only, never mapped.
struct Memoire {
  std::span<const std::uint8_t> octets;
  std::uint64_t position = 0;
};

// Copies at most what remains and returns the count; it returns 0 when n is not positive or when a
// seek has left the position at or past the end.
tmsize_t lire(thandle_t h, void* tampon, tmsize_t n) {
  auto* m = static_cast<Memoire*>(h);
  if (n <= 0 || m->position >= m->octets.size()) return 0;
  const std::uint64_t reste = m->octets.size() - m->position;
  const std::uint64_t pris = std::min<std::uint64_t>(reste, static_cast<std::uint64_t>(n));
  std::memcpy(tampon, m->octets.data() + m->position, pris);
  m->position += pris;
  return static_cast<tmsize_t>(pris);
}

// The file is opened for reading only, so any write attempt fails with -1.
tmsize_t refuser_ecriture(thandle_t, void*, tmsize_t) { return -1; }

// Picks the base for the origin, then applies the offset read as signed; an unknown origin, a
// signed overflow or a result below zero gives -1. Example: at position 10, SEEK_CUR with an
// offset of -20 gives -10 and is refused. A position past the end is allowed; lire then returns 0.
toff_t chercher(thandle_t h, toff_t decalage, int origine) {
  auto* m = static_cast<Memoire*>(h);
  const auto delta = static_cast<std::int64_t>(decalage);
  std::int64_t base = 0;
  if (origine == SEEK_CUR) base = static_cast<std::int64_t>(m->position);
  else if (origine == SEEK_END) base = static_cast<std::int64_t>(m->octets.size());
  else if (origine != SEEK_SET) return static_cast<toff_t>(-1);
  if ((delta > 0 && base > INT64_MAX - delta) || base + delta < 0) return static_cast<toff_t>(-1);
  m->position = static_cast<std::uint64_t>(base + delta);
  return m->position;
}

int fermer(thandle_t) { return 0; }
toff_t taille(thandle_t h) { return static_cast<Memoire*>(h)->octets.size(); }
// Declining the mapping makes libtiff read every byte through lire.
int pas_de_projection(thandle_t, void**, toff_t*) { return 0; }
void pas_de_liberation(thandle_t, void*, toff_t) {}

// libtiff's complaints about a bad file are not ours to print.
int silence(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Undoes libtiff's premultiplication with rounding, capped at 255. Example: c = 64, a = 128 gives
// (16320 + 64) / 128 = 128. Alpha 0 or 255 returns c unchanged.
std::uint8_t sans_premultiplication(std::uint32_t c, std::uint32_t a) {
  if (a == 0 || a == 255) return static_cast<std::uint8_t>(c);
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
}

std::optional<Image> avec_libtiff(std::span<const std::uint8_t> o) {
  Memoire memoire{o, 0};
  const std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(),
                                                                             TIFFOpenOptionsFree);
  if (!options) return std::nullopt;
  // A single allocation libtiff attempts may not exceed the same 64 MiB as the pixel limit.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(memoire_max));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), silence, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), silence, nullptr);
  const std::unique_ptr<TIFF, void (*)(TIFF*)> tif(
      TIFFClientOpenExt("photo", "rm", &memoire, lire, refuser_ecriture, chercher, fermer, taille,
                        pas_de_projection, pas_de_liberation, options.get()),
      TIFFClose);
  if (!tif) return std::nullopt;

  std::uint32_t largeur = 0, hauteur = 0;
  std::uint16_t bits = 1, echantillons = 1;
  // Width and length must be present; bit depth and samples per pixel fall back to libtiff's
  // defaults.
  if (TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &largeur) != 1 ||
      TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &hauteur) != 1) {
    return std::nullopt;
  }
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &echantillons);
  // Bytes per native pixel, rounded up. The check uses at least 4 because the RGBA raster takes 4
  // bytes per pixel; a 1-bit image gives (1 + 7) / 8 = 1 and is checked at 4.
  const std::uint64_t octets_natifs = (static_cast<std::uint64_t>(bits) * echantillons + 7) / 8;
  if (!dans_les_limites(largeur, hauteur, std::max<std::uint64_t>(octets_natifs, 4))) return std::nullopt;
  char raison[1024];
  // Refuses layouts that the RGBA reading interface cannot render.
  if (TIFFRGBAImageOK(tif.get(), raison) != 1) return std::nullopt;

  std::vector<std::uint32_t> trame(static_cast<std::size_t>(largeur) * hauteur);
  // Top-left orientation gives rows from the top, which is the order ImagePhoto requires.
  if (TIFFReadRGBAImageOriented(tif.get(), largeur, hauteur, trame.data(), ORIENTATION_TOPLEFT, 0) != 1) {
    return std::nullopt;
  }
  // libtiff hands out colours premultiplied by alpha.
  Image image{static_cast<int>(largeur), static_cast<int>(hauteur), {}};
  image.rgba.reserve(trame.size() * 4);
  for (const std::uint32_t p : trame) {
    const std::uint32_t a = TIFFGetA(p);
    image.rgba.push_back(sans_premultiplication(TIFFGetR(p), a));
    image.rgba.push_back(sans_premultiplication(TIFFGetG(p), a));
    image.rgba.push_back(sans_premultiplication(TIFFGetB(p), a));
    image.rgba.push_back(static_cast<std::uint8_t>(a));
  }
  return image;
}

// The centred square, scaled down with a triangle filter when over 128 pixels.
std::optional<ImagePhoto> carre(const Image& image) {
  // Worked example: 300 × 200 gives side 200, gauche 50, haut 0 and cible 128, so it is resized.
  // 100 × 80 gives side 80, which is copied row by row.
  const int cote = std::min(image.largeur, image.hauteur);
  const int gauche = (image.largeur - cote) / 2;
  const int haut = (image.hauteur - cote) / 2;
  // pas is the full image's row stride, so both the copy and the resizer step over the
  // cropped-away columns.
  const int pas = image.largeur * 4;
  const std::uint8_t* debut = image.rgba.data() + (static_cast<std::size_t>(haut) * image.largeur + gauche) * 4;
  const int cible = std::min(cote, cote_photo);

  ImagePhoto photo{cible, cible, std::vector<std::uint8_t>(static_cast<std::size_t>(cible) * cible * 4)};
  if (cible == cote) {
    for (int y = 0; y < cote; ++y) {
      std::memcpy(photo.rgba.data() + static_cast<std::size_t>(y) * cote * 4,
                  debut + static_cast<std::size_t>(y) * pas, static_cast<std::size_t>(cote) * 4);
    }
    return photo;
  }
  // With no alpha channel named, the resizer filters all four channels alike, clamps at the edges
  // and works in linear space; a zero return gives no photo.
  if (stbir_resize_uint8_generic(debut, cote, cote, pas, photo.rgba.data(), cible, cible, cible * 4, 4,
                                 STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                                 STBIR_COLORSPACE_LINEAR, nullptr) == 0) {
    return std::nullopt;
  }
  return photo;
}

}  // namespace

std::optional<ImagePhoto> decoder_photo(std::span<const std::uint8_t> octets) {
  std::optional<Image> image;
  switch (deviner(octets)) {
    case Format::Png:
    case Format::Jpeg:
      image = avec_stb(octets);
      break;
    case Format::Tiff:
      image = avec_libtiff(octets);
      break;
    case Format::Autre:
      return std::nullopt;
  }
  // An image that decoded with no width or no height gives nothing, so carre never sees an empty
  // image.
  if (!image || image->largeur <= 0 || image->hauteur <= 0) return std::nullopt;
  return carre(*image);
}

}  // namespace connexion
