/*
 * Carries out the host's window, clipboard, link and texture requests on a GLFW window with an
 * OpenGL renderer. Sizes and positions come in points and are turned into window-system units by
 * points_vers_ecran, the factor each geometry method multiplies or divides by. Dragging is a pair:
 * start_window_drag records where the pointer grabbed the content area, and follow_pointer, called
 * repeatedly, moves the window to keep that point under the pointer until the left button is
 * released. Textures are uploaded at once, but released textures wait in a queue that
 * delete_released_textures empties, and texture_changes_ counts every upload, release and font
 * texture load. reload_font_texture does nothing until start_renderer has initialised the backend.
 */
#include "velmora_shell/hote_glfw.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>
#include <imgui_impl_opengl3.h>

#include "outils.hpp"
#include "processus.hpp"

namespace velmora_shell {

namespace {

// Rounds to the nearest integer, halves away from zero.
int arrondi(float v) { return static_cast<int>(std::lround(v)); }

// Whether the context reads textures through swizzles (OpenGL 3.3 and later).
bool swizzles() {
  // Reads "major.minor" from the start of the version string. A string that does not start that
  // way counts as no swizzles, and the font texture is then uploaded as RGBA.
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int majeure = 0, mineure = 0;
  if (version == nullptr || std::sscanf(version, "%d.%d", &majeure, &mineure) != 2) return false;
  return majeure > 3 || (majeure == 3 && mineure >= 3);
}

ImVec2 curseur(GLFWwindow* w) {
  // The cursor's place relative to the content area's top-left, in window-system units.
  double x = 0, y = 0;
  glfwGetCursorPos(w, &x, &y);
  return {static_cast<float>(x), static_cast<float>(y)};
}

}  // namespace

// Gives the window position that keeps the grabbed point under the cursor: a window at (100, 100),
// a grab at (10, 5) and the cursor now at (30, 15) in the window give (120, 110).
ImVec2 dragged_window_pos(ImVec2 window_pos, ImVec2 cursor_in_window, ImVec2 grab) {
  return {window_pos.x + cursor_in_window.x - grab.x, window_pos.y + cursor_in_window.y - grab.y};
}

void HoteGlfw::start_window_drag() {
  // A drag starts only while the left button is down, and grab_ is the cursor's place in the
  // content area at that moment.
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) return;
  grab_ = curseur(window_);
}

void HoteGlfw::follow_pointer() {
  if (!grab_.has_value()) return;
  // Releasing the button ends the drag.
  if (glfwGetMouseButton(window_, GLFW_MOUSE_BUTTON_LEFT) != GLFW_PRESS) {
    grab_.reset();
    return;
  }
  int x = 0, y = 0;
  glfwGetWindowPos(window_, &x, &y);
  // The cursor is read relative to the window's current place, so each call moves the window by
  // what the pointer travelled since the last move.
  const ImVec2 cible = dragged_window_pos(ImVec2(static_cast<float>(x), static_cast<float>(y)), curseur(window_), *grab_);
  const int nx = static_cast<int>(std::lround(cible.x)), ny = static_cast<int>(std::lround(cible.y));
  // The window moves only when the rounded target differs, so no move is requested while the
  // pointer rests.
  if (nx != x || ny != y) glfwSetWindowPos(window_, nx, ny);
}

// GLFW always answers here, so the optional is never empty.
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

void HoteGlfw::set_visible(bool visible) {
  if (visible) {
    glfwShowWindow(window_);
  } else {
    glfwHideWindow(window_);
  }
}

void HoteGlfw::set_decorated(bool decorated) { glfwSetWindowAttrib(window_, GLFW_DECORATED, decorated ? GLFW_TRUE : GLFW_FALSE); }

void HoteGlfw::set_resizable(bool resizable) { glfwSetWindowAttrib(window_, GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE); }

void HoteGlfw::set_min_inner_size(ImVec2 size) {
  const float f = points_vers_ecran();
  // The minimum is set in window-system units, and no maximum is set.
  glfwSetWindowSizeLimits(window_, arrondi(size.x * f), arrondi(size.y * f), GLFW_DONT_CARE, GLFW_DONT_CARE);
}

void HoteGlfw::set_inner_size(ImVec2 size) {
  const float f = points_vers_ecran();
  glfwSetWindowSize(window_, arrondi(size.x * f), arrondi(size.y * f));
}

void HoteGlfw::set_outer_position(ImVec2 position) {
  // GLFW places the content area; the frame's left and top edges lie outside it.
  int gauche = 0, haut = 0, droite = 0, bas = 0;
  // The frame widths on each side, in window-system units.
  glfwGetWindowFrameSize(window_, &gauche, &haut, &droite, &bas);
  const float f = points_vers_ecran();
  glfwSetWindowPos(window_, arrondi(position.x * f) + gauche, arrondi(position.y * f) + haut);
}

