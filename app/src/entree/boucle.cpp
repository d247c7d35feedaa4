#include "entree/boucle.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_image.h>

#include "empreinte_rapide.hpp"
#include "entree/disposition.hpp"
#include "entree/entrees.hpp"
#include "entree/etat_imgui.hpp"
#include "images/images.hpp"
#include "velmora_shell/hote_glfw.hpp"
#include "velmora_shell/shell_state.hpp"

namespace entree {
namespace {

using Horloge = std::chrono::steady_clock;

std::string derniere_erreur_glfw;
Entrees entrees;  // per interface thread; the loop runs on one thread
Disposition disposition;

void erreur_glfw(int code, const char* description) {
  derniere_erreur_glfw = std::to_string(code) + ": " + (description != nullptr ? description : "");
}

// Why GLFW cannot start, as a person reads it: on X11, the display named by
// DISPLAY is missing or does not open.
std::string sans_affichage() {
  const char* ecran = std::getenv("DISPLAY");
  if (ecran == nullptr || *ecran == '\0') return "aucun affichage (DISPLAY est vide) : le hub a besoin d'un écran";
  return std::string("impossible d'ouvrir l'affichage ") + ecran + " : le hub a besoin d'un écran";
}

// The raw-input hook: GLFW's key, button and character events wait in
// `entrees`, in one queue, until a frame can see them (and buttons pass the
// Ctrl-click rule there); the pointer's moves tell where each click was. A
// key is read as the key of the letter or sign its label carries on the
// layout's Latin group, before it waits.
//
// A key or button change made in a state that says a modifier held here is
// up tells that releases went to another client (a window manager's grab):
// the keys held here that are up are let go first, in the state of that
// change. GLFW, which still holds them, reports the next press of such a key
// as a repeat: it is a press here.
void lacher_les_perdues(int mods) {
  for (const auto& [scancode, touche] : disposition.perdues(mods, touches_enfoncees)) {
    entrees.recevoir({Changement::Genre::Touche, touche, scancode, false, mods});
  }
}
void touche_clavier(GLFWwindow*, int touche, int scancode, int action, int mods) {
  if (action == GLFW_REPEAT && !disposition.tenue(scancode)) action = GLFW_PRESS;
  if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
  lacher_les_perdues(mods);
  const bool appui = action == GLFW_PRESS;
  const int lue = disposition.lire(touche, scancode, appui, groupes_du_clavier);
  entrees.recevoir({Changement::Genre::Touche, lue, scancode, appui, mods});
}
void bouton_souris(GLFWwindow*, int bouton, int action, int mods) {
  if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
  lacher_les_perdues(mods);
  entrees.recevoir({Changement::Genre::Bouton, bouton, 0, action == GLFW_PRESS, mods});
}
void pointeur_deplace(GLFWwindow*, double x, double y) {
  entrees.pointeur(static_cast<float>(x), static_cast<float>(y));
}
void caractere(GLFWwindow*, unsigned int point) {
  entrees.recevoir({Changement::Genre::Caractere, static_cast<int>(point), 0, true, 0});
}

bool echelle_changee = false;
void echelle_fenetre(GLFWwindow*, float, float) {
  echelle_changee = true;
  glfwPostEmptyEvent();
}

// The window system lost the window's pixels (uncovered, restored): the next frame is shown whatever it holds.
bool a_remontrer = false;
void fenetre_a_rafraichir(GLFWwindow*) { a_remontrer = true; }

// The window system resized the window (it answers a size asked for in a
// frame, e.g. a change of window mode, while the next frames are drawn): the
// layout at the new size gets frames of its own to settle.
bool taille_changee = false;
void taille_fenetre(GLFWwindow*, int, int) { taille_changee = true; }

void icone(GLFWwindow* fenetre, std::span<const unsigned char> png) {
  if (png.empty()) return;
  int l = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &l, &h, &n, 4);
  if (pixels == nullptr) return;  // the system's default icon stays
  const GLFWimage image{l, h, pixels};
  glfwSetWindowIcon(fenetre, 1, &image);
  stbi_image_free(pixels);
}

// The window system's coordinates are points on macOS and Wayland but
// pixels on X11: there the hub's points are pixels divided by the scale.
void en_points(ImGuiIO& io, float facteur) {
  if (facteur <= 1.0f) return;
  io.DisplaySize = ImVec2(io.DisplaySize.x / facteur, io.DisplaySize.y / facteur);
  io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * facteur, io.DisplayFramebufferScale.y * facteur);
  if (io.MousePos.x != -FLT_MAX) io.MousePos = ImVec2(io.MousePos.x / facteur, io.MousePos.y / facteur);
}

