// What the benchmarks read of a running process from /proc: its processor
// time and its resident memory.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace mesures {

// utime + stime of the process, in clock ticks; -1 when it cannot be read.
inline long long ticks(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string contenu((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const auto fin_nom = contenu.rfind(')');
  if (fin_nom == std::string::npos) return -1;
  std::istringstream champs(contenu.substr(fin_nom + 2));
  std::string c;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && champs >> c; ++i) {
    if (i == 14) utime = std::atoll(c.c_str());
    if (i == 15) stime = std::atoll(c.c_str());
  }
  return utime + stime;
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
