// The X display that the window tests run on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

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

}  // namespace affichage_commun
