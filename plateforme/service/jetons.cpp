#include "jetons.hpp"

#include <sodium.h>

#include <algorithm>
#include <iostream>
#include <tuple>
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

}  // namespace

Jetons::Jetons(std::filesystem::path fichier, std::chrono::seconds duree, Ecriture ecrire)
    : fichier_(std::move(fichier)), duree_(duree), ecrire_(std::move(ecrire)) {
  fichier::retirer_temporaires_abandonnes(fichier_);
  charger();
}

Jetons::~Jetons() { fond_.arreter(); }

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
    // Both absent from a file written before tokens kept them.
    const std::string compte = chaine(o, "compte");
    const std::uint64_t ordre = json_strict::entier_non_signe(membre(o, "ordre")).value_or(0);
    if (h.size() != 64 || !expire || email.empty()) continue;
    entrees_[h] = Entree{email, compte, *expire, ordre};
    prochain_ordre_ = std::max(prochain_ordre_, ordre + 1);
  }
}

void Jetons::purger(std::int64_t maintenant) {
  std::erase_if(entrees_, [&](const auto& e) { return e.second.expire <= maintenant; });
}

Resultat<void, std::string> Jetons::persister(std::uint64_t version, const Retour* retour) {
  std::lock_guard ecrivain(ecriture_);
  // A writer that took its copy after this change has written it already:
  // sign-ins that come while a write is under way share the next one.
  if (version_ecrite_ >= version) return {};
  // A copy, so that the checks wait for no more than that.
  std::map<std::string, Entree> copie;
  std::uint64_t copiee = 0;
  {
    std::lock_guard verrou(m_);
    copie = entrees_;
    copiee = version_;
  }
  Ordonne liste = Ordonne::array();
  for (const auto& [h, e] : copie) {
    Ordonne o;
    o["sha256"] = h;
    o["email"] = e.email;
    o["compte"] = e.compte;
    o["expire"] = e.expire;
    o["ordre"] = e.ordre;
    liste.push_back(std::move(o));
  }
  Ordonne doc;
  doc["format"] = 1;
  doc["jetons"] = std::move(liste);
  auto ecrit = ecrire_(fichier_, texte_json(doc) + "\n");
  if (ecrit) {
    version_ecrite_ = copiee;
    return {};
  }
  // One line, so that lines of other threads never cut it; the reason names
  // a path, never a token.
  std::cerr << "velmora_service : jetons non enregistrés : " + ecrit.erreur() + "\n" << std::flush;
  if (retour) {
    std::lock_guard verrou(m_);
    entrees_.erase(retour->jeton);
    // They are still on disk: a write that held this change would have
    // answered this sign-in.
    for (const auto& [h, e] : retour->cap) entrees_.emplace(h, e);
    ++version_;
  }
  return ecrit;
}

Resultat<std::string, std::string> Jetons::creer(const std::string& email, const std::string& compte) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  unsigned char octets[32];
  randombytes_buf(octets, sizeof octets);
  char texte[sodium_base64_ENCODED_LEN(sizeof octets, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(texte, sizeof texte, octets, sizeof octets, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(octets, sizeof octets);
  std::string jeton(texte);
  sodium_memzero(texte, sizeof texte);
  const std::string h = sha256::de_texte(jeton);

  std::uint64_t version = 0;
  Retour retour{h, {}};
  {
    std::lock_guard verrou(m_);
    const std::int64_t maintenant = maintenant_en_secondes();
    purger(maintenant);
    // An account keeps its newest tokens only, so that repeated sign-ins
    // cannot grow the file without end. Newest by issue: tokens issued within
    // one second share their expiry.
    std::vector<std::tuple<std::uint64_t, std::int64_t, std::string>> siens;
    for (const auto& [cle, e] : entrees_) {
      if (e.email == email) siens.emplace_back(e.ordre, e.expire, cle);
    }
    std::sort(siens.begin(), siens.end());
    for (std::size_t i = 0; i + max_jetons_par_compte <= siens.size(); ++i) {
      const auto it = entrees_.find(std::get<2>(siens[i]));
      retour.cap.emplace_back(it->first, std::move(it->second));
      entrees_.erase(it);
    }
    entrees_[h] = Entree{email, compte, maintenant + duree_.count(), prochain_ordre_++};
    version = ++version_;
  }
  if (auto ecrit = persister(version, &retour); !ecrit) return Echec{ecrit.erreur()};
  return jeton;
}

std::optional<Session> Jetons::valider(std::string_view jeton) {
  if (jeton.empty() || jeton.size() > max_jeton) return std::nullopt;
  const std::string h = sha256::de_texte(jeton);
  std::uint64_t version = 0;
  {
    std::lock_guard verrou(m_);
    const auto it = entrees_.find(h);
    if (it == entrees_.end()) return std::nullopt;
    if (it->second.expire > maintenant_en_secondes()) return Session{it->second.email, it->second.compte};
    entrees_.erase(it);
    version = ++version_;
  }
  persister_plus_tard(version);
  return std::nullopt;
}

void Jetons::oublier(const std::string& email, const std::function<bool(std::string_view compte)>& garder) {
  std::uint64_t version = 0;
  {
    std::lock_guard verrou(m_);
    const auto perime = [&](const auto& e) { return e.second.email == email && !garder(e.second.compte); };
    if (std::erase_if(entrees_, perime) == 0) return;
    version = ++version_;
  }
  persister_plus_tard(version);
}

void Jetons::persister_plus_tard(std::uint64_t version) {
  // When the system gives no thread, the caller makes the write itself.
  (void)fond_.demarrer(1);
  fond_.confier([this, version] {
    try {
      (void)persister(version);
    } catch (...) {
      // Out of memory: the file keeps what was forgotten, which no check accepts.
    }
  });
}

}  // namespace service
