// The embedded pictures: decoding sizes and premultiplication, textures
// uploaded once on first use, the corner radii and the painters' fallbacks.
#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <memory>

#include "fils.hpp"
#include "harnais.hpp"
#include "images/images.hpp"
#include "services/journal.hpp"
#include "velmora_shell/region.hpp"

using velmora_shell::Color;
using velmora_shell::Role;
using velmora_shell::VelmoraApp;

namespace {

// Encodes a four-channel RGBA buffer as PNG bytes in memory, with a row stride of largeur × 4. stb
// passes each encoded chunk to the callback, which appends it to the vector given as context.
std::vector<std::uint8_t> en_png(int largeur, int hauteur, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> sortie;
  stbi_write_png_to_func(
      [](void* contexte, void* donnees, int taille) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(contexte);
        const auto* p = static_cast<const std::uint8_t*>(donnees);
        o->insert(o->end(), p, p + taille);
      },
      &sortie, largeur, hauteur, 4, rgba.data(), largeur * 4);
  return sortie;
}

// Builds the PNG of a fully opaque white picture, with every byte set to 255.
std::vector<std::uint8_t> uni(int largeur, int hauteur) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(largeur) * hauteur * 4, 255);
  return en_png(largeur, hauteur, rgba);
}

// The decoder shrinks by height alone and keeps the aspect ratio. For example, 300×100 at size 50
// gives 150×50. A picture no taller than the size, like 500×10 at 20 or 50×40 at 40, keeps its
// size.
TEST(Decodeur, TaillesSelonLaHauteur) {
  struct Cas {
    int largeur, hauteur, taille;
    int attendu_l, attendu_h;
  } cas[] = {
      {1024, 1024, 224, 224, 224},
      {256, 256, 128, 128, 128},
      {300, 100, 50, 150, 50},
      // Box ⌊7 × 2 ÷ 3⌋ = 4 wide: the factor 4/7 gives 4 × 1.71 → 4 × 2.
      {7, 3, 2, 4, 2},
      // Only the height is compared with the size.
      {500, 10, 20, 500, 10},
      {50, 40, 40, 50, 40},
  };
  for (const Cas& k : cas) {
    auto d = images::decoder(uni(k.largeur, k.hauteur), k.taille);
    ASSERT_TRUE(d) << k.largeur << "x" << k.hauteur;
    EXPECT_EQ(d->largeur, k.attendu_l) << k.largeur << "x" << k.hauteur;
    EXPECT_EQ(d->hauteur, k.attendu_h) << k.largeur << "x" << k.hauteur;
    // The buffer holds exactly four bytes per pixel, with no row padding.
    EXPECT_EQ(d->rgba.size(), static_cast<std::size_t>(d->largeur) * d->hauteur * 4);
  }
}

// Empty input, plain text and a PNG cut in half must each give an empty result rather than a
// partial picture.
TEST(Decodeur, RefuseCeQuiNEstPasUneImage) {
  const std::vector<std::uint8_t> vide;
  const std::vector<std::uint8_t> texte = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  std::vector<std::uint8_t> tronque = uni(8, 8);
  tronque.resize(tronque.size() / 2);
  EXPECT_FALSE(images::decoder(vide, 10));
  EXPECT_FALSE(images::decoder(texte, 10));
  EXPECT_FALSE(images::decoder(tronque, 10));
}

// Each colour channel is multiplied by alpha ÷ 255 and rounded to the nearest integer, while alpha
// itself is kept.
TEST(Decodeur, PremultiplieAvecArrondi) {
  const std::vector<std::uint8_t> rgba = {
      200, 100, 50, 0,    // transparent: black
      200, 100, 50, 255,  // opaque: unchanged
      200, 100, 51, 128,  // 100.39 → 100, 50.2 → 50, 25.6 → 26
      255, 255, 1, 1,     // 1, 1, 0.0039 → 0
  };
  // A 2×2 picture at size 16 is not enlarged, so the four pixels come back in their original
  // order.
  auto d = images::decoder(en_png(2, 2, rgba), 16);
  ASSERT_TRUE(d);
  const std::vector<std::uint8_t> attendu = {0, 0, 0, 0, 200, 100, 50, 255, 100, 50, 26, 128, 1, 1, 0, 1};
  EXPECT_EQ(d->rgba, attendu);
}

