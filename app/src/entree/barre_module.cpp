// Built into velmora-suite-barre.so only (see barre_module.hpp).
#include "entree/barre_module.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// Ties one menu item to its code and to the caller's struct; that struct must stay valid while
// GTK's loop runs, since every activation reads it.
struct Liaison {
  const VelmoraBarre* barre;
  unsigned char code;
};

// GTK's activate handler forwards the item's one-byte code, with the caller's donnees, on GTK's
// thread.
void choisi(GtkMenuItem*, gpointer donnees) {
  const auto* l = static_cast<const Liaison*>(donnees);
  l->barre->choisi(l->barre->donnees, l->code);
}

// Whether a tray host listens on the session bus.
std::optional<std::string> sans_hote_de_tray() {
  GError* erreur = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
  if (bus == nullptr) {
    std::string texte = erreur != nullptr ? erreur->message : "bus de session injoignable";
    if (erreur != nullptr) g_error_free(erreur);
    return texte;
  }
  // Asks the bus daemon whether any connection owns the watcher's name; the call waits at most
  // 2000 ms and answers with a one-boolean tuple.
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &erreur);
  // The bus reference is dropped right after its one call, before the reply is checked.
  g_object_unref(bus);
  if (r == nullptr) {
    std::string texte = erreur != nullptr ? erreur->message : "bus de session injoignable";
    if (erreur != nullptr) g_error_free(erreur);
    return texte;
  }
  gboolean present = FALSE;
  g_variant_get(r, "(b)", &present);
  g_variant_unref(r);
  // A bus without a watcher now gives no item: this check runs once, at start.
  if (present == FALSE) return "aucune zone de notification (StatusNotifierWatcher absent)";
  return std::nullopt;
}

}  // namespace

// Calls pret exactly once: a reason on each early return or exception before the item is up, null
// once it is; then gtk_main holds this thread.
extern "C" __attribute__((visibility("default"))) void velmora_barre_executer(const VelmoraBarre* barre) noexcept {
  // Set only after pret(null), so an exception out of gtk_main never calls pret again.
  bool promis = false;
  try {
    if (auto raison = sans_hote_de_tray()) {
      barre->pret(barre->donnees, raison->c_str());
      return;
    }
    if (gtk_init_check(nullptr, nullptr) == FALSE) {
      barre->pret(barre->donnees, "GTK ne peut pas démarrer");
      return;
    }
    GtkWidget* menu = gtk_menu_new();
    const char* libelles[] = {"Ouvrir Velmora Suite", "Mode compact", nullptr, "Quitter"};
    const unsigned char codes[] = {0, 1, 0, 2};
    GtkWidget* compact = nullptr;
    // The null label at index 2 becomes a separator with no handler, so its code 0 is never sent;
    // index 1 is kept as the compact item.
    for (std::size_t i = 0; i < 4; ++i) {
      GtkWidget* item = libelles[i] != nullptr ? gtk_menu_item_new_with_label(libelles[i]) : gtk_separator_menu_item_new();
      if (libelles[i] != nullptr) {
        // Lives as long as the item, that is until the process ends.
        auto* l = new Liaison{barre, codes[i]};
        g_signal_connect(item, "activate", G_CALLBACK(choisi), l);
      }
      if (i == 1) compact = item;
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    AppIndicator* indicateur = app_indicator_new_with_path("fr.velmorastudio.suite", "velmora-suite-barre",
                                                          APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          barre->dossier_icone);
    app_indicator_set_title(indicateur, "Velmora Suite");
    app_indicator_set_menu(indicateur, GTK_MENU(menu));
    // Trays open the menu on a left click; the middle click toggles the compact window.
    app_indicator_set_secondary_activate_target(indicateur, compact);
    app_indicator_set_status(indicateur, APP_INDICATOR_STATUS_ACTIVE);
    barre->pret(barre->donnees, nullptr);
    promis = true;
    gtk_main();
  } catch (...) {
    if (!promis) barre->pret(barre->donnees, "erreur inattendue");
  }
}
