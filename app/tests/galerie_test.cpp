// The gallery's command line, run as the real program in a folder of its own
// and without a display: asking for help, or naming an option it does not
// know, never renders a page nor writes a file; a page asked for says that
// there is no display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processus.hpp"
#include "support.hpp"

namespace {

struct Cas {
  std::vector<std::string> arguments;
  int statut;
  std::string sortie;   // what standard output starts with
  std::string erreurs;  // what standard error starts with
};

TEST(Galerie, AideEtOptionsInconnues) {
  const std::string usage = "utilisation : velmora_galerie [--echelle N]";
  const std::vector<Cas> cas = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--echelle", "2", "--connexion", "--help"}, 0, usage, ""},
      {{"--inconnue"}, 2, "", "velmora_galerie : option inconnue : --inconnue\n" + usage},
      {{"--connexion", "--aide"}, 2, "", "velmora_galerie : option inconnue : --aide\n" + usage},
      {{"--demo", "a.png", "b.png"}, 2, "", "velmora_galerie : argument en trop : b.png\n" + usage},
      {{"--echelle"}, 2, "", "velmora_galerie : --echelle attend une valeur\n" + usage},
      {{"--echelle", "deux", "--demo"}, 2, "", "velmora_galerie : échelle invalide : deux\n" + usage},
      {{"--echelle", "0", "--demo"}, 2, "", "velmora_galerie : échelle invalide : 0\n" + usage},
      // A page asked for without a display: the reason, and the status that tells a skip.
      {{"--connexion"}, 77, "", "velmora_galerie : aucun affichage (lance-la sous Xvfb)\n"},
  };
  for (const Cas& c : cas) {
    std::string nom;
    for (const auto& a : c.arguments) nom += a + " ";
    SCOPED_TRACE(nom);
    test_support::DossierTemporaire dossier;
    // In its own folder and without a display: a page it would render by
    // mistake fails for want of a display, and a file it would write shows.
    std::vector<std::string> a = {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-C", dossier.chemin().string(),
                                  VELMORA_GALERIE};
    a.insert(a.end(), c.arguments.begin(), c.arguments.end());
    const auto r = processus::executer("/usr/bin/env", a);
    ASSERT_TRUE(r.ok()) << r.erreur().detail;
    EXPECT_EQ(r->statut, c.statut) << r->erreurs;
    // What each stream starts with; a stream nothing is expected on stays empty.
    EXPECT_EQ(c.sortie.empty() ? r->sortie : r->sortie.substr(0, c.sortie.size()), c.sortie);
    EXPECT_EQ(c.erreurs.empty() ? r->erreurs : r->erreurs.substr(0, c.erreurs.size()), c.erreurs);
    EXPECT_TRUE(test_support::noms_dans(dossier.chemin()).empty());
  }
}

}  // namespace
