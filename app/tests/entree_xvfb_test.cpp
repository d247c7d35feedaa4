// The real program on a real display (Xvfb in CI): it starts, shows the
// sign-in screen, writes its first log line, and ends with status 0 when its
// window is closed the way a window manager closes it, or by Ctrl+Q. Skipped
// without a display.
#include <gtest/gtest.h>

// Before X11's headers, whose macros (Success, None) clash with the HTTP library's names.
#include "affichage_commun.hpp"
#include "support.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image_write.h>

#include "systeme.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous bounds for a loaded machine; only a hang reaches them. Under a
// sanitizer the hub's first frame (Mesa's shaders built anew in each fresh
// home) takes minutes while the rest of the suite runs beside it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto patience = 300s;
#else
constexpr auto patience = 120s;
#endif

// The process that made a window (_NET_WM_PID, which GLFW sets), or 0.
unsigned long pid_de(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, reste = 0;
  unsigned char* donnees = nullptr;
  unsigned long pid = 0;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &n,
                         &reste, &donnees) == 0 &&
      donnees != nullptr) {
    if (n == 1 && format == 32) pid = *reinterpret_cast<const unsigned long*>(donnees);
    XFree(donnees);
  }
  return pid;
}

// The window of that class made by that process (other tests' hubs may
// share the display).
Window chercher(Display* d, Window w, const char* classe, pid_t pid) {
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint) != 0) {
    const bool trouve = hint.res_class != nullptr && std::strcmp(hint.res_class, classe) == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (trouve && pid_de(d, w) == static_cast<unsigned long>(pid)) return w;
  }
  Window racine = 0, parent = 0;
  Window* enfants = nullptr;
  unsigned n = 0;
  Window r = 0;
  if (XQueryTree(d, w, &racine, &parent, &enfants, &n) != 0) {
    for (unsigned i = 0; i < n && r == 0; ++i) r = chercher(d, enfants[i], classe, pid);
    if (enfants != nullptr) XFree(enfants);
  }
  return r;
}

using affichage_commun::Capture;
using affichage_commun::capturer;

// A window of another test's hub may go away while it is looked at: Xlib's
// default handler would end this process for it.
int ignorer_erreur_x(Display*, XErrorEvent*) { return 0; }

