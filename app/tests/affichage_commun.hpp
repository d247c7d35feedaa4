// The X display that the window tests run on.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "processus.hpp"
#include "support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

extern char** environ;

namespace affichage_commun {

// The display named by DISPLAY, once it accepts a connection; none when no
// display is named (the test then skips). The test script starts its Xvfb
// just before the tests, so it may still be coming up: a display named but
// never reachable fails the test rather than skipping it unseen.
inline Display* ouvrir() {
  const char* ecran = std::getenv("DISPLAY");
  if (ecran == nullptr || *ecran == '\0') return nullptr;
  Display* d = nullptr;
  test_support::attendre_ou_echouer("the display " + std::string(ecran) + " to accept a connection",
                                    [&] { return (d = XOpenDisplay(ecran)) != nullptr; });
  return d;
}

// From now on, the window's pixels are its own, whatever covers it. With no
// window manager, the windows of tests that run at once stand over each
// other, and the display answers a read of a covered part with black: the
// window is drawn off-screen (the Composite extension's automatic
// redirection, for as long as this connection lasts), and the display
// exposes it, so that its program draws it again. Once per window and
// connection; without the extension, reads see what is on the screen.
inline void lire_hors_ecran(Display* d, Window w) {
  int evenement = 0, erreur = 0;
  if (XCompositeQueryExtension(d, &evenement, &erreur) == False) return;
  XCompositeRedirectWindow(d, w, CompositeRedirectAutomatic);
  XSync(d, False);
}

// A window's pixels, RGBA rows from the top; empty while the window is not viewable.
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

inline Capture capturer(Display* d, Window w) {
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

// An X server of the test's own with one screen of the given size and no
// window manager (Xvfb picks a free display number and says which); it ends
// with the test. A keyboard layout is set only on such a server, never on
// the display other tests share.
class ServeurX {
 public:
  // None when there is no Xvfb; a server that never says within `limite` that it is ready fails the test.
  static std::unique_ptr<ServeurX> lancer(const std::string& ecran,
                                          std::chrono::seconds limite = test_support::delai_attente) {
    const char* programme = "/usr/bin/Xvfb";
    if (::access(programme, X_OK) != 0) return nullptr;
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The display's number comes on descriptor 3 once the server accepts connections.
    posix_spawn_file_actions_adddup2(&actions, tube[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {programme, "-displayfd", "3", "-screen", "0", ecran, "-nolisten", "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto serveur = std::unique_ptr<ServeurX>(new ServeurX);
    if (posix_spawn(&serveur->pid_, programme, &actions, nullptr, argv.data(), ::environ) != 0) serveur->pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(tube[1]);
    std::string lu;
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (serveur->pid_ > 0 && lu.find('\n') == std::string::npos && std::chrono::steady_clock::now() < fin) {
      pollfd p{tube[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char tampon[16];
      const ssize_t n = ::read(tube[0], tampon, sizeof tampon);
      if (n <= 0) break;
      lu.append(tampon, static_cast<std::size_t>(n));
    }
    ::close(tube[0]);
    if (lu.find('\n') == std::string::npos) {
      ADD_FAILURE() << "Xvfb never said its display's number";
      return nullptr;
    }
    serveur->nom_ = ":" + lu.substr(0, lu.find('\n'));
    return serveur;
  }
  ~ServeurX() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& nom() const { return nom_; }

  // The server's keyboard layout from now on, as a user sets it
  // (`setxkbmap fr`, `setxkbmap us -variant dvorak`); the tool's words when it fails.
  std::optional<std::string> disposer(const std::string& disposition, const std::string& variante = "") const {
    std::vector<std::string> args = {"-display", nom_, disposition};
    if (!variante.empty()) args.insert(args.end(), {"-variant", variante});
    const auto r = processus::executer("/usr/bin/setxkbmap", args);
    if (!r) return r.erreur().detail;
    if (!r->reussi()) return "setxkbmap " + disposition + " " + variante + ": " + r->erreurs;
    // Taken, as the server now says: a layout that silently fell back to US
    // would let a test pass without testing anything.
    const auto q = processus::executer("/usr/bin/setxkbmap", {"-display", nom_, "-query"});
    if (!q) return q.erreur().detail;
    const auto ligne = [&](const std::string& cle) {
      const auto debut = q->sortie.find(cle + ":");
      if (debut == std::string::npos) return std::string();
      const auto fin = q->sortie.find('\n', debut);
      const std::string valeur = q->sortie.substr(debut + cle.size() + 1, fin - debut - cle.size() - 1);
      return valeur.substr(std::min(valeur.size(), valeur.find_first_not_of(' ')));
    };
    if (ligne("layout") != disposition || ligne("variant") != variante) {
      return "setxkbmap " + disposition + " " + variante + " did not take: " + q->sortie;
    }
    return std::nullopt;
  }

 private:
  ServeurX() = default;
  pid_t pid_ = 0;
  std::string nom_;
};

// This program's X server: started by the first test that asks, before any
// thread of the program, and named by DISPLAY from then on, for GLFW and for
// the tests' own connections. There is none without a display to run on (the
// tests skip), nor when Xvfb could not start it (they fail).
struct AffichagePropre {
  bool sans_affichage = false;
  std::unique_ptr<ServeurX> serveur;
};

inline const AffichagePropre& affichage_propre() {
  static const AffichagePropre a = [] {
    AffichagePropre r;
    const char* ecran = std::getenv("DISPLAY");
    r.sans_affichage = ecran == nullptr || *ecran == '\0';
    if (r.sans_affichage) return r;
    r.serveur = ServeurX::lancer("1600x1000x24");
    if (r.serveur) ::setenv("DISPLAY", r.serveur->nom().c_str(), 1);
    return r;
  }();
  return a;
}

}  // namespace affichage_commun
