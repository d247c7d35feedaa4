// The host on a GLFW window: moving it with the pointer (GLFW has no native
// window drag), maximizing and restoring it, focus, closing, the monitor's
// size, the clipboard and the font texture of the OpenGL backend.
#pragma once

#include <optional>
#include <string_view>

#include <imgui.h>

#include "velmora_shell/shell_state.hpp"

struct GLFWwindow;

namespace velmora_shell {

// Where a window goes while the pointer drags it: the point grabbed (in
// window coordinates) stays under the pointer.
ImVec2 dragged_window_pos(ImVec2 window_pos, ImVec2 cursor_in_window, ImVec2 grab);

class HoteGlfw : public Host {
 public:
  explicit HoteGlfw(GLFWwindow* window) : window_(window) {}

  void start_window_drag() override;
  std::optional<bool> maximized() const override;
  void set_maximized(bool maximized) override;
  void focus_window() override;
  void close_window() override;
  std::optional<ImVec2> monitor_size() const override;
  void set_clipboard(std::string_view text) override;
  void reload_font_texture() override;

  // Moves the window with the pointer while a drag runs, until the primary
  // button is released; call it before every frame.
  void follow_pointer();
  bool dragging() const { return grab_.has_value(); }

 private:
  GLFWwindow* window_;
  std::optional<ImVec2> grab_;
};

}  // namespace velmora_shell
