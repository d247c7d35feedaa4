/*
 * Downloads module files over HTTPS with libcurl's multi interface in pull mode, and runs installs
 * on a separate thread. Https::open builds a TransfertHttps and starts it until the final status
 * is known. The transfer is returned as a Lecteur only on a 200 answer. install then pulls the
 * body through lire, which drives libcurl only as far as the next buffered bytes. ModuleJob::start
 * runs install on a named thread that shares its progress and result slot with the job. result()
 * reads that slot under its lock and stays empty until the thread stores an outcome.
 */
#include "module_job.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "fils.hpp"
#include "reseau.hpp"
#include "reseau_option.hpp"
#include "suivi_reponse.hpp"
#include "texte.hpp"

namespace modules {
namespace {

using Horloge = std::chrono::steady_clock;

// Clamps to at least 1 ms, since libcurl reads 0 as "no limit". A zero or negative duration
// therefore still times out, and a huge one cannot overflow `long`.
long en_ms(std::chrono::milliseconds d) {
  return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(d.count(), 1, std::numeric_limits<long>::max()));
}

// One GET driven step by step through libcurl's multi interface, so that the
// body can be pulled by the installer's reads on the installer's own thread.
class TransfertHttps : public Lecteur {
 public:
  // `limite` is the most body bytes buffered and delivered; beyond it the transfer is cut.
  TransfertHttps(Https::Reglages r, std::uint64_t limite) : reglages_(std::move(r)), limite_(limite) {}
  TransfertHttps(const TransfertHttps&) = delete;
  TransfertHttps& operator=(const TransfertHttps&) = delete;

  // Order matters: the easy handle leaves the multi handle before the easy handle is freed, and
  // the multi handle is cleaned up last.
  ~TransfertHttps() override {
    if (multi_ && easy_) curl_multi_remove_handle(multi_, easy_);
    poignee_.reset();
    if (multi_) curl_multi_cleanup(multi_);
  }

  // Sends the request and waits for the final answer's status; the object
  // must not move afterwards (libcurl keeps its address).
  Resultat<std::uint16_t, std::string> demarrer(const std::string& url) {
    reseau::Base base;
    if (!reglages_.autorites.empty()) base.autorite = reglages_.autorites;
    auto poignee = reseau::Poignee::creer(base);
    if (!poignee) return Echec{std::move(poignee.erreur())};
    poignee_.emplace(std::move(*poignee));
    easy_ = poignee_->curl();
    multi_ = curl_multi_init();
    if (!multi_) return Echec{std::string("initialisation de libcurl impossible")};
    // Cleared so that texte_echec can tell whether libcurl wrote a detailed message.
    erreur_[0] = '\0';
    ESSAYER(reseau::regler(easy_, CURLOPT_URL, url.c_str()));
    ESSAYER(reseau::regler(easy_, CURLOPT_FOLLOWLOCATION, 1L));
    ESSAYER(reseau::regler(easy_, CURLOPT_MAXREDIRS, reglages_.redirections));
    ESSAYER(reseau::regler(easy_, CURLOPT_CONNECTTIMEOUT_MS, en_ms(reglages_.connexion)));
    ESSAYER(reseau::regler(easy_, CURLOPT_TIMEOUT_MS, en_ms(reglages_.total)));
    ESSAYER(reseau::regler(easy_, CURLOPT_ERRORBUFFER, erreur_));
    // libcurl stores `this` for every callback. Copying is deleted, and open keeps the object
    // behind a unique_ptr so its address stays fixed.
    ESSAYER(reseau::regler(easy_, CURLOPT_PREREQFUNCTION, sur_requete));
    ESSAYER(reseau::regler(easy_, CURLOPT_PREREQDATA, this));
    ESSAYER(reseau::regler(easy_, CURLOPT_HEADERFUNCTION, sur_en_tete));
    ESSAYER(reseau::regler(easy_, CURLOPT_HEADERDATA, this));
    ESSAYER(reseau::regler(easy_, CURLOPT_WRITEFUNCTION, sur_donnees));
    ESSAYER(reseau::regler(easy_, CURLOPT_WRITEDATA, this));
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return Echec{std::string("libcurl a refusé le transfert")};
    derniere_activite_ = Horloge::now();

    // Drives the transfer until the header callback has found the final status, or until the
    // transfer ends. If it ended without one, libcurl's own response code is used when no error
    // occurred.
    if (auto e = attendre([this] { return statut_final_.has_value(); })) return Echec{std::move(*e)};
    if (!statut_final_) {
      if (code_ != CURLE_OK) return Echec{texte_echec()};
      long statut = 0;
      curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &statut);
      // A code of 0 means no status line was seen, so it is reported as a missing status.
      if (statut <= 0 || statut > 999) return Echec{std::string("réponse sans statut")};
      statut_final_ = static_cast<std::uint16_t>(statut);
    }
    return *statut_final_;
  }

