/*
 * Maps each key of the app family to its id, display name and built-in tagline through one
 * constant table indexed by the enum's value. short_name derives its result from the display name.
 * Each returned view points into the static table, so it stays valid for the whole program.
 */
#include "velmora_shell/velmora_app.hpp"

namespace velmora_shell {

namespace {

struct Ligne {
  std::string_view id;
  std::string_view nom;
  std::string_view accroche;
};

// The last tagline holds U+202F before its colon.
constexpr std::array<Ligne, nombre_apps> table = {{
    {"vorn", "Velmora Vorn", "La messagerie de l'équipe, sur iPhone et iPad."},
    {"kellis", "Velmora Kellis", "Le montage vidéo, de ton live à tes reels."},
    {"zindo", "Velmora Zindo", "Motion design et compositing."},
    {"morva", "Velmora Morva", "Tes photos et tes visuels, retouchés."},
    {"quenta", "Velmora Quenta", "Logos, visuels et média kits en vectoriel."},
    {"lurne", "Velmora Lurne", "Le traitement de texte de Velmora."},
    {"fendle", "Velmora Fendle", "Le tableur rapide."},
    {"pimrod", "Velmora Pimrod", "Tes présentations, du pitch au diaporama."},
    {"qev", "Velmora Qev", "Lis, signe, remplis et assemble tes PDF."},
    {"harlo", "Velmora Harlo", "Le studio audio\u202F: voix, musique et podcasts."},
}};

// The modulo keeps a value cast from outside the ten keys inside the table. A raw 12, for example,
// reads row 2.
const Ligne& ligne(VelmoraApp app) { return table[static_cast<std::size_t>(app) % nombre_apps]; }

}  // namespace

std::string_view id(VelmoraApp app) { return ligne(app).id; }
std::string_view display_name(VelmoraApp app) { return ligne(app).nom; }
std::string_view builtin_tagline(VelmoraApp app) { return ligne(app).accroche; }

// Strips the prefix in a loop. A name that consisted only of the prefix would come back empty, and
// the view still points into the table.
std::string_view short_name(VelmoraApp app) {
  std::string_view nom = display_name(app);
  constexpr std::string_view prefixe = "Velmora ";
  while (nom.starts_with(prefixe)) nom.remove_prefix(prefixe.size());
  return nom;
}

}  // namespace velmora_shell
