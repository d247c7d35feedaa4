#include "brivane_agent.hpp"

#include <curl/curl.h>

#include <memory>
#include <string_view>

#include "reseau.hpp"
#include "reseau_option.hpp"
#include "suivi_reponse.hpp"
#include "texte.hpp"

namespace velmora_suite_brivane::agent {
namespace {

constexpr int redirections_max = 10;

struct Transfert {
  explicit Transfert(bool suit) : suivi(suit) {}
  CURL* curl = nullptr;
  std::size_t plafond = 0;
  std::string corps;
  bool trop_long = false;
  suivi_reponse::Suivi suivi;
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

// One exchange. `suivre`: libcurl follows redirects itself; otherwise a
// redirect is the answer and `cible` receives its absolute target.
Resultat<Reponse, std::string> echanger(const std::string& url, const Requete& requete, const std::string* corps,
                                        const Transport& transport, std::size_t plafond, bool suivre,
                                        std::string& cible) {
  reseau::Base base;
  base.protocoles = "http,https";
  // A redirect may never lead to plain http: neither the password of a
  // sign-in nor a photo request leaves in clear.
  base.protocoles_redirection = "https";
  if (!transport.ca_file.empty()) base.autorite = transport.ca_file;
  if (!transport.connect_to.empty()) base.routes = transport.connect_to;
  auto poignee = reseau::Poignee::creer(base);
  if (!poignee) return Echec{std::move(poignee.erreur())};
  CURL* curl = poignee->curl();
  Transfert t(suivre);
  t.curl = curl;
  t.plafond = plafond;
  char erreur[CURL_ERROR_SIZE] = {};

  curl_slist* en_tetes = nullptr;
  for (const auto& ligne : requete.en_tetes) en_tetes = curl_slist_append(en_tetes, ligne.c_str());
  if (corps) en_tetes = curl_slist_append(en_tetes, "Expect:");
  poignee->garder(en_tetes);

  ESSAYER(reseau::regler(curl, CURLOPT_URL, url.c_str()));
  ESSAYER(reseau::regler(curl, CURLOPT_FOLLOWLOCATION, suivre ? 1L : 0L));
  ESSAYER(reseau::regler(curl, CURLOPT_MAXREDIRS, static_cast<long>(redirections_max)));
  ESSAYER(reseau::regler(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.total_timeout.count())));
  ESSAYER(reseau::regler(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transport.connect_timeout.count())));
  ESSAYER(reseau::regler(curl, CURLOPT_ERRORBUFFER, erreur));
  if (corps) {
    // libcurl copies a small body into its request buffer, which it frees:
    // the allocator reseau gives libcurl wipes every block it frees, and the
    // caller wipes its own buffer.
    ESSAYER(reseau::regler(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps->size())));
    ESSAYER(reseau::regler(curl, CURLOPT_POSTFIELDS, corps->data()));
  }
  ESSAYER(reseau::regler(curl, CURLOPT_HTTPHEADER, en_tetes));
  ESSAYER(reseau::regler(curl, CURLOPT_HEADERFUNCTION, sur_ligne_en_tete));
  ESSAYER(reseau::regler(curl, CURLOPT_HEADERDATA, &t));
  ESSAYER(reseau::regler(curl, CURLOPT_WRITEFUNCTION, sur_donnees));
  ESSAYER(reseau::regler(curl, CURLOPT_WRITEDATA, &t));

  const CURLcode code = curl_easy_perform(curl);
  if (!suivre) {
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) cible = location;
  }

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

// An address's scheme, host (lower case) and port, the default one spelled out.
std::optional<std::string> origine(const std::string& url) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  std::string r;
  for (const CURLUPart partie : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
    char* valeur = nullptr;
    if (curl_url_get(u.get(), partie, &valeur, CURLU_DEFAULT_PORT) != CURLUE_OK || !valeur) return std::nullopt;
    r += texte::minuscules_ascii(valeur);
    r += '\n';
    curl_free(valeur);
  }
  return r;
}

}  // namespace

bool meme_origine(const std::string& a, const std::string& b) {
  const auto oa = origine(a);
  return oa && oa == origine(b);
}

Resultat<Reponse, std::string> envoyer(const Requete& requete, const Transport& transport, std::size_t plafond) {
  if (!requete.meme_origine) {
    std::string inutile;
    return echanger(requete.url, requete, requete.corps ? &*requete.corps : nullptr, transport, plafond, true,
                    inutile);
  }
  // libcurl cannot keep redirects within an origin: they are followed here,
  // each hop checked before anything is sent to it.
  std::string url = requete.url;
  const std::string* corps = requete.corps ? &*requete.corps : nullptr;
  for (int saut = 0;; ++saut) {
    std::string cible;
    auto reponse = echanger(url, requete, corps, transport, plafond, false, cible);
    if (!reponse) return reponse;
    const std::uint16_t s = reponse->statut;
    const bool redirection = s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
    if (!redirection || cible.empty() || saut >= redirections_max || !cible.starts_with("https://") ||
        !meme_origine(requete.url, cible)) {
      return reponse;
    }
    // As libcurl does: 307 and 308 repeat the request, the others turn it into a GET.
    if (s != 307 && s != 308) corps = nullptr;
    url = std::move(cible);
  }
}

}  // namespace velmora_suite_brivane::agent
