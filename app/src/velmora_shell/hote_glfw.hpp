// The host on a GLFW window: moving it with the pointer (GLFW has no native
// window drag), maximizing and restoring it, showing, hiding, decorations,
// minimising, sizes and position, focus, closing, the window's monitor and
// its work area, the clipboard, opening addresses with the desktop's opener,
// ImGui's OpenGL 3 renderer and the textures it draws (the font atlas as one
// alpha channel).
// Sizes and positions are in points: on X11, where the window system counts
// pixels, they are multiplied by the content scale.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "processus.hpp"
#include "velmora_shell/shell_state.hpp"

struct GLFWwindow;

namespace velmora_shell {

// Where a window goes while the pointer drags it: the point grabbed (in
// window coordinates) stays under the pointer.
ImVec2 dragged_window_pos(ImVec2 window_pos, ImVec2 cursor_in_window, ImVec2 grab);

class HoteGlfw : public Host {
 public:
  // `attente`: how long the opener's answer is waited for, off the interface
  // thread, when an address is opened.
  explicit HoteGlfw(GLFWwindow* window, std::chrono::milliseconds attente = processus::attente_ouvreur)
      : window_(window), attente_(attente) {}

  // Starts ImGui's OpenGL 3 renderer for the current context on this window's
  // OpenGL context, its shaders and buffers made at once. The host uploads
  // the font atlas itself (reload_font_texture): the backend never bakes,
  // converts or uploads a copy of it. An atlas already baked is uploaded now.
  bool start_renderer(const char* glsl_version);
  // Frees the font texture and stops the renderer, while the OpenGL context is current.
  void stop_renderer();

  void start_window_drag() override;
  std::optional<bool> maximized() const override;
  void set_maximized(bool maximized) override;
  void focus_window() override;
  void close_window() override;
  void set_visible(bool visible) override;
  void set_decorated(bool decorated) override;
  void set_resizable(bool resizable) override;
  void set_min_inner_size(ImVec2 size) override;
  void set_inner_size(ImVec2 size) override;
  void set_outer_position(ImVec2 position) override;
  void minimize() override;
  std::optional<ImVec2> outer_position() const override;
  std::optional<FrameExtents> frame_extents() const override;
  std::optional<bool> has_focus() const override;
  std::optional<Monitor> monitor() const override;
  void set_clipboard(std::string_view text) override;
  // Hands the address to the tool table's opener (xdg-open) as its one
  // argument, on a thread of its own; its refusal, or a tool that cannot
  // start, is the failure `issue` gets.
  void open_url(std::string_view url, processus::Issue issue) override;
  std::optional<ImTextureID> upload_texture(std::string_view name, const std::uint8_t* rgba, int width,
                                            int height) override;
  // The frame being built may still draw the texture (a photo let go by an
  // action at the frame's end): it is deleted by delete_released_textures,
  // once that frame is on the screen.
  void release_texture(ImTextureID texture) override;
  // Deletes the textures released so far; call it after each frame is drawn.
  void delete_released_textures();
  // Uploads the atlas as a one-channel texture that the renderer's shader
  // reads as white with the atlas as alpha (a swizzle), as it would read
  // ImGui's RGBA copy, then frees the atlas's pixels on the CPU side; ImGui
  // bakes them again when the fonts change. Without swizzles (OpenGL before
  // 3.3) the RGBA copy is uploaded instead, and freed the same way.
  void reload_font_texture() override;

  // Counts the textures uploaded and released: a frame that draws the same
  // shapes after a change of textures may show other pixels.
  std::uint64_t texture_changes() const { return texture_changes_; }

  // Pixels per point of the monitor the window is on (the fonts are baked for it).
  float content_scale() const;
  // Window-system units per point: the content scale on X11, 1 where the
  // window system already counts points.
  float points_vers_ecran() const;

  // Moves the window with the pointer while a drag runs, until the primary
  // button is released; call it before every frame.
  void follow_pointer();
  bool dragging() const { return grab_.has_value(); }

 private:
  GLFWwindow* window_;
  std::chrono::milliseconds attente_;
  std::optional<ImVec2> grab_;
  unsigned int font_texture_ = 0;  // the atlas's, owned here
  std::vector<unsigned int> textures_lachees_;  // released, deleted after the frame is drawn
  std::uint64_t texture_changes_ = 0;
};

}  // namespace velmora_shell
