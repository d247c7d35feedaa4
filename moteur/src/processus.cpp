/*
 * Starts external programs with posix_spawn and collects what they print and how they end.
 * demarrer builds every spawn action and attribute and returns the process id or the errno.
 * executer wires two pipes into demarrer, drains both with poll under an optional deadline, then
 * calls attendre for the exit status. lancer_detache starts a program without pipes and leaves a
 * detached thread to reap it. confier runs executer on one thread while a second waits on it
 * through a promise for at most the given time before calling the Issue.
 */
#include "processus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "fichier.hpp"
#include "fils.hpp"
#include "systeme.hpp"
#include "texte.hpp"

// The child is given this process's environment as it stands, passed to posix_spawn below.
extern char** environ;

namespace processus {
namespace {

using fichier::Descripteur;


// The spawn's file actions and attributes, destroyed on every path.
struct Actions {
  posix_spawn_file_actions_t a;
  // The init result is kept so the destructor only destroys an object whose init succeeded;
  // demarrer returns this code before any other use.
  int code = posix_spawn_file_actions_init(&a);
  ~Actions() {
    if (code == 0) posix_spawn_file_actions_destroy(&a);
  }
};
struct Attributs {
  posix_spawnattr_t a;
  int code = posix_spawnattr_init(&a);
  ~Attributs() {
    if (code == 0) posix_spawnattr_destroy(&a);
  }
};

// Propagates the first non-zero code of the calls.
#define VELMORA_EXIGER(appel)             \
  do {                                     \
    if (const int e_ = (appel); e_ != 0) { \
      return Echec{e_};                    \
    }                                      \
  } while (0)

// Maps demarrer's errno to the start-failure text: "impossible de lancer ", the path, " : " and
// fichier::texte_errno's words. A pid passes through unchanged.
Resultat<int, EchecDemarrage> texte_echec(const std::string& chemin, Resultat<int, int> r) {
  if (!r) return Echec{EchecDemarrage{"impossible de lancer " + chemin + " : " + fichier::texte_errno(r.erreur())}};
  return *r;
}

}  // namespace

Resultat<int, int> demarrer(const std::string& chemin, const std::vector<std::string>& arguments,
                            const Demarrage& d) {
  // posix_spawn would take a relative path from the working folder, so only absolute paths are
  // accepted. The refusal is reported as EINVAL, like any other spawn error.
  if (chemin.empty() || chemin.front() != '/') return Echec{EINVAL};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  // The program's own path is argv[0], and the final nullptr ends the list. The pointers stay
  // valid because chemin and arguments outlive the spawn.
  argv.push_back(const_cast<char*>(chemin.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // Every action is checked: a tool started without one of them could read
  // our standard input or keep our descriptors.
  Actions actions;
  VELMORA_EXIGER(actions.code);
  VELMORA_EXIGER(posix_spawn_file_actions_addopen(&actions.a, 0, "/dev/null", O_RDONLY, 0));
  // With a descriptor given, dup2 places it on 1 in the child only; the parent's copy is left for
  // the caller to close.
  VELMORA_EXIGER(d.sortie_fd >= 0 ? posix_spawn_file_actions_adddup2(&actions.a, d.sortie_fd, 1)
                                  : posix_spawn_file_actions_addopen(&actions.a, 1, "/dev/null", O_WRONLY, 0));
  VELMORA_EXIGER(d.erreurs_fd >= 0 ? posix_spawn_file_actions_adddup2(&actions.a, d.erreurs_fd, 2)
                                   : posix_spawn_file_actions_addopen(&actions.a, 2, "/dev/null", O_WRONLY, 0));
  // Nothing of ours leaks into the tool, whatever a library forgot to mark close-on-exec.
  VELMORA_EXIGER(systeme::fermer_a_partir_de(&actions.a, 3));
  // The working folder is changed in the child before exec. A failure to add this action fails the
  // whole start.
  if (d.dossier) VELMORA_EXIGER(posix_spawn_file_actions_addchdir_np(&actions.a, d.dossier));

  Attributs attributs;
  VELMORA_EXIGER(attributs.code);
  // SIGPIPE returns to its default action in the child, so a tool writing to a closed pipe ends as
  // usual even if this process ignores SIGPIPE.
  sigset_t defaut;
  sigemptyset(&defaut);
  sigaddset(&defaut, SIGPIPE);
  VELMORA_EXIGER(posix_spawnattr_setsigdefault(&attributs.a, &defaut));
  // An empty mask, so signals blocked on the calling thread are not inherited by the tool.
  sigset_t vide;
  sigemptyset(&vide);
  VELMORA_EXIGER(posix_spawnattr_setsigmask(&attributs.a, &vide));
  short drapeaux = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (d.nouvelle_session) drapeaux |= POSIX_SPAWN_SETSID;
  VELMORA_EXIGER(posix_spawnattr_setflags(&attributs.a, drapeaux));

  pid_t pid = -1;
  // Every failure above returns before this call, and Actions and Attributs are destroyed on the
  // way out.
  VELMORA_EXIGER(posix_spawn(&pid, chemin.c_str(), &actions.a, &attributs.a, argv.data(), environ));
  return static_cast<int>(pid);
}

#undef VELMORA_EXIGER

Resultat<Sortie, EchecDemarrage> executer(const std::string& chemin, const std::vector<std::string>& arguments,
                                          const Options& options) {
  // Two separate pipes keep standard output and standard error apart, so each lands in its own
  // string.
  const auto tube_sortie = systeme::tube();
  if (!tube_sortie) return Echec{EchecDemarrage{"pipe : " + fichier::texte_errno(tube_sortie.erreur())}};
  Descripteur lecture_sortie{(*tube_sortie)[0]}, ecriture_sortie{(*tube_sortie)[1]};
  const auto tube_erreurs = systeme::tube();
  if (!tube_erreurs) return Echec{EchecDemarrage{"pipe : " + fichier::texte_errno(tube_erreurs.erreur())}};
  Descripteur lecture_erreurs{(*tube_erreurs)[0]}, ecriture_erreurs{(*tube_erreurs)[1]};

  // Checked here too, so a relative path gets its own message rather than the errno text that
  // demarrer's EINVAL would give.
  if (chemin.empty() || chemin.front() != '/') return Echec{EchecDemarrage{"chemin d'outil non absolu : " + chemin}};
  Demarrage d;
  d.sortie_fd = ecriture_sortie.fd;
  d.erreurs_fd = ecriture_erreurs.fd;
  auto pid = texte_echec(chemin, demarrer(chemin, arguments, d));
  if (!pid) return Echec{std::move(pid).erreur()};
  // Our copies of the write ends go, so that the reads below end with the
  // tool's; closing a pipe has no late write error to report.
  (void)ecriture_sortie.fermer();
  (void)ecriture_erreurs.fermer();

  Sortie resultat;
  const auto debut = std::chrono::steady_clock::now();
  bool tue = false;
  // 64 KiB per read, shared by both streams since they are read one after the other.
  char tampon[65536];
  pollfd attente[2] = {{lecture_sortie.fd, POLLIN, 0}, {lecture_erreurs.fd, POLLIN, 0}};
  std::string* cibles[2] = {&resultat.sortie, &resultat.erreurs};
  // Counts the streams not yet at end of file. The loop ends only when both write ends are closed
  // by the tool and by anything that inherited them.
  int ouverts = 2;
  while (ouverts > 0) {
    int delai_ms = -1;
    // The remaining time is recomputed from the start on each round. For example, a 5000 ms limit
    // after 4200 ms gives poll 800 ms, and a limit already passed gives 0. Once the tool is
    // killed, poll waits without limit.
    if (options.delai && !tue) {
      const auto ecoule = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut);
      delai_ms = static_cast<int>(std::max<long long>(0, (*options.delai - ecoule).count()));
    }
    // An interrupted poll is retried; any other poll error stops reading and goes straight to
    // waiting for the tool.
    const int n = ::poll(attente, 2, delai_ms);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Zero ready descriptors only happens with a finite delay whose deadline passed. The tool is
    // killed once, and draining goes on until its pipes close.
    if (n == 0) {
      ::kill(*pid, SIGKILL);
      tue = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A finished stream has fd -1, which poll ignores, so it is skipped here.
      if (attente[i].fd < 0 || attente[i].revents == 0) continue;
      const ssize_t lu = ::read(attente[i].fd, tampon, sizeof tampon);
      if (lu > 0) {
        // Bytes beyond the cap are read and dropped so the tool never blocks on a full pipe. With
        // a cap of 4096 and 4000 kept, a 1000-byte read keeps 96.
        const std::size_t place = options.plafond_sortie - std::min(options.plafond_sortie, cibles[i]->size());
        cibles[i]->append(tampon, std::min<std::size_t>(place, static_cast<std::size_t>(lu)));
      } else if (lu == 0 || errno != EINTR) {
        attente[i].fd = -1;
        --ouverts;
      }
    }
  }

  auto fin = attendre(*pid);
  if (!fin) return Echec{EchecDemarrage{"attente de " + chemin + " : " + fin.erreur().detail}};
  resultat.statut = fin->statut;
  resultat.signal = fin->signal;
  return resultat;
}

Resultat<Sortie, EchecDemarrage> attendre(int pid) {
  int etat = 0;
  // EINTR is retried. Any other error, such as a pid that is not our child, returns the system's
  // text.
  while (::waitpid(pid, &etat, 0) < 0) {
    if (errno != EINTR) return Echec{EchecDemarrage{fichier::texte_errno(errno)}};
  }
  Sortie fin;
  if (WIFEXITED(etat)) {
    fin.statut = WEXITSTATUS(etat);
  } else if (WIFSIGNALED(etat)) {
    fin.signal = WTERMSIG(etat);
    fin.statut = -1;
  }
  return fin;
}

Resultat<int, EchecDemarrage> lancer_detache(const std::string& chemin, const std::vector<std::string>& arguments) {
  if (chemin.empty() || chemin.front() != '/') return Echec{EchecDemarrage{"chemin d'outil non absolu : " + chemin}};
  auto pid = texte_echec(chemin, demarrer(chemin, arguments));
  if (!pid) return Echec{std::move(pid).erreur()};
  const pid_t p = *pid;
  // Thread creation can throw; the pid is still returned then, since the tool did start.
  try {
    std::thread([p] {
      int etat = 0;
      // Only EINTR repeats the wait; the thread ends once the child is reaped or waitpid fails
      // otherwise.
      while (::waitpid(p, &etat, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // Without a reaper the child only lingers as a zombie until we exit.
  }
  return static_cast<int>(p);
}

void confier(const std::string& nom_fil, const std::string& chemin, const std::string& argument,
             std::chrono::milliseconds attente, Issue issue) {
  // Shared, so that it is still ours to call when the thread cannot start.
  auto suite = std::make_shared<Issue>(std::move(issue));
  // Built before either thread starts, so both start failures below report the same text naming
  // the thread.
  const auto refus_du_fil = [nom_fil] { return Echec{"le fil " + nom_fil + " n'a pas pu démarrer"}; };
  const bool lance = fils::lancer(nom_fil, [=] {
    // The opener runs to its end on a thread of its own; this one waits for it
    // at most `attente`, then answers.
    using Fin = Resultat<Sortie, EchecDemarrage>;
    // The promise is shared with the opener's thread so it stays alive when this thread stops
    // waiting first. executer then runs to its end alone, and its answer is dropped.
    auto promesse = std::make_shared<std::promise<Fin>>();
    std::future<Fin> fin = promesse->get_future();
    const bool outil = fils::lancer(nom_fil, [promesse, chemin, argument] {
      // Only what the log needs of its words; the rest is read and dropped.
      promesse->set_value(executer(chemin, {argument}, {.plafond_sortie = 4096, .delai = {}}));
    });
    if (!outil) return (*suite)(refus_du_fil());
    // An opener still running when attente ends counts as success: issue gets an empty Resultat.
    if (fin.wait_for(attente) != std::future_status::ready) return (*suite)({});
    Resultat<void, std::string> r;
    try {
      const Fin f = fin.get();
      if (!f) {
        r = Echec{f.erreur().detail};
      } else if (!f->reussi()) {
        const std::string mots = texte_erreurs(*f);
        r = Echec{chemin + " : " + decrire_statut(*f) + (mots.empty() ? "" : " (" + mots + ")")};
      }
    } catch (...) {
      // The thread died without an answer (out of memory).
      r = Echec{chemin + " : pas de réponse"};
    }
    (*suite)(std::move(r));
  });
  // When the outer thread did not start, neither thread runs, so issue is called here on the
  // caller's thread.
  if (!lance) (*suite)(refus_du_fil());
}

std::string decrire_statut(const Sortie& s) {
  // A signal takes precedence over the status, which is -1 then; a tool ended by SIGKILL gives
  // "signal: 9".
  if (s.signal != 0) return "signal: " + std::to_string(s.signal);
  return "exit status: " + std::to_string(s.statut);
}

std::string texte_erreurs(const Sortie& s) {
  // Standard error may not be valid UTF-8: bad bytes are replaced before trimming.
  return std::string(texte::rogner(texte::utf8_avec_remplacement(s.erreurs)));
}

}  // namespace processus
