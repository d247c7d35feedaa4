// The engine's one error record: what went wrong, a French sentence for the
// user and a short technical text for the log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace erreur {

class Erreur {
 public:
  // The case numbers are stable: they are the record's tag.
  enum class Cas : std::uint16_t {
    CatalogueAbsent = 0,
    FormatInconnu = 1,
    CatalogueIllisible = 2,
    AdresseRefusee = 3,
    Reseau = 4,
    Http = 5,
    SessionExpiree = 6,
    AccesInactif = 7,
    TropGros = 8,
    Incomplet = 9,
    EmpreinteFausse = 10,
    Bloque = 11,
    Annule = 12,
    Disque = 13,
    PaquetInvalide = 14,
    SignatureInvalide = 15,
    FermerPourMettreAJour = 16,
    DossierApplications = 17,
    InstallationEchouee = 18,
    Msiexec = 19,
    Indisponible = 20,
    NonInstallee = 21,
    Ouverture = 22,
    FermerPourDesinstaller = 23,
    DesinstallationRefusee = 24,
    InstalleePourTous = 25,
    DesinstallationEchouee = 26,
  };

  // The record of case 0; a default value only so that the record can sit in
  // containers of results.
  Erreur() = default;

  static Erreur catalogue_absent();
  static Erreur format_inconnu(std::uint64_t format);
  static Erreur catalogue_illisible(std::string detail);
  static Erreur adresse_refusee(std::string detail);
  static Erreur reseau(std::string detail);
  static Erreur http(std::uint16_t statut);
  static Erreur session_expiree();
  static Erreur acces_inactif();
  static Erreur trop_gros();
  static Erreur incomplet();
  static Erreur empreinte_fausse();
  static Erreur bloque();
  static Erreur annule();
  static Erreur disque(std::string detail);
  static Erreur paquet_invalide(std::string detail);
  static Erreur signature_invalide(std::string detail);
  static Erreur fermer_pour_mettre_a_jour(std::string nom_app);
  static Erreur dossier_applications(std::string detail);
  static Erreur installation_echouee(std::string detail);
  static Erreur msiexec(std::int32_t code);
  static Erreur indisponible();
  static Erreur non_installee(std::string nom_app);
  static Erreur ouverture(std::string detail);
  static Erreur fermer_pour_desinstaller(std::string nom_app);
  static Erreur desinstallation_refusee(std::string detail);
  static Erreur installee_pour_tous(std::string nom_app);
  static Erreur desinstallation_echouee(std::string detail);

  Cas cas() const { return cas_; }
  bool est(Cas c) const { return cas_ == c; }

  // The French sentence shown to the user, with the payload inserted where the
  // case calls for it.
  std::string message() const;
  // The technical text for the log: the payload text, "format N", "HTTP N",
  // "msiexec N", or empty (app names are never repeated here).
  std::string detail() const;

  friend bool operator==(const Erreur&, const Erreur&) = default;

 private:
  using Charge = std::variant<std::monostate, std::string, std::uint16_t, std::int32_t, std::uint64_t>;
  explicit Erreur(Cas c) : cas_(c) {}
  template <class T>
  Erreur(Cas c, T charge) : cas_(c), charge_(std::in_place_type<T>, std::move(charge)) {}

  Cas cas_ = Cas::CatalogueAbsent;
  Charge charge_;
};

}  // namespace erreur
