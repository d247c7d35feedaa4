#include "jetons.hpp"

#include <signal.h>
#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "donnees.hpp"
#include "json_donnees.hpp"
#include "mot_de_passe.hpp"
#include "sha256.hpp"

namespace service {
namespace {

using json_strict::Json;
using json_strict::membre;

constexpr std::size_t max_jeton = 256;
constexpr std::size_t max_jetons_par_compte = 20;

std::int64_t maintenant_en_secondes() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Removes the temporary files that a writer of the token file left when it
// was killed mid-write: ".jetons.json.{pid}-{nanoseconds}.tmp" beside it,
// whose process no longer runs.
void retirer_temporaires(const std::filesystem::path& fichier) {
  const std::string prefixe = '.' + fichier.filename().string() + ".";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(fichier.parent_path(), ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (!nom.starts_with(prefixe) || !nom.ends_with(".tmp")) continue;
    const std::string milieu = nom.substr(prefixe.size(), nom.size() - prefixe.size() - 4);
    const std::size_t tiret = milieu.find('-');
    if (tiret == 0 || tiret == std::string::npos || tiret > 9 || milieu.find_first_not_of("0123456789-") != std::string::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(milieu.substr(0, tiret)));
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code e;
    if (it->is_regular_file(e) && !it->is_symlink(e)) std::filesystem::remove(it->path(), e);
  }
}

}  // namespace

Jetons::Jetons(std::filesystem::path fichier, std::chrono::seconds duree)
    : fichier_(std::move(fichier)), duree_(duree) {
  retirer_temporaires(fichier_);
  charger();
}

void Jetons::charger() {
  auto texte = lire_donnees(fichier_, max_fichier_donnees);
  if (!texte || !*texte) return;
  auto j = json_strict::lire(**texte);
  if (!j) return;
  const Json& liste = membre(*j, "jetons");
  if (!liste.is_array()) return;
  for (const Json& o : liste) {
    const std::string h = chaine(o, "sha256");
    const auto expire = json_strict::entier_signe(membre(o, "expire"));
    const std::string email = chaine(o, "email");
    if (h.size() == 64 && expire && !email.empty()) entrees_[h] = Entree{email, *expire};
  }
}

void Jetons::purger(std::int64_t maintenant) {
  std::erase_if(entrees_, [&](const auto& e) { return e.second.expire <= maintenant; });
}

Resultat<void, std::string> Jetons::enregistrer() {
  Ordonne liste = Ordonne::array();
  for (const auto& [h, e] : entrees_) {
    Ordonne o;
    o["sha256"] = h;
    o["email"] = e.email;
    o["expire"] = e.expire;
    liste.push_back(std::move(o));
  }
  Ordonne doc;
  doc["format"] = 1;
  doc["jetons"] = std::move(liste);
  return ecrire_donnees(fichier_, texte_json(doc) + "\n");
}

Resultat<std::string, std::string> Jetons::creer(const std::string& email) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  unsigned char octets[32];
  randombytes_buf(octets, sizeof octets);
  char texte[sodium_base64_ENCODED_LEN(sizeof octets, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(texte, sizeof texte, octets, sizeof octets, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(octets, sizeof octets);
  std::string jeton(texte);
  sodium_memzero(texte, sizeof texte);
  const std::string h = sha256::de_texte(jeton);

  std::lock_guard verrou(m_);
  const std::int64_t maintenant = maintenant_en_secondes();
  purger(maintenant);
  // An account keeps its newest tokens only, so that repeated sign-ins
  // cannot grow the file without end.
  std::vector<std::pair<std::int64_t, std::string>> siens;
  for (const auto& [cle, e] : entrees_) {
    if (e.email == email) siens.emplace_back(e.expire, cle);
  }
  std::sort(siens.begin(), siens.end());
  for (std::size_t i = 0; i + max_jetons_par_compte <= siens.size(); ++i) entrees_.erase(siens[i].second);
  entrees_[h] = Entree{email, maintenant + duree_.count()};
  if (auto ecrit = enregistrer(); !ecrit) {
    entrees_.erase(h);
    return Echec{ecrit.erreur()};
  }
  return jeton;
}

std::optional<std::string> Jetons::valider(std::string_view jeton) {
  if (jeton.empty() || jeton.size() > max_jeton) return std::nullopt;
  const std::string h = sha256::de_texte(jeton);
  std::lock_guard verrou(m_);
  const auto it = entrees_.find(h);
  if (it == entrees_.end()) return std::nullopt;
  if (it->second.expire <= maintenant_en_secondes()) {
    entrees_.erase(it);
    (void)enregistrer();
    return std::nullopt;
  }
  return it->second.email;
}

void Jetons::oublier(const std::string& email) {
  std::lock_guard verrou(m_);
  if (std::erase_if(entrees_, [&](const auto& e) { return e.second.email == email; }) > 0) (void)enregistrer();
}

}  // namespace service