// One run of the real program on the display with a home of its own: it
// starts, paints the sign-in screen and is closed the way a window manager
// closes it, or by its quit shortcut. Each step's failure names what it waited for.
class Execution {
 public:
  // Null when no display is named.
  static std::unique_ptr<Execution> demarrer(const fs::path& maison) {
    const char* ecran = std::getenv("DISPLAY");
    Display* d = affichage_commun::ouvrir();
    if (d == nullptr) return nullptr;
    XSetErrorHandler(ignorer_erreur_x);
    return std::unique_ptr<Execution>(new Execution(d, ecran, maison));
  }
  // On that display (":N"), which accepts connections.
  static std::unique_ptr<Execution> demarrer_sur(const std::string& ecran, const fs::path& maison,
                                                 const std::vector<std::string>& arguments = {}) {
    Display* d = XOpenDisplay(ecran.c_str());
    if (d == nullptr) return nullptr;
    XSetErrorHandler(ignorer_erreur_x);
    return std::unique_ptr<Execution>(new Execution(d, ecran.c_str(), maison, arguments));
  }
  ~Execution() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    XCloseDisplay(d_);
  }
  Execution(const Execution&) = delete;
  Execution& operator=(const Execution&) = delete;

  Display* affichage() const { return d_; }
  Window fenetre() const { return fenetre_; }
  pid_t pid() const { return pid_; }
  const fs::path& sortie() const { return sortie_; }

  // The window appears, then the sign-in screen is painted in it (the screen
  // fades in: two captures a while apart agree), whatever other windows stand
  // over it.
  Capture attendre_dessin() {
    Capture image;
    const auto limite = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < limite) {
      if (fenetre_ == 0) {
        fenetre_ = chercher(d_, DefaultRootWindow(d_), "fr.velmorastudio.suite", pid_);
        if (fenetre_ != 0) affichage_commun::lire_hors_ecran(d_, fenetre_);
      }
      if (fenetre_ != 0) {
        Capture nouvelle = capturer(d_, fenetre_);
        if (nouvelle.couleurs() > 50 && nouvelle.rgba == image.rgba) break;
        image = std::move(nouvelle);
      }
      std::this_thread::sleep_for(500ms);
    }
    return image;
  }

  // Closes the window as a window manager does and waits for the process.
  std::optional<int> fermer() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = fenetre_;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, fenetre_, False, NoEventMask, &e);
    XFlush(d_);
    return attendre_fin();
  }

  // Ctrl with the key that carries `q` typed in the window (the events sent
  // to it, as the window system delivers keys) and the process waited for as
  // by fermer.
  std::optional<int> quitter_au_clavier(KeySym q) {
    struct Touche {
      KeySym symbole;
      bool appui;
    };
    unsigned etat = 0;
    Time temps = 1000;
    for (const Touche t : {Touche{XK_Control_L, true}, {q, true}, {q, false}, {XK_Control_L, false}}) {
      XKeyEvent e{};
      e.type = t.appui ? KeyPress : KeyRelease;
      e.display = d_;
      e.window = fenetre_;
      e.root = DefaultRootWindow(d_);
      // Apart, as a typist's keys are (a release and a press at the same
      // instant are one key held down for the window system).
      e.time = temps += 50;
      e.state = etat;
      e.keycode = XKeysymToKeycode(d_, t.symbole);
      e.same_screen = True;
      XSendEvent(d_, fenetre_, False, t.appui ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
      if (t.symbole == XK_Control_L) etat = t.appui ? ControlMask : 0;
    }
    XFlush(d_);
    return attendre_fin();
  }

 private:
  // The process's wait status, or nothing when it did not end (it is killed then).
  std::optional<int> attendre_fin() {
    int statut = -1;
    pid_t fini = 0;
    const auto limite = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < limite && (fini = waitpid(pid_, &statut, WNOHANG)) == 0) {
      std::this_thread::sleep_for(50ms);
    }
    if (fini != pid_) return std::nullopt;
    pid_ = 0;
    return statut;
  }

  Execution(Display* d, const char* ecran, const fs::path& maison, const std::vector<std::string>& arguments = {})
      : d_(d), sortie_(maison / "stderr.txt") {
    const auto moi = systeme::chemin_executable();
    const fs::path programme = moi ? moi->parent_path() / "velmora_suite" : fs::path();
    std::vector<std::string> env = {"HOME=" + maison.string(), std::string("DISPLAY=") + ecran,
                                    "XDG_CONFIG_HOME=" + (maison / ".config").string()};
    // A sanitizer's own settings (the leak check, what TSan leaves unchecked) reach the program too.
    for (const char* nom : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(nom)) env.push_back(std::string(nom) + "=" + v);
    }
    // The display's authority, as the test's own connection found it
    // (xvfb-run names its file in XAUTHORITY; else Xlib reads the
    // .Xauthority of the home, which the program's home no longer is).
    if (const char* v = std::getenv("XAUTHORITY")) {
      env.push_back(std::string("XAUTHORITY=") + v);
    } else if (const char* h = std::getenv("HOME")) {
      env.push_back("XAUTHORITY=" + (fs::path(h) / ".Xauthority").string());
    }
#ifdef VELMORA_PRECHARGE_GL
    // The GL driver kept loaded to the leak check (see app/CMakeLists.txt).
    env.push_back("LD_PRELOAD=" VELMORA_PRECHARGE_GL);
#endif
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string chemin = programme.string();
    std::vector<std::string> args = arguments;
    std::vector<char*> argv{chemin.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, sortie_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, chemin.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  Display* d_;
  fs::path sortie_;
  pid_t pid_ = 0;
  Window fenetre_ = 0;
};

using affichage_commun::ServeurX;

