#include "entree/barre.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>

#include "chemins.hpp"
#include "connexion/ecriture.hpp"
#include "services/journal.hpp"
#include "fils.hpp"
#include "texte.hpp"

namespace entree::barre {
namespace {

namespace fs = std::filesystem;

struct Liaison {
  app::Emetteur emetteur;
  std::function<void()> reveiller;
  std::uint8_t code = 0;
};

void choisi(GtkMenuItem*, gpointer donnees) {
  auto* l = static_cast<Liaison*>(donnees);
  l->emetteur->envoyer(l->code);
  if (l->reveiller) l->reveiller();
}

// Whether a tray host listens on the session bus. Never starts a bus: with no
// address and no per-user socket there is none.
std::optional<std::string> sans_hote_de_tray() {
  const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if ((adresse == nullptr || adresse[0] == '\0') &&
      (runtime == nullptr || !fs::exists(fs::path(runtime) / "bus", ec))) {
    return "pas de bus de session D-Bus";
  }
  GError* erreur = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
  if (bus == nullptr) {
    std::string texte = erreur != nullptr ? erreur->message : "bus de session injoignable";
    if (erreur != nullptr) g_error_free(erreur);
    return texte;
  }
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner",
                                            g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &erreur);
  g_object_unref(bus);
  if (r == nullptr) {
    std::string texte = erreur != nullptr ? erreur->message : "bus de session injoignable";
    if (erreur != nullptr) g_error_free(erreur);
    return texte;
  }
  gboolean present = FALSE;
  g_variant_get(r, "(b)", &present);
  g_variant_unref(r);
  if (present == FALSE) return "aucune zone de notification (StatusNotifierWatcher absent)";
  return std::nullopt;
}

class Element final : public ElementStatut {};

}  // namespace

std::unique_ptr<ElementStatut> creer(std::span<const unsigned char> icone_png, app::Emetteur emetteur,
                                     std::function<void()> reveiller) {
  if (icone_png.empty()) return nullptr;
  // The indicator reads its icon from a file: a private folder of this process.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path base = runtime != nullptr && runtime[0] == '/' ? fs::path(runtime) : chemins::dossier_temporaire();
  const fs::path dossier = base / ("velmora-suite-" + std::to_string(::getuid()));
  if (!connexion::ecrire_atomique(dossier / "velmora-suite-barre.png",
                                  std::string_view(reinterpret_cast<const char*>(icone_png.data()), icone_png.size()))) {
    return nullptr;
  }
  auto resultat = std::make_shared<std::promise<std::optional<std::string>>>();
  auto futur = resultat->get_future();
  const bool lance = fils::lancer("velmora-suite-barre", [resultat, emetteur, reveiller, dossier] {
    bool promis = false;
    try {
      if (auto raison = sans_hote_de_tray()) {
        resultat->set_value(raison);
        return;
      }
      if (gtk_init_check(nullptr, nullptr) == FALSE) {
        resultat->set_value(std::string("GTK ne peut pas démarrer"));
        return;
      }
      GtkWidget* menu = gtk_menu_new();
      const char* libelles[] = {"Ouvrir Velmora Suite", "Mode compact", nullptr, "Quitter"};
      const std::uint8_t codes[] = {0, 1, 0, 2};
      GtkWidget* compact = nullptr;
      for (std::size_t i = 0; i < 4; ++i) {
        GtkWidget* item = libelles[i] != nullptr ? gtk_menu_item_new_with_label(libelles[i]) : gtk_separator_menu_item_new();
        if (libelles[i] != nullptr) {
          // Lives as long as the item, that is until the process ends.
          auto* l = new Liaison{emetteur, reveiller, codes[i]};
          g_signal_connect(item, "activate", G_CALLBACK(choisi), l);
        }
        if (i == 1) compact = item;
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      }
      gtk_widget_show_all(menu);
      AppIndicator* indicateur = app_indicator_new_with_path("fr.velmorastudio.suite", "velmora-suite-barre",
                                                            APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                            dossier.c_str());
      app_indicator_set_title(indicateur, "Velmora Suite");
      app_indicator_set_menu(indicateur, GTK_MENU(menu));
      // Trays open the menu on a left click; the middle click toggles the compact window.
      app_indicator_set_secondary_activate_target(indicateur, compact);
      app_indicator_set_status(indicateur, APP_INDICATOR_STATUS_ACTIVE);
      resultat->set_value(std::nullopt);
      promis = true;
      gtk_main();
    } catch (...) {
      if (!promis) resultat->set_value(std::string("erreur inattendue"));
    }
  });
  if (!lance) {
    journal::avertissement(cible_journal, "icône de la barre des menus : impossible de démarrer son fil");
    return nullptr;
  }
  const std::optional<std::string> echec = futur.get();
  if (echec) {
    journal::avertissement(cible_journal, "icône de la barre des menus : " + *echec);
    return nullptr;
  }
  return std::make_unique<Element>();
}

}  // namespace entree::barre
