// The data folder's files: read whole under a cap, written atomically (a new
// file renamed into place, mode 0600: they hold secrets' hashes), and the lock
// that serialises account updates between processes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fichier.hpp"
#include "resultat.hpp"

namespace service {

// The largest data file read (accounts, tokens).
inline constexpr std::size_t max_fichier_donnees = 8u << 20;

// The file's bytes; nothing when it does not exist. Failures name the file:
// "PATH : pas un fichier", "PATH : fichier trop grand" past `max`, or the
// system's reason.
Resultat<std::optional<std::string>, std::string> lire_donnees(const std::filesystem::path& p, std::size_t max);
// A capped read's failure in those words.
std::string echec_lecture(const std::filesystem::path& p, std::error_code e);

// The content written whole in place of the target, its temporary file
// locked while it is written (a start removes only the ones whose writer
// died: fichier::retirer_temporaires_abandonnes); a failure names the
// temporary file when it could not be made, the target otherwise.
Resultat<void, std::string> ecrire_donnees(const std::filesystem::path& cible, std::string_view contenu);

// An exclusive lock on DATA/.verrou, held while an accounts update reads and
// rewrites the file, so that two command-line calls never lose each other's change.
class Verrou {
 public:
  explicit Verrou(const std::filesystem::path& dossier);
  bool ok() const { return f_.fd >= 0; }

 private:
  fichier::Descripteur f_;
};

}  // namespace service
