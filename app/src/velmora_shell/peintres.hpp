// Painters ImGui lacks, as pure geometry plus a thin drawing step: rounded
// rectangles whose radius may reach a full pill (ImGui caps it one point
// short), blurred rounded rectangles (glows, shadows) as a ring mesh, dashed
// paths, untextured meshes and the sign-in backdrop.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/theme.hpp"

namespace velmora_shell {

// Corner radii in points; 255 on a side makes that side a half circle.
struct CornerRadius {
  std::uint8_t nw = 0, ne = 0, sw = 0, se = 0;
  static constexpr CornerRadius same(std::uint8_t r) { return {r, r, r, r}; }
  friend bool operator==(CornerRadius, CornerRadius) = default;
};

// Where an outline lies relative to the shape's edge.
enum class StrokeKind : std::uint8_t { Inside, Middle, Outside };

// An untextured triangle mesh; colours are premultiplied.
struct Mesh {
  std::vector<ImVec2> positions;
  std::vector<Color> colors;
  std::vector<std::uint32_t> indices;
};

// The outline of a rounded rectangle, clockwise on screen from the top-left
// arc; each radius is clamped to half the shorter side (and to zero).
std::vector<ImVec2> rounded_rect_path(const ImRect& rect, CornerRadius radius);
// Fills a rounded rectangle and draws its outline (none when the stroke's width is 0).
void paint_rect(ImDrawList* painter, const ImRect& rect, CornerRadius radius, Color fill,
                Stroke stroke = {}, StrokeKind kind = StrokeKind::Inside);
// Draws only the outline of a rounded rectangle.
void paint_rect_stroke(ImDrawList* painter, const ImRect& rect, CornerRadius radius, Stroke stroke,
                       StrokeKind kind = StrokeKind::Inside);

// The span [first, second) in points of a line `width` points thick centred
// on `centre`, its edges moved to whole pixels at `scale` pixels per point so
// that it is drawn crisp; never thinner than one pixel.
std::pair<float, float> hairline_span(float centre, float width, float scale);
// A horizontal or vertical line from a to b, `width` points thick and centred
// on the segment, its edges on whole pixels of the display (ImGui's
// framebuffer scale) at every content scale. ImGui's own lines lie half a
// point off and smear a one-point line over two half-bright pixels.
void paint_hairline(ImDrawList* painter, ImVec2 a, ImVec2 b, Color color, float width = 1.0f);

// Number of points of one contour of blurred_rect_mesh.
inline constexpr int blur_contour_points = 4 * 9;
// Number of contours from the solid inside to the transparent outside.
inline constexpr int blur_contours = 9;
// A rounded rectangle blurred over blur points centred on its edge: solid
// inside the rectangle shrunk by blur / 2, fading to transparent at the
// rectangle grown by blur / 2 (the radius follows, as a blur widens corners).
// Vertex 0 is the centre, then blur_contours rings of blur_contour_points.
Mesh blurred_rect_mesh(const ImRect& rect, CornerRadius radius, Color color, float blur);
void paint_blurred_rect(ImDrawList* painter, const ImRect& rect, CornerRadius radius, Color color, float blur);
// A drop shadow under a rounded rectangle: offset, grown by the spread, blurred.
void paint_shadow(ImDrawList* painter, const ImRect& rect, CornerRadius radius, const Shadow& shadow);

// The dashes along an open path: dash, gap, dash…, starting with a dash at
// the first point; a dash that crosses a corner is one segment per side.
std::vector<std::pair<ImVec2, ImVec2>> dashed_segments(std::span<const ImVec2> path, float dash, float gap);
void paint_dashed_path(ImDrawList* painter, std::span<const ImVec2> path, Stroke stroke, float dash, float gap);

// Adds a mesh to the painter. With single_color, every vertex is drawn in that
// colour's hue with its own alpha (so fades to transparent keep their hue).
void paint_mesh(ImDrawList* painter, const Mesh& mesh, std::optional<Color> single_color = std::nullopt);

// The soft radial glow behind the sign-in screens: 11,521 vertices (the centre
// and 96 ellipses of 120) and 22,920 triangles, 420 by 294 points around
// (middle, top + 0.3 × height), the brand colour at 35 % (dark) or 16 %
// (light) at the centre fading smoothly to the backdrop colour.
Mesh backdrop_mesh(const ImRect& rect, Color backdrop, Color brand, bool dark);
// Fills the rectangle with the palette's backdrop, then the glow over it.
void paint_backdrop(ImDrawList* painter, const ImRect& rect, const Palette& palette, Color brand);

}  // namespace velmora_shell
