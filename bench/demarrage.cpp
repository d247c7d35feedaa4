// Start-up time: from process start to the first frame presented, for the
// hub's first screen (its fonts, style and the sign-in screen, drawn by the
// hub's own window loop) beside a minimal GLFW + Dear ImGui program that
// presents one frame with ImGui's default font, both in windows of the hub's
// size. Each runs as a fresh process, alternately, after one warm-up run of
// each; the medians are compared. The hub runs twice per round: with the
// atlas cache a first run filled (warm), and with an empty one (cold, as the
// first start after an install). Needs a display (Xvfb works).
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
#include <filesystem>
#include <string>
#include <vector>

#include "entree/boucle.hpp"
#include "fenetre_minimale.hpp"
#include "modele/marque.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/polices.hpp"
#include "velmora_shell/sign_in.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int sans_ecran = 77;

// Tells the parent on the descriptor, then leaves at once (tear-down is not start-up).
[[noreturn]] void signaler(int signal) {
  glFinish();
  const char fait = 'P';
  const bool ecrit = write(signal, &fait, 1) == 1;
  std::fflush(nullptr);
  _exit(ecrit ? 0 : 1);
}

// The minimal program: opens the window and presents one frame.
int minimal(int signal) {
  if (glfwInit() == 0) return sans_ecran;
  GLFWwindow* fenetre = fenetre_minimale::ouvrir();
  if (fenetre == nullptr) return 1;
  glfwPollEvents();
  fenetre_minimale::dessiner(fenetre);
  signaler(signal);
}

// The hub's window loop with its fonts (baked into, or read from, the atlas
// cache folder), style and sign-in screen; the second frame starts once the
// first was presented.
int hub(int signal, const fs::path& cache) {
  entree::DescriptionFenetre description = entree::decrire_fenetre(false);
  description.cache_polices = cache;
  const velmora_shell::Brand marque = app::marque();
  velmora_shell::SignInFields champs;
  int frames = 0;
  const auto r = entree::executer(description, [&](const entree::Creation& creation) -> entree::Cadre {
    polices::installer(creation.ctx);
    velmora_shell::apply_style(creation.ctx, marque, true);
    return [&](ImGuiContext* ctx) {
      if (++frames == 2) signaler(signal);
      velmora_shell::sign_in(ctx, champs, velmora_shell::SignInView{marque, std::nullopt, false});
    };
  });
  if (!r) return glfwInit() == 0 ? sans_ecran : 1;
  return 1;
}

// Milliseconds from spawning the program in the mode to its first frame
// presented; negative when it failed (-77: no display).
double mesurer(const std::string& moi, const char* mode, const std::string& cache = {}) {
  int tube[2];
  if (pipe(tube) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, tube[0]);
  const std::string fd = std::to_string(tube[1]);
  char* argv[] = {const_cast<char*>(moi.c_str()), const_cast<char*>(mode), const_cast<char*>(fd.c_str()),
                  cache.empty() ? nullptr : const_cast<char*>(cache.c_str()), nullptr};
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
  if (argc == 3 && std::strcmp(argv[1], "--minimal") == 0) return minimal(std::atoi(argv[2]));
  if (argc == 4 && std::strcmp(argv[1], "--hub") == 0) return hub(std::atoi(argv[2]), argv[3]);
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char chemin[4096];
  const ssize_t taille = readlink("/proc/self/exe", chemin, sizeof chemin - 1);
  if (taille <= 0) return 1;
  const std::string moi(chemin, static_cast<std::size_t>(taille));
  char modele[] = "/tmp/velmora-demarrage-XXXXXX";
  if (mkdtemp(modele) == nullptr) return 1;
  const fs::path racine = modele;
  const std::string chaud = (racine / "chaud").string();
  int statut = 0;
  // Warm-up: shared libraries, the driver and the disk cache; the warm atlas cache is filled.
  for (const char* mode : {"--minimal", "--hub"}) {
    const double t = mesurer(moi, mode, std::strcmp(mode, "--hub") == 0 ? chaud : std::string());
    if (t == -sans_ecran) {
      std::fprintf(stderr, "demarrage: no display (run under Xvfb)\n");
      statut = sans_ecran;
    } else if (t < 0) {
      std::fprintf(stderr, "demarrage: %s failed\n", mode);
      statut = 1;
    }
    if (statut != 0) break;
  }
  std::vector<double> minimal, chauds, froids;
  if (statut == 0) std::printf("%-6s %13s %15s %15s\n", "run", "minimal (ms)", "hub warm (ms)", "hub cold (ms)");
  for (int i = 0; statut == 0 && i < n; ++i) {
    const std::string froid = (racine / ("froid-" + std::to_string(i))).string();
    minimal.push_back(mesurer(moi, "--minimal"));
    chauds.push_back(mesurer(moi, "--hub", chaud));
    froids.push_back(mesurer(moi, "--hub", froid));
    std::error_code ec;
    fs::remove_all(froid, ec);
    std::printf("%-6d %13.1f %15.1f %15.1f\n", i + 1, minimal.back(), chauds.back(), froids.back());
  }
  std::error_code ec;
  fs::remove_all(racine, ec);
  if (statut != 0) return statut;
  const double m = mediane(minimal), c = mediane(chauds), f = mediane(froids);
  std::printf("%-6s %13.1f %15.1f %15.1f\n", "median", m, c, f);
  std::printf("start ratio vs minimal ImGui window: %.2f (warm atlas cache)\n", m > 0 ? c / m : 0.0);
  std::printf("start ratio vs minimal ImGui window: %.2f (cold atlas cache)\n", m > 0 ? f / m : 0.0);
  return 0;
}
