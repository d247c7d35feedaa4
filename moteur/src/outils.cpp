#include "outils.hpp"

#include <mutex>

#include "constantes.hpp"

namespace outils {
namespace {

// The table and its lock live as long as the process, never destroyed:
// detached workers (the running-apps watcher, a command's thread) may still
// read the table while the process's exit runs the static destructors.
struct Courant {
  std::mutex verrou;
  Outils table = table_de_construction();
};

Courant& courant() {
  static Courant* const c = new Courant;
  return *c;
}

}  // namespace

Outils table_de_construction() {
#ifdef __APPLE__
  return {"/usr/bin/hdiutil", "/usr/bin/ditto", "/usr/bin/codesign", "/usr/bin/open", "/usr/bin/osascript",
          "/usr/bin/pgrep", "/usr/bin/open"};
#else
  const std::string d = constantes::dossier_outils;
  return {d + "/hdiutil", d + "/ditto", d + "/codesign", d + "/open", d + "/osascript", "/usr/bin/pgrep",
          "/usr/bin/xdg-open"};
#endif
}

Outils table() {
  Courant& c = courant();
  std::lock_guard l(c.verrou);
  return c.table;
}

void remplacer_pour_tests(Outils o) {
  Courant& c = courant();
  std::lock_guard l(c.verrou);
  c.table = std::move(o);
}

}  // namespace outils
