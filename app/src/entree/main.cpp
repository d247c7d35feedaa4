// The process entry: storage folder, log, command line, window, native loop.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "chemins.hpp"
#include "constantes.hpp"
#include "entree/boucle.hpp"
#include "entree/dossiers.hpp"
#include "entree/enveloppe.hpp"
#include "entree/journal.hpp"
#include "entree/ligne_commande.hpp"
#include "entree/transport.hpp"
#include "fichier.hpp"
#include "reseau.hpp"
#include "systeme.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  // Asking for the usage, or a command line the hub does not know, starts nothing.
  const auto options = entree::lire_options(arguments);
  if (!options) {
    std::fprintf(stderr, "velmora_suite : %s\n%s", options.erreur().c_str(), entree::usage);
    return 2;
  }
  if (options->aide) {
    if (const std::error_code ec = fichier::ecrire_sortie(entree::usage)) {
      std::fprintf(stderr, "velmora_suite : impossible d'écrire l'aide : %s\n", ec.message().c_str());
      return 1;
    }
    return 0;
  }

  // Large blocks (a decoded picture, the font atlas's pixels, a bake's scratch
  // space) are mapped on their own and given back when freed. By default the
  // threshold rises to the largest block freed so far, and the hub at rest
  // would keep tens of MiB of such blocks it no longer uses.
  systeme::rendre_grands_blocs(128 * 1024);
  // Before any thread: libcurl's process-wide start-up, and the demo build's
  // routes and authority for every transfer.
  const reseau::Effacement effacement = reseau::initialiser();
  entree::appliquer_demo();
  const auto maison = chemins::maison();
  // The libraries the hub loads (GLib, fontconfig) and the tools it starts
  // read HOME on their own: they get the same folder, never a relative one.
  if (maison) ::setenv("HOME", maison->c_str(), 1);
  const std::optional<std::filesystem::path> accueil =
      maison ? std::optional<std::filesystem::path>(*maison) : std::nullopt;
  const auto stockage = entree::dossier_stockage(accueil);

  entree::Journal::installer(stockage ? entree::Journal::ouvrir(*stockage) : -1);
  journal::ecrire(journal::Niveau::Info, "velmora_suite",
                  std::string("Velmora Suite ") + constantes::version + " démarre");
  if (!maison) journal::avertissement("velmora_suite", maison.erreur());
  if (!effacement.complet()) journal::avertissement("velmora_suite", effacement.manque());

  entree::DescriptionFenetre description = entree::decrire_fenetre(options->compact);
  if (stockage) description.etat_imgui = *stockage / "imgui.ini";
  if (const auto cache = entree::dossier_cache(accueil)) description.cache_polices = *cache / "polices";

  entree::Lancement lancement;
  lancement.donnees = stockage;
  lancement.module = options->module;
  lancement.compact = options->compact;
  const auto executable = systeme::chemin_executable();
  if (accueil && executable) lancement.demarrage = reglages::Demarrage{*accueil, *executable};
  // A demo build runs against a service that scripts/run starts and stops:
  // started at login on its own it would reach nothing, so it offers no
  // launch at login (and never writes into the user's autostart folder).
  lancement.ouverture_au_demarrage_possible = !entree::build_demo();

  const auto resultat = entree::executer(description, [&](const entree::Creation& creation) {
    return entree::creer_app(creation, lancement);
  });
  if (!resultat) {
    std::fprintf(stderr, "velmora_suite : %s\n", resultat.erreur().c_str());
    return 1;
  }
  return 0;
}