TEST(ProgrammeSousXvfb, StartsShowsSignInLogsAndExitsZeroOnClose) {
  const auto moi = systeme::chemin_executable();
  ASSERT_TRUE(moi.has_value());
  ASSERT_TRUE(fs::exists(moi->parent_path() / "velmora_suite"));
  test_support::DossierTemporaire maison;
  const auto execution = Execution::demarrer(maison.chemin());
  if (!execution) GTEST_SKIP() << "no display (run under Xvfb)";
  ASSERT_GT(execution->pid(), 0) << "velmora_suite did not start";
  Display* d = execution->affichage();

  const Capture image = execution->attendre_dessin();
  const Window fenetre = execution->fenetre();
  ASSERT_NE(fenetre, 0u) << "no window of class fr.velmorastudio.suite";
  EXPECT_GT(image.couleurs(), 50u) << "nothing painted; the program's errors:\n"
                                   << test_support::lire_fichier(execution->sortie());
  EXPECT_EQ(image.largeur, 1200);
  EXPECT_EQ(image.hauteur, 800);
  const fs::path png = moi->parent_path() / "velmora_suite_xvfb.png";
  EXPECT_NE(stbi_write_png(png.c_str(), image.largeur, image.hauteur, 4, image.rgba.data(), image.largeur * 4), 0);

  // The window manager gets the hub's icon, not the system's: _NET_WM_ICON holds
  // width, height, then that many ARGB pixels, some of them opaque.
  {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, reste = 0;
    unsigned char* donnees = nullptr;
    ASSERT_EQ(XGetWindowProperty(d, fenetre, XInternAtom(d, "_NET_WM_ICON", False), 0, 1L << 24, False, XA_CARDINAL,
                                 &type, &format, &n, &reste, &donnees),
              0);
    ASSERT_NE(donnees, nullptr) << "no window icon";
    const auto* valeurs = reinterpret_cast<const unsigned long*>(donnees);
    ASSERT_GE(n, 2u);
    const unsigned long l = valeurs[0], h = valeurs[1];
    EXPECT_GT(l, 16u);
    EXPECT_EQ(n, 2 + l * h);
    std::size_t opaques = 0;
    for (unsigned long i = 2; i < n; ++i) opaques += ((valeurs[i] >> 24) & 0xff) == 0xff ? 1 : 0;
    EXPECT_GT(opaques, l * h / 4);
    XFree(donnees);
  }

  XTextProperty titre{};
  ASSERT_NE(XGetWMName(d, fenetre, &titre), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(titre.value), titre.nitems), "Velmora Suite");
  XFree(titre.value);

  const auto statut = execution->fermer();
  ASSERT_TRUE(statut.has_value()) << "still running after its window was closed";
  ASSERT_TRUE(WIFEXITED(*statut)) << test_support::lire_fichier(execution->sortie());
  EXPECT_EQ(WEXITSTATUS(*statut), 0) << test_support::lire_fichier(execution->sortie());

  const fs::path stockage = maison / "Library/Application Support/Velmora-Suite";
  const std::string log = test_support::lire_fichier(stockage / "journaux/velmora-suite.log");
  const std::string premiere = log.substr(0, log.find('\n'));
  EXPECT_TRUE(premiere.ends_with(" INFO velmora_suite: Velmora Suite 0.1.6 démarre")) << log;
  EXPECT_EQ(premiere.size(), std::string("2024-05-01 09:30:00 INFO velmora_suite: Velmora Suite 0.1.6 démarre").size());
  EXPECT_TRUE(fs::exists(stockage / "imgui.ini")) << "ImGui's state kept in the storage folder";
}

