// The shell state: what the design system and the screens need from the
// window and across frames that ImGui has no place for. One record per ImGui
// context, reached through io.UserData and owned by the context.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "processus.hpp"
#include "resultat.hpp"
#include "velmora_shell/color.hpp"
#include "velmora_shell/font_family.hpp"
#include "velmora_shell/theme.hpp"

namespace velmora_shell {

// The widths of a window manager's frame around the window's content, in points.
struct FrameExtents {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
  bool operator==(const FrameExtents&) const = default;
};

// A monitor in points, screen coordinates: its whole area, and its work area
// (the area without the desktop's panels, within the whole one).
struct Monitor {
  ImRect area;
  ImRect work_area;
};

// The inner size of a window that would be `wanted`, once its frame around it
// is whole on the work area: on each axis the smaller of the two, never below
// `minimum` (a work area smaller than that leaves part of the window off it).
// All in points; a fraction of a point is kept, so that on a monitor of scale 2
// an odd pixel is not rounded past the area's edge.
ImVec2 fitted_inner_size(ImVec2 wanted, ImVec2 minimum, const ImRect& work_area, const FrameExtents& frame);

// What the window system gives. The application implements it with GLFW; the
// defaults do nothing, which is what a headless context (tests) wants.
class Host {
 public:
  virtual ~Host() = default;
  // Starts moving the window with the pointer (the button is down).
  virtual void start_window_drag() {}
  // Whether the window is maximized; none when the window system cannot tell.
  virtual std::optional<bool> maximized() const { return std::nullopt; }
  virtual void set_maximized(bool) {}
  // Raises the window and gives it the keyboard focus.
  virtual void focus_window() {}
  virtual void close_window() {}
  // Window commands of the two window modes, all in points.
  virtual void set_visible(bool) {}
  virtual void set_decorated(bool) {}
  virtual void set_resizable(bool) {}
  virtual void set_min_inner_size(ImVec2) {}
  virtual void set_inner_size(ImVec2) {}
  virtual void set_outer_position(ImVec2) {}
  // Minimises the window to the desktop's task list (nothing where no window manager does it).
  virtual void minimize() {}
  // Where the window's outer top-left corner is, in points; none when unknown.
  virtual std::optional<ImVec2> outer_position() const { return std::nullopt; }
  // The window manager's frame as it stands: zero without one; none when
  // unknown. A window manager frames a window some time after its
  // decorations are turned on, not at once.
  virtual std::optional<FrameExtents> frame_extents() const { return std::nullopt; }
  // Whether the window has the keyboard focus; none when the window system cannot tell.
  virtual std::optional<bool> has_focus() const { return std::nullopt; }
  // The monitor that holds the window; none when unknown.
  virtual std::optional<Monitor> monitor() const { return std::nullopt; }
  virtual void set_clipboard(std::string_view) {}
  // Hands a web or mail address to the user's browser or mail client and
  // returns at once: the interface never waits on an opener. `issue` gets the
  // outcome once, from any thread, possibly before the return; a failure says
  // why (for the log). Without a window system nothing opens.
  virtual void open_url(std::string_view, processus::Issue issue) {
    issue(Echec{std::string("aucun système de fenêtres")});
  }
  // Uploads 8-bit RGBA pixels (straight alpha) as a texture; none on failure.
  virtual std::optional<ImTextureID> upload_texture(std::string_view /*name*/, const std::uint8_t* /*rgba*/,
                                                    int /*width*/, int /*height*/) {
    return std::nullopt;
  }
  // Lets an uploaded texture go; the frame being built may still draw it.
  virtual void release_texture(ImTextureID) {}
  // The font atlas was baked again: upload its texture before drawing.
  virtual void reload_font_texture() {}
};

// Roles of the accessibility descriptions, plus the painted texts and icons.
enum class Role : std::uint8_t { Label, Button, CheckBox, TextField, Link, TitleBar, Image, Text, Icon };

// One line of the per-frame journal: a widget's description (role, label,
// enabled, selected) or a painted text or icon (text, colour), with its rect.
struct JournalEntry {
  Role role = Role::Label;
  std::string label;
  bool enabled = true;
  std::optional<bool> selected;
  ImRect rect;
  std::string text;
  Color color;
  ImGuiID id = 0;
};

// Per-id memory that outlives windows and frames (animations, flags, instants).
class Memory {
 public:
  template <class T>
  const T* get(ImGuiID id) const {
    auto it = valeurs_.find(id);
    return it == valeurs_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  void set(ImGuiID id, T value) {
    valeurs_[id] = std::move(value);
  }
  void remove(ImGuiID id) { valeurs_.erase(id); }

 private:
  std::unordered_map<ImGuiID, std::any> valeurs_;
};

// The fonts of the context: the definitions handed over, those waiting to be
// baked, and the baked ImFont of every (family, size).
struct FontRegistry {
  std::optional<FontDefinitions> current;
  std::optional<FontDefinitions> pending;
  struct Baked {
    float size = 0;
    ImFont* font = nullptr;
  };
  std::vector<std::pair<FontFamily, std::vector<Baked>>> baked;
  float raster_scale = 1.0f;  // pixels per point the atlas is baked for
  // Characters laid out that no baked face had, not yet looked for, and
  // those of them only a password showed.
  std::vector<char32_t> missing;
  std::set<char32_t> missing_secret;
  // A bake of this run holds a password's characters: the atlas cache is
  // left alone from then on (see TextPrivacy).
  bool holds_secret = false;
  // Blocks of scripts beyond Latin baked from the embedded faces, and the text
  // ranges of the last bake (ImGui reads them while it builds).
  std::set<int> script_blocks;
  std::vector<ImWchar> text_ranges;
  // Characters already looked for among the system's fonts (found or not).
  std::set<char32_t> searched;
  // A character past U+FFFF laid out in a baked font (a family at a size)
  // without a glyph for it. ImGui's lookup tables run to a font's highest
  // codepoint, 1 MiB a font past U+FFFF: such a character is baked only into
  // the font that showed it, so it is noted, and looked for, with that font.
  struct WideChar {
    char32_t c = 0;
    FontFamily family;
    float size = 0.0f;
    friend auto operator<=>(const WideChar&, const WideChar&) = default;
  };
  std::vector<WideChar> missing_wide;
  std::set<WideChar> missing_wide_secret;  // those only a password showed
  std::set<WideChar> searched_wide;
  // Bytes of the system faces added to the definitions, kept for the atlas.
  std::vector<std::shared_ptr<const std::vector<unsigned char>>> system_faces;
  // Folder of the baked atlases kept between runs; none: every bake rasterizes.
  std::optional<std::filesystem::path> atlas_cache;
};

struct ShellState {
  Style style;
  Memory memory;
  FontRegistry fonts;
  std::vector<JournalEntry> journal;      // this frame's
  std::optional<ImGuiID> focus_request;   // the widget that should take the keyboard focus
  std::optional<double> repaint_after;    // smallest delay asked for in this frame, in seconds
  int repaint_requests = 0;               // requests made in this frame
  std::shared_ptr<Host> host = std::make_shared<Host>();
};

// The shell state of the context, created on first use and deleted with the
// context (ImGui::DestroyContext).
ShellState& shell(ImGuiContext* ctx);
// The shell state of the current context.
ShellState& shell();

// The memory id of a fixed text ("velmora-shell-accent"), independent of the id stack.
ImGuiID memory_id(std::string_view id);

// Asks for another frame after the delay (0: at once); the smallest delay of a frame wins.
void request_repaint(ImGuiContext* ctx, double delay_seconds = 0.0);

// Asks that the widget with this id take the keyboard focus when it is next drawn.
void request_focus(ImGuiContext* ctx, ImGuiID id);
// True (and the request is dropped) when the request is for this id: the widget then calls ImGui::SetKeyboardFocusHere.
bool take_focus_request(ImGuiContext* ctx, ImGuiID id);

// Records a widget's description for this frame's journal.
void describe(ImGuiContext* ctx, Role role, std::string_view label, bool enabled, const ImRect& rect,
              std::optional<bool> selected = std::nullopt, ImGuiID id = 0);
// Records a painted text or icon for this frame's journal.
void journal_paint(ImGuiContext* ctx, Role role, std::string_view text, const ImRect& rect, Color color);

// Position 0..1 of a boolean animation under an id, moving towards the value
// over the duration; asks for repaints while it moves.
float animate_bool(ImGuiContext* ctx, ImGuiID id, bool value, float duration_seconds);

}  // namespace velmora_shell
