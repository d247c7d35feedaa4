// Showing a folder to the user.
#pragma once

#include <filesystem>

namespace commandes {

// Opens the folder on a detached thread and returns at once; reports nothing.
void open_folder(const std::filesystem::path& dossier);

}  // namespace commandes
