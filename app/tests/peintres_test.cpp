// Painters: pills, blurred rectangles, dashes and the sign-in backdrop.
#include <gtest/gtest.h>

#include <cmath>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

float distance(ImVec2 a, ImVec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(Fond, MailleEtCouleurs) {
  const ImRect r(0, 0, 1200, 800);
  const Palette claire = Palette::light_theme(), sombre = Palette::dark_theme();
  const Color marque_claire = Color::hex(0x111111), marque_sombre = Color::hex(0xf5f5f7);
  const Mesh m = backdrop_mesh(r, claire.backdrop, marque_claire, false);
  ASSERT_EQ(m.positions.size(), 11521u);
  ASSERT_EQ(m.colors.size(), 11521u);
  ASSERT_EQ(m.indices.size(), 3u * 22920u);
  for (std::uint32_t i : m.indices) ASSERT_LT(i, 11521u);
  // Centre at (middle, top + 0.3 × height), 16 % of the way to the brand colour.
  EXPECT_FLOAT_EQ(m.positions[0].x, 600.0f);
  EXPECT_FLOAT_EQ(m.positions[0].y, 240.0f);
  EXPECT_EQ(m.colors[0], claire.backdrop.mixed(marque_claire, 0.16f));
  EXPECT_EQ(m.colors[0], Color::hex(0xd9d9d9));  // 255 − 238 × 0.16 = 216.92
  // The outermost ellipse: 420 to the side, 294 below, the backdrop exactly.
  const std::size_t dernier = 1 + 95 * 120;
  EXPECT_NEAR(m.positions[dernier].x, 600.0f + 420.0f, 1e-3);
  EXPECT_NEAR(m.positions[dernier + 30].y, 240.0f + 294.0f, 1e-3);
  EXPECT_EQ(m.colors[dernier], claire.backdrop);
  EXPECT_EQ(m.colors.back(), claire.backdrop);
  // First triangle fan, then bands: each first band triangle joins circles 1 and 2.
  EXPECT_EQ(m.indices[0], 0u);
  EXPECT_EQ(m.indices[1], 1u);
  EXPECT_EQ(m.indices[2], 2u);
  EXPECT_EQ(m.indices[3 * 119 + 2], 1u);  // the fan closes on vertex 0 of circle 1
  EXPECT_EQ(m.indices[360 + 1], 121u);

  const Mesh s = backdrop_mesh(r, sombre.backdrop, marque_sombre, true);
  EXPECT_EQ(s.colors[0], sombre.backdrop.mixed(marque_sombre, 0.35f));
  EXPECT_EQ(s.colors[0].a, 255);
  EXPECT_EQ(s.colors.back(), sombre.backdrop);
}

TEST(Fond, PeintDansLaListe) {
  harnais::Harnais h;
  h.frame([] {
    paint_backdrop(ImGui::GetWindowDrawList(), ImRect(0, 0, 1200, 800), Palette::dark_theme(), Color::hex(0xf5f5f7));
  });
  EXPECT_GE(h.dessin()->TotalVtxCount, 11521);
  EXPECT_GE(h.dessin()->TotalIdxCount, 3 * 22920);
}

TEST(Peintres, FiletSurDesPixelsEntiers) {
  struct Cas {
    float centre, largeur, echelle, debut, fin;
  } cas[] = {
      {239.5f, 1, 1, 239, 240},  // the sidebar's edge: its last point column
      {239.5f, 1, 2, 239, 240},
      {720, 1, 1, 720, 721},     // a line on a whole point: the pixel below it
      {720, 1, 2, 719.5f, 720.5f},
      {10.25f, 1, 1.5f, 9.333333f, 10.666667f},  // two pixels at 1.5
      {5, 0.3f, 1, 5, 6},        // never thinner than a pixel
  };
  for (const Cas& c : cas) {
    const auto [debut, fin] = hairline_span(c.centre, c.largeur, c.echelle);
    EXPECT_NEAR(debut, c.debut, 1e-4) << c.centre << " at " << c.echelle;
    EXPECT_NEAR(fin, c.fin, 1e-4) << c.centre << " at " << c.echelle;
    EXPECT_NEAR(debut * c.echelle, std::round(debut * c.echelle), 1e-4);
    EXPECT_NEAR(fin * c.echelle, std::round(fin * c.echelle), 1e-4);
  }
}

TEST(Peintres, PiluleComplete) {
  const ImRect r(10, 10, 110, 44);  // 100 × 34
  const std::vector<ImVec2> pts = rounded_rect_path(r, CornerRadius::same(255));
  // Both ends are half circles of radius 17 (ImGui's own corners stop one point short).
  const ImVec2 gauche(27, 27), droite(93, 27);
  for (const ImVec2& p : pts) {
    const ImVec2 c = p.x < 60 ? gauche : droite;
    if ((p.x < 60 && p.x <= 27) || (p.x >= 60 && p.x >= 93)) {
      EXPECT_NEAR(distance(p, c), 17.0f, 1e-3);
    }
    EXPECT_GE(p.y, 10.0f - 1e-3);
    EXPECT_LE(p.y, 44.0f + 1e-3);
  }
  float min_x = 1e9f, max_x = -1e9f;
  for (const ImVec2& p : pts) {
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
  }
  EXPECT_NEAR(min_x, 10.0f, 1e-3);
  EXPECT_NEAR(max_x, 110.0f, 1e-3);
  // Square corners are single points.
  EXPECT_EQ(rounded_rect_path(r, CornerRadius{}).size(), 4u);
}

TEST(Peintres, RectangleFlou) {
  const ImRect r(100, 100, 180, 180);
  const Color c = Color::hex(0xf5f5f7).scaled(0.55f);
  const Mesh m = blurred_rect_mesh(r, CornerRadius::same(18), c, 50.0f);
  const std::size_t n = blur_contour_points;
  ASSERT_EQ(m.positions.size(), 1 + blur_contours * n);
  ASSERT_EQ(m.indices.size(), 3 * n + 6 * n * (blur_contours - 1));
  EXPECT_EQ(m.colors[0], c);
  EXPECT_EQ(m.colors[1], c);              // solid inside the rectangle shrunk by blur / 2
  EXPECT_EQ(m.colors.back().a, 0);        // transparent at the rectangle grown by blur / 2
  float min_x = 1e9f, max_x = -1e9f, min_y = 1e9f;
  for (std::size_t i = m.positions.size() - n; i < m.positions.size(); ++i) {
    min_x = std::min(min_x, m.positions[i].x);
    max_x = std::max(max_x, m.positions[i].x);
    min_y = std::min(min_y, m.positions[i].y);
  }
  EXPECT_NEAR(min_x, 75.0f, 1e-3);
  EXPECT_NEAR(max_x, 205.0f, 1e-3);
  EXPECT_NEAR(min_y, 75.0f, 1e-3);
  for (std::size_t k = 1; k < blur_contours; ++k) {
    EXPECT_LE(m.colors[1 + k * n].a, m.colors[1 + (k - 1) * n].a);
  }
}

TEST(Peintres, Tirets) {
  const ImVec2 droite[] = {{0, 0}, {20, 0}};
  auto seg = dashed_segments(droite, 5.0f, 4.0f);
  ASSERT_EQ(seg.size(), 3u);
  EXPECT_FLOAT_EQ(seg[0].first.x, 0.0f);
  EXPECT_FLOAT_EQ(seg[0].second.x, 5.0f);
  EXPECT_FLOAT_EQ(seg[1].first.x, 9.0f);
  EXPECT_FLOAT_EQ(seg[1].second.x, 14.0f);
  EXPECT_FLOAT_EQ(seg[2].first.x, 18.0f);
  EXPECT_FLOAT_EQ(seg[2].second.x, 20.0f);  // cut by the path's end
  // A dash crossing a corner continues on the next side.
  const ImVec2 coin[] = {{0, 0}, {3, 0}, {3, 10}};
  seg = dashed_segments(coin, 5.0f, 4.0f);
  ASSERT_GE(seg.size(), 2u);
  EXPECT_FLOAT_EQ(seg[0].second.x, 3.0f);
  EXPECT_FLOAT_EQ(seg[1].first.y, 0.0f);
  EXPECT_FLOAT_EQ(seg[1].second.y, 2.0f);
  EXPECT_FLOAT_EQ(seg[2].first.y, 6.0f);
  const ImVec2 seul[] = {{0, 0}};
  EXPECT_TRUE(dashed_segments(seul, 5, 4).empty());
}

}  // namespace