// The window with its OpenGL 3.2 core context made current; none when GLFW cannot make it.
GLFWwindow* creer_fenetre(const DescriptionFenetre& description) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  // Shown once it has its size on its screen (montrer_a_sa_taille).
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, description.id_application.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, description.id_application.c_str());
  GLFWwindow* fenetre = glfwCreateWindow(static_cast<int>(description.taille.x), static_cast<int>(description.taille.y),
                                         description.titre.c_str(), nullptr, nullptr);
  if (fenetre == nullptr) return nullptr;
  icone(fenetre, description.icone_png);
  glfwMakeContextCurrent(fenetre);
  glfwSwapInterval(1);
  return fenetre;
}

// The window's inner size on the work area of its monitor with the window
// manager's frame around it: the description's, or less where the area has
// less room (the large window on a 1366 × 768 screen), never below the minimum.
ImVec2 taille_sur_l_ecran(const velmora_shell::HoteGlfw& hote, const DescriptionFenetre& description) {
  const auto ecran = hote.monitor();
  if (!ecran) return description.taille;
  return velmora_shell::fitted_inner_size(description.taille, description.taille_min, ecran->work_area,
                                          hote.frame_extents().value_or(velmora_shell::FrameExtents{}));
}

bool meme_taille(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

// Sizes the window for its screen, then shows it. Before it maps a window, a
// window manager tells the frame it will give it when asked (GLFW asks); one
// that does not tell has framed it once it is shown, and may have put it on
// another monitor: then it is sized again. Without a window manager the frame
// is none and the work area the whole monitor.
void montrer_a_sa_taille(GLFWwindow* fenetre, velmora_shell::HoteGlfw& hote, const DescriptionFenetre& description) {
  const ImVec2 taille = taille_sur_l_ecran(hote, description);
  if (!meme_taille(taille, description.taille)) hote.set_inner_size(taille);
  glfwShowWindow(fenetre);
  if (const ImVec2 vue = taille_sur_l_ecran(hote, description); !meme_taille(vue, taille)) hote.set_inner_size(vue);
}

// ImGui's context on the window with its two backends, and the shell's host
// and fonts; none when the renderer cannot start. ImGui's state file is the
// hub's to read and write, never ImGui's.
ImGuiContext* creer_contexte(GLFWwindow* fenetre, const std::shared_ptr<velmora_shell::HoteGlfw>& hote,
                             const DescriptionFenetre& description) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ctx->IO;
  io.IniFilename = nullptr;
  io.IniSavingRate = 30.0f;
  if (description.etat_imgui) charger_etat_imgui(*description.etat_imgui);
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui_ImplGlfw_InitForOpenGL(fenetre, true);
  if (!hote->start_renderer("#version 150")) {
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(ctx);
    return nullptr;
  }
  glfwSetMouseButtonCallback(fenetre, bouton_souris);
  glfwSetKeyCallback(fenetre, touche_clavier);
  glfwSetCharCallback(fenetre, caractere);
  glfwSetCursorPosCallback(fenetre, pointeur_deplace);
  glfwSetWindowContentScaleCallback(fenetre, echelle_fenetre);
  glfwSetWindowRefreshCallback(fenetre, fenetre_a_rafraichir);
  glfwSetFramebufferSizeCallback(fenetre, taille_fenetre);

  velmora_shell::ShellState& shell = velmora_shell::shell(ctx);
  shell.host = hote;
  shell.fonts.raster_scale = hote->content_scale();
  shell.fonts.atlas_cache = description.cache_polices;
  return ctx;
}

// When the loop draws: it sleeps until an input event, a wake from a worker
// or the earliest repaint deadline. ImGui measures a new window in a hidden
// frame before it shows it, so every change gets two more frames to settle.
// While input waits in the queue the loop does not sleep, and the two frames
// follow the frame that took the last of it: that is the frame that acts on
// it (a click lands on its release), and the next one shows what it did. A
// wake or a deadline taken while the loop draws gets its two frames after the
// frame that takes it, as one that ends a sleep does: a worker's picture
// handed over during a settling frame is not left half-settled. A new size of
// the window, which comes a frame or more after it was asked for, gets its
// two frames too.
class Cadence {
 public:
  explicit Cadence(reveil::Reveil& reveil, std::uint64_t& repos) : reveil_(reveil), repos_(repos) {}

