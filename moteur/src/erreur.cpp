/*
 * Builds the engine's error records through one named factory per case, each of which fixes both
 * the case and the type of payload it carries. The payload is a string for a technical text or an
 * app's name, `std::uint16_t` for an HTTP status, `std::int32_t` for an msiexec code and
 * `std::uint64_t` for a catalogue format. `message()` turns the case into the user's French
 * sentence, inserting an app name or a number where the case needs one. `detail()` gives the log
 * text: the payload text or a labelled number, and never an app name.
 */
#include "erreur.hpp"

namespace erreur {

namespace {

// The numeric payload in decimal.
template <class T, class V>
std::string nombre(const V& charge) {
  // `get_if` matches only the exact alternative held, so `T` must be the type the factory stored.
  // For example, `http(404)` holds `std::uint16_t` 404, so `nombre<std::uint16_t>` gives "404",
  // while `nombre<std::int32_t>` on the same record gives an empty string.
  const T* v = std::get_if<T>(&charge);
  return v ? std::to_string(*v) : std::string();
}

}  // namespace

// The default record is case `CatalogueAbsent` with an empty (`monostate`) payload, so it compares
// equal under `==` to a default-constructed `Erreur`.
Erreur Erreur::catalogue_absent() { return {}; }
// The parameter type picks the variant alternative through the template constructor; `detail()`
// and `message()` read this one back with `nombre<std::uint64_t>`.
Erreur Erreur::format_inconnu(std::uint64_t format) { return Erreur(Cas::FormatInconnu, format); }
Erreur Erreur::catalogue_illisible(std::string d) { return Erreur(Cas::CatalogueIllisible, std::move(d)); }
Erreur Erreur::adresse_refusee(std::string d) { return Erreur(Cas::AdresseRefusee, std::move(d)); }
Erreur Erreur::reseau(std::string d) { return Erreur(Cas::Reseau, std::move(d)); }
// The status is stored as `std::uint16_t`, which is the type the `Http` branches of `message()`
// and `detail()` ask for.
Erreur Erreur::http(std::uint16_t statut) { return Erreur(Cas::Http, statut); }
// Cases without payload go through the one-argument constructor, so their payload stays empty.
Erreur Erreur::session_expiree() { return Erreur(Cas::SessionExpiree); }
Erreur Erreur::acces_inactif() { return Erreur(Cas::AccesInactif); }
Erreur Erreur::trop_gros() { return Erreur(Cas::TropGros); }
Erreur Erreur::incomplet() { return Erreur(Cas::Incomplet); }
Erreur Erreur::empreinte_fausse() { return Erreur(Cas::EmpreinteFausse); }
Erreur Erreur::bloque() { return Erreur(Cas::Bloque); }
Erreur Erreur::annule() { return Erreur(Cas::Annule); }
Erreur Erreur::disque(std::string d) { return Erreur(Cas::Disque, std::move(d)); }
Erreur Erreur::paquet_invalide(std::string d) { return Erreur(Cas::PaquetInvalide, std::move(d)); }
Erreur Erreur::signature_invalide(std::string d) { return Erreur(Cas::SignatureInvalide, std::move(d)); }
// The app's name is the string payload; `message()` inserts it into the sentence, while `detail()`
// returns nothing for this case.
Erreur Erreur::fermer_pour_mettre_a_jour(std::string nom) { return Erreur(Cas::FermerPourMettreAJour, std::move(nom)); }
Erreur Erreur::dossier_applications(std::string d) { return Erreur(Cas::DossierApplications, std::move(d)); }
Erreur Erreur::installation_echouee(std::string d) { return Erreur(Cas::InstallationEchouee, std::move(d)); }
// The code is stored as `std::int32_t`, so a negative exit code prints with its minus sign through
// `std::to_string`.
Erreur Erreur::msiexec(std::int32_t code) { return Erreur(Cas::Msiexec, code); }
Erreur Erreur::indisponible() { return Erreur(Cas::Indisponible); }
Erreur Erreur::non_installee(std::string nom) { return Erreur(Cas::NonInstallee, std::move(nom)); }
Erreur Erreur::ouverture(std::string d) { return Erreur(Cas::Ouverture, std::move(d)); }
Erreur Erreur::fermer_pour_desinstaller(std::string nom) { return Erreur(Cas::FermerPourDesinstaller, std::move(nom)); }
Erreur Erreur::desinstallation_refusee(std::string d) { return Erreur(Cas::DesinstallationRefusee, std::move(d)); }
Erreur Erreur::installee_pour_tous(std::string nom) { return Erreur(Cas::InstalleePourTous, std::move(nom)); }
Erreur Erreur::desinstallation_echouee(std::string d) { return Erreur(Cas::DesinstallationEchouee, std::move(d)); }

std::string Erreur::message() const {
  // `nom` is empty when the payload is not a string. Only the four name cases use it in their
  // sentence; technical strings are read here too but never shown to the user.
  const std::string* t = std::get_if<std::string>(&charge_);
  const std::string nom = t ? *t : std::string();
  switch (cas_) {
    case Cas::CatalogueAbsent:
      return "Le catalogue des apps n'est pas encore en ligne. Tes apps installées restent utilisables.";
    case Cas::FormatInconnu:
      return "Le catalogue des apps a changé de format. Mets à jour Velmora Suite pour le lire.";
    case Cas::CatalogueIllisible:
      return "Le catalogue des apps reçu est illisible. Rien n'a été modifié. Réessaie plus tard.";
    case Cas::AdresseRefusee:
      return "Cette adresse de téléchargement n'est pas autorisée. Rien n'a été téléchargé.";
    case Cas::Reseau:
      return "Impossible de joindre le serveur. Vérifie ta connexion internet.";
    // With `http(503)`, the sentence reads "... (erreur 503). Réessaie dans un instant."
    case Cas::Http:
      return "Le serveur ne répond pas correctement (erreur " + nombre<std::uint16_t>(charge_) +
             "). Réessaie dans un instant.";
    case Cas::SessionExpiree:
      return "Ta session a expiré. Reconnecte-toi.";
    case Cas::AccesInactif:
      return "Ton accès à la suite Velmora n'est pas activé. Demande à Velmora de l'activer dans Brivane.";
    case Cas::TropGros:
      return "Le fichier reçu est plus gros que prévu. Il a été supprimé et rien n'a été installé.";
    case Cas::Incomplet:
      return "Le téléchargement est incomplet. Rien n'a été installé. Réessaie.";
    case Cas::EmpreinteFausse:
      return "Le fichier téléchargé ne correspond pas à l'empreinte attendue. Rien n'a été installé.";
    case Cas::Bloque:
      return "Le téléchargement ne progresse plus. Vérifie ta connexion internet et réessaie.";
    case Cas::Annule:
      return "Téléchargement annulé.";
    case Cas::Disque:
      return "Impossible d'écrire sur le disque. Vérifie qu'il reste de la place.";
    case Cas::PaquetInvalide:
      return "Le paquet téléchargé ne contient pas l'app attendue. Rien n'a été installé.";
    case Cas::SignatureInvalide:
      return "La signature de l'app n'est pas valide. Rien n'a été installé.";
    case Cas::FermerPourMettreAJour:
      return "Ferme " + nom + " pour la mettre à jour.";
    case Cas::DossierApplications:
      return "Impossible d'écrire dans le dossier Applications. Rien n'a été installé.";
    case Cas::InstallationEchouee:
      // A narrow no-break space keeps the colon on the line of its word.
      return "L'installation n'a pas abouti. Relance Velmora Suite\u202F: il remettra ton app en place si besoin.";
    // Reads the `std::int32_t` payload stored by `msiexec`, so a code of -1 shows as "(code -1)".
    case Cas::Msiexec:
      return "L'installateur Windows s'est arrêté avant la fin (code " + nombre<std::int32_t>(charge_) +
             "). Réessaie.";
    case Cas::Indisponible:
      return "Cette app n'est pas disponible pour cet ordinateur.";
    case Cas::NonInstallee:
      return nom + " n'est pas installée sur cet ordinateur.";
    case Cas::Ouverture:
      return "Impossible d'ouvrir l'app. Réessaie, ou réinstalle-la.";
    case Cas::FermerPourDesinstaller:
      return "Ferme " + nom + " pour la désinstaller.";
    case Cas::DesinstallationRefusee:
      return "Velmora Suite ne peut pas désinstaller cette app. Rien n'a été supprimé.";
    case Cas::InstalleePourTous:
      return nom +
             " est installée pour tous les utilisateurs de cet ordinateur : seul un administrateur peut la "
             "retirer. Ouvre Paramètres, Applications, puis désinstalle-la (Windows demandera l'autorisation).";
    case Cas::DesinstallationEchouee:
      return "La désinstallation n'a pas abouti. Réessaie, ou retire l'app depuis les réglages de ton ordinateur.";
  }
  // Each named case returns inside the switch, so this is reached only for a case value outside
  // the enumerators, and it gives an empty sentence.
  return {};
}

// Numeric cases get a short label in front of the number, while cases carrying a technical text
// return that text unchanged.
std::string Erreur::detail() const {
  switch (cas_) {
    case Cas::FormatInconnu:
      // A format of 7 gives "format 7"; the label keeps the bare number readable in the log.
      return "format " + nombre<std::uint64_t>(charge_);
    case Cas::Http:
      return "HTTP " + nombre<std::uint16_t>(charge_);
    case Cas::Msiexec:
      return "msiexec " + nombre<std::int32_t>(charge_);
    case Cas::CatalogueIllisible:
    case Cas::AdresseRefusee:
    case Cas::Reseau:
    case Cas::Disque:
    case Cas::PaquetInvalide:
    case Cas::SignatureInvalide:
    case Cas::DossierApplications:
    case Cas::InstallationEchouee:
    case Cas::Ouverture:
    case Cas::DesinstallationRefusee:
    // Every factory for these cases takes a string, so `t` is set for records built through them;
    // only a record built another way would give an empty text here.
    case Cas::DesinstallationEchouee: {
      const std::string* t = std::get_if<std::string>(&charge_);
      return t ? *t : std::string();
    }
    default:
      // Cases without payload, and those carrying an app's name.
      return {};
  }
}

}  // namespace erreur
