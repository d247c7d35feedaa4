// The demo folder's comptes.txt, as the demo script writes it for people:
// one "email   mot de passe : PASSWORD   (who)" line per account. The
// end-to-end tests and the service benchmark sign in with these.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace comptes_demo {

// Every account of the file, by e-mail address; empty when it cannot be read.
inline std::map<std::string, std::string> mots_de_passe(const std::filesystem::path& fichier) {
  std::map<std::string, std::string> r;
  std::ifstream f(fichier);
  std::string ligne;
  const std::string marque = " mot de passe : ";
  while (std::getline(f, ligne)) {
    const auto pos = ligne.find(marque);
    if (pos == std::string::npos) continue;
    std::istringstream avant(ligne.substr(0, pos)), apres(ligne.substr(pos + marque.size()));
    std::string email, mdp;
    avant >> email;
    apres >> mdp;
    if (email.find('@') != std::string::npos && !mdp.empty()) r[email] = mdp;
  }
  return r;
}

}  // namespace comptes_demo