TEST(Decodeur, ImagesEmbarquees) {
  // Each of the pictures 0 to 12 decodes to a square whose side is its own hauteur_max.
  for (int i = 0; i < 13; ++i) {
    const auto image = static_cast<images::Image>(i);
    auto d = images::decoder(images::png(image), images::hauteur_max(image));
    ASSERT_TRUE(d) << images::nom_texture(image);
    EXPECT_EQ(d->largeur, images::hauteur_max(image)) << images::nom_texture(image);
    EXPECT_EQ(d->hauteur, images::hauteur_max(image)) << images::nom_texture(image);
  }
  // The tray icon decodes to 44×44 even though up to 64 is allowed.
  auto barre = images::decoder(images::png_icone_barre(), 64);
  ASSERT_TRUE(barre);
  EXPECT_EQ(barre->largeur, 44);
  EXPECT_EQ(barre->hauteur, 44);
  EXPECT_EQ(images::nom_texture(images::logo(VelmoraApp::Harlo)), "logo-harlo");
  EXPECT_EQ(images::nom_texture(images::Image::TuileSuite), "tuile-suite");
}

// Relative luminance of an sRGB colour (0..255 channels), as contrast ratios use it.
double luminance(double r, double g, double b) {
  const auto lineaire = [](double c) {
    c /= 255.0;
    // Below the threshold the curve is a straight line; above it the 2.4 power segment applies.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lineaire(r) + 0.7152 * lineaire(g) + 0.0722 * lineaire(b);
}

// No Linux tray tints the status icon for its panel: drawn over a dark and a
// light panel, a good part of it stands out from each at 3:1 or more.
TEST(Decodeur, StatusIconReadsOnDarkAndLightPanels) {
  auto icone = images::decoder(images::png_icone_barre(), 64);
  ASSERT_TRUE(icone);
  ASSERT_EQ(icone->largeur, 44);
  // Two dark panel grey levels (0x2b, 0x3c) and two light ones (0xf0, 0xff).
  for (const int panneau : {0x2b, 0x3c, 0xf0, 0xff}) {
    int nets = 0;
    for (std::size_t i = 0; i < icone->rgba.size(); i += 4) {
      // Premultiplied pixels over the opaque panel.
      const double a = icone->rgba[i + 3] / 255.0;
      double c[3];
      // A premultiplied pixel over an opaque panel composites as colour + panel × (1 − alpha).
      for (int k = 0; k < 3; ++k) c[k] = icone->rgba[i + static_cast<std::size_t>(k)] + panneau * (1.0 - a);
      const double l = luminance(c[0], c[1], c[2]), lp = luminance(panneau, panneau, panneau);
      // The contrast ratio is (lighter + 0.05) ÷ (darker + 0.05); white on black, for example,
      // gives 21.
      if ((std::max(l, lp) + 0.05) / (std::min(l, lp) + 0.05) >= 3.0) ++nets;
    }
    // At least a twelfth of the 1936 pixels, that is 161, must reach 3:1 against each panel.
    EXPECT_GE(nets, 44 * 44 / 12) << "panel #" << std::hex << panneau;
  }
}

// A host that records each texture upload.
class HoteTextures : public harnais::HoteTest {
 public:
  // Each record keeps its own copy of the uploaded pixels, so the test can still read them after
  // the caller's buffer is gone.
  struct Envoi {
    std::string nom;
    int largeur = 0, hauteur = 0;
    std::vector<std::uint8_t> rgba;
  };
  std::vector<Envoi> envois;
  std::optional<ImTextureID> upload_texture(std::string_view nom, const std::uint8_t* rgba, int largeur,
                                            int hauteur) override {
    envois.push_back({std::string(nom), largeur, hauteur,
                      std::vector<std::uint8_t>(rgba, rgba + static_cast<std::size_t>(largeur) * hauteur * 4)});
    // The upload count serves as the handle, so each texture gets a distinct non-null id starting
    // at 1.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(envois.size()));
  }
};

TEST(Textures, AucuneAvantLeDecodagePuisUneSeuleFois) {
  harnais::Harnais h;
  auto hote = std::make_shared<HoteTextures>();
  h.etat().host = hote;
  ImGui::SetCurrentContext(h.ctx());

  // The decoder thread cannot start: nothing is ever decoded, nothing uploaded, and the log says so.
  std::vector<std::string> lignes;
  journal::installer([&lignes](journal::Niveau n, std::string_view cible, std::string_view message) {
    if (n == journal::Niveau::Warn) lignes.push_back(std::string(cible) + ": " + std::string(message));
  });
  // Makes the next thread start fail once, so that building sans takes the path where no decoder
  // thread exists.
  fils::refuser_demarrages_pour_tests(1);
  images::Images sans(nullptr);
  // The handler is removed right away because it captures lignes by reference; later log lines
  // then stay out of the checked list.
  journal::installer({});
  EXPECT_EQ(lignes, std::vector<std::string>{"velmora_suite::images: le fil velmora-suite-images n'a pas pu démarrer"});
  EXPECT_FALSE(sans.texture(images::Image::IconeSuite));
  EXPECT_FALSE(sans.texture(images::logo(VelmoraApp::Vorn)));
  EXPECT_TRUE(hote->envois.empty());

  // With the thread: the one wake comes after the last picture.
  std::promise<void> fini;
  // The wake callback fulfils the promise, so waiting on its future blocks until decoding is done.
  // A second wake would call set_value again and throw, so the test also depends on there being
  // only one wake.
  auto reveil = std::make_shared<reveil::Reveil>([&fini] { fini.set_value(); });
  images::Images avec(reveil);
  fini.get_future().wait();

  // The first request triggers the single upload, at 224×224, the logo's maximum height.
  auto premiere = avec.texture(images::logo(VelmoraApp::Kellis));
  ASSERT_TRUE(premiere);
  ASSERT_EQ(hote->envois.size(), 1u);
  EXPECT_EQ(hote->envois[0].nom, "logo-kellis");
  EXPECT_EQ(hote->envois[0].largeur, 224);
  EXPECT_EQ(hote->envois[0].hauteur, 224);
  // Later requests return the stored handle without uploading again.
  EXPECT_EQ(avec.texture(images::logo(VelmoraApp::Kellis)), premiere);
  EXPECT_EQ(avec.texture(images::logo(VelmoraApp::Kellis)), premiere);
  EXPECT_EQ(hote->envois.size(), 1u);

  // The host takes straight alpha: the decoded (premultiplied) points are divided back.
  const auto& e = hote->envois[0];
  // Decoding the same PNG again gives the premultiplied reference for the uploaded straight-alpha
  // bytes.
  auto d = images::decoder(images::png(images::logo(VelmoraApp::Kellis)), 224);
  ASSERT_TRUE(d);
  ASSERT_EQ(e.rgba.size(), d->rgba.size());
  int translucides = 0;
  for (std::size_t i = 0; i < e.rgba.size(); i += 4) {
    const int a = d->rgba[i + 3];
    ASSERT_EQ(e.rgba[i + 3], a);
    // Fully transparent pixels are skipped because their colour is gone, and opaque ones must
    // match the decoded bytes exactly.
    if (a == 0 || a == 255) {
      if (a == 255) {
        ASSERT_EQ(e.rgba[i], d->rgba[i]);
      }
      continue;
    }
    ++translucides;
    // Premultiplying the straight value again gives the decoded one.
    EXPECT_EQ((e.rgba[i] * a + 127) / 255, d->rgba[i]);
  }
  EXPECT_GT(translucides, 0);  // the rounded corners' edges

  // A second picture gets its own upload and a different handle, at its own width of 128.
  auto tuile = avec.texture(images::Image::TuileSuite);
  ASSERT_TRUE(tuile);
  EXPECT_NE(tuile, premiere);
  EXPECT_EQ(hote->envois.back().largeur, 128);
}

// The logo radius comes out near 0.225 × side and the mark's near 0.23 × side, rounded to the
// nearest integer. A side of 1200 saturates at 255, and zero or negative sides give 0.
TEST(Peintres, RayonsDesCoins) {
  struct Cas {
    float cote;
    std::uint8_t logo, marque;
  } cas[] = {
      {40, 9, 9},     // 9.0 and 9.2
      {52, 12, 12},   // 11.7 and 11.96
      {20, 5, 5},     // 4.5 rounds away from zero; 4.6
      {28, 6, 6},     // 6.3 and 6.44
      {1200, 255, 255},
      {0, 0, 0},
      {-10, 0, 0},
  };
  for (const Cas& k : cas) {
    EXPECT_EQ(images::rayon_logo(k.cote), k.logo) << k.cote;
    EXPECT_EQ(images::rayon_marque(k.cote), k.marque) << k.cote;
  }
}

// Without a texture, each logo falls back to a white letter in dark mode, centred in its 52-wide
// tile. Tiles start at 10 and sit 60 apart.
TEST(Peintres, LettresDeRepli) {
  harnais::Harnais h{{.sombre = true}};
  std::vector<std::optional<velmora_shell::JournalEntry>> lettres;
  h.frame([&] {
    auto region = velmora_shell::Region::of_window();
    float x = 10;
    for (VelmoraApp app : velmora_shell::toutes_les_apps) {
      images::dessiner_logo(region, ImRect(x, 10, x + 52, 62), app, std::nullopt);
      x += 60;
    }
  });
  // One letter per app, in the order of toutes_les_apps.
  const std::string attendu[] = {"V", "K", "Z", "M", "Q", "L", "F", "P", "Q", "H"};
  std::size_t i = 0;
  for (const auto& e : h.journal()) {
    // Only text entries are checked; the tile backgrounds and other drawn items are skipped.
    if (e.role != Role::Text) continue;
    ASSERT_LT(i, std::size(attendu));
    EXPECT_EQ(e.text, attendu[i]);
    EXPECT_EQ(e.color, Color::hex(0xffffff)) << e.text;
    // Centred in its tile.
    const float centre = 10 + 60 * static_cast<float>(i) + 26;
    EXPECT_NEAR((e.rect.Min.x + e.rect.Max.x) / 2, centre, 1.0f) << e.text;
    ++i;
  }
  EXPECT_EQ(i, 10u);
}

// Given a texture, the logo is drawn as an image named after the app, with no fallback letter.
// dessiner_marque returns the rectangle spanning both the mark and the name.
TEST(Peintres, LogoTextureEtMarque) {
  harnais::Harnais h{{.sombre = false}};
  ImRect marque28, marque20;
  h.frame([&] {
    auto region = velmora_shell::Region::of_window();
    images::dessiner_logo(region, ImRect(0, 0, 40, 40), VelmoraApp::Qev, reinterpret_cast<ImTextureID>(7));
    marque28 = images::dessiner_marque(region, std::nullopt, 100, 100, 28);
    marque20 = images::dessiner_marque(region, std::nullopt, 100, 200, 20);
  });
  EXPECT_EQ(h.trouver(Role::Image, "logo-qev").size(), 1u);
  EXPECT_TRUE(h.trouver(Role::Text, "Q").empty());
  auto noms = h.trouver(Role::Text, "Velmora Suite");
  ASSERT_EQ(noms.size(), 2u);
  // Name 15.68 high, 8.96 after the mark; name 14 (not 11.2), 8 after (not 6.4).
  EXPECT_NEAR(noms[0].rect.Min.x, 100 + 28 + 8.96f, 0.01f);
  EXPECT_NEAR(noms[1].rect.Min.x, 100 + 20 + 8.0f, 0.01f);
  // The name is centred vertically on the mark: 100 + 28 ÷ 2 = 114.
  EXPECT_NEAR((noms[0].rect.Min.y + noms[0].rect.Max.y) / 2, 114, 0.01f);
  EXPECT_GT(noms[0].rect.GetWidth(), noms[1].rect.GetWidth());
  EXPECT_EQ(noms[0].color, velmora_shell::Palette::light_theme().text);
  // The returned rectangle starts at the given x, is as tall as the size, and ends at the right
  // edge of the name.
  EXPECT_FLOAT_EQ(marque28.Min.x, 100);
  EXPECT_FLOAT_EQ(marque28.Max.y, 128);
  EXPECT_FLOAT_EQ(marque28.Max.x, noms[0].rect.Max.x);
  EXPECT_FLOAT_EQ(marque20.Max.x, noms[1].rect.Max.x);
}

}  // namespace
