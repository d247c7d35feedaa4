// Showing a folder to the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "processus.hpp"

namespace commandes {

// Hands the folder to the system's opener (open) on a thread named
// "velmora-suite-dossier" and returns at once; `issue` gets its answer, waited
// for at most `attente`, from that thread (processus::confier). A failure
// carries the tool's or the system's words, for the log.
void open_folder(const std::filesystem::path& dossier, processus::Issue issue,
                 std::chrono::milliseconds attente = processus::attente_ouvreur);

}  // namespace commandes