  Resultat<std::size_t, std::string> lire(char* tampon, std::size_t taille) override {
    // Returns end-of-data once `limite_` bytes have been delivered. Since open sets the limit to
    // size+1, an over-long body shows up as size+1 bytes at the caller.
    if (livre_ >= limite_ || taille == 0) return std::size_t{0};
    // Each read counts as activity, so time the installer spends between reads does not trip the
    // read timeout.
    derniere_activite_ = Horloge::now();
    if (auto e = attendre([this] { return debut_ < tampon_.size(); })) return Echec{std::move(*e)};
    if (debut_ == tampon_.size()) {
      // Running dry after an error reports libcurl's text. A transfer this object cut itself ends
      // with libcurl's write error, which `coupe_` turns back into a normal end.
      if (code_ != CURLE_OK && !coupe_) return Echec{texte_echec()};
      return std::size_t{0};
    }
    // For example, with limite_ 101, livre_ 100, a 4096-byte request and 500 bytes buffered, n is
    // 1.
    const std::uint64_t permis = limite_ - livre_;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({taille, tampon_.size() - debut_, permis}));
    std::memcpy(tampon, tampon_.data() + debut_, n);
    debut_ += n;
    livre_ += n;
    // Clearing the buffer once it has been consumed keeps it from holding the whole file as it
    // downloads.
    if (debut_ == tampon_.size()) {
      tampon_.clear();
      debut_ = 0;
    }
    return n;
  }

 private:
  // Drives the transfer until `pret` holds or it ends; a text on failure.
  template <class Pret>
  std::optional<std::string> attendre(Pret pret) {
    // Each turn runs libcurl, collects completion messages, then checks readiness and the
    // deadlines before polling.
    while (!pret() && !fini_) {
      int actifs = 0;
      if (const CURLMcode mc = curl_multi_perform(multi_, &actifs); mc != CURLM_OK) return curl_multi_strerror(mc);
      int restants = 0;
      while (CURLMsg* m = curl_multi_info_read(multi_, &restants)) {
        if (m->msg == CURLMSG_DONE) {
          fini_ = true;
          code_ = m->data.result;
        }
      }
      if (pret() || fini_) break;
      if (auto e = delai_depasse()) return e;
      // The 100 ms poll bound keeps delai_depasse being checked even while the connection is
      // silent.
      if (const CURLMcode mc = curl_multi_poll(multi_, nullptr, 0, 100, nullptr); mc != CURLM_OK) {
        return curl_multi_strerror(mc);
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> delai_depasse() const {
    // Until the first request goes out, only libcurl's connect and total limits apply.
    if (!requete_envoyee_) return std::nullopt;  // connecting: libcurl's own limit applies
    const auto maintenant = Horloge::now();
    // The header deadline runs from the last request sent until a final status arrives. The read
    // deadline runs from the last callback or read.
    if (!statut_final_ && maintenant - *requete_envoyee_ > reglages_.en_tete) {
      return std::string("pas de réponse du serveur dans le délai");
    }
    if (maintenant - derniere_activite_ > reglages_.lecture) {
      return std::string("le serveur n'envoie plus rien : délai de lecture dépassé");
    }
    return std::nullopt;
  }

  std::string texte_echec() const {
    // The detailed buffer is preferred over libcurl's generic text for the code.
    if (erreur_[0] != '\0') return erreur_;
    return curl_easy_strerror(code_);
  }

  // Each hop's request goes out once its connection (and TLS) is up.
  static int sur_requete(void* u, char*, char*, int, int) {
    auto& t = *static_cast<TransfertHttps*>(u);
    t.requete_envoyee_ = t.derniere_activite_ = Horloge::now();
    return CURL_PREREQFUNC_OK;
  }

  static size_t sur_en_tete(char* donnees, size_t taille, size_t n, void* u) {
    auto& t = *static_cast<TransfertHttps*>(u);
    t.derniere_activite_ = Horloge::now();
    // The status is fetched from libcurl only when the tracker asks for it. Once `suivi_.finale()`
    // yields a value, `statut_final_` is kept as it is.
    t.suivi_.ligne(std::string_view(donnees, taille * n), [&t] {
      long statut = 0;
      curl_easy_getinfo(t.easy_, CURLINFO_RESPONSE_CODE, &statut);
      return statut;
    });
    if (!t.statut_final_) t.statut_final_ = t.suivi_.finale();
    return taille * n;
  }

  static size_t sur_donnees(char* donnees, size_t taille, size_t n, void* u) {
    auto& t = *static_cast<TransfertHttps*>(u);
    t.derniere_activite_ = Horloge::now();
    const std::size_t total = taille * n;
    // An empty or non-200 status compares unequal to 200. Such a body is accepted and dropped so
    // that the transfer can run to its end.
    if (t.statut_final_ != 200) return total;  // a body that is never read
    // Past the size limit the rest is not wanted: stop the transfer there.
    const std::uint64_t place = t.limite_ - t.accepte_;
    const std::size_t pris = static_cast<std::size_t>(std::min<std::uint64_t>(total, place));
    t.tampon_.append(donnees, pris);
    t.accepte_ += pris;
    if (pris < total) {
      t.coupe_ = true;
      return 0;
    }
    return total;
  }

  const Https::Reglages reglages_;
  const std::uint64_t limite_;
  std::optional<reseau::Poignee> poignee_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  // Registered with CURLOPT_ERRORBUFFER, so it must live exactly as long as the easy handle; as a
  // member, it does.
  char erreur_[CURL_ERROR_SIZE] = {};
  bool fini_ = false;
  CURLcode code_ = CURLE_OK;
  bool coupe_ = false;
  suivi_reponse::Suivi suivi_;
  std::optional<std::uint16_t> statut_final_;
  std::optional<Horloge::time_point> requete_envoyee_;
  Horloge::time_point derniere_activite_ = Horloge::now();
  std::string tampon_;
  std::size_t debut_ = 0;
  std::uint64_t accepte_ = 0;  // body bytes taken into the buffer
  std::uint64_t livre_ = 0;    // body bytes handed to the reader's caller
};

}  // namespace

Https::Https() : Https(Reglages{}) {}

Https::Https(Reglages agent) : agent_(std::move(agent)) { reseau::initialiser(); }

Resultat<std::unique_ptr<Lecteur>, erreur::Erreur> Https::open(const ModuleFile& fichier) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The extra byte lets the reader detect a body longer than declared. The `max` case avoids
  // overflowing size+1. For example, size 1000 gives a limit of 1001.
  auto transfert = std::make_unique<TransfertHttps>(agent_, fichier.size == max ? max : fichier.size + 1);
  auto statut = transfert->demarrer(fichier.url);
  if (!statut) return Echec{erreur::Erreur::reseau(std::move(statut.erreur()))};
  // On a non-200 answer the transfer object is destroyed here, along with its libcurl handles.
  if (*statut != 200) return Echec{erreur::Erreur::http(*statut)};
  return std::unique_ptr<Lecteur>(std::move(transfert));
}

