// Decoding the profile photo: formats, the centred square, the limits, and
// bytes that must give no photo rather than a crash.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "connexion/photo.hpp"
#include "support.hpp"

namespace {

using Octets = std::vector<std::uint8_t>;
using connexion::decoder_photo;

// Columns: a red band, a green middle, a blue band, so that the centred
// square of a wide image is all green.
Octets bandes(int largeur, int hauteur, int canaux) {
  // Packed row-major with one byte per channel, so pixel (x, y) starts at (y*largeur + x)*canaux.
  // The first factor is cast to size_t, so the whole product is computed in size_t.
  Octets pixels(static_cast<std::size_t>(largeur) * hauteur * canaux);
  // Each side band is (largeur - hauteur)/2 columns wide. For 600x400 that is 100, leaving columns
  // 100 to 499 green: a 400-wide middle, exactly the centred 400x400 square.
  const int bande = (largeur - hauteur) / 2;
  for (int y = 0; y < hauteur; ++y) {
    for (int x = 0; x < largeur; ++x) {
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * largeur + x) * canaux];
      p[0] = x < bande ? 255 : 0;
      p[1] = x >= bande && x < largeur - bande ? 255 : 0;
      p[2] = x >= largeur - bande ? 255 : 0;
      // With four channels the alpha is opaque, so the decoded square must also come back with
      // alpha 255, which uni checks exactly.
      if (canaux == 4) p[3] = 255;
    }
  }
  return pixels;
}

// Write callback for the stb writers. It appends each chunk to the Octets passed as context, so
// the whole encoded file collects in memory.
void ajouter(void* contexte, void* donnees, int taille) {
  auto* o = static_cast<Octets*>(contexte);
  const auto* d = static_cast<const std::uint8_t*>(donnees);
  o->insert(o->end(), d, d + taille);
}

Octets png(int largeur, int hauteur, const Octets& pixels, int canaux) {
  Octets o;
  // The stride is largeur*canaux: rows are packed with no padding, as bandes builds them.
  stbi_write_png_to_func(ajouter, &o, largeur, hauteur, canaux, pixels.data(), largeur * canaux);
  return o;
}

Octets jpeg(int largeur, int hauteur, const Octets& pixels) {
  Octets o;
  // Always three channels at quality 95. JPEG is lossy, which is why the JPEG case compares
  // colours with a tolerance of 40 instead of 0.
  stbi_write_jpg_to_func(ajouter, &o, largeur, hauteur, 3, pixels.data(), 95);
  return o;
}

