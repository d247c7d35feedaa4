// The hub's command line, run as the real program with a home of its own and
// without a display: asking for the usage, or naming an argument it does not
// know, starts nothing (no log, no window) and says so in French; a start
// without a display says, in French, that the hub needs one. And a usage
// that cannot be written is a failure, of the hub as of the gallery and the
// account service.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fichier.hpp"
#include "processus.hpp"
#include "support.hpp"

namespace {

struct Cas {
  std::vector<std::string> arguments;
  int statut;
  std::string sortie;   // standard output, whole
  std::string erreurs;  // standard error, whole; for a start, its last line
};

TEST(Programme, AideRefusEtSansAffichage) {
  const std::string usage =
      "utilisation : velmora_suite [--compact] [--module ID]\n"
      "  --compact      démarre dans la fenêtre compacte\n"
      "  --module ID    ouvre la page Velmora AI sur le module ID\n"
      "  -h, --help     affiche cette aide\n";
  const std::string sans_affichage = "velmora_suite : aucun affichage (DISPLAY est vide) : le hub a besoin d'un écran\n";
  const std::vector<Cas> cas = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--compact", "--module", "vorn", "--help"}, 0, usage, ""},
      {{"--inconnue", "-h"}, 0, usage, ""},
      {{"--inconnue"}, 2, "", "velmora_suite : option inconnue : --inconnue\n" + usage},
      {{"--compact", "--aide"}, 2, "", "velmora_suite : option inconnue : --aide\n" + usage},
      {{"vorn"}, 2, "", "velmora_suite : argument en trop : vorn\n" + usage},
      // The options it knows start the hub, which finds no display.
      {{}, 1, "", sans_affichage},
      {{"--compact"}, 1, "", sans_affichage},
      {{"--module", "vorn"}, 1, "", sans_affichage},
      {{"--module"}, 1, "", sans_affichage},
  };
  for (const Cas& c : cas) {
    std::string nom;
    for (const auto& a : c.arguments) nom += a + " ";
    SCOPED_TRACE(nom);
    test_support::DossierTemporaire maison;
    std::vector<std::string> a = {"-i", "HOME=" + maison.chemin().string(), VELMORA_SUITE};
    // A sanitizer's own settings reach the program too.
    for (const char* nom_option : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = std::getenv(nom_option)) a.insert(a.begin() + 1, std::string(nom_option) + "=" + v);
    }
    a.insert(a.end(), c.arguments.begin(), c.arguments.end());
    const auto r = processus::executer("/usr/bin/env", a);
    ASSERT_TRUE(r.ok()) << r.erreur().detail;
    EXPECT_EQ(r->statut, c.statut) << r->erreurs;
    EXPECT_EQ(r->sortie, c.sortie);
    if (c.statut == 1) {
      // The start's own log line comes first; the reason is the last line.
      const auto debut = r->erreurs.rfind('\n', r->erreurs.size() - 2);
      EXPECT_EQ(r->erreurs.substr(debut == std::string::npos ? 0 : debut + 1), c.erreurs) << r->erreurs;
    } else {
      EXPECT_EQ(r->erreurs, c.erreurs);
      // Nothing started: no log, no storage folder.
      EXPECT_TRUE(test_support::noms_dans(maison.chemin()).empty());
    }
  }
}

TEST(Programme, UneAideQuiNePeutEtreEcriteEstUnEchec) {
  struct Cas {
    const char* programme;
    std::string nom;
  };
  for (const Cas& c : {Cas{VELMORA_SUITE, "velmora_suite"}, Cas{VELMORA_GALERIE, "velmora_galerie"},
                       Cas{VELMORA_SERVICE_PROGRAMME, "velmora_service"}}) {
    SCOPED_TRACE(c.nom);
    test_support::DossierTemporaire dossier;
    // Standard output on a device that takes nothing (no space left).
    fichier::Descripteur plein(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    fichier::Descripteur erreurs(::open((dossier / "erreurs").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(plein.fd, 0);
    ASSERT_GE(erreurs.fd, 0);
    const auto lance = processus::demarrer(
        c.programme, {"--help"}, {.sortie_fd = plein.fd, .erreurs_fd = erreurs.fd, .dossier = dossier.chemin().c_str()});
    ASSERT_TRUE(lance) << lance.erreur();
    const auto fin = processus::attendre(*lance);
    ASSERT_TRUE(fin) << fin.erreur().detail;
    EXPECT_EQ(fin->signal, 0);
    EXPECT_EQ(fin->statut, 1);
    EXPECT_EQ(test_support::lire_fichier(dossier / "erreurs"),
              c.nom + " : impossible d'écrire l'aide : " + std::make_error_code(std::errc::no_space_on_device).message() +
                  "\n");
  }
}

}  // namespace
