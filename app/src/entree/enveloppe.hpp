// What the native loop keeps for the life of the process: the status item
// and the application, with the per-frame drain of the menu-bar codes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "application/canal.hpp"
#include "entree/barre.hpp"
#include "entree/boucle.hpp"
#include "entree/ligne_commande.hpp"
#include "reglages/reglages.hpp"

namespace entree {

// What main knows before the window exists.
struct Lancement {
  std::optional<std::filesystem::path> donnees;
  std::optional<reglages::Demarrage> demarrage;
  bool ouverture_au_demarrage_possible = true;
  std::optional<std::string> module;
  bool compact = false;
};

class Enveloppe {
 public:
  using Systeme = std::function<void(ImGuiContext*, std::uint8_t)>;
  using Ui = std::function<void(ImGuiContext*)>;

  Enveloppe(std::shared_ptr<barre::ElementStatut> statut, app::Recepteur recepteur, Systeme systeme_recu, Ui ui)
      : statut_(std::move(statut)), recepteur_(std::move(recepteur)), systeme_recu_(std::move(systeme_recu)),
        ui_(std::move(ui)) {}

  // One frame: every waiting code in arrival order, then the application's frame.
  void operator()(ImGuiContext* ctx);

 private:
  std::shared_ptr<barre::ElementStatut> statut_;
  app::Recepteur recepteur_;
  Systeme systeme_recu_;
  Ui ui_;
};

// Builds the channel, the status item, the account backend and the
// application, once the window exists. Never fails.
Cadre creer_app(const Creation& creation, Lancement lancement);

}  // namespace entree
