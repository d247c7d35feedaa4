// File trees as the stand-ins see them: listed without following links,
// copied with their modes, times and links, made read-only, removed even when
// read-only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "resultat.hpp"

namespace plateforme::arbre {

enum class Type { Dossier, Fichier, Lien };

struct Entree {
  std::string relatif;  // "Contents/MacOS/x", always with "/" separators
  Type type;
};

// Everything below the folder (not the folder itself), sorted by bytes so
// that a folder comes before its contents; links are listed, never followed.
// Fails on anything else than folders, files and links ("{path}: reason").
Resultat<std::vector<Entree>, std::string> lister(const std::filesystem::path& racine);

// Copies src to dst keeping permission bits, access and modification times,
// and symbolic links as links; a folder's contents merge into an existing
// folder at dst. Failure: "{path}: reason".
Resultat<void, std::string> copier(const std::filesystem::path& src, const std::filesystem::path& dst);

// Removes the path with everything below it, making read-only folders
// writable first. True when nothing is left (also when nothing was there).
bool supprimer(const std::filesystem::path& chemin);

// Removes everything inside the folder and keeps the folder.
bool vider(const std::filesystem::path& dossier);

}  // namespace plateforme::arbre
