// Two choice controls: the on/off switch (a 42 by 26 pill whose knob slides
// in 0.12 s, with an optional label) and the tab bar (pill segments in rows
// that wrap when the region is narrow).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "velmora_shell/color.hpp"
#include "velmora_shell/region.hpp"

namespace velmora_shell {

// Track colour at the animation position t (0 off, 1 on): from the off grey
// (hovered shade when hovered and enabled) to the accent's hover tint.
Color toggle_track_color(float t, bool hovered, Color accent_base, bool dark);
// Knob colour at t: white, towards #1c1c1e when the on track is light.
Color toggle_knob_color(float t, Color accent_base, bool dark);
// Focus ring of the switch: the accent's ink at 70 %.
Color toggle_ring_color(Color accent_base, bool dark);
// Paints the track, the knob with its shadow at t, and the focus ring when given.
void paint_toggle(ImDrawList* painter, const ImRect& track, float t, Color track_color, Color knob_color, bool dark,
                  std::optional<Color> ring);

// An on/off switch with an optional label; flips the value when clicked or
// activated from the keyboard (never in a disabled region) and reports
// changed in that frame. With a label and room in a vertical region, the
// whole row is clickable: label at its left, switch at its right.
Response toggle(Region& region, bool& on, std::string_view label);

// One tab: the caller's one-byte value and its label.
struct Tab {
  std::uint8_t value = 0;
  std::string_view label;
};

// Width of each tab: its label in "medium" 13 plus 28, at most the row width.
std::vector<float> tab_widths(Region& region, std::span<const Tab> tabs, float max_row_width);
// Tabs in rows, greedily in order: a tab joins the row while the row stays
// within the maximum width (2 between tabs). Indices of each row's tabs.
std::vector<std::vector<std::size_t>> tab_rows(std::span<const float> widths, float max_row_width);

// Fill (none when transparent) and label colour of a tab.
struct TabColors {
  std::optional<Color> fill;
  Color label;
  friend bool operator==(const TabColors&, const TabColors&) = default;
};
TabColors tab_colors(bool selected, bool hovered, bool dark);
// Paints one tab: its fill and its label fitted to the width less 16, centred.
void paint_tab(Region& region, const ImRect& rect, std::string_view label, bool selected, bool hovered);

// A segmented choice; clicking (or activating) another tab sets the selection
// and marks the bar's response changed. Squeezed tabs show their whole label
// as a tooltip.
Response tab_bar(Region& region, std::uint8_t& selected, std::span<const Tab> tabs);
// The same for a one-byte enumeration of the caller.
template <class E>
  requires(std::is_enum_v<E> && sizeof(E) == 1)
Response tab_bar(Region& region, E& selected, std::span<const Tab> tabs) {
  auto valeur = static_cast<std::uint8_t>(selected);
  Response r = tab_bar(region, valeur, tabs);
  selected = static_cast<E>(valeur);
  return r;
}

}  // namespace velmora_shell
