// The menu-bar item: a StatusNotifierItem (libayatana-appindicator) with the
// menu "Ouvrir Velmora Suite", "Mode compact", "Quitter". Its events only send
// one-byte codes through the channel and wake the window. GTK runs on a
// thread of its own, so the window's loop keeps sleeping until it is woken.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "application/canal.hpp"

namespace entree::barre {

inline constexpr const char* cible_journal = "velmora_suite::barre";

// Held by the wrapper; the item stays in the tray while it is held.
class ElementStatut {
 public:
  virtual ~ElementStatut() = default;
};

// The status item with the icon (a PNG), or none: no icon, no tray on the
// desktop, or no session bus (a Warn line says why in those last cases).
std::unique_ptr<ElementStatut> creer(std::span<const unsigned char> icone_png, app::Emetteur emetteur,
                                     std::function<void()> reveiller);

}  // namespace entree::barre