Octets tiff(int largeur, int hauteur, const Octets& pixels, int canaux) {
  // libtiff writes to a path here, so the image goes through a temporary folder, and its bytes are
  // read back before the folder goes out of scope.
  test_support::DossierTemporaire d;
  const auto chemin = d / "photo.tif";
  TIFF* t = TIFFOpen(chemin.c_str(), "w");
  EXPECT_NE(t, nullptr);
  // Nothing can be written without an open file. The empty result then makes the caller's decode
  // fail, and the EXPECT above has already recorded why.
  if (t == nullptr) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(largeur));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(hauteur));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(canaux));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // With 16 rows per strip, every image taller than 16 rows is spread over several strips.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(16));
  // A fourth channel is declared as unassociated alpha, meaning colour that is not premultiplied.
  // AlphaComesBackUnmultiplied relies on this.
  if (canaux == 4) {
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  std::vector<std::uint8_t> ligne(static_cast<std::size_t>(largeur) * canaux);
  for (int y = 0; y < hauteur; ++y) {
    // Each row is copied out into its own buffer, because TIFFWriteScanline takes a non-const
    // buffer.
    std::memcpy(ligne.data(), &pixels[static_cast<std::size_t>(y) * largeur * canaux], ligne.size());
    TIFFWriteScanline(t, ligne.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(t);
  const std::string contenu = test_support::lire_fichier(chemin);
  return Octets(contenu.begin(), contenu.end());
}

// Every pixel within `tolerance` of the colour.
bool uni(const connexion::ImagePhoto& p, std::uint8_t r, std::uint8_t g, std::uint8_t b, int tolerance) {
  // Steps one RGBA pixel at a time. Alpha must be exactly 255 whatever the tolerance. On an empty
  // image the loop never runs and the result is true.
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    if (std::abs(p.rgba[i] - r) > tolerance || std::abs(p.rgba[i + 1] - g) > tolerance ||
        std::abs(p.rgba[i + 2] - b) > tolerance || p.rgba[i + 3] != 255) {
      return false;
    }
  }
  return true;
}

TEST(DecoderPhoto, FormatsGiveTheCentredSquareAtMost128) {
  struct Cas {
    const char* nom;
    Octets octets;
    int cote;
    int tolerance;
  };
  // The expected side is min(width, height) capped at 128: 600x400 gives 400, then 128; 100x50
  // gives 50; 40x90 gives 40; 200x100 gives 100; 260x130 gives 130, then 128.
  const Cas cas[] = {
      {"png 600x400", png(600, 400, bandes(600, 400, 3), 3), 128, 0},
      {"png rgba 100x50", png(100, 50, bandes(100, 50, 4), 4), 50, 0},
      {"png tall 40x90", png(40, 90, Octets(40 * 90 * 3, 0), 3), 40, 0},
      {"jpeg 300x200", jpeg(300, 200, bandes(300, 200, 3)), 128, 40},
      {"tiff 200x100", tiff(200, 100, bandes(200, 100, 3), 3), 100, 0},
      {"tiff rgba 260x130", tiff(260, 130, bandes(260, 130, 4), 4), 128, 0},
  };
  for (const auto& c : cas) {
    const auto photo = decoder_photo(c.octets);
    ASSERT_TRUE(photo) << c.nom;
    EXPECT_EQ(photo->largeur, c.cote) << c.nom;
    EXPECT_EQ(photo->hauteur, c.cote) << c.nom;
    // Four bytes per pixel: the result is RGBA even when the source has three channels.
    EXPECT_EQ(photo->rgba.size(), static_cast<std::size_t>(c.cote) * c.cote * 4) << c.nom;
    // The tall source is zero-filled, so it must decode all black. Every other source must decode
    // all green, which only happens if the square is taken from the centre and not from a side
    // band.
    const bool tout_noir = std::string(c.nom).starts_with("png tall");
    EXPECT_TRUE(tout_noir ? uni(*photo, 0, 0, 0, 0) : uni(*photo, 0, 255, 0, c.tolerance)) << c.nom;
  }
}

TEST(DecoderPhoto, AlphaComesBackUnmultiplied) {
  Octets pixels(8 * 8 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 200;
    pixels[i + 1] = 100;
    pixels[i + 2] = 50;
    pixels[i + 3] = 128;
  }
  // The same half-transparent pixel goes through PNG and TIFF. Colours may be off by 2 from
  // rounding, but alpha must be exact. A premultiplied result would read about 100, 50, 25.
  for (const Octets& octets : {png(8, 8, pixels, 4), tiff(8, 8, pixels, 4)}) {
    const auto photo = decoder_photo(octets);
    ASSERT_TRUE(photo);
    EXPECT_NEAR(photo->rgba[0], 200, 2);
    EXPECT_NEAR(photo->rgba[1], 100, 2);
    EXPECT_NEAR(photo->rgba[2], 50, 2);
    EXPECT_EQ(photo->rgba[3], 128);
  }
}

TEST(DecoderPhoto, LimitsAndHostileBytesGiveNothing) {
  // One side is 5000 in each case. Both must be refused even though the square would be only 2
  // pixels; the check below shows that 4096 still passes.
  const Octets large_png = png(5000, 2, Octets(5000 * 2 * 3, 7), 3);
  const Octets haut_tiff = tiff(2, 5000, Octets(2 * 5000 * 3, 7), 3);
  // At the limit: 4,096 wide is still a photo (of 1 pixel).
  const auto juste = decoder_photo(png(4096, 1, Octets(4096 * 3, 9), 3));
  ASSERT_TRUE(juste);
  EXPECT_EQ(juste->largeur, 1);

  const Octets bon_png = png(64, 64, bandes(64, 64, 3), 3);
  const Octets bon_tiff = tiff(64, 64, bandes(64, 64, 3), 3);
  const Octets bon_jpeg = jpeg(64, 64, bandes(64, 64, 3));
  // Keeps the first half of a valid file, cutting it off partway through its data.
  auto moitie = [](const Octets& o) { return Octets(o.begin(), o.begin() + static_cast<long>(o.size() / 2)); };
  // Keeps only the first n bytes of a valid file.
  auto entete_seul = [](const Octets& o, std::size_t n) { return Octets(o.begin(), o.begin() + static_cast<long>(n)); };
  // XORs every seventh byte from offset 40 on, leaving the first 40 bytes as they were.
  auto abime = [](Octets o) {
    for (std::size_t i = 40; i < o.size(); i += 7) o[i] ^= 0x5A;
    return o;
  };
  // Fixed seed: the noise is the same on every run, so a failing case can be replayed.
  std::uint32_t graine = 12345;
  auto bruit = [&](std::string_view debut) {
    Octets o(debut.begin(), debut.end());
    // Takes the top 8 bits of each new generator state. graine is captured by reference, so each
    // call continues the sequence instead of repeating it.
    for (int i = 0; i < 4000; ++i) o.push_back(static_cast<std::uint8_t>((graine = graine * 1103515245u + 12345u) >> 24));
    return o;
  };
  using namespace std::string_view_literals;
  // Every entry must give no photo: sizes over the limit, empty or truncated input, pseudo-random
  // bytes behind a short leading prefix, and valid files that were damaged.
  const Octets refus[] = {
      large_png,
      haut_tiff,
      {},
      {0x89, 'P', 'N', 'G'},
      bruit("\x89PNG\r\n\x1a\n"sv),
      bruit("\xFF\xD8\xFF"sv),
      bruit("II*\0"sv),
      bruit("MM\0*"sv),
      bruit("GIF89a"sv),
      bruit("BM"sv),
      moitie(bon_png),
      moitie(bon_tiff),
      entete_seul(bon_png, 33),
      entete_seul(bon_tiff, 8),
      entete_seul(bon_jpeg, 20),
      abime(bon_png),
      abime(bon_tiff),
  };
  int i = 0;
  // i numbers the cases, so a failure names its index in refus.
  for (const auto& o : refus) EXPECT_FALSE(decoder_photo(o)) << "cas " << i++;
  // A damaged JPEG may still decode into something; it must only not crash.
  (void)decoder_photo(abime(bon_jpeg));
  (void)decoder_photo(moitie(bon_jpeg));
}

}  // namespace
