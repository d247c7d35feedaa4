// Layout regions and interaction. A region is a light handle on a part of the
// current ImGui window: a rectangle to lay out in, a cursor, a clip rectangle,
// an id, an enabled flag and a direction. Widgets allocate their rect in it,
// ask it for the pointer and keyboard state of that rect (a Response), and
// paint through its painter. Regions are not ImGui child windows: only the
// places that scroll open one.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "velmora_shell/color.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/theme.hpp"

namespace velmora_shell {

// The direction in which a region places its items.
enum class Direction : std::uint8_t { TopDown, BottomUp, LeftToRight, RightToLeft };
// Where items sit across the direction (horizontally in a vertical region).
enum class CrossAlign : std::uint8_t { Start, Center, End };

// What an interactive rect reacts to.
struct Sense {
  bool click = false;
  bool drag = false;
  bool focusable = false;  // takes the keyboard focus (Tab, arrows, focus requests)

  static constexpr Sense hover() { return {}; }
  static constexpr Sense click_and_focus() { return {true, false, true}; }
  static constexpr Sense click_only() { return {true, false, false}; }
  static constexpr Sense click_and_drag() { return {true, true, false}; }
  static constexpr Sense drag_and_focus() { return {false, true, true}; }
};

// The interaction state of one rect in this frame.
struct Response {
  ImGuiID id = 0;
  ImRect rect;
  bool enabled = true;
  bool visible = true;          // inside the clip rectangle and not skipped
  bool hovered = false;         // under the pointer (never while disabled)
  bool held = false;            // the primary button was pressed on it and is still down
  bool clicked = false;         // primary click, or Space / Enter while it has the keyboard focus
  bool double_clicked = false;
  bool drag_started = false;    // the pointer moved past the drag threshold with the button down on it
  bool has_focus = false;       // it holds the (visible) keyboard focus
  bool changed = false;         // the widget changed its value in this frame
};

class Region {
 public:
  // The current ImGui window's content from its layout cursor; the window's
  // cursor follows what this region allocates.
  static Region of_window(Direction direction = Direction::TopDown);

  // A region laid out exactly on the rectangle (clipped to it), allocating nothing here.
  Region child(const ImRect& rect, Direction direction = Direction::TopDown,
               CrossAlign align = CrossAlign::Start) const;
  // Runs body in a sub-region from the cursor over the available rect, then
  // allocates here the rectangle the sub-region used.
  template <class F>
  ImRect scope(Direction direction, CrossAlign align, F&& body) {
    Region sous = child(available_rect(), direction, align);
    sous.clip_ = clip_;
    body(sous);
    return finish_scope(sous);
  }
  // A left-to-right row (right-to-left when this region places right to left)
  // as high as the style's minimum interactive height, growing with its items.
  template <class F>
  ImRect horizontal(F&& body) {
    Region sous = row();
    body(sous);
    return finish_scope(sous);
  }
  // A sub-region whose widgets take no input and are painted at the style's
  // disabled opacity when enabled is false.
  template <class F>
  ImRect enabled_scope(bool enabled, F&& body) {
    Region sous = child(available_rect(), direction_, align_);
    sous.clip_ = clip_;
    sous.enabled_ = enabled_ && enabled;
    if (!enabled) ImGui::BeginDisabled();
    body(sous);
    if (!enabled) ImGui::EndDisabled();
    return finish_scope(sous);
  }

  ImGuiContext* ctx() const { return ctx_; }
  ImGuiWindow* window() const { return window_; }
  ImDrawList* painter() const { return window_->DrawList; }
  ImGuiID id() const { return id_; }
  // An id derived from this region's id and a salt (stable across frames).
  ImGuiID make_id(std::string_view salt) const;
  // The next automatic id of the region: stable while the calls come in the same order.
  ImGuiID next_auto_id();
  bool enabled() const { return enabled_; }
  // True in the first, invisible frame of an auto-sized window, when ImGui measures its content.
  bool sizing_pass() const { return sizing_pass_; }
  Direction direction() const { return direction_; }
  bool vertical() const { return direction_ == Direction::TopDown || direction_ == Direction::BottomUp; }
  // Gap added after every allocated item.
  ImVec2 spacing() const { return spacing_; }
  void set_spacing(ImVec2 spacing) { spacing_ = spacing; }

  ImRect max_rect() const { return max_rect_; }
  ImRect clip_rect() const { return clip_; }
  ImVec2 cursor() const { return cursor_; }
  // The part of the region not yet used, from the cursor on.
  ImRect available_rect() const;
  ImVec2 available_size() const { return available_rect().GetSize(); }
  // The rectangle covered by what was allocated so far.
  ImRect min_rect() const { return min_rect_; }
  // True when part of the rect can be seen (inside the clip rectangle, the window not skipped).
  bool is_visible(const ImRect& rect) const;

