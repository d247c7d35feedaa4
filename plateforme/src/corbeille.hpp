// The user's Trash as freedesktop.org lays it out: the
// item in Trash/files, and Trash/info/NAME.trashinfo saying where it came
// from and when it was deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "resultat.hpp"

namespace plateforme::corbeille {

// $XDG_DATA_HOME/Trash when that variable holds an absolute path, else
// .local/share/Trash in the user's home folder (chemins::maison); the reason
// when there is no home folder either.
Resultat<std::filesystem::path, std::string> dossier();

// A path with every byte but unreserved characters and "/" written %XX.
std::string encoder_chemin(std::string_view chemin);

// Moves the item (a final symbolic link is moved, not followed) into the
// Trash under a name free there ("NAME", "STEM 2.EXT", ...), across file
// systems by copy and removal. The name it got, or why it could not.
struct Refus {
  bool introuvable = false;  // nothing at the path
  std::string raison;
};
Resultat<std::string, Refus> jeter(const std::filesystem::path& element);

}  // namespace plateforme::corbeille
