/*
 * Entry wrapper and output helpers shared by the tools: executer_outil turns any exception into a
 * message and status 1, and every line written is flushed at once.
 */
#include "commun.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace plateforme {

int executer_outil(int argc, char** argv, int (*corps)(const Arguments&)) {
  // The program name prefixes messages; "outil" is used when argv is empty.
  const std::string nom = argc > 0 ? argv[0] : "outil";
  try {
    Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return corps(arguments);
  } catch (const std::exception& e) {
    erreur(nom + ": " + e.what());
  } catch (...) {
    erreur(nom + ": unexpected failure");
  }
  return 1;
}

void erreur(std::string_view ligne) {
  std::fwrite(ligne.data(), 1, ligne.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void sortie(std::string_view ligne) {
  std::fwrite(ligne.data(), 1, ligne.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool ecrire_tout(int fd, const char* donnees, std::size_t n) {
  // The error code is copied into errno so that callers can report it with texte_errno(errno).
  if (const auto ec = fichier::ecrire_tout(fd, donnees, n)) {
    errno = ec.value();
    return false;
  }
  return true;
}

}  // namespace plateforme
