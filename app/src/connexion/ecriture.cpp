/*
 * Reduces the file engine's atomic write to a bool, always creating any missing parent folders.
 */
#include "connexion/ecriture.hpp"

#include "fichier.hpp"

namespace connexion {

bool ecrire_atomique(const std::filesystem::path& cible, std::string_view octets) {
  return fichier::ecrire_atomique(cible, octets, {.creer_dossiers = true}).ok();
}

}  // namespace connexion
