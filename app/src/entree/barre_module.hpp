// The status item's toolkit half: GTK and libayatana-appindicator, built as
// a module of its own (velmora-suite-barre.so beside the program) so that the
// hub loads that stack only where a status item can exist. A plain C
// interface: nothing but these calls crosses between the program and it.
#pragma once

extern "C" {

struct VelmoraBarre {
  const char* dossier_icone;  // the folder holding velmora-suite-barre.png
  // A menu entry was chosen: its code (0 open, 1 compact mode, 2 quit); on GTK's thread.
  void (*choisi)(void* donnees, unsigned char code);
  // Called once: null when the item is up, else why there is none (French, for the log).
  void (*pret)(void* donnees, const char* echec);
  void* donnees;
};

// Looks for a tray host on the session bus, builds the item and runs GTK's
// loop on the calling thread until the process ends; returns at once after
// telling `pret` why there is no item. Never throws.
void velmora_barre_executer(const VelmoraBarre* barre) noexcept;

}

namespace entree::barre {
inline constexpr const char* nom_module = "velmora-suite-barre.so";
inline constexpr const char* symbole_executer = "velmora_barre_executer";
}  // namespace entree::barre
