// Opening an installed app.
#pragma once

#include "detection.hpp"
#include "erreur.hpp"
#include "resultat.hpp"

namespace lancement {

// Opens the app's bundle and waits for the opening tool. NonInstallee when the
// bundle is gone; Ouverture with the tool's words when it fails.
Resultat<void, erreur::Erreur> launch(const detection::Installed& app);

}  // namespace lancement
