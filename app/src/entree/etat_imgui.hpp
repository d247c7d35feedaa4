// ImGui's own state file (imgui.ini in the storage folder), read and written
// by the hub instead of ImGui: ImGui's own fopen would wait for ever on a
// FIFO and read a file of any size, and it writes the file in place.
#pragma once

#include <filesystem>

namespace entree {

// Loads the file into the current context, before its first frame. A file
// that is missing, not a regular file or above 1 MiB leaves ImGui's defaults.
void charger_etat_imgui(const std::filesystem::path& chemin);

// Saves the current context's state atomically when ImGui asks for it (its
// dirty timer ran out) or when `toujours` (at exit). A failed save is dropped:
// the state is only window positions and table columns.
void enregistrer_etat_imgui(const std::filesystem::path& chemin, bool toujours);

}  // namespace entree
