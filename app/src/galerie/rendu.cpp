/*
 * Renders gallery pages offscreen and saves them as PNGs: opens a GLFW window with an OpenGL 3.2
 * core context and an ImGui context, runs a page function for a few frames, reads the back buffer
 * into top-down RGBA rows and writes the file. A scale kept for the whole file, set by
 * regler_echelle before ouvrir, sizes the window in pixels while pages keep drawing in points.
 * capturer_themes captures a page once per theme, dark then light, and joins the two images side
 * by side.
 */
#include "rendu.hpp"

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_image_write.h>

#include "modele/marque.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/polices.hpp"

namespace galerie {

namespace {

float echelle_rendu = 1.0f;

}  // namespace

velmora_shell::Brand marque() { return app::marque(); }

// A non-positive scale falls back to 1.
void regler_echelle(float pixels_par_point) { echelle_rendu = pixels_par_point > 0.0f ? pixels_par_point : 1.0f; }

int Rendu::ouvrir(int largeur, int hauteur, const char* titre) {
  if (glfwInit() == 0) {
    std::fprintf(stderr, "velmora_galerie : aucun affichage (lance-la sous Xvfb)\n");
    return sans_ecran;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  fenetre_ = glfwCreateWindow(static_cast<int>(static_cast<float>(largeur) * echelle_rendu),
                              static_cast<int>(static_cast<float>(hauteur) * echelle_rendu), titre, nullptr, nullptr);
  if (fenetre_ == nullptr) {
    std::fprintf(stderr, "velmora_galerie : impossible de créer une fenêtre OpenGL 3.2\n");
    return 1;
  }
  glfwMakeContextCurrent(fenetre_);
  ctx_ = ImGui::CreateContext();
  // No ini file, so no window settings are read or written between runs.
  ctx_->IO.IniFilename = nullptr;
  polices::installer(ctx_);
  // Fonts are rasterised at the scale so text stays sharp in pixels.
  velmora_shell::shell(ctx_).fonts.raster_scale = echelle_rendu;
  velmora_shell::update_fonts(ctx_);
  ImGui_ImplGlfw_InitForOpenGL(fenetre_, false);
  // The real window's host: the atlas reaches the GPU as the hub's does, also when baked during a frame.
  auto hote = std::make_shared<velmora_shell::HoteGlfw>(fenetre_);
  velmora_shell::shell(ctx_).host = hote;
  if (!hote->start_renderer("#version 150")) {
    ImGui_ImplGlfw_Shutdown();
    std::fprintf(stderr, "velmora_galerie : impossible de démarrer le rendu OpenGL 3\n");
    return 1;
  }
  hote_ = std::move(hote);
  return 0;
}

Rendu::~Rendu() {
  if (hote_) {
    ImGui::SetCurrentContext(ctx_);
    hote_->stop_renderer();
    ImGui_ImplGlfw_Shutdown();
  }
  if (ctx_ != nullptr) ImGui::DestroyContext(ctx_);
  if (fenetre_ != nullptr) glfwDestroyWindow(fenetre_);
  glfwTerminate();
}

Image Rendu::capturer(const std::function<void()>& page, int frames) {
  ImGui::SetCurrentContext(ctx_);
  Image image;
  for (int frame = 0; frame < frames; ++frame) {
    glfwPollEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    // The window counts pixels: the pages see points, the renderer draws pixels.
    ImGuiIO& io = ctx_->IO;
    // Turns the window's pixel size back into points: a 3200×2260 window at scale 2 gives pages
    // 1600×1130.
    io.DisplaySize = ImVec2(io.DisplaySize.x / echelle_rendu, io.DisplaySize.y / echelle_rendu);
    io.DisplayFramebufferScale = ImVec2(echelle_rendu, echelle_rendu);
    ImGui::NewFrame();
    page();
    ImGui::Render();
    glfwGetFramebufferSize(fenetre_, &image.largeur, &image.hauteur);
    glViewport(0, 0, image.largeur, image.hauteur);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The last frame is not swapped, so its image is still in the back buffer when glReadPixels
    // reads it.
    if (frame + 1 < frames) glfwSwapBuffers(fenetre_);
  }
  const std::size_t ligne = static_cast<std::size_t>(image.largeur) * 4;
  std::vector<unsigned char> pixels(ligne * static_cast<std::size_t>(image.hauteur));
  glReadBuffer(GL_BACK);
  // Alignment 1 keeps rows packed at width × 4 bytes, which the row copy below relies on.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, image.largeur, image.hauteur, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows start at the bottom.
  image.pixels.resize(pixels.size());
  for (int y = 0; y < image.hauteur; ++y) {
    std::copy_n(pixels.data() + static_cast<std::size_t>(image.hauteur - 1 - y) * ligne, ligne,
                image.pixels.data() + static_cast<std::size_t>(y) * ligne);
  }
  return image;
}

bool ecrire_png(const std::string& chemin, const Image& image) {
  if (stbi_write_png(chemin.c_str(), image.largeur, image.hauteur, 4, image.pixels.data(), image.largeur * 4) == 0) {
    std::fprintf(stderr, "velmora_galerie : impossible d'écrire %s\n", chemin.c_str());
    return false;
  }
  std::printf("%s\n", chemin.c_str());
  return true;
}

images::Images images_decodees() {
  // The decoder thread wakes us once, after the last picture.
  auto fini = std::make_shared<std::promise<void>>();
  auto reveil = std::make_shared<reveil::Reveil>([fini] { fini->set_value(); });
  images::Images images(reveil);
  fini->get_future().wait();
  return images;
}

Image capturer_themes(Rendu& rendu, const std::function<void()>& page) {
  Image planche;
  for (int cote = 0; cote < 2; ++cote) {
    apply_style(rendu.ctx(), marque(), cote == 0);
    const Image image = rendu.capturer(page, 3);
    // The first capture sets the sheet at twice its width; the second is assumed to be the same
    // size, which holds because the window cannot be resized.
    if (planche.pixels.empty()) {
      planche.largeur = image.largeur * 2;
      planche.hauteur = image.hauteur;
      planche.pixels.resize(static_cast<std::size_t>(planche.largeur) * planche.hauteur * 4);
    }
    const std::size_t ligne = static_cast<std::size_t>(image.largeur) * 4;
    for (int y = 0; y < image.hauteur; ++y) {
      // Each row goes to its own row of the sheet, offset by one image width for the light
      // (second) capture.
      std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * ligne, ligne,
                  planche.pixels.data() + (static_cast<std::size_t>(y) * planche.largeur + cote * image.largeur) * 4);
    }
  }
  return planche;
}

// Builds a sibling file name: suffixe("out.png", "x") gives "out-x.png", and a name without ".png"
// gets "-x.png" appended.
std::string suffixe(const std::string& sortie, const char* nom) {
  const auto point = sortie.rfind(".png");
  const std::string base = point == std::string::npos ? sortie : sortie.substr(0, point);
  return base + "-" + nom + ".png";
}

}  // namespace galerie
