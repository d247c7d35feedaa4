#include "entree/barre.hpp"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "chemins.hpp"
#include "fichier.hpp"
#include "fils.hpp"
#include "services/journal.hpp"

namespace entree::barre {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The item's thread answers within moments unless the bus or the display
// hang; past this the window goes on, and the item may still come.
constexpr auto attente_max = 20s;
// How long the end of the process waits for the item's loop to stop.
constexpr auto attente_fin = 2s;

// The few functions of GIO, GTK and the indicator library the item uses,
// looked up once the libraries are loaded; typed from their headers.
struct Fonctions {
  decltype(&::g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&::g_dbus_connection_set_exit_on_close) set_exit_on_close = nullptr;
  decltype(&::g_error_free) error_free = nullptr;
  decltype(&::g_signal_connect_data) signal_connect_data = nullptr;
  decltype(&::gtk_init_check) init_check = nullptr;
  decltype(&::gtk_menu_new) menu_new = nullptr;
  decltype(&::gtk_menu_item_new_with_label) menu_item_new_with_label = nullptr;
  decltype(&::gtk_separator_menu_item_new) separator_menu_item_new = nullptr;
  decltype(&::gtk_menu_shell_append) menu_shell_append = nullptr;
  decltype(&::gtk_widget_show_all) widget_show_all = nullptr;
  decltype(&::gtk_icon_theme_get_default) icon_theme_get_default = nullptr;
  decltype(&::gtk_icon_theme_append_search_path) icon_theme_append_search_path = nullptr;
  decltype(&::gtk_main) main = nullptr;
  decltype(&::gtk_main_quit) main_quit = nullptr;
  decltype(&::g_idle_add) idle_add = nullptr;
  decltype(&::app_indicator_new_with_path) indicator_new_with_path = nullptr;
  decltype(&::app_indicator_set_title) set_title = nullptr;
  decltype(&::app_indicator_set_menu) set_menu = nullptr;
  decltype(&::app_indicator_set_secondary_activate_target) set_secondary_activate_target = nullptr;
  decltype(&::app_indicator_set_status) set_status = nullptr;
};

// What the item's thread and its signal handlers share with the window.
struct Partage {
  std::atomic<bool> inscrit{false};
  app::Emetteur emetteur;
  std::function<void()> reveiller;
  Fonctions f;  // filled by the item's thread before its loop runs
  std::mutex verrou;
  std::condition_variable change;
  bool en_boucle = false, fini = false;

