// Showing a folder to the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "processus.hpp"
#include "resultat.hpp"

namespace commandes {

// Hands the folder to the system's opener (open) on a thread named
// "velmora-suite-dossier" and waits for its answer at most `attente`. A
// failure carries the tool's or the system's words, for the log.
Resultat<void, std::string> open_folder(const std::filesystem::path& dossier,
                                        std::chrono::milliseconds attente = processus::attente_ouvreur);

}  // namespace commandes
