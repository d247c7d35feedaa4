// Rendering gallery pages into images: a real GLFW window with OpenGL 3.2 and
// an ImGui context with the hub's fonts, frames drawn into it and read back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "images/images.hpp"
#include "velmora_shell/theme.hpp"

struct GLFWwindow;
struct ImGuiContext;

namespace velmora_shell {
class HoteGlfw;
}

namespace galerie {

// The hub's brand as the application hands it over.
velmora_shell::Brand marque();

// Exit code of a run on a machine without a display (the test is skipped).
inline constexpr int sans_ecran = 77;

// Renders every page at this content scale (pixels per point, as on a HiDPI
// monitor): the window and the images are that many times larger, the fonts
// baked for it, the pages laid out in the same points. 1 by default; set it
// before opening a Rendu (`--echelle 2` on the command line).
void regler_echelle(float pixels_par_point);

// RGBA pixels, top row first.
struct Image {
  int largeur = 0, hauteur = 0;
  std::vector<unsigned char> pixels;
};

class Rendu {
 public:
  Rendu() = default;
  ~Rendu();
  Rendu(const Rendu&) = delete;
  Rendu& operator=(const Rendu&) = delete;

  // Opens the window (`largeur` × `hauteur` points) and the context: 0,
  // sans_ecran without a display, 1 on another failure (with a message on
  // standard error).
  int ouvrir(int largeur, int hauteur, const char* titre);
  ImGuiContext* ctx() const { return ctx_; }
  // Draws the page in `frames` frames and returns the last one.
  Image capturer(const std::function<void()>& page, int frames);

 private:
  GLFWwindow* fenetre_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  std::shared_ptr<velmora_shell::HoteGlfw> hote_;  // set once the renderer runs
};

// The embedded pictures, once the decoder thread has decoded them all.
images::Images images_decodees();

// The page in the dark theme (left) and the light one (right), side by side.
Image capturer_themes(Rendu& rendu, const std::function<void()>& page);
// "out.png" with "nom" gives "out-nom.png".
std::string suffixe(const std::string& sortie, const char* nom);

// Writes the image as a PNG and prints its path; false when it cannot be written.
bool ecrire_png(const std::string& chemin, const Image& image);

// The gate's screens in both themes, one image: `velmora_galerie --connexion [out.png]`.
int galerie_connexion(const std::string& sortie);

// The AI modules, library, settings and help pages and the About dialog, both
// themes: `velmora_galerie --ai-reglages [out.png]`.
int galerie_ai_reglages(const std::string& sortie);

}  // namespace galerie
