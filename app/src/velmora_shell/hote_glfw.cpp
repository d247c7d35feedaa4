#include "velmora_shell/hote_glfw.hpp"

#include <cmath>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui_impl_opengl3.h>

namespace velmora_shell {

namespace {

ImVec2 curseur(GLFWwindow* w) {
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

ImVec2 dragged_window_pos(ImVec2 window_pos, ImVec2 cursor_in_window, ImVec2 grab) {
  return {window_pos.x + cursor_in_window.x - grab.x, window_pos.y + cursor_in_window.y - grab.y};
}

void HoteGlfw::start_window_drag() {
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) return;
  grab_ = curseur(window_);
}

void HoteGlfw::follow_pointer() {
  if (!grab_.has_value()) return;
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
    grab_.reset();
    return;
  }
  int x = 0, y = 0;
  glfwGetWindowPos(window_, &x, &y);
  const ImVec2 cible = dragged_window_pos(ImVec2(static_cast<float>(x), static_cast<float>(y)), curseur(window_), *grab_);
  const int nx = static_cast<int>(std::lround(cible.x)), ny = static_cast<int>(std::lround(cible.y));
  if (nx != x || ny != y) glfwSetWindowPos(window_, nx, ny);
}

std::optional<bool> HoteGlfw::maximized() const { return glfwGetWindowAttrib(window_, GLFW_MAXIMIZED) != 0; }

void HoteGlfw::set_maximized(bool maximized) {
  if (maximized) {
    glfwMaximizeWindow(window_);
  } else {
    glfwRestoreWindow(window_);
  }
}

void HoteGlfw::focus_window() {
  glfwShowWindow(window_);
  glfwFocusWindow(window_);
}

void HoteGlfw::close_window() { glfwSetWindowShouldClose(window_, GLFW_TRUE); }

std::optional<ImVec2> HoteGlfw::monitor_size() const {
  GLFWmonitor* ecran = glfwGetPrimaryMonitor();
  if (ecran == nullptr) return std::nullopt;
  int x = 0, y = 0, l = 0, h = 0;
  glfwGetMonitorWorkarea(ecran, &x, &y, &l, &h);
  if (l <= 0 || h <= 0) return std::nullopt;
  return ImVec2(static_cast<float>(l), static_cast<float>(h));
}

void HoteGlfw::set_clipboard(std::string_view text) { glfwSetClipboardString(window_, std::string(text).c_str()); }

void HoteGlfw::reload_font_texture() {
  if (ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().BackendRendererUserData == nullptr) return;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace velmora_shell
