/*
 * Draws the shell's shapes with ImGui's draw list: rounded outlines, blurred rings, dashes, raw
 * meshes and the sign-in glow. A rounded rectangle is built by rayons, which clamps and offsets
 * the corner radii, and contour, which turns them into a clockwise point list. Fills, strokes and
 * blur rings are all built from that point list. The mesh builders fill a Mesh that paint_mesh
 * copies vertex by vertex into the painter, so blur, shadow and backdrop all end in paint_mesh.
 */
#include "velmora_shell/peintres.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velmora_shell {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// Segments of one corner's quarter arc in every contour.
constexpr int segments_arc = 8;

// Only the vector arithmetic dashed_segments needs, kept local to this file.
ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
ImVec2 operator-(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
ImVec2 operator*(ImVec2 a, float f) { return {a.x * f, a.y * f}; }

// Grows each side by d; a negative d shrinks the rect.
ImRect elargi(const ImRect& r, float d) { return ImRect(r.Min.x - d, r.Min.y - d, r.Max.x + d, r.Max.y + d); }

// Radii (nw, ne, se, sw: clockwise) clamped to half the shorter side, then
// moved by d as the rectangle is grown by d (never below 0).
std::array<float, 4> rayons(const ImRect& r, CornerRadius c, float d = 0.0f) {
  // Example: a 40×20 rect with radius 255 gives demi 10, so radius 10; an Inside stroke of width 2
  // gives d = -1 and radius 9, which is also the upper limit demi + d.
  const float demi = std::max(0.0f, std::min(r.GetWidth(), r.GetHeight()) * 0.5f);
  auto f = [&](std::uint8_t v) {
    return std::clamp(std::min(static_cast<float>(v), demi) + d, 0.0f, std::max(0.0f, demi + d));
  };
  return {f(c.nw), f(c.ne), f(c.se), f(c.sw)};
}

// Contour of a rounded rectangle, clockwise from the top-left arc; with a fixed
// number of segments per arc every corner has segments + 1 points, else a
// corner of radius 0 is one point and the others get segments by their size.
void contour(std::vector<ImVec2>& out, const ImRect& r, const std::array<float, 4>& ray, int segments_fixes = 0) {
  const ImVec2 centres[4] = {
      {r.Min.x + ray[0], r.Min.y + ray[0]},
      {r.Max.x - ray[1], r.Min.y + ray[1]},
      {r.Max.x - ray[2], r.Max.y - ray[2]},
      {r.Min.x + ray[3], r.Max.y - ray[3]},
  };
  for (int coin = 0; coin < 4; ++coin) {
    // Only in the adaptive mode: with fixed segments a zero radius still yields segments + 1
    // coincident points, so every contour of the blur mesh has the same count and its rings line
    // up index for index.
    if (segments_fixes == 0 && ray[coin] <= 0.0f) {
      out.push_back(centres[coin]);
      continue;
    }
    // Adaptive count is one segment per 2 points of radius, from 1 to 32: radius 10 gives 5
    // segments, 6 points.
    const int n = segments_fixes > 0 ? segments_fixes
                                     : std::clamp(static_cast<int>(std::ceil(ray[coin] / 2.0f)), 1, 32);
    // Angles are in screen space with y down: the nw arc runs from pi (its left point) to 3pi/2
    // (its top point), and each next corner starts a quarter turn later, which gives the clockwise
    // order.
    const float debut = pi + coin * pi * 0.5f;
    for (int i = 0; i <= n; ++i) {
      const float a = debut + (pi * 0.5f) * static_cast<float>(i) / static_cast<float>(n);
      out.push_back({centres[coin].x + std::cos(a) * ray[coin], centres[coin].y + std::sin(a) * ray[coin]});
    }
  }
}

}  // namespace

std::vector<ImVec2> rounded_rect_path(const ImRect& rect, CornerRadius radius) {
  std::vector<ImVec2> pts;
  contour(pts, rect, rayons(rect, radius));
  return pts;
}

