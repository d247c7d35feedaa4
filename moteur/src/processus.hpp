// Runs an external tool: absolute path, argument list, no shell, standard
// input on the null device, no inherited descriptors, both outputs drained
// together. "Could not start" and "exited with status N" are distinct results.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "resultat.hpp"

namespace processus {

struct Sortie {
  int statut = 0;             // exit status; meaningful when signal == 0
  int signal = 0;             // the signal that ended the tool, 0 when it exited
  std::string sortie;         // standard output (at most the option's cap)
  std::string erreurs;        // standard error (at most the option's cap)
  bool reussi() const { return signal == 0 && statut == 0; }
};

struct Options {
  // Output kept per stream; the rest is read and dropped so the tool never blocks.
  std::size_t plafond_sortie = 1 << 20;
  // Ends the tool (SIGKILL) when it runs longer; no limit when absent.
  std::optional<std::chrono::milliseconds> delai;
};

struct EchecDemarrage {
  std::string detail;  // e.g. "impossible de lancer /usr/bin/hdiutil : No such file or directory"
};

// How a program is started. Its standard input is always the null device and
// it inherits none of our other descriptors.
struct Demarrage {
  int sortie_fd = -1;              // its standard output; -1: the null device
  int erreurs_fd = -1;             // its standard error; -1: the null device
  bool nouvelle_session = false;   // a session of its own, detached from ours
  const char* dossier = nullptr;   // its working folder; none: ours
};

// Starts the program at an absolute path with the arguments; its process id,
// or the system's error code when it cannot be started (every spawn action
// and attribute is checked; a failed one starts nothing).
Resultat<int, int> demarrer(const std::string& chemin, const std::vector<std::string>& arguments,
                            const Demarrage& demarrage = {});

// Waits for a program started with demarrer to end, resuming after signals:
// how it ended (no output is kept). Fails only when it cannot be waited for
// (the system's reason).
Resultat<Sortie, EchecDemarrage> attendre(int pid);

// Runs the tool to its end. Fails only when it cannot be started (or waited for).
Resultat<Sortie, EchecDemarrage> executer(const std::string& chemin, const std::vector<std::string>& arguments,
                                          const Options& options = {});

// Starts a tool and does not wait for it: its exit is collected in the
// background so it never lingers as a zombie.
Resultat<int, EchecDemarrage> lancer_detache(const std::string& chemin, const std::vector<std::string>& arguments);

// How long an opener's answer is waited for: it normally answers at once, and
// one that stays longer has taken what it was handed.
inline constexpr std::chrono::milliseconds attente_ouvreur{3000};

// What became of what was handed to an opener: nothing when it took it, else
// the tool's or the system's words, for the log.
using Issue = std::function<void(Resultat<void, std::string>)>;

// Hands one argument (an address, a folder) to an opener such as xdg-open or
// open, on a thread named `nom_fil`, and returns at once: nobody waits on the
// caller's thread. `issue` is called once with the outcome, from another
// thread, as soon as the opener ended or `attente` passed: success when it
// ended well or still runs by then (an opener may stay with the program it
// started; it then goes on alone and is reaped in the background). When no
// thread can start, `issue` is called with that failure before the return.
void confier(const std::string& nom_fil, const std::string& chemin, const std::string& argument,
             std::chrono::milliseconds attente, Issue issue);

// How a tool ended, in the system's words: "exit status: N" or "signal: N".
std::string decrire_statut(const Sortie& s);

// Standard error of a tool as a detail text: decoded with replacement, trimmed.
std::string texte_erreurs(const Sortie& s);

}  // namespace processus