void HoteGlfw::minimize() { glfwIconifyWindow(window_); }

std::optional<ImVec2> HoteGlfw::outer_position() const {
  int x = 0, y = 0, gauche = 0, haut = 0, droite = 0, bas = 0;
  glfwGetWindowPos(window_, &x, &y);
  glfwGetWindowFrameSize(window_, &gauche, &haut, &droite, &bas);
  const float f = points_vers_ecran();
  // The inverse of set_outer_position: the frame's top-left corner, in points.
  return ImVec2(static_cast<float>(x - gauche) / f, static_cast<float>(y - haut) / f);
}

std::optional<FrameExtents> HoteGlfw::frame_extents() const {
  int gauche = 0, haut = 0, droite = 0, bas = 0;
  glfwGetWindowFrameSize(window_, &gauche, &haut, &droite, &bas);
  const float f = points_vers_ecran();
  return FrameExtents{static_cast<float>(gauche) / f, static_cast<float>(haut) / f, static_cast<float>(droite) / f,
                      static_cast<float>(bas) / f};
}

std::optional<bool> HoteGlfw::has_focus() const { return glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0; }

std::optional<Monitor> HoteGlfw::monitor() const {
  // The monitor under the window's centre, else the primary one.
  int x = 0, y = 0, l = 0, h = 0;
  glfwGetWindowPos(window_, &x, &y);
  glfwGetWindowSize(window_, &l, &h);
  const int cx = x + l / 2, cy = y + h / 2;
  // The primary monitor stays the answer when no monitor's mode holds the window's centre.
  GLFWmonitor* ecran = glfwGetPrimaryMonitor();
  int n = 0;
  GLFWmonitor** ecrans = glfwGetMonitors(&n);
  for (int i = 0; i < n; ++i) {
    int mx = 0, my = 0;
    const GLFWvidmode* mode = glfwGetVideoMode(ecrans[i]);
    glfwGetMonitorPos(ecrans[i], &mx, &my);
    // The bounds are half-open, so a centre on the border between two monitors belongs to the
    // right or lower one.
    if (mode != nullptr && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) {
      ecran = ecrans[i];
      break;
    }
  }
  if (ecran == nullptr) return std::nullopt;
  const GLFWvidmode* mode = glfwGetVideoMode(ecran);
  int mx = 0, my = 0, zx = 0, zy = 0, zl = 0, zh = 0;
  glfwGetMonitorPos(ecran, &mx, &my);
  glfwGetMonitorWorkarea(ecran, &zx, &zy, &zl, &zh);
  // No monitor, no video mode or an empty work area gives no answer.
  if (mode == nullptr || mode->width <= 0 || mode->height <= 0 || zl <= 0 || zh <= 0) return std::nullopt;
  // Window-system units (pixels on X11) to points.
  const float f = points_vers_ecran();
  const auto en_points = [f](int gauche, int haut, int largeur, int hauteur) {
    return ImRect(static_cast<float>(gauche) / f, static_cast<float>(haut) / f,
                  static_cast<float>(gauche + largeur) / f, static_cast<float>(haut + hauteur) / f);
  };
  return Monitor{en_points(mx, my, mode->width, mode->height), en_points(zx, zy, zl, zh)};
}

void HoteGlfw::open_url(std::string_view url, processus::Issue issue) {
  // One argument, no shell: nothing in the address can become a command.
  processus::confier("velmora-suite-lien", outils::table().xdg_open, std::string(url), attente_, std::move(issue));
}

std::optional<ImTextureID> HoteGlfw::upload_texture(std::string_view, const std::uint8_t* rgba, int width, int height) {
  // Null pixels or an empty size upload nothing.
  if (rgba == nullptr || width <= 0 || height <= 0) return std::nullopt;
  // OpenGL keeps an error until someone asks: one that an earlier call left
  // (the renderer's, the driver's) is not this upload's. Each kind of error
  // is kept once, so a few asks empty the record.
  for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
  }
  // The bound texture is saved and put back, so the upload leaves the renderer's binding as it
  // was.
  GLint avant = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &avant);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  // A name of 0 means no texture was generated.
  if (texture == 0) return std::nullopt;
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  // Earlier errors were drained, so any error now belongs to this upload; the texture is then
  // deleted and nothing is returned.
  const bool ok = glGetError() == GL_NO_ERROR;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(avant));
  if (!ok) {
    glDeleteTextures(1, &texture);
    return std::nullopt;
  }
  ++texture_changes_;
  // The GL texture name itself serves as the ImTextureID.
  return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));
}

void HoteGlfw::release_texture(ImTextureID texture) {
  const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
  // Deletion waits for delete_released_textures. Name 0 is not queued, but it still counts as a
  // change.
  if (id != 0) textures_lachees_.push_back(id);
  ++texture_changes_;
}