void paint_rect_stroke(ImDrawList* painter, const ImRect& rect, CornerRadius radius, Stroke stroke,
                       StrokeKind kind) {
  if (stroke.width <= 0.0f || stroke.color.a == 0) return;
  const float d = kind == StrokeKind::Inside ? -stroke.width * 0.5f
                  : kind == StrokeKind::Outside ? stroke.width * 0.5f
                                                : 0.0f;
  std::vector<ImVec2> pts;
  contour(pts, elargi(rect, d), rayons(rect, radius, d));
  // A pill's arcs meet end to end: ImGui's polyline turns the repeated points
  // into spikes, so each point appears once (the closing one included).
  auto meme = [](ImVec2 a, ImVec2 b) { return std::fabs(a.x - b.x) < 1e-3f && std::fabs(a.y - b.y) < 1e-3f; };
  pts.erase(std::unique(pts.begin(), pts.end(), meme), pts.end());
  while (pts.size() > 1 && meme(pts.front(), pts.back())) pts.pop_back();
  painter->AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui(stroke.color), ImDrawFlags_Closed,
                       stroke.width);
}

void paint_rect(ImDrawList* painter, const ImRect& rect, CornerRadius radius, Color fill, Stroke stroke,
                StrokeKind kind) {
  // A transparent fill is skipped; the fill uses the unshifted edge, since only the stroke moves
  // with StrokeKind.
  if (fill.a != 0) {
    const std::vector<ImVec2> pts = rounded_rect_path(rect, radius);
    painter->AddConvexPolyFilled(pts.data(), static_cast<int>(pts.size()), to_imgui(fill));
  }
  paint_rect_stroke(painter, rect, radius, stroke, kind);
}

std::pair<float, float> hairline_span(float centre, float width, float scale) {
  // A non-positive scale counts as 1. Example: centre 10, width 1, scale 2 gives 2 pixels starting
  // at floor(20 - 1 + 0.5) = 19, so the span 9.5 to 10.5 points.
  const float s = scale > 0.0f ? scale : 1.0f;
  const float pixels = std::max(1.0f, std::round(width * s));
  const float debut = std::floor(centre * s - pixels / 2.0f + 0.5f);
  return {debut / s, (debut + pixels) / s};
}

void paint_hairline(ImDrawList* painter, ImVec2 a, ImVec2 b, Color color, float width) {
  const ImVec2 echelle = GImGui != nullptr ? GImGui->IO.DisplayFramebufferScale : ImVec2(1.0f, 1.0f);
  const ImVec2 debut = ImMin(a, b), fin = ImMax(a, b);
  // Equal x means a vertical line; any other pair is drawn as a horizontal one at a's y.
  if (a.x == b.x) {
    const auto [gauche, droite] = hairline_span(a.x, width, echelle.x);
    painter->AddRectFilled(ImVec2(gauche, debut.y), ImVec2(droite, fin.y), to_imgui(color));
  } else {
    const auto [haut, bas] = hairline_span(a.y, width, echelle.y);
    painter->AddRectFilled(ImVec2(debut.x, haut), ImVec2(fin.x, bas), to_imgui(color));
  }
}

Mesh blurred_rect_mesh(const ImRect& rect, CornerRadius radius, Color color, float blur) {
  Mesh m;
  blur = std::max(blur, 0.0f);
  // The solid part never shrinks past the rectangle's centre.
  const float retrait = std::min(blur * 0.5f, std::min(rect.GetWidth(), rect.GetHeight()) * 0.5f);
  const ImVec2 centre = rect.GetCenter();
  m.positions.push_back(centre);
  m.colors.push_back(color);
  for (int k = 0; k < blur_contours; ++k) {
    // t runs from 0 to 1 over the contours, so blur_contours must be at least 2. Example: blur 10
    // on a 40×20 rect gives retrait 5 and d from -5 to 5 in steps of 1.25; the middle contour (t =
    // 0.5, d = 0) lies on the edge at weight 0.5.
    const float t = static_cast<float>(k) / static_cast<float>(blur_contours - 1);
    const float d = -retrait + (retrait + blur * 0.5f) * t;
    // A smooth fall-off from full colour to nothing.
    const float poids = 1.0f - t * t * (3.0f - 2.0f * t);
    const ImRect r = elargi(rect, d);
    // Fixed segments keep every contour at blur_contour_points points, which the ring indexing
    // below relies on; resize then gives the new points this contour's colour.
    contour(m.positions, r, rayons(rect, radius, d), segments_arc);
    const Color c = k == blur_contours - 1 ? Color::transparent() : color.scaled(poids);
    m.colors.resize(m.positions.size(), c);
  }
  const auto n = static_cast<std::uint32_t>(blur_contour_points);
  // Fan from the centre vertex to the innermost ring; (j + 1) % n closes it.
  for (std::uint32_t j = 0; j < n; ++j) {
    m.indices.insert(m.indices.end(), {0u, 1 + j, 1 + (j + 1) % n});
  }
  for (std::uint32_t k = 0; k + 1 < static_cast<std::uint32_t>(blur_contours); ++k) {
    // Ring k starts at vertex 1 + k × n; each pair of neighbouring points on rings k and k + 1
    // makes a quad of two triangles.
    const std::uint32_t a = 1 + k * n, b = 1 + (k + 1) * n;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t j2 = (j + 1) % n;
      m.indices.insert(m.indices.end(), {a + j, b + j, b + j2, a + j, b + j2, a + j2});
    }
  }
  return m;
}

