#include "service.hpp"

#include <sodium.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "etat.hpp"
#include "mot_de_passe.hpp"
#include "routes.hpp"

namespace service {
namespace fs = std::filesystem;
namespace {

// The decoy hash, made `ensemble` times at once (each of a password drawn
// at random), and the time they took together.
struct Leurre {
  std::string hachage;
  std::chrono::nanoseconds duree{0};
};
Resultat<Leurre, std::string> hacher_le_leurre(const Options& o, std::size_t ensemble) {
  std::vector<std::optional<Resultat<std::string, std::string>>> hachages(std::max<std::size_t>(1, ensemble));
  const auto hacher = [&o](std::optional<Resultat<std::string, std::string>>& h) {
    unsigned char graine[32];
    randombytes_buf(graine, sizeof graine);
    h.emplace(o.hachage(std::string_view(reinterpret_cast<const char*>(graine), sizeof graine), o.cout_hachage));
  };
  const auto debut = std::chrono::steady_clock::now();
  std::vector<std::thread> fils;
  for (std::size_t i = 1; i < hachages.size(); ++i) {
    try {
      fils.emplace_back(hacher, std::ref(hachages[i]));
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: timed with those it gave
    }
  }
  hacher(hachages.front());
  for (auto& f : fils) f.join();
  const auto duree = std::chrono::steady_clock::now() - debut;
  for (const auto& h : hachages) {
    if (h && !*h) return Echec{h->erreur()};
  }
  return Leurre{std::move(**hachages.front()), duree};
}

}  // namespace

Service::Service(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
Service::~Service() = default;

Resultat<std::unique_ptr<Service>, std::string> Service::creer(const Options& o) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  std::error_code ec;
  if (!fs::is_directory(o.donnees, ec)) return Echec{o.donnees.string() + " : dossier de données absent"};
  auto contexte = contexte_serveur(o.certificat, o.cle);
  if (!contexte) return Echec{contexte.erreur()};
  auto etat = std::make_unique<Etat>(o);
  // Checking a password costs what making its hash did: the sign-in queue
  // knows the time of one before the first sign-in comes, timed as the
  // first burst will hash, as many at once as take a place together (on a
  // busy machine, each takes longer then than alone).
  Serveur::Reglages reglages = o.connexions;
  const bool a_mesurer = reglages.duree_etape.count() == 0;
  auto leurre = hacher_le_leurre(o, a_mesurer ? std::min(reglages.places, reglages.ouvriers) : 1);
  if (!leurre) return Echec{leurre.erreur()};
  etat->hachage_leurre = std::move(leurre->hachage);
  if (a_mesurer) reglages.duree_etape = leurre->duree;
  etat->serveur = std::make_unique<Serveur>(std::move(*contexte), reglages);
  etat->file_d_attente = &etat->serveur->file_d_attente();

  auto& s = *etat->serveur;
  s.set_payload_max_length(max_corps_requete);
  s.set_keep_alive_max_count(100);
  installer_routes(*etat, s);
  return std::unique_ptr<Service>(new Service(std::move(etat)));
}

Resultat<int, std::string> Service::lier() { return etat_->serveur->lier(etat_->options.adresse, etat_->options.port); }

Resultat<void, std::string> Service::servir() { return etat_->serveur->servir(); }

void Service::arreter() { etat_->serveur->arreter(); }

std::chrono::nanoseconds Service::duree_hachage() const { return etat_->file_d_attente->duree_etape(); }

}  // namespace service
