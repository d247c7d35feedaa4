// Text layout: ImGui lays text out without letter spacing, maximum rows or an
// overflow character, so the design system lays out its own "galleys" (rows
// of positioned glyphs) and paints them through ImDrawList.
#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"

namespace velmora_shell {

// How one run of text looks.
struct TextFormat {
  TextFormat() = default;
  TextFormat(FontId font, Color color, float letter_spacing = 0.0f, std::optional<float> line_height = std::nullopt)
      : font(std::move(font)), color(color), letter_spacing(letter_spacing), line_height(line_height) {}

  FontId font;
  Color color;
  float letter_spacing = 0.0f;           // extra space between glyphs (negative tightens)
  std::optional<float> line_height;      // row height; none: the font's
};

// A run of the job's text (byte range) in one format.
struct LayoutSection {
  std::size_t begin = 0, end = 0;
  TextFormat format;
};

// Wrapping rules: width, rows and what marks a cut.
struct TextWrapping {
  float max_width = std::numeric_limits<float>::infinity();
  std::size_t max_rows = std::numeric_limits<std::size_t>::max();
  bool break_anywhere = false;           // else rows break after spaces or dashes when they can
  std::optional<char32_t> overflow_character = U'\u2026';
};

// A request to lay out text (the text is the job's own copy).
struct LayoutJob {
  std::string text;
  std::vector<LayoutSection> sections;
  TextWrapping wrap;
  bool round_to_pixels = true;           // glyphs on whole points, size rounded to whole points

  // One section over the whole text.
  static LayoutJob single(std::string text, TextFormat format);
};

struct Glyph {
  char32_t codepoint = 0;
  float x = 0.0f;                        // left edge, from the row's left
  float advance = 0.0f;
  std::size_t section = 0;
};

struct Row {
  std::vector<Glyph> glyphs;
  float top = 0.0f;
  float height = 0.0f;
  float width = 0.0f;
  bool ends_with_newline = false;
};

// A laid-out text: rows of glyphs, its size, and whether it was cut.
struct Galley {
  LayoutJob job;
  std::vector<Row> rows;
  std::vector<FontPick> fonts;  // the baked font of each section
  ImVec2 size{0.0f, 0.0f};
  bool elided = false;

  // The text as laid out (what the rows show, with the overflow character).
  std::string shown_text() const;
  bool empty() const;
};
// Shared and immutable; it points into the font atlas, so it lives for the
// frame (the atlas may be baked again before the next one).
using GalleyRef = std::shared_ptr<const Galley>;

// Lays a job out with the context's fonts.
GalleyRef layout(ImGuiContext* ctx, LayoutJob job);

// The text with every U+202F turned into U+00A0 (a copy only when needed).
std::string prepare_text(std::string_view text);
// Full Unicode upper-casing (ICU, root locale): "Mises à jour" → "MISES À JOUR".
std::string to_upper(std::string_view text);

// One line, no wrapping, "…" as overflow character, positions on whole points.
GalleyRef galley(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float letter_spacing);
// One line no wider than max_width + 0.5: when the text is wider it is cut
// anywhere and ends with "…".
GalleyRef fitted_galley(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float max_width);
// Small capitals: upper-cased, letter spacing 0.5, one line; the caller lays it out.
LayoutJob small_caps_job(std::string_view text, const FontId& font, Color color);
// Wrapped at max(wrap_width, 1) on word boundaries, no row limit.
GalleyRef layout_text(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float wrap_width);
// The same for a plain label: the text laid out as it stands, its narrow
// no-break spaces kept (only the helpers above turn them into U+00A0).
GalleyRef plain_text(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color,
                     float wrap_width = std::numeric_limits<float>::infinity());

// Paints a galley with its top-left at pos (every glyph in override_color when
// given) and records the shown text in the journal.
void paint_galley(ImDrawList* painter, ImVec2 pos, const Galley& galley,
                  std::optional<Color> override_color = std::nullopt);

}  // namespace velmora_shell
