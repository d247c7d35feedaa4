// The boundary between the interface and the engine: the interface through
// which the application drives the engine, the plain records it reads every
// frame, and the read-only helpers that turn them into French words.
//
// Every record is a value: the bridge builds a fresh snapshot each frame and
// nothing in it refers back into the bridge or the engine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "resultat.hpp"
#include "services/reveil.hpp"
#include "velmora_shell/velmora_app.hpp"

namespace modele {

using velmora_shell::VelmoraApp;

// The channel of an install request and of a running job.
enum class Canal : std::uint8_t { Stable = 0, Beta = 1 };

// One offered release, as the catalogue gives it.
struct Version {
  std::string version;  // semantic-version text form
  std::string titre;
  std::string notes;  // may hold line breaks
  std::string date;   // free text, normally "%Y-%m-%d"
  std::uint64_t taille = 0;  // package size in bytes

  bool operator==(const Version&) const = default;
};

// The state of an app's download-and-install job.
struct EtatJob {
  // The job is downloading.
  struct Telechargement {
    std::uint64_t recu = 0;
    std::uint64_t total = 0;
    Canal canal = Canal::Stable;
    bool operator==(const Telechargement&) const = default;
  };
  // The job is past its download (verifying, installing, done or failed).
  struct Installation {
    std::uint64_t recu = 0;
    std::uint64_t total = 0;
    Canal canal = Canal::Stable;
    bool operator==(const Installation&) const = default;
  };
  // No job for the app.
  struct Aucun {
    bool operator==(const Aucun&) const = default;
  };
  std::variant<Telechargement, Installation, Aucun> valeur = Aucun{};

  bool aucun() const { return std::holds_alternative<Aucun>(valeur); }
  bool operator==(const EtatJob&) const = default;
};

// The installed copy of an app.
struct Installee {
  std::string version;  // "?" when the bundle declares none that can be read
  std::string chemin;   // the bundle path in its display form
  bool operator==(const Installee&) const = default;
};

// The catalogue status of an app.
struct Statut {
  struct Disponible {
    bool operator==(const Disponible&) const = default;
  };
  struct Bientot {
    bool operator==(const Bientot&) const = default;
  };
  struct Mobile {
    std::string lien;  // the phone test programme's link
    bool operator==(const Mobile&) const = default;
  };
  std::variant<Disponible, Bientot, Mobile> valeur = Disponible{};

  bool disponible() const { return std::holds_alternative<Disponible>(valeur); }
  bool bientot() const { return std::holds_alternative<Bientot>(valeur); }
  const Mobile* mobile() const { return std::get_if<Mobile>(&valeur); }
  bool operator==(const Statut&) const = default;
};

// The view of one app.
struct AppVue {
  EtatJob job;
  std::string accroche;     // catalogue tagline, empty without a catalogue entry
  std::string description;  // catalogue description, empty without an entry
  std::optional<Version> stable;
  std::optional<Version> beta;  // only when the loaded catalogue invites to betas
  std::optional<Installee> installee;
  std::optional<std::string> erreur;  // the last failed or refused install's message
  Statut statut;
  bool maj_stable = false;
  bool maj_beta = false;
  bool ouverte = false;
  bool mac_uniquement = false;
  bool desinstallation = false;
  VelmoraApp app = VelmoraApp::Vorn;

  // Whether the app matches the search text (display name, tagline, id).
  bool correspond(std::string_view recherche) const;
  // Whether the version shown for the app is a pre-release.
  bool version_beta() const;

  bool operator==(const AppVue&) const = default;
};

// The state of an add-on module.
struct EtatModule {
  struct NonInstalle {
    bool operator==(const NonInstalle&) const = default;
  };
  struct Installe {
    std::uint64_t taille = 0;  // size of the installed files on disk
    std::string version;
    bool operator==(const Installe&) const = default;
  };
  // Installed, and the catalogue offers a newer version.
  struct MiseAJour {
    std::uint64_t taille = 0;
    std::string version;
    bool operator==(const MiseAJour&) const = default;
  };
  struct Telechargement {
    std::uint64_t fait = 0;
    std::uint64_t total = 0;
    bool operator==(const Telechargement&) const = default;
  };
  std::variant<NonInstalle, Installe, MiseAJour, Telechargement> valeur = NonInstalle{};

  bool operator==(const EtatModule&) const = default;
};

// The view of one add-on module of the catalogue.
struct VueModule {
  EtatModule etat;
  std::string id;
  std::string nom;
  std::string description;
  std::string version;  // empty when announced as coming soon
  std::string licence;
  std::string materiel;
  std::string machine;  // "Mac à puce M"
  std::optional<std::string> lenteur;
  std::optional<std::string> erreur;
  std::uint64_t taille = 0;  // sum of the catalogue's file sizes
  bool bientot = false;
  bool pour_cet_ordinateur = false;
  VelmoraApp app = VelmoraApp::Vorn;

