#include "brivane_agent.hpp"

#include <curl/curl.h>

#include <string_view>

#include "agent_http.hpp"
#include "constantes.hpp"
#include "suivi_reponse.hpp"

namespace velmora_suite_brivane::agent {
namespace {

struct Transfert {
  CURL* curl = nullptr;
  std::size_t plafond = 0;
  std::string corps;
  bool trop_long = false;
  suivi_reponse::Suivi suivi;
  std::uint16_t statut = 0;
};

size_t sur_ligne_en_tete(char* donnees, size_t taille, size_t n, void* u) {
  auto& t = *static_cast<Transfert*>(u);
  t.suivi.ligne(std::string_view(donnees, taille * n), [&t] {
    long statut = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &statut);
    return statut;
  });
  return taille * n;
}

size_t sur_donnees(char* donnees, size_t taille, size_t n, void* u) {
  auto& t = *static_cast<Transfert*>(u);
  const std::size_t longueur = taille * n;
  if (longueur > t.plafond - t.corps.size()) {
    t.trop_long = true;
    return 0;
  }
  try {
    t.corps.append(donnees, longueur);
  } catch (...) {
    return 0;
  }
  return longueur;
}

struct Listes {
  curl_slist* en_tetes = nullptr;
  curl_slist* routes = nullptr;
  ~Listes() {
    curl_slist_free_all(en_tetes);
    curl_slist_free_all(routes);
  }
};

}  // namespace

Resultat<Reponse, std::string> envoyer(const Requete& requete, const Transport& transport, std::size_t plafond) {
  telechargement::initialiser_reseau();
  CURL* curl = curl_easy_init();
  if (!curl) return Echec{std::string("curl_easy_init")};
  Transfert t;
  t.curl = curl;
  t.plafond = plafond;
  char erreur[CURL_ERROR_SIZE] = {};

  Listes listes;
  for (const auto& ligne : requete.en_tetes) listes.en_tetes = curl_slist_append(listes.en_tetes, ligne.c_str());
  for (const auto& route : transport.connect_to) listes.routes = curl_slist_append(listes.routes, route.c_str());

  curl_easy_setopt(curl, CURLOPT_URL, requete.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect may never lead to plain http: neither the password of a
  // sign-in nor a photo request leaves in clear.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, constantes::agent_utilisateur);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!transport.ca_file.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, transport.ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  }
  if (listes.routes) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, listes.routes);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, erreur);
  if (requete.corps) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, requete.corps->data());
    listes.en_tetes = curl_slist_append(listes.en_tetes, "Expect:");
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, listes.en_tetes);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, sur_ligne_en_tete);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, sur_donnees);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  std::string detail;
  if (t.trop_long) {
    detail = "réponse de plus de " + std::to_string(plafond) + " octets";
  } else if (code != CURLE_OK) {
    detail = erreur[0] ? std::string(erreur) : std::string(curl_easy_strerror(code));
  }
  if (!t.suivi.finale()) return Echec{detail.empty() ? std::string("réponse sans en-têtes") : detail};
  Reponse r;
  r.statut = *t.suivi.finale();
  r.corps_lu = code == CURLE_OK && !t.trop_long;
  if (r.corps_lu) r.corps = std::move(t.corps);
  r.detail = std::move(detail);
  return r;
}

}  // namespace velmora_suite_brivane::agent
