// The packages the catalogue offers: the platforms a package is built for,
// one validated release, and a channel (one release slot per platform), with
// the text check that every free text of the catalogue goes through.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "erreur.hpp"
#include "policy.hpp"
#include "resultat.hpp"
#include "version.hpp"

namespace lecture_json {
class Lecteur;
}  // namespace lecture_json

namespace manifeste {

// The order of the values is the order of a channel's slots.
enum class Platform : std::uint8_t {
  MacosArm64 = 0,
  MacosX86_64 = 1,
  WindowsX64 = 2,
};

inline constexpr std::array<Platform, 3> toutes_les_plateformes = {Platform::MacosArm64, Platform::MacosX86_64,
                                                                   Platform::WindowsX64};

// "macos-arm64", "macos-x86_64" or "windows-x64".
std::string_view cle_json(Platform p);
// The platform of this exact key (case-sensitive); none for any other text.
std::optional<Platform> plateforme_de_cle(std::string_view cle);
// The platform this build installs packages for (a build constant, not
// detected); none would mean that no release is offered for this computer.
std::optional<Platform> plateforme_courante();

// One validated package of an app or of the hub.
struct Release {
  version::Version version;
  std::string url;         // as the catalogue gave it, accepted by the URL policy
  std::uint64_t size = 0;  // 1 to 4 GiB inclusive
  std::string sha256;      // 64 lower-case hexadecimal digits
  std::string date;        // free text, at most 40 characters
  std::string title;       // at most 60 characters
  std::string notes;       // at most 2000 characters, tab and line feed allowed
  std::string min_os;      // digits and dots, at most 16 characters

  friend bool operator==(const Release&, const Release&) = default;
};

// One optional release per platform, indexed by the platform's number.
struct Channel {
  std::array<std::optional<Release>, 3> slots;

  const std::optional<Release>& slot(Platform p) const { return slots[static_cast<std::size_t>(p)]; }
  bool vide() const { return !slots[0] && !slots[1] && !slots[2]; }

  friend bool operator==(const Channel&, const Channel&) = default;
};

// The records as the JSON reader takes them from the catalogue.
struct RawRelease {
  std::string version;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::optional<std::string> date;
  std::optional<std::string> title;
  std::optional<std::string> notes;
  std::optional<std::string> min_os;
};
struct RawChannel {
  std::array<std::optional<RawRelease>, 3> slots;  // by platform number
};
struct RawReleases {
  std::optional<RawChannel> stable;
  std::optional<RawChannel> beta;
};

// Readers of those records from a parsed document (faults go to the reader).
RawReleases lire_raw_releases(lecture_json::Lecteur& l, nlohmann::json& v);

// Smallest and largest accepted package size, in bytes.
inline constexpr std::uint64_t taille_min = 1;
inline constexpr std::uint64_t taille_max = 4'294'967'296;
inline bool taille_acceptee(std::uint64_t n) { return n >= taille_min && n <= taille_max; }

// True when the text is exactly 64 hexadecimal digits of either case; lowers
// them in place then.
bool empreinte_acceptee(std::string& sha256);

// What is wrong with a free text, if anything: too many characters (counted
// as Unicode scalar values) first, then a control character (U+0000-U+001F,
// U+007F-U+009F; tab and line feed allowed in multi-line texts, never CR).
enum class DefautTexte : std::uint8_t { Aucun, TropLong, Controle };
DefautTexte defaut_texte(std::string_view texte, std::size_t max, bool multiligne);

// The text of a fault: "{field} : plus de {max} caractères" or "{field} :
// caractère de contrôle".
std::string texte_du_defaut(std::string_view champ, DefautTexte d, std::size_t max);

// A CatalogueIllisible failure with this text.
Echec<erreur::Erreur> illisible(std::string texte);

// One free text of a record: its key, its value as read, its limits, and
// where the accepted text goes.
struct ChampTexte {
  std::string_view cle;
  std::optional<std::string>* valeur;
  std::size_t max;
  bool multiligne;
  std::string* cible;
};
struct DefautChamp {
  const ChampTexte* champ;
  DefautTexte defaut;
};
// Checks the texts in order, moving each accepted one to its place (absent
// gives the empty text); stops at the first fault and names it.
std::optional<DefautChamp> prendre_textes(std::span<const ChampTexte> champs);

// The text check: the text unchanged (absent gives the empty text), or
// CatalogueIllisible with "{field} : plus de {max} caractères" or
// "{field} : caractère de contrôle".
Resultat<std::string, erreur::Erreur> verifier_texte(std::string_view champ, std::optional<std::string> valeur,
                                                     std::size_t max, bool multiligne);

// Validates one channel; `prefixe` is its error path ("kellis.stable"). Every
// present slot is checked, in platform order; the first fault ends it.
Resultat<Channel, erreur::Erreur> lire_canal(std::optional<RawChannel> canal, std::string_view prefixe,
                                             policy::Policy p);

// Validates one release of a channel; its error path is the prefix, "." and
// the platform's key.
Resultat<Release, erreur::Erreur> lire_release(RawRelease r, Platform plateforme, std::string_view prefixe,
                                               policy::Policy p);

}  // namespace manifeste
