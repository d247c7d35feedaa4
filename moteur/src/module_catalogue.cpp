/*
 * Validates the modules a catalogue lists and holds the rules for the names that become paths on
 * disk. lire_raw_module fills a RawModule and records its faults in the Lecteur. valider_modules
 * then checks each key's syntax and uniqueness, skips modules of unknown apps, and hands the rest
 * to valider_module, which stops at the first bad field with CatalogueIllisible. safe_file_name
 * and safe_install_dir restrict every name later joined under data_dir. Module::dir combines
 * data_dir with the install folders for this build's platform.
 */
#include "module_catalogue.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "chemins.hpp"
#include "constantes.hpp"
#include "lecture_json.hpp"
#include "texte.hpp"

namespace modules {
namespace {

using erreur::Erreur;
using lecture_json::Enregistrement;
using lecture_json::Json;
using lecture_json::Lecteur;
using lecture_json::Null;

// Counts every module in the array, including those of unknown apps, because valider_modules
// checks the size before skipping any.
constexpr std::size_t max_modules = 64;
constexpr std::size_t max_fichiers = 64;

using manifeste::illisible;

bool ascii_lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_chiffre(char c) { return c >= '0' && c <= '9'; }

// 1 to 48 bytes of lower-case letters, digits and '-'. For example, "voix-fr2" passes, while
// "Voix" and "" fail.
bool cle_valide(std::string_view cle) {
  if (cle.empty() || cle.size() > 48) return false;
  return std::all_of(cle.begin(), cle.end(), [](char c) { return ascii_chiffre(c) || (c >= 'a' && c <= 'z') || c == '-'; });
}

// One path component. '/' and '\' are outside the allowed set, so a single name cannot hold a
// separator. "." and "..", a leading or trailing space, and a trailing dot are refused: "Models
// 2.1" passes, "models." fails.
bool nom_de_dossier_valide(std::string_view nom) {
  if (nom.empty() || nom.size() > 64 || nom == "." || nom == "..") return false;
  if (nom.front() == ' ' || nom.back() == ' ' || nom.back() == '.') return false;
  return std::all_of(nom.begin(), nom.end(), [](char c) {
    return ascii_lettre(c) || ascii_chiffre(c) || c == ' ' || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

// An unknown machine name gives nullopt, which valider_module turns into a refusal of the whole
// catalogue.
std::optional<Machine> machine(std::string_view s) {
  if (s == "apple") return Machine::Apple;
  if (s == "nvidia") return Machine::Nvidia;
  if (s == "cpu") return Machine::Cpu;
  return std::nullopt;
}

RawFile lire_raw_file(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawFile");
  RawFile f;
  f.name = e.texte("name");
  f.url = e.texte("url");
  f.size = e.entier("size");
  f.sha256 = e.texte("sha256");
  return f;
}

// One module once its key is accepted and its app known; `label` is
// "modules.{key}." and grows the field's key for each message.
Resultat<Module, Erreur> valider_module(RawModule& brut, catalogue::AppKey app, policy::Policy p) {
  // Built from the raw key before the move below. cle_valide has already accepted that key, so the
  // label holds only [0-9a-z-].
  const std::string label = "modules." + brut.key + ".";
  Module m;
  m.key = std::move(brut.key);
  m.app = app;

  auto nom = verifier_texte_module(label + "name", std::move(brut.name), 80);
  if (!nom) return Echec{std::move(nom).erreur()};
  // A name made only of trimmed-away characters is refused, even though it is within 80
  // characters.
  if (texte::rogner(*nom).empty()) return illisible(label + "name");
  m.name = std::move(*nom);

  // Each optional text with its field key, limit and destination; the false flag keeps each text
  // to a single line. Only the first failing field's key, fault and limit reach the error message.
  const manifeste::ChampTexte textes[] = {
      {"description", &brut.description, 300, false, &m.description},
      {"license", &brut.license, 300, false, &m.license},
      {"minHardware", &brut.min_hardware, 120, false, &m.min_hardware},
      {"slowWarning", &brut.slow_warning, 240, false, &m.slow_warning},
  };
  if (const auto f = manifeste::prendre_textes(textes)) {
    return illisible(manifeste::texte_du_defaut(label + std::string(f->champ->cle), f->defaut, f->champ->max));
  }

  for (const std::string& s : brut.slow_on) {
    const auto k = machine(s);
    if (!k) return illisible(label + "slowOn");
    m.slow_on.push_back(*k);
  }

  auto version = version::Version::parse(brut.version);
  if (!version) return illisible(label + "version");
  m.version = std::move(*version);

  // Only "available" and "soon" are accepted; any other value, "mobile" included, refuses the
  // catalogue.
  if (brut.status == "available") {
    m.soon = false;
  } else if (brut.status == "soon") {
    m.soon = true;
  } else {
    return illisible(label + "status");
  }

  const std::string l_fichiers = label + "files";
  if (brut.files.size() > max_fichiers) return illisible(l_fichiers);
  for (RawFile& f : brut.files) {
    // Duplicates are compared against the files already accepted in this module, so the second
    // "a.bin" is the one refused.
    const bool deja = std::any_of(m.files.begin(), m.files.end(), [&](const ModuleFile& a) { return a.name == f.name; });
    if (!safe_file_name(f.name) || deja) {
      return illisible(l_fichiers + " : nom « " + std::string(texte::premiers_caracteres(f.name, 40)) + " » refusé");
    }
    // Module URLs may also use the extra module-file hosts. The policy's own text is prefixed with
    // "modules.<key>.files : ".
    ESSAYER_TRADUIT(policy::verifier_url(p, f.url, hotes_fichiers()),
                    [&](const std::string& e) { return Erreur::catalogue_illisible(l_fichiers + " : " + e); });
    if (!manifeste::taille_acceptee(f.size)) return illisible(l_fichiers + " : taille");
    if (!manifeste::empreinte_acceptee(f.sha256)) return illisible(l_fichiers + " : sha256");
    m.files.push_back(ModuleFile{std::move(f.name), std::move(f.url), f.size, std::move(f.sha256)});
  }

  // The map is walked in key order. Keys that name no known platform are skipped; a bad folder for
  // a known platform refuses the catalogue.
  for (const auto& [cle, valeur] : brut.install_dir) {
    const auto plateforme = manifeste::plateforme_de_cle(cle);
    if (!plateforme) continue;
    auto noms = safe_install_dir(valeur);
    if (!noms) return illisible(label + "installDir");
    m.install_dirs.emplace_back(*plateforme, std::move(*noms));
  }

  // An available module needs at least one file and one install folder. A "soon" module may have
  // neither.
  if (!m.soon && (m.files.empty() || m.install_dirs.empty())) {
    return illisible("modules." + m.key + " : fichiers ou dossier manquants");
  }
  return m;
}

}  // namespace

// Returns none when there is no home folder, when the build has no known platform, or when the
// module has no pair for that platform.
std::optional<std::filesystem::path> Module::dir() const {
  const auto base = data_dir();
  const auto plateforme = manifeste::plateforme_courante();
  if (!base || !plateforme) return std::nullopt;
  return dir_in(*base, *plateforme);
}

std::optional<std::filesystem::path> Module::dir_in(const std::filesystem::path& base, manifeste::Platform p) const {
  // The first pair for `p` wins, and the base is extended one validated name at a time.
  for (const auto& [plateforme, noms] : install_dirs) {
    if (plateforme != p) continue;
    std::filesystem::path chemin = base;
    for (const std::string& n : noms) chemin /= n;
    return chemin;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_dir() {
  const auto maison = chemins::maison();
  if (!maison) return std::nullopt;
  // Joins the home folder with "Library" and "Application Support".
  return *maison / "Library" / "Application Support";
}

RawModule lire_raw_module(Lecteur& l, Json& v) {
  Enregistrement e(l, v, "struct RawModule");
  RawModule m;
  m.key = e.texte("key");
  m.app = e.texte("app");
  m.name = e.texte("name");
  m.description = e.texte_optionnel("description", Null::Absent);
  m.version = e.texte("version");
  m.status = e.texte("status");
  if (Json* fichiers = e.tableau("files", false)) {
    m.files.reserve(fichiers->size());
    lecture_json::lire_tableau(l, *fichiers, [&](Json& f) { m.files.push_back(lire_raw_file(l, f)); });
  }
  if (Json* dossiers = e.objet("installDir", Null::Refuse)) {
    // A value that is not a string is reported as a type fault. insert_or_assign makes a later
    // repeated key replace the earlier one.
    lecture_json::lire_carte(l, *dossiers, "map", [&](const std::string& cle, Json& valeur) {
      if (!valeur.is_string()) return lecture_json::type_invalide(l, valeur, "texte");
      // The string is moved out of the JSON value rather than copied.
      m.install_dir.insert_or_assign(cle, std::move(valeur.get_ref<std::string&>()));
    });
  }
  m.license = e.texte_optionnel("license", Null::Absent);
  m.min_hardware = e.texte_optionnel("minHardware", Null::Absent);
  if (Json* lents = e.tableau("slowOn", false)) {
    lecture_json::lire_tableau(l, *lents, [&](Json& s) {
      if (!s.is_string()) return lecture_json::type_invalide(l, s, "texte");
      m.slow_on.push_back(std::move(s.get_ref<std::string&>()));
    });
  }
  m.slow_warning = e.texte_optionnel("slowWarning", Null::Absent);
  return m;
}

policy::Hotes hotes_fichiers() {
  // Built once on first call from the constant host list. Initialising the static local is
  // thread-safe in C++.
  static const auto hotes = [] {
    std::array<std::string_view, std::size(constantes::hotes_modules)> h{};
    std::copy(std::begin(constantes::hotes_modules), std::end(constantes::hotes_modules), h.begin());
    return h;
  }();
  return hotes;
}

Resultat<std::string, Erreur> verifier_texte_module(std::string_view label, std::optional<std::string> texte,
                                                    std::size_t limite) {
  return manifeste::verifier_texte(label, std::move(texte), limite, false);
}

// Besides the character set, these rules keep module files from being hidden files, "." or "..",
// and from taking the names "module.json", "download.lock" or any "*.part".
bool safe_file_name(std::string_view nom) {
  if (nom.empty() || nom.size() > 100 || nom.front() == '.') return false;
  if (nom == "module.json" || nom == "download.lock" || nom.ends_with(".part")) return false;
  return std::all_of(nom.begin(), nom.end(), [](char c) {
    return ascii_lettre(c) || ascii_chiffre(c) || c == '+' || c == '-' || c == '.' || c == '_';
  });
}

// Splits on '/' and validates each piece in turn; a seventh piece returns none. An empty value,
// "a//b" and a trailing "/" all produce an empty piece, which is refused.
std::optional<std::vector<std::string>> safe_install_dir(std::string_view valeur) {
  std::vector<std::string> noms;
  std::size_t debut = 0;
  while (true) {
    const std::size_t barre = valeur.find('/', debut);
    const std::string_view nom = valeur.substr(debut, barre == std::string_view::npos ? valeur.npos : barre - debut);
    if (noms.size() == 6 || !nom_de_dossier_valide(nom)) return std::nullopt;
    noms.emplace_back(nom);
    if (barre == std::string_view::npos) break;
    debut = barre + 1;
  }
  // `noms` holds at least one name here, because the loop pushes before it can break.
  if (noms.front() != "Velmora" && !noms.front().starts_with("Velmora ")) return std::nullopt;
  return noms;
}

// The count is checked before any module is examined.
Resultat<std::vector<Module>, Erreur> valider_modules(std::vector<RawModule> bruts, policy::Policy p) {
  if (bruts.size() > max_modules) return illisible("plus de " + std::to_string(max_modules) + " modules");
  std::vector<Module> acceptes;
  for (RawModule& brut : bruts) {
    // Key syntax is checked even for modules of unknown apps. The duplicate search covers only
    // accepted modules, so a skipped module's key is not remembered.
    if (!cle_valide(brut.key)) return illisible("modules : clé invalide");
    if (std::any_of(acceptes.begin(), acceptes.end(), [&](const Module& m) { return m.key == brut.key; })) {
      return illisible("module « " + brut.key + " » en double");
    }
    // A module of an app this hub does not know is left out, unexamined.
    const auto app = catalogue::parse(brut.app);
    if (!app) continue;
    auto m = valider_module(brut, *app, p);
    if (!m) return Echec{std::move(m).erreur()};
    acceptes.push_back(std::move(*m));
  }
  return acceptes;
}

}  // namespace modules
