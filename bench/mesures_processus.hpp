// What the benchmarks read of a running process from /proc: its processor
// time (and its children's) and its resident memory; and how many processes
// the machine runs.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace mesures {

// The sum of two consecutive fields of /proc/PID/stat (numbered from 1, as
// proc(5) does); -1 when it cannot be read.
inline long long somme_stat(pid_t pid, int premier) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto fin_nom = contenu.rfind(')');
  if (fin_nom == std::string::npos) return -1;
  std::istringstream champs(contenu.substr(fin_nom + 2));
  std::string c;
  long long somme = 0;
  int lus = 0;
  for (int i = 3; i <= premier + 1 && champs >> c; ++i) {
    if (i >= premier) {
      somme += std::atoll(c.c_str());
      ++lus;
    }
  }
  return lus == 2 ? somme : -1;
}

// utime + stime of the process, in clock ticks; -1 when it cannot be read.
inline long long ticks(pid_t pid) { return somme_stat(pid, 14); }

// cutime + cstime: the clock ticks of the children the process has waited
// for (the tools it runs); -1 when it cannot be read.
inline long long ticks_enfants(pid_t pid) { return somme_stat(pid, 16); }

// The processes on the machine (the cost of a tool that scans them all).
inline int nombre_processus() {
  int n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (!nom.empty() && nom.find_first_not_of("0123456789") == std::string::npos) ++n;
  }
  return n;
}

// Resident set of the process in MiB; 0 when it cannot be read.
inline double rss_mio(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string ligne;
  while (std::getline(f, ligne)) {
    if (ligne.rfind("VmRSS:", 0) == 0) return std::atof(ligne.c_str() + 6) / 1024.0;
  }
  return 0.0;
}

}  // namespace mesures
