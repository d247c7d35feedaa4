// The native loop: one GLFW window with OpenGL 3, ImGui's GLFW and OpenGL 3
// backends, and a wait that sleeps until an input event, a wake from another
// thread or the earliest repaint deadline, so that the loop at rest uses no CPU.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <imgui.h>

#include "resultat.hpp"
#include "services/reveil.hpp"

struct GLFWwindow;

namespace velmora_shell {
class HoteGlfw;
}

namespace entree {

// What the window looks like at start.
struct DescriptionFenetre {
  std::string titre = "Velmora Suite";
  std::string id_application = "fr.velmorastudio.suite";
  ImVec2 taille{1200, 800};      // inner size, points
  ImVec2 taille_min{960, 640};   // minimum inner size, points
  std::span<const unsigned char> icone_png;  // a PNG; none or unreadable: the system's icon
  std::optional<std::filesystem::path> etat_imgui;  // ImGui's state file; none: not kept
  std::optional<std::filesystem::path> cache_polices;  // baked fonts kept between runs; none: not kept
};

// The compact window with --compact, else the large one.
DescriptionFenetre decrire_fenetre(bool compact);

// What the creator receives once the window and the context exist.
struct Creation {
  ImGuiContext* ctx = nullptr;
  GLFWwindow* fenetre = nullptr;
  std::shared_ptr<velmora_shell::HoteGlfw> hote;
  reveil::Poignee reveil;  // wakes the loop from any thread
  // How many times so far the loop, its frames drawn, has waited for a cause
  // to draw the next (read on the loop's thread): a frame that sees it grown
  // is the first after a rest, which is how tests tell the picture the loop
  // rested on.
  std::shared_ptr<const std::uint64_t> repos;
};

// Called once per frame between the toolkit's new frame and its render.
using Cadre = std::function<void(ImGuiContext*)>;
using Createur = std::function<Cadre(const Creation&)>;

// The window's clear colour: (22, 22, 24) dark, white light, unconverted
// (ImGui's OpenGL 3 renderer writes sRGB values as they are).
ImVec4 couleur_fond(bool sombre);

// A digest of everything a rendered frame shows: ImGui's shapes and the
// textures they read (`textures` counts the uploads and releases so far),
// the clear colour and the framebuffer's size in pixels. The loop draws a
// frame only when its digest differs from the one on the screen, or when the
// window system lost the window's pixels.
std::uint64_t empreinte_image(const ImDrawData& donnees, bool sombre, ImVec2 pixels, std::uint64_t textures);

// Opens the window, calls the creator, runs frames until the window closes.
// A failure (no display, no OpenGL 3 context) is described in the error, in French.
Resultat<void, std::string> executer(const DescriptionFenetre& description, const Createur& createur);

}  // namespace entree
