// The status item: without a session bus there is no item, a Warn line says
// why and GTK is never loaded; without an icon, none and no line; the icon's
// folder is refused when it is not ours; and on a private session bus the
// item made before any tray host registers when one appears, and follows it
// when it goes.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "entree/barre.hpp"
#include "images/images.hpp"
#include "processus.hpp"
#include "services/journal.hpp"
#include "support.hpp"

// What GTK's stack keeps for the process's whole life and never frees:
// Pango's fonts and font metrics with fontconfig's configuration under them,
// and the two strings GTK's accessibility bridge keeps. Each is named by a
// frame of the library that made it and never calls our code: GTK, GDK,
// GObject, GIO, dbusmenu and the indicator library run our menu and
// connection handlers, and our fonts code calls fontconfig, so a name of
// theirs would hide a leak of ours. Full stacks, so that the library's
// frames are seen.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpango\nleak:atk_bridge_adaptor_init\n"; }
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous for a loaded machine: only a fault reaches it. Valgrind runs the
// item's GTK one thread at a time and tens of times slower, and a busy
// two-core runner slows that tenfold again: there it is ten times as long.
const std::chrono::milliseconds limite = [] { return RUNNING_ON_VALGRIND ? 300000ms : 30000ms; }();

std::vector<std::string> avertissements;
std::mutex verrou_avertissements;

void journal_de_test() {
  {
    std::lock_guard g(verrou_avertissements);
    avertissements.clear();
  }
  journal::installer([](journal::Niveau n, std::string_view cible, std::string_view message) {
    if (n == journal::Niveau::Warn) {
      std::lock_guard g(verrou_avertissements);
      avertissements.push_back(std::string(cible) + " " + std::string(message));
    }
  });
}

std::vector<std::string> lignes() {
  std::lock_guard g(verrou_avertissements);
  return avertissements;
}

// An environment variable set for the test's duration, then put back.
class Variable {
 public:
  Variable(const char* nom, const char* valeur) : nom_(nom) {
    if (const char* v = std::getenv(nom)) avant_ = v;
    if (valeur != nullptr) {
      ::setenv(nom, valeur, 1);
    } else {
      ::unsetenv(nom);
    }
  }
  ~Variable() {
    if (avant_) {
      ::setenv(nom_, avant_->c_str(), 1);
    } else {
      ::unsetenv(nom_);
    }
  }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const char* nom_;
  std::optional<std::string> avant_;
};

// Whether a library whose file name holds this text is mapped into the process.
bool chargee(const std::string& nom) {
  std::ifstream cartes("/proc/self/maps");
  std::string ligne;
  while (std::getline(cartes, ligne)) {
    if (ligne.find(nom) != std::string::npos) return true;
  }
  return false;
}

