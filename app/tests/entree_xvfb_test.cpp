// The real program on a real display (Xvfb in CI): it starts, shows the
// sign-in screen, writes its first log line, and ends with status 0 when its
// window is closed the way a window manager closes it. Skipped without a display.
#include <gtest/gtest.h>

// Before X11's headers, whose macros (Success, None) clash with the HTTP library's names.
#include "support.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image_write.h>

#include "entree/dossiers.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bounds for a loaded machine; only a hang reaches them.
constexpr auto patience = 60s;

Window chercher(Display* d, Window w, const char* classe) {
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint) != 0) {
    const bool trouve = hint.res_class != nullptr && std::strcmp(hint.res_class, classe) == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (trouve) return w;
  }
  Window racine = 0, parent = 0;
  Window* enfants = nullptr;
  unsigned n = 0;
  Window r = 0;
  if (XQueryTree(d, w, &racine, &parent, &enfants, &n) != 0) {
    for (unsigned i = 0; i < n && r == 0; ++i) r = chercher(d, enfants[i], classe);
    if (enfants != nullptr) XFree(enfants);
  }
  return r;
}

struct Capture {
  int largeur = 0, hauteur = 0;
  std::vector<unsigned char> rgba;
  std::size_t couleurs() const {
    std::set<std::uint32_t> c;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
      c.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
    }
    return c.size();
  }
};

Capture capturer(Display* d, Window w) {
  Capture c;
  XWindowAttributes a{};
  if (XGetWindowAttributes(d, w, &a) == 0 || a.map_state != IsViewable) return c;
  XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (image == nullptr) return c;
  c.largeur = a.width;
  c.hauteur = a.height;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      c.rgba.insert(c.rgba.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                   static_cast<unsigned char>(p), 255});
    }
  }
  XDestroyImage(image);
  return c;
}

TEST(ProgrammeSousXvfb, StartsShowsSignInLogsAndExitsZeroOnClose) {
  const char* ecran = std::getenv("DISPLAY");
  Display* d = ecran != nullptr ? XOpenDisplay(ecran) : nullptr;
  if (d == nullptr) GTEST_SKIP() << "no display (run under Xvfb)";
  const auto moi = entree::chemin_executable();
  ASSERT_TRUE(moi.has_value());
  const fs::path programme = moi->parent_path() / "velmora_suite";
  ASSERT_TRUE(fs::exists(programme)) << programme;

  test_support::DossierTemporaire maison;
  std::vector<std::string> env = {"HOME=" + maison.chemin().string(), std::string("DISPLAY=") + ecran,
                                  "XDG_CONFIG_HOME=" + (maison / ".config").string(),
                                  "ASAN_OPTIONS=detect_leaks=0"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string chemin = programme.string();
  char* argv[] = {chemin.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string sortie = (maison / "stderr.txt").string();
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, sortie.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, chemin.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The window appears, then the sign-in screen is painted in it.
  Window fenetre = 0;
  Capture image;
  const auto limite = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < limite) {
    if (fenetre == 0) fenetre = chercher(d, DefaultRootWindow(d), "fr.velmorastudio.suite");
    if (fenetre != 0) {
      // The screen fades in: wait until two captures a while apart agree.
      Capture nouvelle = capturer(d, fenetre);
      if (nouvelle.couleurs() > 50 && nouvelle.rgba == image.rgba) break;
      image = std::move(nouvelle);
    }
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_NE(fenetre, 0u) << "no window of class fr.velmorastudio.suite";
  EXPECT_GT(image.couleurs(), 50u) << "nothing painted";
  EXPECT_EQ(image.largeur, 1200);
  EXPECT_EQ(image.hauteur, 800);
  const fs::path png = moi->parent_path() / "velmora_suite_xvfb.png";
  EXPECT_NE(stbi_write_png(png.c_str(), image.largeur, image.hauteur, 4, image.rgba.data(), image.largeur * 4), 0);

  // The window manager gets the hub's icon, not the system's: _NET_WM_ICON holds
  // width, height, then that many ARGB pixels, some of them opaque.
  {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* donnees = nullptr;
    ASSERT_EQ(XGetWindowProperty(d, fenetre, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 24, False, XA_CARDINAL,
                                 &type, &format, &n, &reste, &donnees),
              0);
    ASSERT_NE(donnees, nullptr) << "no window icon";
    const auto* valeurs = reinterpret_cast<const unsigned long*>(donnees);
    ASSERT_GE(n, 2u);
    const unsigned long l = valeurs[0], h = valeurs[1];
    EXPECT_GT(l, 16u);
    EXPECT_EQ(n, 2 + l * h);
    std::size_t opaques = 0;
    for (unsigned long i = 2; i < n; ++i) opaques += ((valeurs[i] >> 24) & 0xff) == 0xff ? 1 : 0;
    EXPECT_GT(opaques, l * h / 4);
    XFree(donnees);
  }

  XTextProperty titre{};
  ASSERT_NE(XGetWMName(d, fenetre, &titre), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(titre.value), titre.nitems), "Velmora Suite");
  XFree(titre.value);

  // Closed as a window manager closes it.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = fenetre;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, fenetre, False, NoEventMask, &e);
  XFlush(d);
  int statut = -1;
  pid_t fini = 0;
  while (std::chrono::steady_clock::now() < limite + patience && (fini = waitpid(pid, &statut, WNOHANG)) == 0) {
    std::this_thread::sleep_for(50ms);
  }
  if (fini == 0) {
    ::kill(pid, SIGKILL);
    waitpid(pid, &statut, 0);
    FAIL() << "still running after its window was closed";
  }
  ASSERT_TRUE(WIFEXITED(statut));
  EXPECT_EQ(WEXITSTATUS(statut), 0) << test_support::lire_fichier(sortie);
  XCloseDisplay(d);

  const fs::path stockage = maison / "Library/Application Support/Velmora-Suite";
  const std::string log = test_support::lire_fichier(stockage / "journaux/velmora-suite.log");
  const std::string premiere = log.substr(0, log.find('\n'));
  EXPECT_TRUE(premiere.ends_with(" INFO velmora_suite: Velmora Suite 0.1.6 démarre")) << log;
  EXPECT_EQ(premiere.size(), std::string("2024-05-01 09:30:00 INFO velmora_suite: Velmora Suite 0.1.6 démarre").size());
  EXPECT_TRUE(fs::exists(stockage / "imgui.ini")) << "ImGui's state kept in the storage folder";
}

}  // namespace
