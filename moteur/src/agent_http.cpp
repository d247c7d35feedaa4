/*
 * Runs one HTTP GET through libcurl, passing the response head and then the body, as they arrive,
 * to the caller's callbacks, with separate deadlines for the head and for the body. A Transfert
 * record on get's stack is shared by the three libcurl callbacks through their user pointer:
 * header lines build up its header list, the blank line ending the head (or the first body bytes)
 * closes it, and the progress callback checks the caller's stop request and both deadlines. When
 * curl_easy_perform returns, get turns the record's flags and libcurl's code into one outcome.
 */
#include "agent_http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <limits>

#include "reseau.hpp"
#include "reseau_option.hpp"
#include "texte.hpp"

namespace telechargement {
namespace {

using Horloge = std::chrono::steady_clock;

// Its pointers refer to get's arguments and member, so it is valid only during curl_easy_perform.
struct Transfert {
  const AgentHttp::Delais* delais = nullptr;
  const SurEnTetes* sur_en_tetes = nullptr;
  const SurCorps* sur_corps = nullptr;
  const std::function<bool()>* arreter = nullptr;
  CURL* curl = nullptr;
  EnTetes en_tetes;
  bool en_tetes_recus = false;
  bool interrompu = false;
  // Set only by the progress callback; get reports it ahead of libcurl's own code.
  std::optional<EchecTransfert::Raison> delai_depasse;
  Horloge::time_point debut = Horloge::now();
  Horloge::time_point debut_corps;
};

// Returning false makes libcurl abort the transfer.
bool finir_en_tetes(Transfert& t) {
  long statut = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &statut);
  // An interim 1xx answer is followed by the real one: start over.
  if (statut >= 100 && statut < 200) {
    t.en_tetes.liste.clear();
    return true;
  }
  t.en_tetes.statut = static_cast<std::uint16_t>(statut);
  if (const std::string* v = t.en_tetes.valeur("content-length")) {
    std::uint64_t n = 0;
    // At most 20 digits, and the check below stops before any multiply that could overflow; an
    // invalid value leaves longueur unset.
    bool ok = !v->empty() && v->size() <= 20;
    for (char c : *v) {
      if (c < '0' || c > '9' || n > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) t.en_tetes.longueur = n;
  }
  t.en_tetes_recus = true;
  t.debut_corps = Horloge::now();
  // Marking interrompu makes get report Interrompu rather than libcurl's write error.
  if (*t.sur_en_tetes && !(*t.sur_en_tetes)(t.en_tetes)) {
    t.interrompu = true;
    return false;
  }
  return true;
}

// Each call gets one raw header line with its line ending; rogner strips it, so the blank line
// ending the head comes out empty.
size_t sur_ligne_en_tete(char* donnees, size_t taille, size_t n, void* u) {
  auto& t = *static_cast<Transfert*>(u);
  const std::string_view ligne(donnees, taille * n);
  const std::string_view propre = texte::rogner(ligne);
  if (propre.empty()) return finir_en_tetes(t) ? taille * n : 0;
  const std::size_t deux_points = propre.find(':');
  if (deux_points != std::string_view::npos && !propre.starts_with("HTTP/")) {
    // Names are lowercased so that lookups match whatever case the server used.
    t.en_tetes.liste.emplace_back(texte::minuscules_ascii(texte::rogner(propre.substr(0, deux_points))),
                                  std::string(texte::rogner(propre.substr(deux_points + 1))));
  }
  return taille * n;
}

size_t sur_donnees(char* donnees, size_t taille, size_t n, void* u) {
  auto& t = *static_cast<Transfert*>(u);
  // Body bytes before any blank line close the head first, so sur_en_tetes always runs before
  // sur_corps.
  if (!t.en_tetes_recus && !finir_en_tetes(t)) return 0;
  if (*t.sur_corps && !(*t.sur_corps)(std::string_view(donnees, taille * n))) {
    t.interrompu = true;
    return 0;
  }
  return taille * n;
}

// Any nonzero return aborts the transfer.
int sur_progression(void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfert*>(u);
  if (*t.arreter && (*t.arreter)()) {
    t.interrompu = true;
    return 1;
  }
  const auto maintenant = Horloge::now();
  if (!t.en_tetes_recus) {
    // The head's limit runs from the moment the connection (and TLS) is up.
    curl_off_t connecte_us = 0;
    curl_easy_getinfo(t.curl, CURLINFO_APPCONNECT_TIME_T, &connecte_us);
    // Plain http has no TLS time, so the TCP connect time is used; while both are 0 no head
    // deadline applies and the connect timeout covers that stage. Example: connected after 200 ms
    // with en_tete at 10 s, the head must be done 10.2 s after debut.
    if (connecte_us == 0) curl_easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connecte_us);
    if (connecte_us > 0 &&
        maintenant - t.debut > std::chrono::microseconds(connecte_us) + t.delais->en_tete) {
      t.delai_depasse = EchecTransfert::Raison::DelaiEnTete;
      return 1;
    }
  } else if (maintenant - t.debut_corps > t.delais->corps) {
    t.delai_depasse = EchecTransfert::Raison::DelaiCorps;
    return 1;
  }
  return 0;
}

}  // namespace

