/*
 * Signs, verifies and displays app bundles through a JSON signature file under
 * Contents/_CodeSignature that maps every file of the bundle to its SHA-256 and every link to its
 * target text. principal parses the options, then runs signer, verifier or afficher on the single
 * path given. A team signature also carries an HMAC-SHA256 seal made with a 32-byte key kept in
 * the tools folder and created on first signing; ad-hoc signatures carry no seal. Verifying
 * re-reads the file, checks the seal, recomputes the contents and compares them, then optionally
 * checks links and evaluates a parsed code requirement against the signature.
 */
#include "signature.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "arbre.hpp"
#include "bundle.hpp"
#include "constantes.hpp"
#include "empreinte.hpp"
#include "json_strict.hpp"
#include "texte.hpp"

namespace fs = std::filesystem;

namespace plateforme::signature {
namespace {

// Compared as an exact relative string in calculer_contenu, so the signature file never seals
// itself.
constexpr const char* relatif_signature = "Contents/_CodeSignature/signature.json";
// lire_cle refuses a key file of any other length, so a truncated key reads as no key.
constexpr std::size_t taille_cle = 32;
// 64 MiB cap on the signature file read by lire_signature.
constexpr std::size_t max_signature = 64 << 20;
// The Developer ID markers: on the leaf certificate and on its issuer.
constexpr std::string_view oid_developer_id_feuille = "1.2.840.113635.100.6.1.13";
constexpr std::string_view oid_developer_id_autorite = "1.2.840.113635.100.6.2.6";

// What a signature seals: relative path -> "sha256 HEX" or "link TARGET".
using Contenu = std::map<std::string, std::string>;

// Mirrors the JSON body's fields; "format" is fixed at 1 and "sceau" is kept only in the file.
struct Signature {
  std::string identifiant;
  std::optional<std::string> equipe;  // none: ad-hoc
  Contenu contenu;
};

// A failed write as the tool reports it: the file that could not be put in
// place, or the temporary one that could not be made or written.
std::string texte_echec(const fs::path& cible, const fichier::EchecEcriture& e) {
  // At the placement step the named file is the target; at any earlier step it is the temporary
  // file.
  const bool placement = e.etape == fichier::EchecEcriture::Etape::Placement;
  return (placement ? cible : e.temporaire).string() + ": " + e.code.message();
}

// ---- the build's signing key --------------------------------------------

fs::path chemin_cle() { return fs::path(constantes::dossier_outils) / ".cle-signature"; }

// Links are refused, so the key is read only from a regular file at that path.
std::optional<std::string> lire_cle() {
  auto cle = fichier::lire_plafonne(chemin_cle(), taille_cle, fichier::Liens::Refuser);
  if (!cle || cle->size() != taille_cle) return std::nullopt;
  return std::move(cle).valeur();
}

// Made on first use from the system's random source; concurrent first uses
// agree on one key because only one link can take the name.
Resultat<std::string, std::string> cle_pour_signer() {
  // An existing key always wins; a new one is made only when none can be read.
  if (auto cle = lire_cle()) return *cle;
  std::string cle(taille_cle, '\0');
  // A short read from getrandom counts as a failure, since a partial key would not be 32 bytes.
  if (::getrandom(cle.data(), cle.size(), 0) != static_cast<ssize_t>(cle.size())) {
    return Echec{"random source: " + texte_errno(errno)};
  }
  const fs::path cible = chemin_cle();
  auto ecrit = fichier::ecrire_atomique(cible, cle, {.remplacer = false});
  // A file_exists failure at placement means another process placed its key first; that is not an
  // error, and the re-read below takes the winner's key.
  if (!ecrit && !(ecrit.erreur().etape == fichier::EchecEcriture::Etape::Placement &&
                  ecrit.erreur().code == std::errc::file_exists)) {
    return Echec{texte_echec(cible, ecrit.erreur())};
  }
  // Read back in every case, so every concurrent signer seals with the key that actually sits on
  // disk.
  if (auto existante = lire_cle()) return *existante;
  return Echec{cible.string() + ": unreadable signing key"};
}

// ---- the signature file ----------------------------------------------------

json_strict::Json corps_json(const Signature& s) {
  // The body holds format, identifiant, equipe (null for ad-hoc) and contenu, but never the seal,
  // so signer can add "sceau" after sealing and lire_signature can rebuild the same body from the
  // parsed fields.
  json_strict::Json contenu = json_strict::Json::object();
  for (const auto& [chemin, descripteur] : s.contenu) contenu[chemin] = descripteur;
  json_strict::Json j = json_strict::Json::object();
  j["format"] = 1;
  j["identifiant"] = s.identifiant;
  j["equipe"] = s.equipe ? json_strict::Json(*s.equipe) : json_strict::Json(nullptr);
  j["contenu"] = std::move(contenu);
  return j;
}

// The seal covers every field: the object's keys are sorted, so the text is canonical.
std::string sceau(const std::string& cle, const Signature& s) {
  // Computed over the compact dump, so the indentation of the written file has no effect on the
  // seal.
  return empreinte::hmac_sha256(cle, corps_json(s).dump());
}

// Absente becomes "not signed at all", Invalide becomes "invalid signature".
enum class Lecture { Absente, Invalide };

Resultat<Signature, Lecture> lire_signature(const fs::path& bundle, bool verifier_sceau) {
  const fs::path p = bundle / relatif_signature;
  const auto texte = fichier::lire_plafonne(p, max_signature, fichier::Liens::Refuser);
  if (!texte) {
    const int code = texte.erreur().value();
    // Only ENOENT or ENOTDIR means no signature; any other read failure makes it invalid.
    return Echec{code == ENOENT || code == ENOTDIR ? Lecture::Absente : Lecture::Invalide};
  }
  auto j = json_strict::lire(*texte);
  if (!j || !j->is_object() || json_strict::cle_repetee(*j)) return Echec{Lecture::Invalide};
  const auto& o = *j;
  // The format must be present and read as the unsigned integer 1.
  const auto format = o.contains("format") ? json_strict::entier_non_signe(o["format"]) : std::nullopt;
  if (format != 1u || !o.contains("identifiant") || !o["identifiant"].is_string() || !o.contains("equipe") ||
      !(o["equipe"].is_string() || o["equipe"].is_null()) || !o.contains("contenu") || !o["contenu"].is_object() ||
      json_strict::cle_repetee(o["contenu"])) {
    return Echec{Lecture::Invalide};
  }
  Signature s;
  s.identifiant = o["identifiant"].get<std::string>();
  if (o["equipe"].is_string()) s.equipe = o["equipe"].get<std::string>();
  bool types_valides = true;
  // Every member of contenu must be a string; one member of another type invalidates the whole
  // file.
  json_strict::pour_chaque_membre(o["contenu"], [&](const std::string& chemin, const json_strict::Json& v) {
    if (!v.is_string()) {
      types_valides = false;
      return;
    }
    s.contenu[chemin] = v.get<std::string>();
  });
  if (!types_valides) return Echec{Lecture::Invalide};
  // format, identifiant, equipe and contenu, plus a fifth member (the seal) only for a team
  // signature: a team file without it, an ad-hoc file with it, or any unknown extra member all
  // fail this count.
  const std::size_t champs = 4 + (s.equipe ? 1 : 0);
  if (json_strict::taille(o) != champs) return Echec{Lecture::Invalide};
  // Ad-hoc signatures are never checked against the key, and afficher passes false, so it shows
  // team signatures without a key too.
  if (s.equipe && verifier_sceau) {
    // A team signature counts only when sealed with this build's key.
    const auto cle = lire_cle();
    if (!cle || !o.contains("sceau") || !o["sceau"].is_string() ||
        !empreinte::egaux_en_temps_constant(o["sceau"].get<std::string>(), sceau(*cle, s))) {
      return Echec{Lecture::Invalide};
    }
  }
  return s;
}

// What the bundle holds now, every file and link but the signature file itself.
Resultat<Contenu, std::string> calculer_contenu(const fs::path& bundle) {
  // Entries come back relative to the bundle; the map sorts them by path.
  auto entrees = arbre::lister(bundle);
  if (!entrees) return Echec{entrees.erreur()};
  Contenu c;
  for (const auto& e : *entrees) {
    // Folders are not sealed themselves; only what they hold is.
    if (e.type == arbre::Type::Dossier || e.relatif == relatif_signature) continue;
    const fs::path p = bundle / e.relatif;
    if (e.type == arbre::Type::Lien) {
      std::error_code ec;
      // A link is sealed by its target text and never followed, so a retargeted link reads as
      // modified.
      const fs::path cible = fs::read_symlink(p, ec);
      if (ec) return Echec{p.string() + ": " + ec.message()};
      c[e.relatif] = "link " + cible.string();
    } else {
      auto condense = empreinte::sha256_fichier(p);
      if (!condense) return Echec{p.string() + ": " + condense.erreur()};
      c[e.relatif] = "sha256 " + *condense;
    }
  }
  return c;
}

// A link whose target, read from the link's own folder, stays inside the bundle.
bool lien_interne(const std::string& relatif, const std::string& descripteur) {
  // Expects a descriptor starting with "link "; the first 5 characters are dropped to leave the
  // target.
  const std::string cible = descripteur.substr(5);
  // Absolute and empty targets count as leaving the bundle.
  if (cible.empty() || cible.front() == '/') return false;
  std::vector<std::string> pile;
  const fs::path dossier = fs::path(relatif).parent_path();
  // The stack starts with the link's own folder, e.g. ["Contents", "MacOS"] for
  // "Contents/MacOS/x".
  for (const auto& partie : dossier) pile.push_back(partie.string());
  for (const auto& partie : fs::path(cible)) {
    const std::string p = partie.string();
    if (p == "..") {
      // Climbing above the bundle root fails: from "Contents/MacOS/x", the target "../../y" ends
      // at "y" and passes, but "../../../y" fails on its third "..".
      if (pile.empty()) return false;
      pile.pop_back();
    } else if (!p.empty() && p != ".") {
      pile.push_back(p);
    }
  }
  return true;
}

// ---- requirements ------------------------------------------------------------

// One clause of the code-requirement language, as far as these signatures
// can answer it.
struct Clause {
  enum class Sorte { AncreAppleGenerique, AncreApple, Identifiant, CertificatExiste, CertificatEgal } sorte;
  std::string certificat;  // "leaf", "root" or an index
  std::string champ;       // "subject.OU", "field.OID"
  std::string valeur;
};

// Splits a requirement into words, the single tokens "[", "]" and "=", and quoted strings; a
// quoted string keeps its opening quote as a marker and drops the closing one, so a quoted "="
// stays a value and an empty quoted string still gives a non-empty token.
Resultat<std::vector<std::string>, std::string> jetons(std::string_view texte) {
  std::vector<std::string> sortie;
  std::size_t i = 0;
  const auto mot = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
  };
  while (i < texte.size()) {
    const char c = texte[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '[' || c == ']' || c == '=') {
      sortie.emplace_back(1, c);
      ++i;
    } else if (c == '"') {
      std::string s = "\"";
      for (++i; i < texte.size() && texte[i] != '"'; ++i) {
        // A backslash takes the next character literally; a backslash at the very end is kept and
        // then ends the string unterminated.
        if (texte[i] == '\\' && i + 1 < texte.size()) ++i;
        s += texte[i];
      }
      if (i >= texte.size()) return Echec{std::string("unterminated string")};
      ++i;
      sortie.push_back(std::move(s));
    } else if (mot(c)) {
      std::size_t debut = i;
      while (i < texte.size() && mot(texte[i])) ++i;
      sortie.emplace_back(texte.substr(debut, i - debut));
    } else {
      return Echec{std::string("unexpected character '") + c + "'"};
    }
  }
  return sortie;
}

// Reads clauses joined by "and": "anchor apple [generic]", "identifier [=] VALUE", or
// "certificate|cert INDEX [ FIELD ] exists|= VALUE". For example, anchor apple generic and
// certificate leaf[subject.OU] = "T1" gives an AncreAppleGenerique clause and a CertificatEgal
// clause with the value T1.
Resultat<std::vector<Clause>, std::string> analyser_exigence(std::string_view texte) {
  auto j = jetons(texte);
  if (!j) return Echec{j.erreur()};
  const auto& t = *j;
  std::size_t i = 0;
  // Returns an empty string past the end; tokens are never empty, so an empty string always means
  // the input ran out.
  const auto suivant = [&]() -> std::string { return i < t.size() ? t[i++] : std::string(); };
  const auto valeur = [&]() -> std::optional<std::string> {
    std::string v = suivant();
    // A value must be a word or a quoted string; its quote marker is stripped here.
    if (v.empty() || v == "[" || v == "]" || v == "=") return std::nullopt;
    return v.front() == '"' ? v.substr(1) : v;
  };
  std::vector<Clause> clauses;
  for (;;) {
    const std::string debut = suivant();
    Clause c{};
    if (debut == "anchor") {
      if (suivant() != "apple") return Echec{std::string("unknown anchor")};
      c.sorte = Clause::Sorte::AncreApple;
      if (i < t.size() && t[i] == "generic") {
        ++i;
        c.sorte = Clause::Sorte::AncreAppleGenerique;
      }
    } else if (debut == "identifier") {
      if (i < t.size() && t[i] == "=") ++i;
      auto v = valeur();
      if (!v) return Echec{std::string("identifier without value")};
      c.sorte = Clause::Sorte::Identifiant;
      c.valeur = *v;
    } else if (debut == "certificate" || debut == "cert") {
      c.certificat = suivant();
      if (c.certificat.empty() || suivant() != "[") return Echec{std::string("certificate without field")};
      c.champ = suivant();
      if (c.champ.empty() || suivant() != "]") return Echec{std::string("unterminated certificate field")};
      const std::string operateur = suivant();
      if (operateur == "exists") {
        c.sorte = Clause::Sorte::CertificatExiste;
      } else if (operateur == "=") {
        auto v = valeur();
        if (!v) return Echec{std::string("certificate field without value")};
        c.sorte = Clause::Sorte::CertificatEgal;
        c.valeur = *v;
      } else {
        return Echec{std::string("unknown certificate test")};
      }
    } else {
      // Also reached on empty text and after a trailing "and", where debut is the empty string.
      return Echec{"unknown clause \"" + debut + "\""};
    }
    clauses.push_back(std::move(c));
    // The text may end only after a complete clause.
    if (i == t.size()) return clauses;
    if (suivant() != "and") return Echec{std::string("expected \"and\"")};
  }
}

// Stand-in team signatures stand for Developer ID signatures: an Apple-anchored
// chain whose leaf carries the Developer ID marker and the team as its
// subject's organisational unit. Ad-hoc signatures have no certificate at all.
bool satisfait(const Clause& c, const Signature& s) {
  // Each clause is answered from the stored signature alone; verifier requires every clause to
  // hold.
  switch (c.sorte) {
    case Clause::Sorte::AncreAppleGenerique: return s.equipe.has_value();
    case Clause::Sorte::AncreApple: return false;
    case Clause::Sorte::Identifiant: return s.identifiant == c.valeur;
    case Clause::Sorte::CertificatExiste:
      if (!s.equipe) return false;
      // Only the leaf with the leaf marker or certificate 1 with the authority marker exist; any
      // other certificate or field is absent.
      return (c.certificat == "leaf" && c.champ == "field." + std::string(oid_developer_id_feuille)) ||
             (c.certificat == "1" && c.champ == "field." + std::string(oid_developer_id_autorite));
    case Clause::Sorte::CertificatEgal:
      // Only the leaf's subject.OU can be compared, and it equals the team name.
      return s.equipe && c.certificat == "leaf" && c.champ == "subject.OU" && c.valeur == *s.equipe;
  }
  return false;
}

// ---- the calls -------------------------------------------------------------

struct Options {
  // One operation per call; a second, different one makes lire_options fail.
  enum class Operation { Aucune, Signer, Verifier, Afficher } operation = Operation::Aucune;
  std::optional<std::string> identite, identifiant, exigence;
  bool forcer = false, strict = false;
  int verbosite = 0;
  bool v_court = false;
  std::vector<std::string> chemins;
};

int usage() {
  erreur(
      "Usage: codesign -s identity [-fv*] [-i ident] path ... # sign\n"
      "       codesign -v [-v*] [-R=<req string>] path ... # verify\n"
      "       codesign -d [options] path ... # display contents");
  return 2;
}

// Any failure returns nothing, which principal turns into the usage text and status 2.
std::optional<Options> lire_options(const Arguments& a) {
  Options o;
  const auto operation = [&](Options::Operation op) {
    if (o.operation != Options::Operation::Aucune && o.operation != op) return false;
    o.operation = op;
    return true;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::string& x = a[i];
    const bool suivant = i + 1 < a.size();
    // An option that needs a value but comes last falls through to the checks below and is
    // rejected.
    if ((x == "--sign" || x == "-s") && suivant) {
      if (!operation(Options::Operation::Signer)) return std::nullopt;
      o.identite = a[++i];
    } else if ((x == "--identifier" || x == "-i") && suivant) {
      o.identifiant = a[++i];
    } else if (x == "--force" || x == "-f") {
      o.forcer = true;
    } else if (x == "--verify") {
      if (!operation(Options::Operation::Verifier)) return std::nullopt;
    } else if (x == "--display") {
      if (!operation(Options::Operation::Afficher)) return std::nullopt;
    } else if (x == "--deep") {
      // Every file of the bundle is sealed, nested code included: deep always.
    } else if (x == "--strict" || x.starts_with("--strict=")) {
      o.strict = true;
    } else if (x == "--verbose") {
      ++o.verbosite;
    } else if (x.starts_with("--verbose=")) {
      // Skips the 10 characters of "--verbose=", so "--verbose=3" sets 3 instead of adding.
      o.verbosite = std::atoi(x.c_str() + 10);
    } else if (x.starts_with("-R=") || x.starts_with("--test-requirement=")) {
      // Everything after the first "=" is the requirement text.
      o.exigence = x.substr(x.find('=') + 1);
    } else if ((x == "-R" || x == "--test-requirement") && suivant) {
      // Only the inline form "=TEXT" is understood; a requirement file is not.
      if (a[i + 1].empty() || a[i + 1].front() != '=') return std::nullopt;
      o.exigence = a[++i].substr(1);
    } else if (x.size() > 1 && x[0] == '-' && x[1] != '-') {
      for (std::size_t k = 1; k < x.size(); ++k) {
        switch (x[k]) {
          case 'd': if (!operation(Options::Operation::Afficher)) return std::nullopt; break;
          case 'v': o.v_court = true; ++o.verbosite; break;
          case 'f': o.forcer = true; break;
          default: return std::nullopt;
        }
      }
    } else if (!x.empty() && x[0] != '-') {
      // A lone "-" and unknown long options reach the final rejection instead.
      o.chemins.push_back(x);
    } else {
      return std::nullopt;
    }
  }
  if (o.operation == Options::Operation::Aucune && o.v_court) {
    // "-v" alone is the verify operation; each further "v" adds verbosity.
    o.operation = Options::Operation::Verifier;
    // The first v picked the operation, so "-vvv" alone means verify with verbosity 2; after
    // "--verify" or "-d" every v counts.
    --o.verbosite;
  }
  // Exactly one path is accepted.
  if (o.operation == Options::Operation::Aucune || o.chemins.size() != 1) return std::nullopt;
  return o;
}

// The bundle must be a folder; the real tool names a missing one this way.
bool bundle_present(const fs::path& b) {
  // stat follows links, so a link to a folder counts as a bundle.
  struct stat st;
  if (::stat(b.c_str(), &st) != 0) {
    erreur(b.string() + ": " + texte_errno(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    erreur(b.string() + ": bundle format unrecognized, invalid, or unsuitable");
    return false;
  }
  return true;
}

int signer(const Options& o, const fs::path& b) {
  if (!bundle_present(b)) return 1;
  // A bundle whose information cannot be read cannot be signed, even ad-hoc.
  const auto info = bundle::lire_info(b);
  if (!info) {
    erreur(b.string() + ": bundle format unrecognized, invalid, or unsuitable");
    return 1;
  }
  // An existing signature file needs -f to be replaced.
  const bool deja = ::access((b / relatif_signature).c_str(), F_OK) == 0;
  if (deja && !o.forcer) {
    erreur(b.string() + ": is already signed");
    return 1;
  }
  Signature s;
  // Precedence: -i, then the bundle's own identifier, then the folder name without extension
  // ("Foo.app" gives "Foo").
  s.identifiant = o.identifiant.value_or(info->identifiant.value_or(b.stem().string()));
  // The identity is always set here because only -s selects signing; "-" means ad-hoc.
  if (*o.identite != "-") {
    // A team name is 1 to 64 ASCII letters or digits.
    const bool valide = !o.identite->empty() && o.identite->size() <= 64 &&
                        o.identite->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") ==
                            std::string::npos;
    if (!valide) {
      erreur(*o.identite + ": no identity found");
      return 1;
    }
    s.equipe = *o.identite;
  }
  // Computed before anything is written into the bundle.
  auto contenu = calculer_contenu(b);
  if (!contenu) {
    erreur(contenu.erreur());
    return 1;
  }
  s.contenu = std::move(*contenu);
  // The signature file is JSON: every name and target it seals must be UTF-8.
  bool lisible = texte::utf8_valide(s.identifiant);
  for (const auto& [chemin, descripteur] : s.contenu) lisible = lisible && texte::utf8_valide(chemin) && texte::utf8_valide(descripteur);
  if (!lisible) {
    erreur(b.string() + ": a file name or link target is not valid UTF-8");
    return 1;
  }
  // The seal is taken over the body before "sceau" joins it, matching what lire_signature
  // recomputes.
  json_strict::Json j = corps_json(s);
  if (s.equipe) {
    auto cle = cle_pour_signer();
    if (!cle) {
      erreur("codesign: signing key: " + cle.erreur());
      return 1;
    }
    j["sceau"] = sceau(*cle, s);
  }

  const fs::path dossier = b / "Contents" / "_CodeSignature";
  std::error_code ec;
  // An existing folder is not an error for create_directory; a file at that name is.
  fs::create_directory(dossier, ec);
  if (ec) {
    erreur(dossier.string() + ": " + ec.message());
    return 1;
  }
  const fs::path cible = b / relatif_signature;
  // Not flushed to disk: a signature cut short by a crash only reads as invalid.
  if (auto ecrit = fichier::ecrire_atomique(cible, j.dump(1) + "\n", {.mode = 0644, .durable = false}); !ecrit) {
    erreur(texte_echec(cible, ecrit.erreur()));
    return 1;
  }
  // A notice on standard error; the status stays 0.
  if (deja) erreur(b.string() + ": replacing existing signature");
  return 0;
}

// The bundle's signature, or nothing once the reason has been written.
std::optional<Signature> signature_presente(const fs::path& b, bool verifier_sceau) {
  if (!bundle_present(b)) return std::nullopt;
  auto s = lire_signature(b, verifier_sceau);
  if (s) return std::move(*s);
  // Both messages end the call with status 1 in its callers.
  erreur(b.string() + (s.erreur() == Lecture::Absente ? ": code object is not signed at all"
                                                      : ": invalid signature (code or signature have been modified)"));
  return std::nullopt;
}

int verifier(const Options& o, const fs::path& b) {
  // Parsed before the bundle is read, so a bad requirement fails with status 1 without touching
  // the bundle.
  std::optional<std::vector<Clause>> exigence;
  if (o.exigence) {
    auto r = analyser_exigence(*o.exigence);
    if (!r) {
      erreur("codesign: invalid requirement: " + r.erreur());
      return 1;
    }
    exigence = std::move(*r);
  }
  // true: team signatures must carry a valid seal for this build's key.
  const auto s = signature_presente(b, true);
  if (!s) return 1;
  auto actuel = calculer_contenu(b);
  if (!actuel) {
    erreur(actuel.erreur());
    return 1;
  }
  std::set<std::string> chemins;
  for (const auto& [c, d] : s->contenu) chemins.insert(c);
  // The sorted union of sealed and present paths: sealed {a, b} against present {b, c}, with b
  // changed, reports "file missing: a", "file modified: b", then "file added: c".
  for (const auto& [c, d] : *actuel) chemins.insert(c);
  std::vector<std::string> ecarts;
  const fs::path absolu = fs::absolute(b);
  for (const auto& c : chemins) {
    const auto scelle = s->contenu.find(c);
    const auto present = actuel->find(c);
    const std::string p = (absolu / c).string();
    if (scelle == s->contenu.end()) {
      ecarts.push_back("file added: " + p);
    } else if (present == actuel->end()) {
      ecarts.push_back("file missing: " + p);
    } else if (scelle->second != present->second) {
      ecarts.push_back("file modified: " + p);
    }
  }
  if (!ecarts.empty()) {
    std::string message = b.string() + ": a sealed resource is missing or invalid";
    for (const auto& e : ecarts) message += "\n" + e;
    erreur(message);
    return 1;
  }
  // Only the current links are checked; by this point they match the sealed ones.
  if (o.strict) {
    for (const auto& [c, d] : *actuel) {
      if (d.starts_with("link ") && !lien_interne(c, d)) {
        erreur(b.string() + ": invalid destination for symbolic link in bundle\n" + (absolu / c).string());
        return 1;
      }
    }
  }
  if (exigence) {
    for (const auto& clause : *exigence) {
      if (!satisfait(clause, *s)) {
        erreur(b.string() + ": test-requirement: code failed to satisfy specified code requirement(s)");
        // Status 3 sets a requirement failure apart from an invalid signature (1).
        return 3;
      }
    }
  }
  // Success messages appear only with verbosity; like every message here, they go to standard
  // error.
  if (o.verbosite > 0) {
    erreur(b.string() + ": valid on disk");
    erreur(b.string() + ": satisfies its Designated Requirement");
    if (exigence) erreur(b.string() + ": explicit requirement satisfied");
  }
  return 0;
}

int afficher(const fs::path& b) {
  // false: the seal is not checked, only the file's shape and field count.
  const auto s = signature_presente(b, false);
  if (!s) return 1;
  std::string lignes;
  const auto info = bundle::lire_info(b);
  // The Executable line appears only when the bundle names a valid executable.
  if (info && info->executable && bundle::nom_executable_valide(*info->executable)) {
    lignes += "Executable=" + (fs::absolute(b) / "Contents" / "MacOS" / *info->executable).string() + "\n";
  }
  lignes += "Identifier=" + s->identifiant + "\n";
  lignes += "Format=app bundle\n";
  if (s->equipe) {
    lignes += "Authority=Developer ID Application: (" + *s->equipe + ")\n";
    lignes += "Authority=Developer ID Certification Authority\n";
    lignes += "Authority=Apple Root CA\n";
  } else {
    lignes += "Signature=adhoc\n";
  }
  lignes += "TeamIdentifier=" + s->equipe.value_or("not set") + "\n";
  // The count of sealed files and links as stored in the signature, not as now on disk.
  lignes += "Sealed Resources files=" + std::to_string(s->contenu.size());
  // The whole display goes to standard error, as a single message.
  erreur(lignes);
  return 0;
}

}  // namespace

int principal(const Arguments& arguments) {
  const auto o = lire_options(arguments);
  if (!o) return usage();
  // lire_options guarantees exactly one path and an operation other than Aucune.
  const fs::path b = o->chemins.front();
  switch (o->operation) {
    case Options::Operation::Signer: return signer(*o, b);
    case Options::Operation::Verifier: return verifier(*o, b);
    case Options::Operation::Afficher: return afficher(b);
    case Options::Operation::Aucune: break;
  }
  // Reached only for Aucune, which lire_options never returns.
  return usage();
}

}  // namespace plateforme::signature