void paint_blurred_rect(ImDrawList* painter, const ImRect& rect, CornerRadius radius, Color color, float blur) {
  if (color.a == 0) return;
  // The colour goes in as single_color, so the fading rings keep its hue while their alpha drops.
  paint_mesh(painter, blurred_rect_mesh(rect, radius, color, blur), color);
}

void paint_shadow(ImDrawList* painter, const ImRect& rect, CornerRadius radius, const Shadow& shadow) {
  // The spread grows the rect before the offset moves it; the radii are clamped against the grown
  // rect.
  ImRect r = elargi(rect, static_cast<float>(shadow.spread));
  r.Translate(ImVec2(static_cast<float>(shadow.offset_x), static_cast<float>(shadow.offset_y)));
  paint_blurred_rect(painter, r, radius, shadow.color, static_cast<float>(shadow.blur));
}

std::vector<std::pair<ImVec2, ImVec2>> dashed_segments(std::span<const ImVec2> path, float dash, float gap) {
  std::vector<std::pair<ImVec2, ImVec2>> out;
  if (path.size() < 2 || dash <= 0.0f) return out;
  gap = std::max(gap, 0.0f);
  float position = 0.0f;  // where the next change (dash start or end) falls, from the segment's start
  // True while inside a dash. It and position carry over from one segment to the next, which is
  // how a dash continues around a corner.
  bool en_tiret = false;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    const ImVec2 a = path[i], b = path[i + 1];
    const ImVec2 v = b - a;
    const float longueur = std::sqrt(v.x * v.x + v.y * v.y);
    ImVec2 debut = a;
    // Example: path (0,0), (9,0), (9,9) with dash 4 and gap 2. The first segment gives (0,0)–(4,0)
    // and (6,0)–(9,0), with 1 point of that dash left over. The second segment then starts with
    // (9,0)–(9,1), followed by (9,3)–(9,7).
    while (position < longueur) {
      const ImVec2 p = a + v * (position / longueur);
      if (en_tiret) {
        out.emplace_back(debut, p);
        position += gap;
      } else {
        debut = p;
        position += dash;
      }
      en_tiret = !en_tiret;
    }
    if (en_tiret) out.emplace_back(debut, b);
    // The loop only ends once position reaches longueur, so this never goes negative; a
    // zero-length segment skips the loop and never divides by its length.
    position -= longueur;
  }
  return out;
}

void paint_dashed_path(ImDrawList* painter, std::span<const ImVec2> path, Stroke stroke, float dash, float gap) {
  if (stroke.width <= 0.0f || stroke.color.a == 0) return;
  const ImU32 c = to_imgui(stroke.color);
  for (const auto& [a, b] : dashed_segments(path, dash, gap)) painter->AddLine(a, b, c, stroke.width);
}