// On a 1366 × 768 screen with no window manager, the large window opens as
// tall as the screen (1200 × 768), whole on it, its foot (where the account
// row is once signed in) included. Started compact with no account signed in,
// the window is made large for the sign-in screen, the same size.
TEST(ProgrammeSousXvfb, OnA1366By768ScreenTheLargeWindowIsWholeOnIt) {
  const auto serveur = ServeurX::lancer("1366x768x24", patience);
  if (!serveur) GTEST_SKIP() << "no Xvfb";
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--compact"}}) {
    SCOPED_TRACE(arguments.empty() ? "started large" : "started compact");
    test_support::DossierTemporaire maison;
    const auto execution = Execution::demarrer_sur(serveur->nom(), maison.chemin(), arguments);
    ASSERT_NE(execution, nullptr) << "no connection to " << serveur->nom();
    ASSERT_GT(execution->pid(), 0) << "velmora_suite did not start";
    Capture image = execution->attendre_dessin();
    ASSERT_NE(execution->fenetre(), 0u) << "no window within " << patience.count() << " s";
    EXPECT_GT(image.couleurs(), 50u) << "nothing painted; the program's errors:\n"
                                     << test_support::lire_fichier(execution->sortie());
    Display* d = execution->affichage();
    int x = 0, y = 0;
    const bool entiere = test_support::attendre_que([&] {
      image = affichage_commun::capturer(d, execution->fenetre());
      Window enfant = 0;
      XTranslateCoordinates(d, execution->fenetre(), DefaultRootWindow(d), 0, 0, &x, &y, &enfant);
      return image.largeur == 1200 && image.hauteur == 768 && x >= 0 && y >= 0 && x + image.largeur <= 1366 &&
             y + image.hauteur <= 768;
    });
    EXPECT_TRUE(entiere) << "the window " << image.largeur << " × " << image.hauteur << " at (" << x << ", " << y
                         << "), 1200 × 768 whole on the screen wanted";
    const auto statut = execution->fermer();
    ASSERT_TRUE(statut.has_value()) << "still running after its window was closed";
    EXPECT_TRUE(WIFEXITED(*statut) && WEXITSTATUS(*statut) == 0) << test_support::lire_fichier(execution->sortie());
  }
}

// A keyboard layout, and the key that the quit shortcut takes there.
struct Disposition {
  const char* nom;
  const char* variante;
  KeySym q;
};

void PrintTo(const Disposition& d, std::ostream* os) {
  *os << d.nom << (*d.variante != '\0' ? " " : "") << d.variante;
}

class ProgrammeSurUneDisposition : public ::testing::TestWithParam<Disposition> {};

// The window has no application menu: Ctrl with the key labelled Q on the
// sign-in screen ends the program as its close button does, with status 0,
// whatever the layout: on AZERTY and Dvorak that key is not where Q is on a
// US keyboard (read by its place, it would select the text on AZERTY and cut
// it on Dvorak); a Cyrillic layout keeps the shortcut in Q's place, as the
// desktop's applications do. On an X server of its own, whose layout the test sets: on
// the shared one, a window another test shows takes the focus, and ImGui
// forgets the keys of the frame in which the focus went (as it should for a
// user who switched windows), so Ctrl+Q would be lost now and then.
TEST_P(ProgrammeSurUneDisposition, CtrlQOnTheSignInScreenExitsZero) {
  if (const char* ecran = std::getenv("DISPLAY"); ecran == nullptr || *ecran == '\0') {
    GTEST_SKIP() << "no display (run under Xvfb)";
  }
  const Disposition& disposition = GetParam();
  const auto serveur = ServeurX::lancer("1600x1000x24", patience);
  ASSERT_NE(serveur, nullptr) << "no Xvfb to start an X server of the test's own";
  const auto refus = serveur->disposer(disposition.nom, disposition.variante);
  ASSERT_FALSE(refus.has_value()) << *refus;
  test_support::DossierTemporaire maison;
  const auto execution = Execution::demarrer_sur(serveur->nom(), maison.chemin());
  ASSERT_NE(execution, nullptr) << "no connection to " << serveur->nom();
  ASSERT_GT(execution->pid(), 0) << "velmora_suite did not start";
  const Capture image = execution->attendre_dessin();
  ASSERT_NE(execution->fenetre(), 0u) << "no window within " << patience.count() << " s";
  ASSERT_GT(image.couleurs(), 50u) << "no sign-in screen painted within " << patience.count()
                                   << " s; the program's errors:\n"
                                   << test_support::lire_fichier(execution->sortie());
  const auto statut = execution->quitter_au_clavier(disposition.q);
  ASSERT_TRUE(statut.has_value()) << "still running " << patience.count() << " s after Ctrl+Q";
  ASSERT_TRUE(WIFEXITED(*statut)) << test_support::lire_fichier(execution->sortie());
  EXPECT_EQ(WEXITSTATUS(*statut), 0) << test_support::lire_fichier(execution->sortie());
}

