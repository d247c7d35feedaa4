#include "outils.hpp"

#include <mutex>

#include "constantes.hpp"

namespace outils {
namespace {
std::mutex verrou;

Outils& courant() {
  static Outils t = table_de_construction();
  return t;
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
  std::lock_guard l(verrou);
  return courant();
}

void remplacer_pour_tests(Outils o) {
  std::lock_guard l(verrou);
  courant() = std::move(o);
}

}  // namespace outils