  void reveil() const {
    if (reveiller) reveiller();
  }
};

template <class F>
bool trouver(void* bibliotheque, const char* nom, F& fonction) {
  fonction = reinterpret_cast<F>(::dlsym(bibliotheque, nom));
  return fonction != nullptr;
}

std::string erreur_dl(const char* bibliotheque) {
  const char* texte = ::dlerror();
  return std::string(bibliotheque) + " introuvable" + (texte != nullptr ? std::string(" (") + texte + ")" : "");
}

// Whether the session may have a bus, without starting one: an address, or
// the per-user socket where the desktop puts it.
bool bus_possible() {
  const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return (adresse != nullptr && adresse[0] != '\0') ||
         (runtime != nullptr && runtime[0] == '/' && fs::exists(fs::path(runtime) / "bus", ec));
}

// Loads GIO (not GTK) and connects to the session bus.
std::optional<std::string> joindre_le_bus(Fonctions& f) {
  constexpr const char* nom = "libgio-2.0.so.0";
  void* gio = ::dlopen(nom, RTLD_NOW | RTLD_LOCAL);
  if (gio == nullptr) return erreur_dl(nom);
  if (!trouver(gio, "g_bus_get_sync", f.bus_get_sync) ||
      !trouver(gio, "g_dbus_connection_set_exit_on_close", f.set_exit_on_close) ||
      !trouver(gio, "g_error_free", f.error_free)) {
    return std::string(nom) + " incomplète";
  }
  GError* erreur = nullptr;
  GDBusConnection* bus = f.bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
  if (bus == nullptr) {
    std::string texte = erreur != nullptr ? erreur->message : "bus de session injoignable";
    if (erreur != nullptr) f.error_free(erreur);
    return texte;
  }
  // Kept for the life of the process (the indicator shares this connection);
  // the window outlives a bus that goes away.
  f.set_exit_on_close(bus, FALSE);
  return std::nullopt;
}

// Loads the indicator library, GTK with it.
std::optional<std::string> charger_l_indicateur(Fonctions& f) {
  constexpr const char* nom = "libayatana-appindicator3.so.1";
  void* b = ::dlopen(nom, RTLD_NOW | RTLD_LOCAL);
  if (b == nullptr) return erreur_dl(nom);
  const bool complete =
      trouver(b, "g_signal_connect_data", f.signal_connect_data) && trouver(b, "gtk_init_check", f.init_check) &&
      trouver(b, "gtk_menu_new", f.menu_new) &&
      trouver(b, "gtk_menu_item_new_with_label", f.menu_item_new_with_label) &&
      trouver(b, "gtk_separator_menu_item_new", f.separator_menu_item_new) &&
      trouver(b, "gtk_menu_shell_append", f.menu_shell_append) &&
      trouver(b, "gtk_widget_show_all", f.widget_show_all) &&
      trouver(b, "gtk_icon_theme_get_default", f.icon_theme_get_default) &&
      trouver(b, "gtk_icon_theme_append_search_path", f.icon_theme_append_search_path) &&
      trouver(b, "gtk_main", f.main) && trouver(b, "gtk_main_quit", f.main_quit) &&
      trouver(b, "g_idle_add", f.idle_add) && trouver(b, "app_indicator_new_with_path", f.indicator_new_with_path) &&
      trouver(b, "app_indicator_set_title", f.set_title) && trouver(b, "app_indicator_set_menu", f.set_menu) &&
      trouver(b, "app_indicator_set_secondary_activate_target", f.set_secondary_activate_target) &&
      trouver(b, "app_indicator_set_status", f.set_status);
  if (!complete) return std::string(nom) + " incomplète";
  return std::nullopt;
}

// One menu item's code; lives as long as the item, that is until the process ends.
struct Liaison {
  const Partage* partage;
  std::uint8_t code;
};

void choisi(GtkMenuItem*, gpointer donnees) {
  const auto* l = static_cast<const Liaison*>(donnees);
  l->partage->emetteur->envoyer(l->code);
  l->partage->reveil();
}

// The tray host took the item or let it go: the window's rules follow.
void connexion_changee(AppIndicator*, gboolean connecte, gpointer donnees) {
  auto* p = static_cast<Partage*>(donnees);
  p->inscrit = connecte != FALSE;
  p->reveil();
}

// Builds the menu and the item; it registers with a tray host as soon as there is one.
void construire(const Fonctions& f, Partage& partage, const fs::path& dossier) {
  GtkWidget* menu = f.menu_new();
  const char* libelles[] = {"Ouvrir Velmora Suite", "Mode compact", nullptr, "Quitter"};
  const std::uint8_t codes[] = {0, 1, 0, 2};
  GtkWidget* compact = nullptr;
  for (std::size_t i = 0; i < 4; ++i) {
    GtkWidget* item = libelles[i] != nullptr ? f.menu_item_new_with_label(libelles[i]) : f.separator_menu_item_new();
    if (libelles[i] != nullptr) {
      f.signal_connect_data(item, "activate", G_CALLBACK(choisi), new Liaison{&partage, codes[i]}, nullptr,
                            GConnectFlags{});
    }
    if (i == 1) compact = item;
    f.menu_shell_append(reinterpret_cast<GtkMenuShell*>(menu), item);
  }
  f.widget_show_all(menu);
  // While no tray host is there the indicator shows a fallback icon, and
  // looks for the icon's folder among the icon theme's search paths first,
  // with a loop that reads past the end of their list when the folder is not
  // among them (a crash once that memory ends). Put there first, it is found.
  if (GtkIconTheme* theme = f.icon_theme_get_default()) f.icon_theme_append_search_path(theme, dossier.c_str());
  AppIndicator* indicateur = f.indicator_new_with_path("fr.velmorastudio.suite", "velmora-suite-barre",
                                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS, dossier.c_str());
  f.signal_connect_data(indicateur, "connection-changed", G_CALLBACK(connexion_changee), &partage, nullptr,
                        GConnectFlags{});
  f.set_title(indicateur, "Velmora Suite");
  f.set_menu(indicateur, reinterpret_cast<GtkMenu*>(menu));
  // Trays open the menu on a left click; the middle click toggles the compact window.
  f.set_secondary_activate_target(indicateur, compact);
  f.set_status(indicateur, APP_INDICATOR_STATUS_ACTIVE);
}

class Element final : public ElementStatut {
 public:
  explicit Element(std::shared_ptr<Partage> p) : partage_(std::move(p)) {}
  // The item's loop stops before the process goes on to its end: GTK left
  // running would still draw (a fallback icon once the tray goes) while the
  // process's libraries are torn down.
  ~Element() override {
    Partage& p = *partage_;
    std::unique_lock verrou(p.verrou);
    if (!p.en_boucle || p.fini) return;
    p.f.idle_add(
        [](gpointer d) -> gboolean {
          static_cast<Partage*>(d)->f.main_quit();
          return G_SOURCE_REMOVE;
        },
        &p);
    p.change.wait_for(verrou, attente_fin, [&] { return p.fini; });
  }
  bool inscrit() const override { return partage_->inscrit; }