TEST(Barre, NoSessionBusMeansNoItemAWarnLineAndNoGtk) {
  // In a process of its own: nothing else of the tests may have loaded GTK.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        journal_de_test();
        test_support::DossierTemporaire runtime;
        const Variable bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        const Variable xdg("XDG_RUNTIME_DIR", runtime.chemin().c_str());
        const bool aucun = entree::barre::creer(images::png_icone_barre(), std::make_shared<app::Canal>(), {}) == nullptr;
        const bool ligne = lignes() == std::vector<std::string>{
                                           "velmora_suite::barre icône de la barre des menus : pas de bus de session D-Bus"};
        std::_Exit(aucun && ligne && !chargee("libgtk-3") && !chargee("appindicator") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Barre, NoIconMeansNoItemAndNothingLogged) {
  journal_de_test();
  EXPECT_EQ(entree::barre::creer({}, std::make_shared<app::Canal>(), {}), nullptr);
  EXPECT_TRUE(lignes().empty());
}

// Without XDG_RUNTIME_DIR the icon goes to the shared temporary folder: a
// private folder of ours there, never a file, a link or another user's.
TEST(Barre, IconFolderIsPrivateAndOurs) {
  test_support::DossierTemporaire tmp;
  const Variable xdg("XDG_RUNTIME_DIR", nullptr);
  const Variable dossier_tmp("TMPDIR", tmp.chemin().c_str());
  const fs::path attendu = tmp / ("velmora-suite-" + std::to_string(::getuid()));
  struct Cas {
    const char* quoi;
    std::function<void()> avant;
    bool accepte;
  };
  const Cas cas[] = {
      {"made", [] {}, true},
      {"loose one of ours restricted",
       [&] {
         fs::create_directory(attendu);
         ::chmod(attendu.c_str(), 0777);
       },
       true},
      {"a file", [&] { test_support::ecrire_fichier(attendu, "x"); }, false},
      {"a link to a folder",
       [&] {
         fs::create_directory(tmp / "ailleurs");
         fs::create_directory_symlink(tmp / "ailleurs", attendu);
       },
       false},
  };
  for (const Cas& c : cas) {
    std::error_code ec;
    fs::remove_all(attendu, ec);
    c.avant();
    const auto r = entree::barre::dossier_icone();
    ASSERT_EQ(r.ok(), c.accepte) << c.quoi;
    if (!r) {
      EXPECT_NE(r.erreur().find("ce n'est pas un dossier de l'utilisateur"), std::string::npos) << r.erreur();
      continue;
    }
    EXPECT_EQ(*r, attendu) << c.quoi;
    struct stat st {};
    ASSERT_EQ(::lstat(r->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.quoi;
  }
  // And the item is not made in a folder that is not ours.
  journal_de_test();
  fs::remove_all(attendu);
  test_support::ecrire_fichier(attendu, "x");
  const Variable bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  EXPECT_EQ(entree::barre::creer(images::png_icone_barre(), std::make_shared<app::Canal>(), {}), nullptr);
  const auto l = lignes();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("ce n'est pas un dossier de l'utilisateur"), std::string::npos) << l[0];
}

// A private session bus: dbus-daemon on a socket in the test's folder, which
// starts no service of its own (GTK's accessibility bus would otherwise be
// started on it, stall GTK and outlive the test).
class BusPrive {
 public:
  explicit BusPrive(const fs::path& dossier) : socket_(dossier / "bus") {
    const fs::path config = dossier / "bus.conf";
    test_support::ecrire_fichier(config,
                                 "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path=" +
                                     socket_.string() +
                                     "</listen><auth>EXTERNAL</auth>"
                                     "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                     "</policy></busconfig>\n");
    const auto r = processus::demarrer("/usr/bin/dbus-daemon", {"--config-file=" + config.string(), "--nofork"});
    if (r) pid_ = *r;
  }
  ~BusPrive() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool pret() const {
    return pid_ > 0 && test_support::attendre_que([&] { return fs::exists(socket_); }, limite);
  }
  std::string adresse() const { return "unix:path=" + socket_.string(); }

 private:
  fs::path socket_;
  int pid_ = -1;
};

// A tray host of the test's own: org.kde.StatusNotifierWatcher on the private
// bus, on a thread with its own main context; it writes down the items that
// register with it.
class Veilleur {
 public:
  explicit Veilleur(std::string adresse) : adresse_(std::move(adresse)) {
    fil_ = std::thread([this] { tourner(); });
  }
  ~Veilleur() {
    arret_demande_ = true;
    fil_.join();
  }
  bool present() const { return present_; }
  std::vector<std::string> inscrits() const {
    std::lock_guard g(verrou_);
    return inscrits_;
  }

 private:
  static constexpr const char* xml =
      "<node><interface name='org.kde.StatusNotifierWatcher'>"
      "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
      "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
      "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
      "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
      "<property name='ProtocolVersion' type='i' access='read'/>"
      "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierItemUnregistered'><arg type='s'/></signal>"
      "<signal name='StatusNotifierHostRegistered'/>"
      "</interface></node>";

  static void appel(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* methode, GVariant* params,
                    GDBusMethodInvocation* invocation, gpointer donnees) {
    auto* v = static_cast<Veilleur*>(donnees);
    if (std::string_view(methode) == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      std::lock_guard g(v->verrou_);
      v->inscrits_.emplace_back(service);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  static GVariant* propriete(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nom, GError**,
                             gpointer) {
    const std::string_view n(nom);
    if (n == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion") return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  void tourner() {
    GMainContext* contexte = g_main_context_new();
    g_main_context_push_thread_default(contexte);
    GError* erreur = nullptr;
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        adresse_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &erreur);
    if (c != nullptr) {
      g_dbus_connection_set_exit_on_close(c, FALSE);
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(xml, nullptr);
      static const GDBusInterfaceVTable table{appel, propriete, nullptr, {}};
      g_dbus_connection_register_object(c, "/StatusNotifierWatcher", info->interfaces[0], &table, this, nullptr,
                                        nullptr);
      GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
                                                static_cast<int>(limite.count()), nullptr, nullptr);
      if (r != nullptr) {
        g_variant_unref(r);
        present_ = true;
      }
      GMainLoop* boucle = g_main_loop_new(contexte, FALSE);
      // The owner asks to stop through a flag the loop looks at.
      GSource* regard = g_timeout_source_new(20);
      g_source_set_callback(
          regard,
          [](gpointer d) -> gboolean {
            auto* self = static_cast<Veilleur*>(d);
            if (!self->arret_demande_) return G_SOURCE_CONTINUE;
            g_main_loop_quit(self->boucle_);
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      boucle_ = boucle;
      g_source_attach(regard, contexte);
      g_source_unref(regard);
      g_main_loop_run(boucle);
      g_main_loop_unref(boucle);
      // The host goes away with its connection, as a panel that quits.
      g_dbus_connection_close_sync(c, nullptr, nullptr);
      g_object_unref(c);
      g_dbus_node_info_unref(info);
    } else if (erreur != nullptr) {
      g_error_free(erreur);
    }
    g_main_context_pop_thread_default(contexte);
    g_main_context_unref(contexte);
  }

  std::string adresse_;
  std::thread fil_;
  std::atomic<GMainLoop*> boucle_{nullptr};
  std::atomic<bool> arret_demande_{false};
  std::atomic<bool> present_{false};
  mutable std::mutex verrou_;
  std::vector<std::string> inscrits_;
};

// At login the autostart entry may run before the panel: the item made with
// no tray host registers once one appears, and is not shown once it goes.
TEST(Barre, ItemMadeBeforeTheTrayHostRegistersWhenItAppears) {
  if (!fs::exists("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  const char* affichage = std::getenv("DISPLAY");
  if (affichage == nullptr || affichage[0] == '\0') GTEST_SKIP() << "no display for GTK (run under Xvfb)";
  test_support::DossierTemporaire dossier;
  BusPrive bus(dossier.chemin());
  ASSERT_TRUE(bus.pret()) << "the private session bus's socket";
  const Variable adresse("DBUS_SESSION_BUS_ADDRESS", bus.adresse().c_str());
  const Variable xdg("XDG_RUNTIME_DIR", dossier.chemin().c_str());
  journal_de_test();

  // Shared with the item's thread, which outlives a test that fails early (its bus going away still wakes it).
  auto reveils = std::make_shared<std::atomic<int>>(0);
  auto element =
      entree::barre::creer(images::png_icone_barre(), std::make_shared<app::Canal>(), [reveils] { ++*reveils; });
  ASSERT_NE(element, nullptr) << (lignes().empty() ? "" : lignes().front());
  EXPECT_TRUE(lignes().empty());
  // The item reports once it has looked for a tray host and found none.
  ASSERT_TRUE(test_support::attendre_que([&] { return reveils->load() >= 1; }, limite)) << "the item's first report";
  EXPECT_FALSE(element->inscrit());

  {
    const int avant = reveils->load();
    Veilleur veilleur(bus.adresse());
    ASSERT_TRUE(test_support::attendre_que([&] { return veilleur.present(); }, limite)) << "the tray host's name";
    EXPECT_TRUE(test_support::attendre_que([&] { return !veilleur.inscrits().empty() && element->inscrit(); }, limite))
        << "the item registered with the tray host that appeared";
    // The item says it is registered before it wakes the window.
    test_support::attendre_ou_echouer(
        "the registration's wake of the window", [&] { return reveils->load() > avant; }, limite);
  }
  EXPECT_TRUE(test_support::attendre_que([&] { return !element->inscrit(); }, limite))
      << "the item no longer registered once the tray host went";

  // A panel that starts again gets the item again.
  Veilleur encore(bus.adresse());
  EXPECT_TRUE(test_support::attendre_que([&] { return !encore.inscrits().empty() && element->inscrit(); }, limite))
      << "the item registered again";

  // The item's loop stops once the item goes, before the process ends: its
  // thread lets go of what it shares. The item waits for that a moment only;
  // the test, for as long as a slow machine needs.
  element.reset();
  EXPECT_TRUE(test_support::attendre_que([&] { return reveils.use_count() == 1; }, limite))
      << "the item's thread ended once the item went";
}

}  // namespace
