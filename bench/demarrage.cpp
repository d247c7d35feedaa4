// Start-up time: from process start to the first frame presented, for the
// hub's first screen (its fonts, style and the sign-in screen) beside a
// minimal GLFW + Dear ImGui program that presents one frame with ImGui's
// default font. Each runs as a fresh process, alternately, after one warm-up
// run of each; the medians are compared. Needs a display (Xvfb works).
//
//   demarrage [runs]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "entree/dossiers.hpp"
#include "modele/marque.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/hote_glfw.hpp"
#include "velmora_shell/polices.hpp"
#include "velmora_shell/sign_in.hpp"

extern char** environ;

namespace {

constexpr int sans_ecran = 77;

// One process: opens the window, presents one frame and tells the parent on
// the descriptor, then leaves at once (tear-down is not start-up).
int un_demarrage(bool hub, int signal) {
  if (glfwInit() == 0) return sans_ecran;
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* fenetre = glfwCreateWindow(1100, 720, "Velmora Suite", nullptr, nullptr);
  if (fenetre == nullptr) return 1;
  glfwMakeContextCurrent(fenetre);
  ImGuiContext* ctx = ImGui::CreateContext();
  ctx->IO.IniFilename = nullptr;
  velmora_shell::SignInFields champs;
  const velmora_shell::Brand marque = app::marque();
  if (hub) {
    // The hub's own cache folder, as a start of the hub finds it.
    if (const auto cache = entree::dossier_cache(entree::dossier_accueil())) {
      velmora_shell::shell(ctx).fonts.atlas_cache = *cache / "polices";
    }
    polices::installer(ctx);
    velmora_shell::update_fonts(ctx);
    velmora_shell::apply_style(ctx, marque, true);
  }
  ImGui_ImplGlfw_InitForOpenGL(fenetre, true);
  ImGui_ImplOpenGL3_Init("#version 150");
  if (hub) velmora_shell::shell(ctx).host = std::make_shared<velmora_shell::HoteGlfw>(fenetre);
  glfwPollEvents();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  if (hub) {
    velmora_shell::sign_in(ctx, champs, velmora_shell::SignInView{marque, std::nullopt, false});
  } else {
    ImGui::Begin("Velmora Suite");
    ImGui::TextUnformatted("Connecte-toi avec ton compte Brivane.");
    ImGui::End();
  }
  ImGui::Render();
  int l = 0, h = 0;
  glfwGetFramebufferSize(fenetre, &l, &h);
  glViewport(0, 0, l, h);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(fenetre);
  glFinish();
  const char fait = 'P';
  if (write(signal, &fait, 1) != 1) return 1;
  std::fflush(nullptr);
  _exit(0);
}

// Milliseconds from spawning the program in the mode to its first frame
// presented; negative when it failed (-77: no display).
double mesurer(const std::string& moi, const char* mode) {
  int tube[2];
  if (pipe(tube) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, tube[0]);
  const std::string fd = std::to_string(tube[1]);
  char* argv[] = {const_cast<char*>(moi.c_str()), const_cast<char*>(mode), const_cast<char*>(fd.c_str()), nullptr};
  const auto debut = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int e = posix_spawn(&pid, moi.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(tube[1]);
  if (e != 0) {
    close(tube[0]);
    return -1;
  }
  char c = 0;
  const bool presente = read(tube[0], &c, 1) == 1 && c == 'P';
  const auto fin = std::chrono::steady_clock::now();
  close(tube[0]);
  int statut = 0;
  waitpid(pid, &statut, 0);
  if (!presente) return WIFEXITED(statut) && WEXITSTATUS(statut) == sans_ecran ? -sans_ecran : -1;
  return std::chrono::duration<double, std::milli>(fin - debut).count();
}

double mediane(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && (std::strcmp(argv[1], "--hub") == 0 || std::strcmp(argv[1], "--minimal") == 0)) {
    return un_demarrage(std::strcmp(argv[1], "--hub") == 0, std::atoi(argv[2]));
  }
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char chemin[4096];
  const ssize_t taille = readlink("/proc/self/exe", chemin, sizeof chemin - 1);
  if (taille <= 0) return 1;
  const std::string moi(chemin, static_cast<std::size_t>(taille));
  // Warm-up: shared libraries, the driver and the disk cache.
  for (const char* mode : {"--minimal", "--hub"}) {
    const double t = mesurer(moi, mode);
    if (t == -sans_ecran) {
      std::fprintf(stderr, "demarrage: no display (run under Xvfb)\n");
      return sans_ecran;
    }
    if (t < 0) {
      std::fprintf(stderr, "demarrage: %s failed\n", mode);
      return 1;
    }
  }
  std::vector<double> minimal, hub;
  std::printf("%-5s %14s %14s\n", "run", "minimal (ms)", "hub (ms)");
  for (int i = 0; i < n; ++i) {
    minimal.push_back(mesurer(moi, "--minimal"));
    hub.push_back(mesurer(moi, "--hub"));
    std::printf("%-5d %14.1f %14.1f\n", i + 1, minimal.back(), hub.back());
  }
  const double m = mediane(minimal), h = mediane(hub);
  std::printf("median %13.1f %14.1f\n", m, h);
  std::printf("start ratio vs minimal ImGui window: %.2f\n", m > 0 ? h / m : 0.0);
  return 0;
}