 private:
  std::shared_ptr<Partage> partage_;
};

}  // namespace

Resultat<fs::path, std::string> dossier_icone() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path base = runtime != nullptr && runtime[0] == '/' ? fs::path(runtime) : chemins::dossier_temporaire();
  const fs::path dossier = base / ("velmora-suite-" + std::to_string(::getuid()));
  if (const std::error_code ec = fichier::preparer_dossier_prive(dossier)) {
    return Echec{dossier.string() + " : " + ec.message()};
  }
  return dossier;
}

std::shared_ptr<ElementStatut> creer(std::span<const unsigned char> icone_png, app::Emetteur emetteur,
                                     std::function<void()> reveiller) {
  if (icone_png.empty()) return nullptr;
  const auto echec = [](const std::string& raison) {
    journal::avertissement(cible_journal, "icône de la barre des menus : " + raison);
    return nullptr;
  };
  if (!bus_possible()) return echec("pas de bus de session D-Bus");
  // The indicator reads its icon from a file, in a folder of this user's own.
  const auto dossier = dossier_icone();
  if (!dossier) return echec(dossier.erreur());
  const auto ecrit = fichier::ecrire_atomique(
      *dossier / "velmora-suite-barre.png",
      std::string_view(reinterpret_cast<const char*>(icone_png.data()), icone_png.size()));
  if (!ecrit) return echec(ecrit.erreur().code.message());

  auto partage = std::make_shared<Partage>();
  partage->emetteur = std::move(emetteur);
  partage->reveiller = std::move(reveiller);
  auto resultat = std::make_shared<std::promise<std::optional<std::string>>>();
  auto futur = resultat->get_future();
  const bool lance = fils::lancer("velmora-suite-barre", [partage, resultat, dossier = *dossier] {
    bool promis = false;
    try {
      Fonctions& f = partage->f;
      std::optional<std::string> raison = joindre_le_bus(f);
      if (!raison) raison = charger_l_indicateur(f);
      if (!raison && f.init_check(nullptr, nullptr) == FALSE) raison = "GTK ne peut pas démarrer";
      if (raison) {
        resultat->set_value(std::move(raison));
        return;
      }
      construire(f, *partage, dossier);
      {
        const std::lock_guard verrou(partage->verrou);
        partage->en_boucle = true;
      }
      resultat->set_value(std::nullopt);
      promis = true;
      f.main();
      {
        const std::lock_guard verrou(partage->verrou);
        partage->fini = true;
      }
      partage->change.notify_all();
    } catch (...) {
      if (!promis) resultat->set_value(std::string("erreur inattendue"));
    }
  });
  if (!lance) return echec("impossible de démarrer son fil");
  if (futur.wait_for(attente_max) == std::future_status::ready) {
    if (const std::optional<std::string> raison = futur.get()) return echec(*raison);
  }
  return std::make_shared<Element>(std::move(partage));
}

}  // namespace entree::barre