  // Places an item of that size at the cursor and moves the cursor past it.
  ImRect allocate(ImVec2 size);
  // Moves the cursor past an already placed rectangle.
  void allocate_rect(const ImRect& rect);
  // Empty space along the direction.
  void add_space(float amount);

 private:
  Region() = default;
  Region row() const;
  ImRect finish_scope(const Region& sous);
  void advance(const ImRect& rect);

  ImGuiContext* ctx_ = nullptr;
  ImGuiWindow* window_ = nullptr;
  ImGuiID id_ = 0;
  int auto_ids_ = 0;
  mutable int children_ = 0;  // child regions made so far (their ids)
  ImRect max_rect_;
  ImRect clip_;
  ImVec2 cursor_;
  ImRect min_rect_;
  bool min_empty_ = true;
  Direction direction_ = Direction::TopDown;
  CrossAlign align_ = CrossAlign::Start;
  ImVec2 spacing_;
  bool enabled_ = true;
  bool sizing_pass_ = false;
  bool root_ = false;
};

// Registers the rect as an item of the region and reads its state. A disabled
// region (or a hover-only sense) never reports a click; focusable rects join
// the Tab order and take the keyboard focus when it is requested for their id.
// Space reaches a focused rect through ImGui's keyboard navigation, which the
// application enables (ImGuiConfigFlags_NavEnableKeyboard); Enter is handled here.
Response interact(Region& region, const ImRect& rect, ImGuiID id, Sense sense);
// Puts a widget into the Tab order of the frame (interact does it for
// focusable rects; text fields join with text_field set, and take the focus
// through request_focus).
void join_tab_order(Region& region, ImGuiID id, const ImRect& rect, bool text_field);
// Allocates the size in the region, then interact under the region's next automatic id.
Response allocate_response(Region& region, ImVec2 size, Sense sense);

// Whether the widget of this id, in this window, holds the keyboard focus and
// the focus shows (a click hides it until a key moves it): the one test for
// drawing the focus outline.
bool holds_visible_focus(ImGuiContext* ctx, ImGuiID id, ImGuiWindow* window);

// Up and Down in a one-line text field keep the keyboard there, as on macOS:
// Up puts the cursor at the start of the text, Down at its end, and with
// Shift they stretch the selection there. ImGui 1.86's one-line field keeps
// only Left and Right from its keyboard navigation, which would take Up and
// Down out of the field (and what was typed next would go nowhere), unless
// it is given ImGuiInputTextFlags_CallbackHistory: then, as it takes the
// keyboard, it claims Up and Down too and hands them to its callback. A
// field passes that flag and hands up_down_to_ends its callback's events.
// Tab and Shift+Tab still move between fields.
void up_down_to_ends(ImGuiInputTextCallbackData* data);
// Escape, and Enter, let go of a one-line field but leave ImGui's keyboard
// navigation on it: what is typed next goes nowhere until Enter or Space
// takes the field again. A field calls this once ImGui drew it, with the
// keys that leave its focus there, so that its focus then shows (its outline
// is drawn) as when a key moves the focus anywhere else.
enum class LetGoKeys { Escape, EscapeOrEnter };
void show_focus_left_by_key(ImGuiContext* ctx, ImGuiID id, LetGoKeys keys);

// The thin keyboard-focus outline (one point, in ImGui's focus colour, which
// the flat finish makes the accent) just outside the rect of a widget that
// holds the visible focus, following its corners; nothing without focus.
void paint_focus_outline(Region& region, const Response& response, std::uint8_t corner_radius);

// Paints a galley as a label: allocated at the cursor, described with the role.
Response add_label(Region& region, const GalleyRef& galley, Role role = Role::Label);

// The pointing-hand cursor for this frame.
void set_hand_cursor();
// A tooltip next to the pointer showing the text (never a format string).
void show_tooltip(ImGuiContext* ctx, std::string_view text);

// Clips ImGui's items and the painter to the region's clip rectangle for the scope.
class ClipScope {
 public:
  explicit ClipScope(const Region& region);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;
};

// Replaces the context's style (the hub's and ImGui's) for the scope, e.g. a
// popup menu's style made with menu_style.
class StyleScope {
 public:
  StyleScope(ImGuiContext* ctx, const Style& style);
  ~StyleScope();
  StyleScope(const StyleScope&) = delete;
  StyleScope& operator=(const StyleScope&) = delete;

 private:
  ImGuiContext* ctx_;
  Style saved_;
  ImGuiStyle saved_imgui_;
};

}  // namespace velmora_shell
