#include "service.hpp"

#include <sodium.h>

#include <algorithm>

#include "etat.hpp"
#include "mot_de_passe.hpp"
#include "routes.hpp"

namespace service {
namespace fs = std::filesystem;

Service::Service(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}
Service::~Service() = default;

Resultat<std::unique_ptr<Service>, std::string> Service::creer(const Options& o) {
  if (!sodium_pret()) return Echec{std::string("libsodium ne démarre pas")};
  std::error_code ec;
  if (!fs::is_directory(o.donnees, ec)) return Echec{o.donnees.string() + " : dossier de données absent"};
  auto contexte = contexte_serveur(o.certificat, o.cle);
  if (!contexte) return Echec{contexte.erreur()};
  auto etat = std::make_unique<Etat>(o);
  unsigned char graine[32];
  randombytes_buf(graine, sizeof graine);
  const auto debut = std::chrono::steady_clock::now();
  auto leurre =
      hacher_mot_de_passe(std::string_view(reinterpret_cast<const char*>(graine), sizeof graine), o.cout_hachage);
  const auto duree = std::chrono::steady_clock::now() - debut;
  if (!leurre) return Echec{leurre.erreur()};
  etat->hachage_leurre = std::move(*leurre);
  // Checking a password costs what making its hash did: the sign-in queue
  // knows the time of one before the first sign-in comes.
  Serveur::Reglages reglages = o.connexions;
  if (reglages.duree_etape.count() == 0) reglages.duree_etape = duree;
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
