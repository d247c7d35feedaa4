// The menu-bar item: a StatusNotifierItem (libayatana-appindicator) with the
// menu "Ouvrir Velmora Suite", "Mode compact", "Quitter". Its events only send
// one-byte codes through the channel and wake the window. GTK runs on a
// thread of its own, so the window's loop keeps sleeping until it is woken.
//
// The library, and GTK with it, is loaded at run time and only once a session
// bus answers: without one the process never maps them. With a bus the item
// is made whether a tray host is there or not; it registers with the host
// (a StatusNotifierWatcher) when one appears, now or later in the session.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "application/canal.hpp"
#include "resultat.hpp"

namespace entree::barre {

inline constexpr const char* cible_journal = "velmora_suite::barre";

// Held by the wrapper for the life of the process.
class ElementStatut {
 public:
  virtual ~ElementStatut() = default;
  // Whether a tray host shows the item now (it comes and goes with the host).
  virtual bool inscrit() const = 0;
};

// The status item with the icon (a PNG), or none: no icon (nothing logged);
// no session bus, no private folder for the icon, or the library missing or
// failing (a Warn line says why). `reveiller` wakes the window after a menu
// choice and whenever the item comes or goes from the tray.
std::shared_ptr<ElementStatut> creer(std::span<const unsigned char> icone_png, app::Emetteur emetteur,
                                     std::function<void()> reveiller);

// The folder the tray reads the icon from: velmora-suite-<uid> in
// $XDG_RUNTIME_DIR, else in the temporary folder (shared by every user), made
// private and refused when it is not this user's own folder.
Resultat<std::filesystem::path, std::string> dossier_icone();

}  // namespace entree::barre