  // Waits for the next frame's cause.
  void attendre(const Entrees& file) {
    prendre_echeance();
    if (file.en_attente()) {
      glfwPollEvents();
    } else if (frames_en_plus_ > 0) {
      --frames_en_plus_;
      glfwPollEvents();
    } else if (prochaine_ != aucune) {
      const auto reste = std::chrono::duration<double>(prochaine_ - Horloge::now()).count();
      ++repos_;
      if (reste > 0) glfwWaitEventsTimeout(reste);
      else glfwPollEvents();
      frames_en_plus_ = frames_apres_reveil;
    } else {
      ++repos_;
      glfwWaitEvents();
      frames_en_plus_ = frames_apres_reveil;
    }
    if (file.en_attente() || std::exchange(taille_changee, false)) frames_en_plus_ = frames_apres_reveil;
  }

  // After the wait: the wakes asked for meanwhile are taken; a deadline
  // reached is forgotten, and the frame that takes it is followed by two.
  void apres_attente() {
    prendre_echeance();
    if (prochaine_ <= Horloge::now()) {
      prochaine_ = aucune;
      frames_en_plus_ = frames_apres_reveil;
    }
  }

  // The repaint a frame asked for, in seconds from now.
  void repeindre_dans(double secondes) {
    avancer(Horloge::now() +
            std::chrono::duration_cast<Horloge::duration>(std::chrono::duration<double>(std::max(0.0, secondes))));
  }

 private:
  static constexpr int frames_apres_reveil = 2;
  // No deadline: the far end of time (a plain value rather than an optional,
  // which GCC 12's optimiser takes for a read of uninitialised memory).
  static constexpr Horloge::time_point aucune = Horloge::time_point::max();

  void prendre_echeance() {
    if (auto e = reveil_.prendre_echeance()) avancer(*e);
  }
  // The earliest deadline wins.
  void avancer(Horloge::time_point t) { prochaine_ = std::min(prochaine_, t); }

  reveil::Reveil& reveil_;
  std::uint64_t& repos_;
  Horloge::time_point prochaine_ = aucune;
  int frames_en_plus_ = frames_apres_reveil + 1;
};

// A move to a monitor of another scale: the fonts are baked again before this frame.
void suivre_echelle(const velmora_shell::HoteGlfw& hote, velmora_shell::ShellState& shell) {
  const float echelle = hote.content_scale();
  if (echelle_changee || std::fabs(echelle - shell.fonts.raster_scale) > 0.001f) {
    echelle_changee = false;
    if (std::fabs(echelle - shell.fonts.raster_scale) > 0.001f) {
      shell.fonts.raster_scale = echelle;
      if (!shell.fonts.pending && shell.fonts.current) shell.fonts.pending = shell.fonts.current;
    }
  }
}

// The backends' new frame: the pointer followed, this frame's keys,
// characters and buttons, the input in points.
void entrees_du_cadre(ImGuiContext* ctx, GLFWwindow* fenetre, velmora_shell::HoteGlfw& hote) {
  ImGuiIO& io = ctx->IO;
  ImGui::SetCurrentContext(ctx);
  hote.follow_pointer();
  entrees.avant_cadre(io, [fenetre](const Changement& c) {
    ImGui_ImplGlfw_KeyCallback(fenetre, c.code, c.scancode, c.appui ? GLFW_PRESS : GLFW_RELEASE, c.mods);
  });
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  entrees.appliquer(io);
  en_points(io, hote.points_vers_ecran());
}

// Draws the rendered frame over the theme's clear colour and shows it, unless
// the window already shows the same: a frame drawn for a wake that changed
// nothing (a timer, a worker, a settling frame) costs no rendering.
class Ecran {
 public:
  void presenter(GLFWwindow* fenetre, const velmora_shell::HoteGlfw& hote, bool sombre) {
    int l = 0, h = 0;
    glfwGetFramebufferSize(fenetre, &l, &h);
    const std::uint64_t image =
        empreinte_image(*ImGui::GetDrawData(), sombre, ImVec2(static_cast<float>(l), static_cast<float>(h)),
                        hote.texture_changes());
    if (montree_ == image && !a_remontrer) return;
    a_remontrer = false;
    montree_ = image;
    dessiner(fenetre, l, h, sombre);
  }

 private:
  static void dessiner(GLFWwindow* fenetre, int l, int h, bool sombre);
  std::optional<std::uint64_t> montree_;  // the frame the window shows
};

void Ecran::dessiner(GLFWwindow* fenetre, int l, int h, bool sombre) {
  glViewport(0, 0, l, h);
  const ImVec4 fond = couleur_fond(sombre);
  glClearColor(fond.x, fond.y, fond.z, fond.w);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(fenetre);
}

}  // namespace

