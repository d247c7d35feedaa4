// Showing a folder to the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "resultat.hpp"

namespace commandes {

// How long the opener's answer is waited for: it normally answers at once,
// and one that stays longer has taken the folder.
inline constexpr std::chrono::milliseconds attente_ouverture{3000};

// Hands the folder to the system's opener (open) on a thread named
// "velmora-suite-dossier" and waits for its answer at most `attente`. A
// failure carries the tool's or the system's words, for the log.
Resultat<void, std::string> open_folder(const std::filesystem::path& dossier,
                                        std::chrono::milliseconds attente = attente_ouverture);

}  // namespace commandes