ModuleJob ModuleJob::start(Module module, std::filesystem::path dossier, std::shared_ptr<Source> source) {
  // Both pointers are shared with the thread's lambda, so the job can be copied or dropped while
  // the thread still writes.
  ModuleJob job{std::make_shared<Avancement>(), std::make_shared<Emplacement>()};
  auto corps = [module = std::move(module), dossier = std::move(dossier), source = std::move(source),
                avancement = job.avancement, resultat = job.resultat]() mutable {
    Issue issue = [&]() -> Issue {
      // Any exception becomes an installation failure, so the thread always stores an outcome.
      try {
        return install(*source, module, dossier, *avancement);
      } catch (...) {
        return Echec{erreur::Erreur::installation_echouee("erreur interne pendant l'installation du module")};
      }
    }();
    std::lock_guard garde(resultat->verrou);
    resultat->valeur = std::move(issue);
  };
  // When the thread cannot start, the lambda never runs, so the failure is stored here instead.
  if (!fils::lancer("velmora-suite-module", std::move(corps))) {
    // A job whose thread never ran must still end, or its poller waits forever.
    std::lock_guard garde(job.resultat->verrou);
    job.resultat->valeur = Echec{erreur::Erreur::installation_echouee("le fil du module n'a pas pu démarrer")};
  }
  return job;
}

// Returns a copy taken under the lock; it is empty until an outcome has been stored.
std::optional<ModuleJob::Issue> ModuleJob::result() const {
  std::lock_guard garde(resultat->verrou);
  return resultat->valeur;
}

}  // namespace modules
