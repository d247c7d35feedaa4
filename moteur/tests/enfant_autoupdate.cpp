// A helper program of the self-update tests, not a test: they run copies of it
// from bundle-shaped folders, since what the hub finds around itself depends
// on where its own executable lies.
//   enfant_autoupdate bundle   prints "bundle_courant=[PATH]" ("aucun" outside a bundle)
//   enfant_autoupdate menage   removes the update leftovers beside its bundle and
//                              prints "menage=fait"; exits 3 outside a bundle
#include <iostream>
#include <string_view>

#include "autoupdate.hpp"

int main(int argc, char** argv) {
  const std::string_view action = argc == 2 ? argv[1] : "";
  const auto bundle = autoupdate::bundle_courant();
  if (action == "bundle") {
    std::cout << "bundle_courant=[" << (bundle ? bundle->string() : "aucun") << "]\n";
    return 0;
  }
  if (action == "menage") {
    if (!bundle) {
      std::cerr << "pas lancé depuis un bundle\n";
      return 3;
    }
    autoupdate::nettoyer_restes();
    std::cout << "menage=fait\n";
    return 0;
  }
  std::cerr << "utilisation : enfant_autoupdate bundle|menage\n";
  return 2;
}