DescriptionFenetre decrire_fenetre(bool compact) {
  DescriptionFenetre d;
  d.icone_png = images::png(images::Image::IconeSuite);
  if (compact) {
    d.taille = ImVec2(380, 560);
    d.taille_min = ImVec2(380, 560);
  }
  return d;
}

ImVec4 couleur_fond(bool sombre) {
  return velmora_shell::to_imvec4(velmora_shell::Palette::of(sombre).bg);
}

std::uint64_t empreinte_image(const ImDrawData& d, bool sombre, ImVec2 pixels, std::uint64_t textures) {
  empreinte_rapide::Empreinte e;
  e.valeur(sombre);
  e.valeur(pixels);
  e.valeur(textures);
  e.valeur(d.DisplayPos);
  e.valeur(d.DisplaySize);
  e.valeur(d.FramebufferScale);
  for (int i = 0; i < d.CmdListsCount; ++i) {
    const ImDrawList& liste = *d.CmdLists[i];
    e.valeur(liste.VtxBuffer.Size);
    e.octets(liste.VtxBuffer.Data, static_cast<std::size_t>(liste.VtxBuffer.size_in_bytes()));
    e.valeur(liste.IdxBuffer.Size);
    e.octets(liste.IdxBuffer.Data, static_cast<std::size_t>(liste.IdxBuffer.size_in_bytes()));
    for (const ImDrawCmd& c : liste.CmdBuffer) {
      e.valeur(c.ClipRect);
      e.valeur(c.TextureId);
      e.valeur(c.VtxOffset);
      e.valeur(c.IdxOffset);
      e.valeur(c.ElemCount);
      e.valeur(c.UserCallback);
      e.valeur(c.UserCallbackData);
    }
  }
  return e.h;
}

Resultat<void, std::string> executer(const DescriptionFenetre& description, const Createur& createur) {
  glfwSetErrorCallback(erreur_glfw);
  entrees = Entrees{};
  disposition = Disposition{};
  if (glfwInit() == GLFW_FALSE) return Echec{sans_affichage()};
  struct Fin {
    ~Fin() { glfwTerminate(); }
  } fin;
  GLFWwindow* fenetre = creer_fenetre(description);
  if (fenetre == nullptr) return Echec{"impossible de créer une fenêtre OpenGL 3.2 (" + derniere_erreur_glfw + ")"};

  auto hote = std::make_shared<velmora_shell::HoteGlfw>(fenetre);
  hote->set_min_inner_size(description.taille_min);
  montrer_a_sa_taille(fenetre, *hote, description);
  ImGuiContext* ctx = creer_contexte(fenetre, hote, description);
  if (ctx == nullptr) {
    glfwDestroyWindow(fenetre);
    return Echec{std::string("impossible de démarrer le rendu OpenGL 3")};
  }
  velmora_shell::ShellState& shell = velmora_shell::shell(ctx);

  Creation creation;
  creation.ctx = ctx;
  creation.fenetre = fenetre;
  creation.hote = hote;
  creation.reveil = std::make_shared<reveil::Reveil>([] { glfwPostEmptyEvent(); });
  auto repos = std::make_shared<std::uint64_t>(0);
  creation.repos = repos;
  Cadre cadre = createur(creation);

  Cadence cadence(*creation.reveil, *repos);
  Ecran ecran;
  while (glfwWindowShouldClose(fenetre) == GLFW_FALSE) {
    cadence.attendre(entrees);
    if (glfwWindowShouldClose(fenetre) != GLFW_FALSE) break;
    cadence.apres_attente();
    suivre_echelle(*hote, shell);
    entrees_du_cadre(ctx, fenetre, *hote);
    ImGui::NewFrame();
    cadre(ctx);
    ImGui::Render();
    ecran.presenter(fenetre, *hote, shell.style.dark_mode);
    hote->delete_released_textures();
    if (description.etat_imgui) enregistrer_etat_imgui(*description.etat_imgui, false);
    if (shell.repaint_after) cadence.repeindre_dans(*shell.repaint_after);
  }
  // Workers outlive the loop (a picture still decoding, a sign-in's answer):
  // from here their wakes reach nothing, GLFW ends below.
  creation.reveil->desarmer();

  // The application goes first: it may hold textures of this context.
  cadre = nullptr;
  ImGui::SetCurrentContext(ctx);
  // ImGui's own memory between runs, in the storage folder or nowhere.
  if (description.etat_imgui) enregistrer_etat_imgui(*description.etat_imgui, true);
  hote->stop_renderer();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext(ctx);
  glfwDestroyWindow(fenetre);
  return {};
}

}  // namespace entree
