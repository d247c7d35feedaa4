// The hub at rest: starts the real program (on the display of DISPLAY, Xvfb
// works) with a fresh home folder, lets the sign-in screen settle, then
// measures the processor time it uses over 10 seconds without any input.
// The window loop sleeps until an event or a repaint deadline, so this should
// stay well under 1 % of one core.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// utime + stime of the process, in clock ticks; -1 when it cannot be read.
static long long ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto fin_nom = contenu.rfind(')');
  if (fin_nom == std::string::npos) return -1;
  std::istringstream champs(contenu.substr(fin_nom + 2));
  std::string c;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && champs >> c; ++i) {
    if (i == 14) utime = std::atoll(c.c_str());
    if (i == 15) stime = std::atoll(c.c_str());
  }
  return utime + stime;
}

int main(int argc, char** argv) {
  std::error_code ec;
  const fs::path moi = fs::read_symlink("/proc/self/exe", ec);
  const fs::path programme = argc > 1 ? fs::path(argv[1]) : moi.parent_path().parent_path() / "app/velmora_suite";
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "repos: needs a display (run under Xvfb)\n");
    return 1;
  }
  char modele[] = "/tmp/velmora-repos-XXXXXX";
  if (::mkdtemp(modele) == nullptr) return 1;
  const std::string maison = modele;
  ::setenv("HOME", maison.c_str(), 1);
  std::string chemin = programme.string();
  char* args[] = {chemin.data(), nullptr};
  pid_t pid = 0;
  extern char** environ;
  if (posix_spawn(&pid, chemin.c_str(), nullptr, nullptr, args, environ) != 0) {
    std::fprintf(stderr, "repos: cannot start %s\n", chemin.c_str());
    return 1;
  }
  std::this_thread::sleep_for(4s);  // start-up, fonts, the sign-in screen's fade-in
  const long long avant = ticks(pid);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(10s);
  const long long apres = ticks(pid);
  const double secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ::kill(pid, SIGTERM);
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  fs::remove_all(maison, ec);
  if (avant < 0 || apres < 0) {
    std::fprintf(stderr, "repos: the program ended early\n");
    return 1;
  }
  const double cpu = static_cast<double>(apres - avant) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  std::printf("program: %s\n", chemin.c_str());
  std::printf("window at rest on the sign-in screen for %.1f s: %.3f s of processor time\n", secondes, cpu);
  std::printf("reference: a busy loop would use 100 %% of one core\n");
  std::printf("idle CPU: %.2f %% of one core\n", 100.0 * cpu / secondes);
  return 0;
}