  bool operator==(const VueModule&) const = default;
};

// The state of the hub's own update.
struct EtatHub {
  struct Disponible {
    std::optional<std::string> erreur;  // the last failed attempt's message
    bool operator==(const Disponible&) const = default;
  };
  struct Preparation {
    bool operator==(const Preparation&) const = default;
  };
  struct Pret {
    bool operator==(const Pret&) const = default;
  };
  std::variant<Disponible, Preparation, Pret> valeur = Disponible{};

  bool operator==(const EtatHub&) const = default;
};

// The hub's own offered update.
struct VueHub {
  std::string version;
  std::string titre;
  std::string notes;
  std::string date;
  EtatHub etat;

  bool operator==(const VueHub&) const = default;
};

// The snapshot returned each frame.
struct Instantane {
  std::vector<AppVue> apps;  // family order; "vorn" only for team members
  std::vector<VueModule> modules;  // catalogue order
  std::optional<std::string> erreur_catalogue;
  std::optional<VueHub> hub;  // only when a newer hub is offered for this computer
  std::optional<std::chrono::system_clock::time_point> derniere_verification;
  bool catalogue_en_ligne = false;
  bool beta_invite = false;
  bool verification_en_cours = false;

  // The app's view, or none when the snapshot leaves the app out.
  const AppVue* vue(VelmoraApp app) const;

  bool operator==(const Instantane&) const = default;
};

// The toolkit's handle of the running interface: workers only ask it for a repaint.
using Contexte = reveil::Poignee;

// A French error text, for the operations that answer with one.
using Resultat = ::Resultat<void, std::string>;

// The engine interface. Every operation may be called from the interface
// thread at any time; long work runs on worker threads. The slot order is fixed.
class Moteur {
 public:
  virtual ~Moteur() = default;

  // 0: the snapshot, built at once after taking in finished jobs.
  virtual Instantane instantane() = 0;
  // 1: a catalogue check on "velmora-suite-verification" unless one runs.
  virtual void verifier(Contexte ctx) = 0;
  // 2: the account's token used for the catalogue.
  virtual void regler_jeton(std::optional<std::string> jeton) = 0;
  // 3: the signed-in account's team membership.
  virtual void regler_equipe(bool equipe) = 0;
  // 4: a download-and-install job, or the reason why not.
  virtual void installer(VelmoraApp app, Canal canal, Contexte ctx) = 0;
  // 5: asks the app's job to stop.
  virtual void annuler(VelmoraApp app) = 0;
  // 6: opens the app on "velmora-suite-lancement".
  virtual Resultat ouvrir(VelmoraApp app) = 0;
  // 7: the pending message, taken (at most one is held).
  virtual std::optional<std::string> prendre_message() = 0;
  // 8: asks the app to quit, on "velmora-suite-fermeture".
  virtual void demander_fermeture(VelmoraApp app) = 0;
  // 9: downloads and stages the hub's update on "velmora-suite-maj-hub".
  virtual void preparer_hub(Contexte ctx) = 0;
  // 10: swaps in the staged hub and relaunches it (synchronous).
  virtual Resultat appliquer_hub(std::optional<std::filesystem::path> note_echec) = 0;
  // 11: a module job and its watcher "velmora-suite-module-suivi".
  virtual void installer_module(const std::string& id, Contexte ctx) = 0;
  // 12: asks the module's job to stop.
  virtual void annuler_module(const std::string& id) = 0;
  // 13: removes the module's files (synchronous).
  virtual void desinstaller_module(const std::string& id) = 0;
  // 14: uninstalls the app on "velmora-suite-desinstallation", with its settings and modules when asked.
  virtual void desinstaller(VelmoraApp app, bool avec_donnees, Contexte ctx) = 0;
};

using MoteurPartage = std::shared_ptr<Moteur>;

// The interface key of the app with that id (exact, case-sensitive); none otherwise.
std::optional<VelmoraApp> cle_depuis(std::string_view id);

// "A", "A et B", "A, B et C".
std::string liste_et(std::span<const std::string> textes);
// The display names, the first whole and the others without "Velmora ", joined by liste_et.
std::string liste_noms(std::span<const VelmoraApp> apps);
std::string liste_noms_vues(std::span<const AppVue* const> vues);
// "12 ko", "340 Mo", "1,5 Go".
std::string taille_lisible(std::uint64_t octets);
// "Aucune app installée", "1 app installée", "3 apps installées".
std::string texte_installees(std::size_t n);

}  // namespace modele