INSTANTIATE_TEST_SUITE_P(Dispositions, ProgrammeSurUneDisposition,
                         ::testing::Values(Disposition{"us", "", XK_q}, Disposition{"fr", "", XK_q},
                                           Disposition{"de", "", XK_q}, Disposition{"us", "dvorak", XK_q},
                                           Disposition{"ru", "", XK_Cyrillic_shorti}),
                         [](const ::testing::TestParamInfo<Disposition>& i) {
                           return std::string(i.param.nom) + (*i.param.variante ? "_" : "") + i.param.variante;
                         });

// What is planted at the settings file, ImGui's state file and the log
// before the hub starts. None of it may keep the hub from drawing its
// sign-in screen: a FIFO (no writer ever comes), a link to an endless device,
// a file of 300 MB, a link from the log's path to a file of the user's.
enum class Plante { Fifo, LienVersZero, GrosFichier, LienAuJournal };

class ProgrammeFichiersPlantes : public ::testing::TestWithParam<Plante> {};

void planter(Plante p, const fs::path& chemin, const fs::path& cible) {
  fs::create_directories(chemin.parent_path());
  switch (p) {
    case Plante::Fifo: ASSERT_EQ(::mkfifo(chemin.c_str(), 0600), 0) << chemin; break;
    case Plante::LienVersZero: fs::create_symlink("/dev/zero", chemin); break;
    case Plante::GrosFichier: {
      // Sparse: 300 MB to read, nothing on the disk.
      test_support::ecrire_fichier(chemin, R"({"theme": "Sombre"})");
      fs::resize_file(chemin, 300u << 20);
      break;
    }
    case Plante::LienAuJournal: fs::create_symlink(cible, chemin); break;
  }
}

TEST_P(ProgrammeFichiersPlantes, DrawsTheSignInScreenAndExitsZero) {
  test_support::DossierTemporaire maison;
  const fs::path stockage = maison / "Library/Application Support/Velmora-Suite";
  const fs::path reglages = stockage / "reglages.json";
  const fs::path etat = stockage / "imgui.ini";
  const fs::path log = stockage / "journaux/velmora-suite.log";
  const fs::path cible = maison / "a-moi.txt";
  test_support::ecrire_fichier(cible, "intact");
  if (GetParam() == Plante::LienAuJournal) {
    planter(GetParam(), log, cible);
  } else {
    for (const fs::path& chemin : {reglages, etat, log}) planter(GetParam(), chemin, cible);
  }

  const auto execution = Execution::demarrer(maison.chemin());
  if (!execution) GTEST_SKIP() << "no display (run under Xvfb)";
  ASSERT_GT(execution->pid(), 0) << "velmora_suite did not start";
  const Capture image = execution->attendre_dessin();
  ASSERT_NE(execution->fenetre(), 0u) << "no window within " << patience.count() << " s";
  EXPECT_GT(image.couleurs(), 50u) << "no sign-in screen painted within " << patience.count()
                                   << " s; the program's errors:\n"
                                   << test_support::lire_fichier(execution->sortie());
  const auto statut = execution->fermer();
  ASSERT_TRUE(statut.has_value()) << "still running after its window was closed";
  ASSERT_TRUE(WIFEXITED(*statut)) << test_support::lire_fichier(execution->sortie());
  EXPECT_EQ(WEXITSTATUS(*statut), 0) << test_support::lire_fichier(execution->sortie());

  // Nothing was written through a link, and ImGui's state is a file of its own again.
  EXPECT_EQ(test_support::lire_fichier(cible), "intact");
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(etat))) << "imgui.ini replaced by the hub's own file";
  EXPECT_LT(fs::file_size(etat), 1u << 20);
}

INSTANTIATE_TEST_SUITE_P(Cas, ProgrammeFichiersPlantes,
                         ::testing::Values(Plante::Fifo, Plante::LienVersZero, Plante::GrosFichier,
                                           Plante::LienAuJournal),
                         [](const ::testing::TestParamInfo<Plante>& i) {
                           switch (i.param) {
                             case Plante::Fifo: return "Fifo";
                             case Plante::LienVersZero: return "LienVersDevZero";
                             case Plante::GrosFichier: return "Fichier300Mo";
                             case Plante::LienAuJournal: return "LienAuJournal";
                           }
                           return "";
                         });

}  // namespace
