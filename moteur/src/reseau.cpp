#include "reseau.hpp"

#include <curl/curl.h>
#include <curl/options.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "constantes.hpp"
#include "reseau_option.hpp"
#include "systeme.hpp"

namespace reseau {
namespace {

Acheminement& ACHEMINEMENT() {
  static Acheminement a;
  return a;
}
std::atomic<bool> FIXE{false};

// libcurl and OpenSSL free their buffers as they are: a request's body (a
// sign-in's password, which libcurl copies into its request buffer) would
// stay readable in freed memory. Every block they free is overwritten first,
// and a block they grow is moved, never left behind unwiped.
void liberer_efface(void* p) {
  if (p == nullptr) return;
  systeme::effacer(p, systeme::taille_bloc(p));
  std::free(p);
}

void* reallouer_efface(void* p, std::size_t n) {
  if (p == nullptr) return std::malloc(n);
  if (n == 0) {
    liberer_efface(p);
    return nullptr;
  }
  void* q = std::malloc(n);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, std::min(n, systeme::taille_bloc(p)));
  liberer_efface(p);
  return q;
}

// Set when libcurl frees through our allocator: libcurl started before keeps
// its own and still answers its start-up with success.
std::atomic<bool> CURL_EFFACE{false};
void curl_liberer(void* p) {
  CURL_EFFACE.store(true);
  liberer_efface(p);
}

void* curl_malloc(std::size_t n) { return std::malloc(n); }
void* curl_calloc(std::size_t nombre, std::size_t taille) { return std::calloc(nombre, taille); }
char* curl_strdup(const char* s) {
  const std::size_t n = std::strlen(s) + 1;
  char* copie = static_cast<char*>(std::malloc(n));
  if (copie != nullptr) std::memcpy(copie, s, n);
  return copie;
}

void* ssl_malloc(std::size_t n, const char*, int) { return std::malloc(n); }
void* ssl_realloc(void* p, std::size_t n, const char*, int) { return reallouer_efface(p, n); }
void ssl_free(void* p, const char*, int) { liberer_efface(p); }

}  // namespace

bool fixer_acheminement(Acheminement acheminement) {
  if (FIXE.exchange(true)) return false;
  ACHEMINEMENT() = std::move(acheminement);
  return true;
}

const Acheminement& acheminement() { return ACHEMINEMENT(); }

Resultat<void, std::string> verifier(CURLcode code, CURLoption option) {
  if (code == CURLE_OK) return {};
  const curl_easyoption* o = curl_easy_option_by_id(option);
  const std::string nom = o != nullptr ? std::string("CURLOPT_") + o->name : "option " + std::to_string(option);
  return Echec{nom + " refusé par libcurl : " + curl_easy_strerror(code)};
}

std::string Effacement::manque() const {
  std::string r;
  const auto ajouter = [&r](const char* bibliotheque) {
    r += r.empty() ? "" : " ; ";
    r += std::string("la mémoire libérée par ") + bibliotheque +
         " n'est pas effacée (démarrée avant le hub, elle garde son allocateur) : un mot de passe ou un jeton "
         "peut y rester lisible";
  };
  if (!openssl) ajouter("OpenSSL");
  if (!curl) ajouter("libcurl");
  return r;
}

Effacement initialiser() {
  static std::once_flag fait;
  static Effacement effacement;
  std::call_once(fait, [] {
    // OpenSSL takes them only before its first allocation, which libcurl's
    // start-up makes; later (a library already used it) it refuses.
    effacement.openssl = CRYPTO_set_mem_functions(ssl_malloc, ssl_realloc, ssl_free) == 1;
    const CURLcode code = curl_global_init_mem(CURL_GLOBAL_DEFAULT, curl_malloc, curl_liberer, reallouer_efface,
                                               curl_strdup, curl_calloc);
    // libcurl already started answers success and keeps its allocator: a
    // block it makes and frees shows which one it uses.
    if (code == CURLE_OK) {
      char* essai = curl_easy_escape(nullptr, "essai", 5);
      curl_free(essai);
      effacement.curl = essai != nullptr && CURL_EFFACE.load();
    }
  });
  return effacement;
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

  // A refusal of any of them fails the handle: most carry a security rule.
  ESSAYER(regler(c, CURLOPT_PROTOCOLS_STR, base.protocoles));
  ESSAYER(regler(c, CURLOPT_REDIR_PROTOCOLS_STR, base.protocoles_redirection));
  ESSAYER(regler(c, CURLOPT_SSL_VERIFYPEER, 1L));
  ESSAYER(regler(c, CURLOPT_SSL_VERIFYHOST, 2L));
  ESSAYER(regler(c, CURLOPT_NOSIGNAL, 1L));
  ESSAYER(regler(c, CURLOPT_USERAGENT, constantes::agent_utilisateur));
  if (!autorite.empty()) {
    // Only the given authorities: neither the built-in file nor the system's folder.
    ESSAYER(regler(c, CURLOPT_CAINFO, autorite.c_str()));
    ESSAYER(regler(c, CURLOPT_CAPATH, static_cast<const char*>(nullptr)));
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
    ESSAYER(regler(c, CURLOPT_CONNECT_TO, liste));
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
