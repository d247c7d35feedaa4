// Package download: one release fetched into a cache folder through a unique
// ".part" file, its size and SHA-256 checked while it streams, flushed to disk
// and renamed only when complete. Nothing of a failed download remains.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "erreur.hpp"
#include "policy.hpp"
#include "release.hpp"
#include "resultat.hpp"
#include "telechargement_etat.hpp"

namespace telechargement {

// Downloads the release into the folder as "{id}-{version}.{extension}" and
// returns its path, or the first failure. Publishes progress and activity in
// the job state and stops when its cancel or abort flag is raised.
Resultat<std::filesystem::path, erreur::Erreur> download_to(Shared& etat, const manifeste::Release& release,
                                                            policy::Policy politique,
                                                            const std::filesystem::path& dossier,
                                                            std::string_view extension);

// download_to with a private job state named `nom` that nobody else sees.
Resultat<std::filesystem::path, erreur::Erreur> download_named(std::string_view nom, const manifeste::Release& release,
                                                               policy::Policy politique,
                                                               const std::filesystem::path& dossier,
                                                               std::string_view extension);

// $HOME/Library/Caches/fr.velmorastudio.suite, or the system's temporary
// folder followed by "velmora-suite-cache" without a usable HOME. Creates nothing.
std::filesystem::path default_cache_dir();

// Deletes the regular files ending in ".dmg", ".msi" or ".part" directly in
// the folder. Does nothing unless the folder is a real directory (not a link)
// owned by this user. Every failure is ignored.
void clear_cache(const std::filesystem::path& dossier);

// 64 lower-case hexadecimal digits.
std::string hex_empreinte(const std::array<std::uint8_t, 32>& empreinte);

// Disque with "{path} : {description}".
erreur::Erreur erreur_disque(const std::filesystem::path& chemin, std::error_code ec);
// Disque with the description alone.
erreur::Erreur erreur_io(std::error_code ec);

}  // namespace telechargement
