#include "reseau.hpp"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <utility>

#include "constantes.hpp"

namespace reseau {
namespace {

Acheminement& ACHEMINEMENT() {
  static Acheminement a;
  return a;
}
std::atomic<bool> FIXE{false};

// One option that carries a security rule: its refusal is a failure.
Resultat<void, std::string> exiger(CURLcode code, const char* option) {
  if (code != CURLE_OK) return Echec{std::string(option) + " refusé par libcurl : " + curl_easy_strerror(code)};
  return {};
}

}  // namespace

bool fixer_acheminement(Acheminement acheminement) {
  if (FIXE.exchange(true)) return false;
  ACHEMINEMENT() = std::move(acheminement);
  return true;
}

const Acheminement& acheminement() { return ACHEMINEMENT(); }

void initialiser() {
  static std::once_flag fait;
  std::call_once(fait, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Resultat<Poignee, std::string> Poignee::creer(const Base& base) {
  initialiser();
  Poignee p;
  p.curl_ = curl_easy_init();
  if (!p.curl_) return Echec{std::string("initialisation de libcurl impossible")};
  CURL* c = p.curl_;
  const Acheminement& processus = acheminement();
  const std::filesystem::path& autorite = base.autorite ? *base.autorite : processus.autorite;
  const std::vector<std::string>& routes = base.routes ? *base.routes : processus.routes;

  const std::pair<CURLcode, const char*> options[] = {
      {curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, base.protocoles), "CURLOPT_PROTOCOLS_STR"},
      {curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, base.protocoles_redirection), "CURLOPT_REDIR_PROTOCOLS_STR"},
      {curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L), "CURLOPT_SSL_VERIFYPEER"},
      {curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L), "CURLOPT_SSL_VERIFYHOST"},
      {curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "CURLOPT_NOSIGNAL"},
      {curl_easy_setopt(c, CURLOPT_USERAGENT, constantes::agent_utilisateur), "CURLOPT_USERAGENT"},
  };
  for (const auto& [code, nom] : options) {
    ESSAYER(exiger(code, nom));
  }
  if (!autorite.empty()) {
    // Only the given authorities: neither the built-in file nor the system's folder.
    ESSAYER(exiger(curl_easy_setopt(c, CURLOPT_CAINFO, autorite.c_str()), "CURLOPT_CAINFO"));
    ESSAYER(exiger(curl_easy_setopt(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr)), "CURLOPT_CAPATH"));
  }
  if (!routes.empty()) {
    curl_slist* liste = nullptr;
    for (const auto& route : routes) {
      curl_slist* suite = curl_slist_append(liste, route.c_str());
      if (!suite) {
        curl_slist_free_all(liste);
        return Echec{std::string("mémoire insuffisante pour les routes")};
      }
      liste = suite;
    }
    p.garder(liste);
    ESSAYER(exiger(curl_easy_setopt(c, CURLOPT_CONNECT_TO, liste), "CURLOPT_CONNECT_TO"));
  }
  return p;
}

Poignee::Poignee(Poignee&& autre) noexcept
    : curl_(std::exchange(autre.curl_, nullptr)), listes_(std::move(autre.listes_)) {
  autre.listes_.clear();
}

Poignee& Poignee::operator=(Poignee&& autre) noexcept {
  if (this != &autre) {
    liberer();
    curl_ = std::exchange(autre.curl_, nullptr);
    listes_ = std::move(autre.listes_);
    autre.listes_.clear();
  }
  return *this;
}

Poignee::~Poignee() { liberer(); }

void Poignee::liberer() {
  // The handle first: it may still point at the lists.
  if (curl_) curl_easy_cleanup(curl_);
  curl_ = nullptr;
  for (curl_slist* l : listes_) curl_slist_free_all(l);
  listes_.clear();
}

void Poignee::garder(curl_slist* liste) {
  if (liste) listes_.push_back(liste);
}

}  // namespace reseau