// With a repeated header the last value wins; nom must be lowercase to match.
const std::string* EnTetes::valeur(std::string_view nom) const {
  const std::string* r = nullptr;
  for (const auto& [n, v] : liste) {
    if (n == nom) r = &v;
  }
  return r;
}

AgentHttp agent_http(std::uint64_t delai_corps_secondes) {
  reseau::initialiser();
  AgentHttp::Delais d;
  const std::uint64_t max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // Capped at the int32 maximum, so UINT64_MAX becomes 2147483647 seconds.
  d.corps = std::chrono::seconds(static_cast<std::int64_t>(std::min(delai_corps_secondes, max)));
  return AgentHttp(d);
}

Resultat<EnTetes, EchecTransfert> AgentHttp::get(const Requete& requete, const SurEnTetes& sur_en_tetes,
                                                 const SurCorps& sur_corps) const {
  reseau::Base base;
  base.protocoles = "http,https";
  // A handle or an option that libcurl refuses fails the transfer as the network would.
  const auto en_echec = [](std::string raison) {
    return EchecTransfert{EchecTransfert::Raison::Reseau, std::move(raison)};
  };
  auto poignee = reseau::Poignee::creer(base);
  if (!poignee) return Echec{en_echec(std::move(poignee.erreur()))};
  CURL* curl = poignee->curl();
  Transfert t;
  t.delais = &delais_;
  t.sur_en_tetes = &sur_en_tetes;
  t.sur_corps = &sur_corps;
  t.arreter = &requete.arreter;
  t.curl = curl;

  curl_slist* liste = nullptr;
  for (const auto& [nom, valeur] : requete.en_tetes) liste = curl_slist_append(liste, (nom + ": " + valeur).c_str());
  // Handed to the handle, because libcurl reads the list during the transfer.
  poignee->garder(liste);

  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_URL, requete.url.c_str()), en_echec);
  // A redirect is not followed and reaches the caller as an ordinary head.
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_FOLLOWLOCATION, 0L), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(delais_.connexion.count() * 1000)),
                  en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_HTTPHEADER, liste), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_HEADERFUNCTION, sur_ligne_en_tete), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_HEADERDATA, &t), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_WRITEFUNCTION, sur_donnees), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_WRITEDATA, &t), en_echec);
  // Without this, libcurl never calls sur_progression, and neither the deadlines nor the stop
  // request would be checked.
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_NOPROGRESS, 0L), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_XFERINFOFUNCTION, sur_progression), en_echec);
  ESSAYER_TRADUIT(reseau::regler(curl, CURLOPT_XFERINFODATA, &t), en_echec);
  // A stalled peer still triggers the progress callback about once a second,
  // so the limits above are enforced even when no byte arrives.

  const CURLcode code = curl_easy_perform(curl);

  // Checked first, since a deadline abort also sets libcurl's code to an abort.
  if (t.delai_depasse) {
    const bool tete = *t.delai_depasse == EchecTransfert::Raison::DelaiEnTete;
    return Echec{EchecTransfert{*t.delai_depasse, tete ? "pas de réponse du serveur dans le délai"
                                                        : "le téléchargement a dépassé son délai"}};
  }
  if (t.interrompu) return Echec{EchecTransfert{EchecTransfert::Raison::Interrompu, "transfert interrompu"}};
  if (code != CURLE_OK) {
    if (code == CURLE_OPERATION_TIMEDOUT && !t.en_tetes_recus) {
      return Echec{EchecTransfert{EchecTransfert::Raison::Reseau, "connexion impossible dans le délai"}};
    }
    return Echec{EchecTransfert{EchecTransfert::Raison::Reseau, curl_easy_strerror(code)}};
  }
  // A transfer that succeeds without a finished head, such as an empty answer, is still a failure.
  if (!t.en_tetes_recus) return Echec{EchecTransfert{EchecTransfert::Raison::Reseau, "réponse sans en-têtes"}};
  return std::move(t.en_tetes);
}

}  // namespace telechargement
