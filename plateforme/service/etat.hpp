// What one service holds while it runs: its options, the HTTPS server, the
// accounts, the tokens, the limiter, and the decoy hash that an unknown
// address is checked against.
#pragma once

#include <memory>
#include <string>

#include "serveur.hpp"
#include "service.hpp"

namespace service {

struct Service::Etat {
  Options options;
  std::unique_ptr<Serveur> serveur;
  Comptes comptes;
  Jetons jetons;
  Limiteur limiteur;
  std::string hachage_leurre;

  explicit Etat(const Options& o)
      : options(o),
        comptes(o.donnees),
        jetons(o.donnees / "jetons.json", o.duree_jeton, o.ecriture_jetons),
        limiteur(o.limites) {}
};

}  // namespace service
