// What one service holds while it runs: its options, the HTTPS server and
// the queue its sign-ins' hashes wait in, the accounts, the tokens, the
// limiter, and the decoy hash that an unknown address is checked against.
#pragma once

#include <memory>
#include <string>

#include "serveur.hpp"
#include "service.hpp"

namespace service {

struct Service::Etat {
  Options options;
  std::unique_ptr<Serveur> serveur;
  // The server's; none where requests are handled without it (in process):
  // a hash then waits for nothing.
  FileDAttente* file_d_attente = nullptr;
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
