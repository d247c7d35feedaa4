#include "commun.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace plateforme {

int executer_outil(int argc, char** argv, int (*corps)(const Arguments&)) {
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

std::string texte_systeme(int code) { return std::strerror(code); }

Descripteur::~Descripteur() {
  if (fd >= 0) ::close(fd);
}

bool ecrire_tout(int fd, const char* donnees, std::size_t n) {
  while (n > 0) {
    const ssize_t e = ::write(fd, donnees, n);
    if (e < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    donnees += e;
    n -= static_cast<std::size_t>(e);
  }
  return true;
}

}  // namespace plateforme
