#include "reglages/reglages.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "connexion/ecriture.hpp"
#include "fichier.hpp"
#include "json_strict.hpp"
#include "texte.hpp"

namespace reglages {
namespace {

namespace fs = std::filesystem;
using json_strict::Json;

constexpr const char* nom_fichier = "reglages.json";
constexpr const char* identifiant = "fr.velmorastudio.suite";

constexpr const char* err_dossier = "Impossible de créer le dossier de démarrage.";
constexpr const char* err_activer = "Impossible d'activer l'ouverture au démarrage.";
constexpr const char* err_retirer = "Impossible de retirer l'ouverture au démarrage.";
constexpr const char* err_pourcent =
    "Impossible d'activer l'ouverture au démarrage\u202f: le chemin de Velmora Suite contient «\u202f%\u202f».";

const char* nom_theme(Theme t) {
  switch (t) {
    case Theme::Clair: return "Clair";
    case Theme::Sombre: return "Sombre";
    case Theme::Systeme: break;
  }
  return "Systeme";
}

std::optional<Theme> theme_depuis(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& s = v.get_ref<const std::string&>();
  if (s == "Clair") return Theme::Clair;
  if (s == "Sombre") return Theme::Sombre;
  if (s == "Systeme") return Theme::Systeme;
  return std::nullopt;
}

// Far above any settings file the hub writes (a few hundred bytes; the
// muted apps are the catalogue's, at most 64).
constexpr std::size_t plafond_fichier = 1 << 20;

// One value into its field; false on a value of the wrong type.
bool affecter(Reglages& r, std::size_t champ, const Json& v) {
  switch (champ) {
    case 0: {
      const auto t = theme_depuis(v);
      if (t) r.theme = *t;
      return t.has_value();
    }
    case 1:
    case 2:
    case 3: {
      if (!v.is_boolean()) return false;
      bool& b = champ == 1 ? r.ouvrir_au_demarrage : champ == 2 ? r.compact_au_demarrage : r.maj_auto;
      b = v.get<bool>();
      return true;
    }
    case 4: {
      if (!v.is_array()) return false;
      std::set<std::string> ids;
      for (const Json& e : v) {
        if (!e.is_string()) return false;
        ids.insert(e.get<std::string>());
      }
      r.prevenir = std::move(ids);
      return true;
    }
    default: return false;
  }
}

constexpr const char* cles[] = {"theme", "ouvrir_au_demarrage", "compact_au_demarrage", "maj_auto", "prevenir"};
constexpr std::size_t nombre_cles = std::size(cles);

std::optional<Reglages> analyser(std::string_view contenu) {
  // The JSON parser would skip a byte-order mark; it is not JSON white space.
  if (contenu.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto lu = json_strict::lire(contenu);
  if (!lu) return std::nullopt;
  const Json& j = *lu;
  Reglages r;
  if (j.is_array()) {
    if (j.size() > nombre_cles) return std::nullopt;
    for (std::size_t i = 0; i < j.size(); ++i) {
      if (!affecter(r, i, j[i])) return std::nullopt;
    }
    return r;
  }
  if (!j.is_object() || json_strict::cle_repetee(j)) return std::nullopt;
  for (std::size_t i = 0; i < nombre_cles; ++i) {
    const auto it = j.find(cles[i]);
    if (it != j.end() && !affecter(r, i, *it)) return std::nullopt;
  }
  return r;
}

// A JSON string with standard escaping; invalid UTF-8 becomes U+FFFD.
std::string chaine_json(const std::string& s) {
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string remplacer_tout(std::string s, std::string_view de, std::string_view par) {
  std::size_t pos = 0;
  while ((pos = s.find(de, pos)) != std::string::npos) {
    s.replace(pos, de.size(), par);
    pos += par.size();
  }
  return s;
}

// Creates or truncates the file and writes every byte; false on any failure.
bool ecrire_fichier(const fs::path& chemin, std::string_view octets) {
  fichier::Descripteur fd(::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.fd < 0) return false;
  if (fichier::ecrire_tout(fd.fd, octets.data(), octets.size())) return false;
  return !fd.fermer();
}

// Deleted or already absent (also when a parent is not a folder: then it
// cannot exist); anything else (a folder in its place) fails.
bool supprimer(const fs::path& chemin) {
  return ::unlink(chemin.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

// One argument quoted by the desktop-entry rules: inside double quotes, the
// quote, backquote, dollar and backslash take a backslash; a percent sign is
// doubled so that it is never a field code. Then the string-value escapes
// (backslash, line breaks, tab) are applied on top, as the reader undoes them first.
std::string argument_desktop(std::string_view brut) {
  std::string quote = "\"";
  for (const char c : texte::utf8_avec_remplacement(brut)) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quote += '\\';
    if (c == '%') quote += '%';
    quote += c;
  }
  quote += '"';
  std::string valeur;
  for (const char c : quote) {
    switch (c) {
      case '\\': valeur += "\\\\"; break;
      case '\n': valeur += "\\n"; break;
      case '\r': valeur += "\\r"; break;
      case '\t': valeur += "\\t"; break;
      default: valeur += c;
    }
  }
  return valeur;
}

}  // namespace

Reglages Reglages::lire(const std::optional<fs::path>& dossier) {
  if (!dossier) return {};
  // Anything but a regular file of at most the cap reads as no settings.
  const auto contenu = fichier::lire_plafonne(*dossier / nom_fichier, plafond_fichier);
  if (!contenu) return {};
  return analyser(*contenu).value_or(Reglages{});
}

void Reglages::ecrire(const std::optional<fs::path>& dossier) const {
  if (!dossier) return;
  std::string s = "{\n";
  s += "  \"theme\": \"" + std::string(nom_theme(theme)) + "\",\n";
  s += "  \"ouvrir_au_demarrage\": " + std::string(ouvrir_au_demarrage ? "true" : "false") + ",\n";
  s += "  \"compact_au_demarrage\": " + std::string(compact_au_demarrage ? "true" : "false") + ",\n";
  s += "  \"maj_auto\": " + std::string(maj_auto ? "true" : "false") + ",\n";
  s += "  \"prevenir\": ";
  if (prevenir.empty()) {
    s += "[]";
  } else {
    s += "[\n";
    bool premier = true;
    for (const std::string& id : prevenir) {
      if (!premier) s += ",\n";
      premier = false;
      s += "    " + chaine_json(id);
    }
    s += "\n  ]";
  }
  s += "\n}";
  // A failed save keeps the settings in memory; nothing to report.
  (void)connexion::ecrire_atomique(*dossier / nom_fichier, s);
}

fs::path Demarrage::plist() const {
  return accueil / "Library/LaunchAgents" / (std::string(identifiant) + ".plist");
}

fs::path Demarrage::autostart() const {
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is invalid.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path base = config != nullptr && config[0] == '/' ? fs::path(config) : accueil / ".config";
  return base / "autostart" / (std::string(identifiant) + ".desktop");
}

Resultat<void, std::string> Demarrage::regler(bool voulu) const {
  const fs::path agent = plist();
  const fs::path entree = autostart();
  if (!voulu) {
    // Both are tried, so that one stuck file does not keep the other.
    const bool agent_retire = supprimer(agent);
    const bool entree_retiree = supprimer(entree);
    if (!agent_retire || !entree_retiree) return Echec{std::string(err_retirer)};
    return {};
  }
  if (executable.native().find('%') != std::string::npos) return Echec{std::string(err_pourcent)};
  std::error_code ec;
  fs::create_directories(agent.parent_path(), ec);
  if (ec) return Echec{std::string(err_dossier)};
  if (!ecrire_fichier(agent, contenu_plist(executable))) return Echec{std::string(err_activer)};
  // The launch agent means nothing on Linux: the desktop's autostart entry is
  // what starts the hub at login. Without it the switch would lie, so a
  // failure here takes the agent back and reports the same texts.
  fs::create_directories(entree.parent_path(), ec);
  if (ec) {
    (void)supprimer(agent);
    return Echec{std::string(err_dossier)};
  }
  if (!ecrire_fichier(entree, contenu_autostart(executable))) {
    (void)supprimer(agent);
    (void)supprimer(entree);
    return Echec{std::string(err_activer)};
  }
  return {};
}

std::string contenu_plist(const fs::path& executable) {
  std::string chemin = texte::utf8_avec_remplacement(executable.native());
  chemin = remplacer_tout(std::move(chemin), "&", "&amp;");
  chemin = remplacer_tout(std::move(chemin), "<", "&lt;");
  chemin = remplacer_tout(std::move(chemin), ">", "&gt;");
  chemin = remplacer_tout(std::move(chemin), "\"", "&quot;");
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  s += "<plist version=\"1.0\">\n";
  s += "<dict>\n";
  s += "\t<key>Label</key>\n";
  s += "\t<string>" + std::string(identifiant) + "</string>\n";
  s += "\t<key>ProgramArguments</key>\n";
  s += "\t<array>\n";
  s += "\t\t<string>" + chemin + "</string>\n";
  s += "\t\t<string>--compact</string>\n";
  s += "\t</array>\n";
  s += "\t<key>RunAtLoad</key>\n";
  s += "\t<true/>\n";
  s += "\t<key>ProcessType</key>\n";
  s += "\t<string>Interactive</string>\n";
  s += "</dict>\n";
  s += "</plist>\n";
  return s;
}

std::string contenu_autostart(const fs::path& executable) {
  std::string s;
  s += "[Desktop Entry]\n";
  s += "Type=Application\n";
  s += "Name=Velmora Suite\n";
  s += "Exec=" + argument_desktop(executable.native()) + " --compact\n";
  s += "Terminal=false\n";
  s += "X-GNOME-Autostart-enabled=true\n";
  return s;
}

}  // namespace reglages