void HoteGlfw::delete_released_textures() {
  if (textures_lachees_.empty()) return;
  glDeleteTextures(static_cast<GLsizei>(textures_lachees_.size()), textures_lachees_.data());
  textures_lachees_.clear();
}

float HoteGlfw::content_scale() const {
  float x = 1.0f, y = 1.0f;
  glfwGetWindowContentScale(window_, &x, &y);
  // The horizontal scale is used, and a scale that is not positive counts as 1.
  return x > 0.0f ? x : 1.0f;
}

float HoteGlfw::points_vers_ecran() const {
  int l = 0, h = 0, pl = 0, ph = 0;
  glfwGetWindowSize(window_, &l, &h);
  glfwGetFramebufferSize(window_, &pl, &ph);
  // Framebuffer pixels per window unit; 1 when either width is 0.
  const float pixels_par_unite = l > 0 && pl > 0 ? static_cast<float>(pl) / static_cast<float>(l) : 1.0f;
  // Window units per point, never below 1. With a content scale of 2, a window 800 wide whose
  // framebuffer is 800 gives 2 / 1 = 2, and one whose framebuffer is 1600 gives 2 / 2 = 1.
  return std::max(1.0f, content_scale() / pixels_par_unite);
}

// Copied into a std::string for the terminating NUL that a string_view may lack.
void HoteGlfw::set_clipboard(std::string_view text) { glfwSetClipboardString(window_, std::string(text).c_str()); }

bool HoteGlfw::start_renderer(const char* glsl_version) {
  if (!ImGui_ImplOpenGL3_Init(glsl_version)) return false;
  // The backend makes its shaders, buffers and font texture at its first new
  // frame, the texture from the context's atlas as RGBA (which bakes it when
  // it is empty). Made now from a one-pixel stand-in atlas, they cost nothing;
  // its texture is dropped at once.
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  ImFontAtlas remplacant;
  remplacant.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(sizeof(unsigned int)));
  *remplacant.TexPixelsRGBA32 = 0;
  remplacant.TexWidth = 1;
  remplacant.TexHeight = 1;
  io.Fonts = &remplacant;
  const bool pret = ImGui_ImplOpenGL3_CreateDeviceObjects();
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  io.Fonts = atlas;
  if (!pret) {
    // The backend is shut down when its objects could not be made.
    ImGui_ImplOpenGL3_Shutdown();
    return false;
  }
  // An atlas baked before the renderer started is uploaded now.
  if (atlas->IsBuilt()) reload_font_texture();
  return true;
}

void HoteGlfw::stop_renderer() {
  // Queued textures and the font texture are deleted before the backend shuts down.
  delete_released_textures();
  if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
  font_texture_ = 0;
  // The atlas is left holding no name of the deleted texture.
  if (ImGui::GetCurrentContext() != nullptr) ImGui::GetIO().Fonts->SetTexID(ImTextureID{});
  ImGui_ImplOpenGL3_Shutdown();
}

void HoteGlfw::reload_font_texture() {
  // Needs a current context and a backend initialised by start_renderer.
  if (ImGui::GetCurrentContext() == nullptr || ImGui::GetIO().BackendRendererUserData == nullptr) return;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  // No pixels on the CPU side: the texture already holds this atlas.
  if (atlas->TexPixelsAlpha8 == nullptr && atlas->TexPixelsRGBA32 == nullptr) return;
  // With swizzles the atlas is uploaded as one byte per texel (R8) instead of four.
  const bool alpha = swizzles();
  unsigned char* pixels = nullptr;
  int largeur = 0, hauteur = 0;
  if (alpha) {
    atlas->GetTexDataAsAlpha8(&pixels, &largeur, &hauteur);
  } else {
    atlas->GetTexDataAsRGBA32(&pixels, &largeur, &hauteur);
  }
  GLint avant = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &avant);
  // The previous font texture is replaced by a new one rather than updated.
  if (font_texture_ != 0) glDeleteTextures(1, &font_texture_);
  glGenTextures(1, &font_texture_);
  glBindTexture(GL_TEXTURE_2D, font_texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Rows are read tightly packed, whatever an earlier call set.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (alpha) {
    // The shader multiplies the vertex colour by the texel: white, and the atlas as alpha.
    const GLint blanc_et_alpha[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    // The texture samples as (1, 1, 1, r).
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, blanc_et_alpha);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, largeur, hauteur, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, largeur, hauteur, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(avant));
  atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(font_texture_)));
  // The CPU pixels are freed, so later calls return at the check above until the atlas is baked
  // again.
  atlas->ClearTexData();
  ++texture_changes_;
}

}  // namespace velmora_shell