void paint_mesh(ImDrawList* painter, const Mesh& mesh, std::optional<Color> single_color) {
  const auto nv = static_cast<int>(mesh.positions.size());
  const auto ni = static_cast<int>(mesh.indices.size());
  // 16-bit indices: one call addresses at most 65,536 vertices.
  if (nv == 0 || ni == 0 || nv > 65536 || mesh.colors.size() != mesh.positions.size()) return;
  // The style's alpha multiplies every vertex's alpha.
  const float alpha_style = GImGui != nullptr ? GImGui->Style.Alpha : 1.0f;
  // The font atlas's white pixel lets the mesh draw untextured alongside ImGui's other shapes.
  const ImVec2 uv = painter->_Data->TexUvWhitePixel;
  painter->PrimReserve(ni, nv);
  // Read after PrimReserve, which with 16-bit indices may switch to a new vertex offset and
  // restart the current index.
  const auto base = static_cast<ImDrawIdx>(painter->_VtxCurrentIdx);
  ImU32 teinte = 0;
  // Hue only: the single colour's rgb at full opacity with its alpha bits cleared; each vertex
  // then adds its own alpha.
  if (single_color.has_value()) teinte = to_imgui(Color{single_color->r, single_color->g, single_color->b,
                                                        single_color->a}, 1.0f) & ~IM_COL32_A_MASK;
  for (int i = 0; i < nv; ++i) {
    const Color c = mesh.colors[static_cast<std::size_t>(i)];
    ImU32 col = 0;
    if (single_color.has_value()) {
      const auto a = static_cast<ImU32>(std::clamp(std::round(c.a * alpha_style), 0.0f, 255.0f));
      col = teinte | (a << IM_COL32_A_SHIFT);
    } else {
      col = to_imgui(c, alpha_style);
    }
    painter->PrimWriteVtx(mesh.positions[static_cast<std::size_t>(i)], uv, col);
  }
  // Mesh indices are relative to the mesh, so each is offset by the painter's vertex index at the
  // start.
  for (std::uint32_t idx : mesh.indices) painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + idx));
}

Mesh backdrop_mesh(const ImRect& rect, Color backdrop, Color brand, bool dark) {
  constexpr int cercles = 96, points = 120;
  // s is the brand's weight at the centre.
  const float s = dark ? 0.35f : 0.16f;
  const ImVec2 c(rect.Min.x + rect.GetWidth() * 0.5f, rect.Min.y + 0.3f * rect.GetHeight());
  auto couleur = [&](float w) {
    Color x = backdrop.mixed(brand, w);
    // Forced opaque so the mesh fully covers the fill beneath; the brand weight falls to 0 at the
    // outermost ellipse.
    x.a = 255;
    return x;
  };
  Mesh m;
  m.positions.reserve(1 + cercles * points);
  m.colors.reserve(1 + cercles * points);
  m.indices.reserve(3 * points + 6 * points * (cercles - 1));
  m.positions.push_back(c);
  m.colors.push_back(couleur(s));
  for (int k = 1; k <= cercles; ++k) {
    const float t = static_cast<float>(k) / cercles;
    // Example: ring 48 (t = 0.5) has weight s × 0.5, which is 0.175 in dark.
    const Color ck = couleur(s * (1.0f - (3.0f * t * t - 2.0f * t * t * t)));
    for (int j = 0; j < points; ++j) {
      const float a = static_cast<float>(j) / points * 2.0f * pi;
      // The ellipse sizes are fixed in points, not fractions of the rect.
      m.positions.push_back({c.x + t * 420.0f * std::cos(a), c.y + t * 294.0f * std::sin(a)});
      m.colors.push_back(ck);
    }
  }
  // j % points wraps the last point of a ring to its first, closing each ellipse.
  auto v = [](int k, int j) { return static_cast<std::uint32_t>(1 + (k - 1) * points + j % points); };
  for (int j = 0; j < points; ++j) m.indices.insert(m.indices.end(), {0u, v(1, j), v(1, j + 1)});
  for (int k = 1; k < cercles; ++k) {
    for (int j = 0; j < points; ++j) {
      m.indices.insert(m.indices.end(), {v(k, j), v(k + 1, j), v(k + 1, j + 1), v(k, j), v(k + 1, j + 1), v(k, j + 1)});
    }
  }
  return m;
}

void paint_backdrop(ImDrawList* painter, const ImRect& rect, const Palette& palette, Color brand) {
  painter->AddRectFilled(rect.Min, rect.Max, to_imgui(palette.backdrop));
  paint_mesh(painter, backdrop_mesh(rect, palette.backdrop, brand, palette.dark));
}

}  // namespace velmora_shell
