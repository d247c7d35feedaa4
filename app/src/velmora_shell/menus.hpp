// What frames other content: popup menus (their style, a small-caps title,
// rows with icon, label and shortcut, separators), the modal dialog's title
// line and confirm / cancel footer, and the invisible strip along the top of
// the window that moves and maximizes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velmora_shell/color.hpp"
#include "velmora_shell/ph.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/region.hpp"

namespace velmora_shell {

// The literal colours of popup menus in a theme.
struct MenuColors {
  Color title, label, label_destructive, icon, icon_destructive, shortcut, highlight, separator;
};
MenuColors menu_colors(bool dark);

// The look of a popup menu's region: 28-high items with no gap between them,
// 14-point text elided instead of wrapped, 11-radius states without outline,
// disabled items at 38 %. Apply it with StyleScope around the menu's body.
void menu_style(Style& style);
// A small-caps header line of a menu, 28 high.
void menu_title(Region& region, std::string_view title);

// A normal row, or a destructive one drawn in red.
enum class MenuRowKind : std::uint8_t { Normal, Destructive };
// Width of a row: 38 + label + 12 (+ shortcut + 24), kept within 202..362,
// then widened to the available width when there is one (none in a sizing pass).
float menu_row_width(float label_width, std::optional<float> shortcut_width, std::optional<float> available);
// A clickable row: icon, label (elided when the row is capped) and the
// shortcut's text at the right (a single punctuation key by its French name).
// The caller closes its popup on a click.
Response menu_row(Region& region, Ph icon, std::string_view label, std::optional<std::string_view> shortcut,
                  MenuRowKind kind = MenuRowKind::Normal);
// How a row is highlighted: hovered or focused, and held down (a shade further).
struct MenuRowState {
  bool highlighted = false;
  bool held = false;
};
// Paints a row in the rect in that state (menu_row paints with the pointer's state).
void paint_menu_row(Region& region, const ImRect& rect, Ph icon, std::string_view label,
                    std::optional<std::string_view> shortcut, MenuRowKind kind, MenuRowState state);
// A 13-high line across the menu; it never widens the menu.
void menu_separator(Region& region);

// The title line of a dialog (semibold 15), cut to the width with the whole
// title as a tooltip, followed by 12 of space.
Response dialog_title(Region& region, std::string_view title);

// The two responses of a dialog footer.
struct DialogAnswer {
  Response confirm;
  Response cancel;
};
// The footer: the confirm button (brand colour, faded and inert when not
// enabled) at the right end, the neutral cancel button to its left.
DialogAnswer dialog_ok_cancel(Region& region, const Brand& brand, std::string_view confirm_label,
                              std::string_view cancel_label, bool confirm_enabled);

// The strip's rect: along the top of the content, as high as asked, starting
// 78 to the right on macOS (the window's traffic lights).
ImRect drag_strip_rect(const ImRect& content, float height, bool macos);
// The invisible strip along the top of the window: dragging it moves the
// window and a double click maximizes or restores it, through the host of the
// shell state. It sits above the page but below open popups and dialogs, so a
// menu row near the top still takes its click. Call it after the page.
void window_drag_strip(ImGuiContext* ctx, float height);

}  // namespace velmora_shell
