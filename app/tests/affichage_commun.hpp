// The X display that the window tests run on.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support.hpp"

#include <X11/Xlib.h>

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

}  // namespace affichage_commun
