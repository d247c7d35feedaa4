// What every screen shares: the per-frame context the application core builds,
// the large window's pages and the actions a screen appends. Screens never
// change state themselves; the dispatcher carries the actions out after the frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "connexion/gate.hpp"
#include "modele/modele.hpp"
#include "reglages/reglages.hpp"
#include "velmora_shell/velmora_app.hpp"

namespace images {
class Images;
}

namespace ecrans {

using velmora_shell::VelmoraApp;

// The large window's pages; any byte outside 0..=6 shows the settings.
enum class Page : std::uint8_t {
  Accueil = 0,
  ToutesLesApps = 1,
  MisesAJour = 2,
  Labs = 3,
  Ai = 4,
  Bibliotheque = 5,
  Aide = 6,
  Parametres = 7,
};

// One request of a screen, carried out after the frame, in the order appended.
struct Action {
  struct Page {
    ecrans::Page page;
    bool operator==(const Page&) const = default;
  };
  struct Ouvrir {
    VelmoraApp app;
    bool operator==(const Ouvrir&) const = default;
  };
  struct Installer {
    modele::Canal canal;
    VelmoraApp app;
    bool operator==(const Installer&) const = default;
  };
  struct ToutMettreAJour {
    bool operator==(const ToutMettreAJour&) const = default;
  };
  struct Annuler {
    VelmoraApp app;
    bool operator==(const Annuler&) const = default;
  };
  struct EnvoyerLien {
    VelmoraApp app;
    bool operator==(const EnvoyerLien&) const = default;
  };
  // Adds the apps to the notify set (true) or removes them (false).
  struct Prevenir {
    std::vector<VelmoraApp> apps;
    bool ajouter;
    bool operator==(const Prevenir&) const = default;
  };
  struct Verifier {
    bool operator==(const Verifier&) const = default;
  };
  struct PreparerHub {
    bool operator==(const PreparerHub&) const = default;
  };
  struct InstallerModule {
    std::string id;
    bool operator==(const InstallerModule&) const = default;
  };
  struct AnnulerModule {
    std::string id;
    bool operator==(const AnnulerModule&) const = default;
  };
  struct Desinstaller {
    VelmoraApp app;
    bool operator==(const Desinstaller&) const = default;
  };
  struct DesinstallerModule {
    std::string id;
    bool operator==(const DesinstallerModule&) const = default;
  };
  struct Compact {
    bool compact;
    bool operator==(const Compact&) const = default;
  };
  struct Quitter {
    bool operator==(const Quitter&) const = default;
  };
  struct SeDeconnecter {
    bool operator==(const SeDeconnecter&) const = default;
  };
  struct OuvrirLien {
    std::string adresse;
    bool operator==(const OuvrirLien&) const = default;
  };
  struct APropos {
    bool operator==(const APropos&) const = default;
  };
  struct OuvrirJournaux {
    bool operator==(const OuvrirJournaux&) const = default;
  };
  struct Theme {
    reglages::Theme theme;
    bool operator==(const Theme&) const = default;
  };
  struct OuvrirAuDemarrage {
    bool oui;
    bool operator==(const OuvrirAuDemarrage&) const = default;
  };
  struct CompactAuDemarrage {
    bool oui;
    bool operator==(const CompactAuDemarrage&) const = default;
  };
  struct MajAuto {
    bool oui;
    bool operator==(const MajAuto&) const = default;
  };

  // The 23 variants, numbered 0..22 in this order.
  using Valeur = std::variant<Page, Ouvrir, Installer, ToutMettreAJour, Annuler, EnvoyerLien, Prevenir, Verifier,
                              PreparerHub, InstallerModule, AnnulerModule, Desinstaller, DesinstallerModule, Compact,
                              Quitter, SeDeconnecter, OuvrirLien, APropos, OuvrirJournaux, Theme, OuvrirAuDemarrage,
                              CompactAuDemarrage, MajAuto>;
  Valeur valeur;

  template <class V>
    requires std::is_constructible_v<Valeur, V>
  Action(V v) : valeur(std::move(v)) {}

  template <class V>
  const V* si() const {
    return std::get_if<V>(&valeur);
  }
  bool operator==(const Action&) const = default;
};

// Built afresh every frame; borrows everything from the application state and owns only the actions.
// Built with designated initializers: the borrowed records are named, the rest may be left out.
struct Contexte {
  std::vector<Action> actions{};
  const modele::Instantane& instantane;
  images::Images& images;
  std::string& recherche;  // the hub's search text, kept across frames
  const reglages::Reglages& reglages;
  const connexion::Compte& compte;
  std::optional<ImTextureID> photo{};  // the account photo's texture once decoded
  std::optional<std::filesystem::path> journaux{};  // the logs folder
  const std::string* module_ouvert = nullptr;  // a module another program asked to show
  bool labs = false;
  std::uint8_t page = static_cast<std::uint8_t>(Page::Accueil);
  // Launch at login can be turned on (not in a demo build: its service does
  // not run at login, so the hub would start against nothing).
  bool ouverture_au_demarrage_possible = true;
  // Height kept free above the compact window's bottom buttons: the toast shows there.
  float reserve_toast = 0.0f;
};

}  // namespace ecrans
