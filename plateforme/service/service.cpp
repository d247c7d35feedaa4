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
  etat->serveur = std::make_unique<Serveur>(std::move(*contexte), o.delais,
                                            static_cast<std::size_t>(std::max(1, o.fils)));
  unsigned char graine[32];
  randombytes_buf(graine, sizeof graine);
  auto leurre =
      hacher_mot_de_passe(std::string_view(reinterpret_cast<const char*>(graine), sizeof graine), o.cout_hachage);
  if (!leurre) return Echec{leurre.erreur()};
  etat->hachage_leurre = std::move(*leurre);

  auto& s = *etat->serveur;
  s.set_payload_max_length(max_corps_requete);
  s.set_idle_interval(0, 0);
  s.set_keep_alive_max_count(100);
  installer_routes(*etat, s);
  return std::unique_ptr<Service>(new Service(std::move(etat)));
}

Resultat<int, std::string> Service::lier() {
  auto& s = *etat_->serveur;
  const auto& o = etat_->options;
  if (o.port == 0) {
    const int port = s.bind_to_any_port(o.adresse);
    if (port <= 0) return Echec{"impossible d'écouter sur " + o.adresse};
    s.allonger_file();
    return port;
  }
  if (!s.bind_to_port(o.adresse, o.port)) return Echec{"impossible d'écouter sur " + o.adresse + ":" + std::to_string(o.port)};
  s.allonger_file();
  return o.port;
}

void Service::servir() { (void)etat_->serveur->servir(); }

void Service::arreter() { etat_->serveur->arreter(); }

}  // namespace service
