// The engine's error record: case numbers, the user's French sentences and
// the technical details, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "erreur.hpp"

using erreur::Erreur;

// Each row ties one factory to the numeric case it must carry, the exact sentence shown to the
// user and the technical detail. Factories without an argument are expected to give an empty
// detail. Those taking an app name put it into the message and leave the detail empty.
TEST(Erreur, ChaqueCasDonneSonMessageEtSonDetail) {
  struct Cas {
    Erreur erreur;
    std::uint16_t numero;
    std::string message, detail;
  };
  // The expected numbers run from 0 to 26 in row order, so the table also pins the enum's
  // underlying values: reordering the enum fails here even if every sentence stays the same.
  const Cas cas[] = {
      {Erreur::catalogue_absent(), 0,
       "Le catalogue des apps n'est pas encore en ligne. Tes apps installées restent utilisables.", ""},
      {Erreur::format_inconnu(2), 1,
       "Le catalogue des apps a changé de format. Mets à jour Velmora Suite pour le lire.", "format 2"},
      {Erreur::format_inconnu(UINT64_MAX), 1,
       "Le catalogue des apps a changé de format. Mets à jour Velmora Suite pour le lire.",
       "format 18446744073709551615"},
      {Erreur::catalogue_illisible("kellis.name : trop long"), 2,
       "Le catalogue des apps reçu est illisible. Rien n'a été modifié. Réessaie plus tard.",
       "kellis.name : trop long"},
      {Erreur::adresse_refusee("http refusé"), 3,
       "Cette adresse de téléchargement n'est pas autorisée. Rien n'a été téléchargé.", "http refusé"},
      {Erreur::reseau("connexion refusée"), 4, "Impossible de joindre le serveur. Vérifie ta connexion internet.",
       "connexion refusée"},
      {Erreur::http(502), 5,
       "Le serveur ne répond pas correctement (erreur 502). Réessaie dans un instant.", "HTTP 502"},
      {Erreur::session_expiree(), 6, "Ta session a expiré. Reconnecte-toi.", ""},
      {Erreur::acces_inactif(), 7,
       "Ton accès à la suite Velmora n'est pas activé. Demande à Velmora de l'activer dans Brivane.", ""},
      {Erreur::trop_gros(), 8,
       "Le fichier reçu est plus gros que prévu. Il a été supprimé et rien n'a été installé.", ""},
      {Erreur::incomplet(), 9, "Le téléchargement est incomplet. Rien n'a été installé. Réessaie.", ""},
      {Erreur::empreinte_fausse(), 10,
       "Le fichier téléchargé ne correspond pas à l'empreinte attendue. Rien n'a été installé.", ""},
      {Erreur::bloque(), 11, "Le téléchargement ne progresse plus. Vérifie ta connexion internet et réessaie.", ""},
      {Erreur::annule(), 12, "Téléchargement annulé.", ""},
      {Erreur::disque("No space left on device"), 13,
       "Impossible d'écrire sur le disque. Vérifie qu'il reste de la place.", "No space left on device"},
      {Erreur::paquet_invalide("pas de bundle"), 14,
       "Le paquet téléchargé ne contient pas l'app attendue. Rien n'a été installé.", "pas de bundle"},
      {Erreur::signature_invalide("codesign 1"), 15,
       "La signature de l'app n'est pas valide. Rien n'a été installé.", "codesign 1"},
      {Erreur::fermer_pour_mettre_a_jour("Velmora Kellis"), 16, "Ferme Velmora Kellis pour la mettre à jour.", ""},
      {Erreur::dossier_applications("lecture seule"), 17,
       "Impossible d'écrire dans le dossier Applications. Rien n'a été installé.", "lecture seule"},
      {Erreur::installation_echouee("rename"), 18,
       "L'installation n'a pas abouti. Relance Velmora Suite\u202F: il remettra ton app en place si besoin.",
       "rename"},
      {Erreur::msiexec(-1), 19, "L'installateur Windows s'est arrêté avant la fin (code -1). Réessaie.",
       "msiexec -1"},
      {Erreur::indisponible(), 20, "Cette app n'est pas disponible pour cet ordinateur.", ""},
      {Erreur::non_installee("Velmora Qev"), 21, "Velmora Qev n'est pas installée sur cet ordinateur.", ""},
      {Erreur::ouverture("open 1"), 22, "Impossible d'ouvrir l'app. Réessaie, ou réinstalle-la.", "open 1"},
      {Erreur::fermer_pour_desinstaller("Velmora Zindo"), 23, "Ferme Velmora Zindo pour la désinstaller.", ""},
      {Erreur::desinstallation_refusee("hors Applications"), 24,
       "Velmora Suite ne peut pas désinstaller cette app. Rien n'a été supprimé.", "hors Applications"},
      {Erreur::installee_pour_tous("Velmora Harlo"), 25,
       "Velmora Harlo est installée pour tous les utilisateurs de cet ordinateur : seul un administrateur peut "
       "la retirer. Ouvre Paramètres, Applications, puis désinstalle-la (Windows demandera l'autorisation).",
       ""},
      {Erreur::desinstallation_echouee("Finder -1743"), 26,
       "La désinstallation n'a pas abouti. Réessaie, ou retire l'app depuis les réglages de ton ordinateur.",
       "Finder -1743"},
  };
  for (const auto& c : cas) {
    // Casting to uint16_t compares the case as a raw number, so a renumbering shows up even where
    // the enum names still match.
    EXPECT_EQ(static_cast<std::uint16_t>(c.erreur.cas()), c.numero);
    // Streaming the number into the failure output tells which row broke, since the rows carry no
    // name of their own.
    EXPECT_EQ(c.erreur.message(), c.message) << c.numero;
    EXPECT_EQ(c.erreur.detail(), c.detail) << c.numero;
    // The full-stop rule is checked on the expected sentence, so a new row with a sentence lacking
    // its final period fails at once. The table shows "!" and "?" endings are not used.
    EXPECT_EQ(c.message.back(), '.') << c.numero;
  }
}

// Copy, equality and the case accessors are exercised on one network error with a detail.
TEST(Erreur, ValeurCopiableEtComparableParCas) {
  const Erreur original = Erreur::reseau("délai dépassé");
  Erreur copie = original;
  EXPECT_EQ(copie, original);
  EXPECT_TRUE(copie.est(Erreur::Cas::Reseau));
  // Same case but another detail compares unequal, so equality takes the detail into account as
  // well as the case. The HTTP pair shows the same for two status codes.
  EXPECT_NE(Erreur::reseau("autre"), original);
  EXPECT_NE(Erreur::http(404), Erreur::http(502));
  // A default-constructed Erreur holds case 0, CatalogueAbsent, the first value of the enum.
  EXPECT_EQ(Erreur().cas(), Erreur::Cas::CatalogueAbsent);
  EXPECT_EQ(Erreur::annule().cas(), Erreur::Cas::Annule);
  // The copy owns its text.
  copie = Erreur::disque("x");
  // Had the copy shared storage with the original, reassigning it to a disk error would change or
  // invalidate the original's detail read here.
  EXPECT_EQ(original.detail(), "délai dépassé");
}
