// The hub's whole application state and its per-frame entry: the theme, the
// access gate, the catalogue checks, the request file of other programs, the
// window modes, the snapshot handed to the screens, the dialogs and the toast,
// and the dispatcher that carries out every action of a frame.
//
// Everything here runs on the interface thread. Workers (the bridge's, the
// gate's, the image decoder, the desktop's openers) only write their own
// shared state and wake the window through the repaint handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "application/canal.hpp"
#include "connexion/backend.hpp"
#include "connexion/gate.hpp"
#include "ecrans/contexte.hpp"
#include "images/images.hpp"
#include "modele/modele.hpp"
#include "processus.hpp"
#include "reglages/reglages.hpp"
#include "services/reveil.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/theme.hpp"
#include "velmora_shell/velmora_app.hpp"
#include "veille_fichier.hpp"

namespace app {

using velmora_shell::VelmoraApp;
using Instant = std::chrono::steady_clock::time_point;

// The file another program leaves in the data folder to ask for an add-on module.
inline constexpr const char* fichier_requete = "ouvrir-module";
// The note a failed hub update leaves for the next start.
inline constexpr const char* fichier_echec_maj = "mise-a-jour-echec.txt";
// A request file larger than this is deleted unread.
inline constexpr std::size_t taille_max_requete = 100;

// The launch record: what the process entry found before the first frame.
struct Lancement {
  Recepteur recepteur;                              // codes of the menu-bar item
  std::optional<std::filesystem::path> donnees;     // the data folder; none without a home folder
  std::optional<reglages::Demarrage> demarrage;     // none without a home folder or executable path
  bool ouverture_au_demarrage_possible = true;      // false in a demo build
  std::optional<std::string> module;                // the text after "--module", not yet checked
  bool compact = false;                             // "--compact"
  // The clocks of the gate and of the hub's own timers (the monotonic one).
  connexion::Horloges horloges = connexion::Horloges::reelles();
  // Whether the desktop asks for a dark theme (none: it does not say). When
  // empty, the desktop's preference is read once at creation.
  std::function<std::optional<bool>()> theme_systeme;
  // Whether a tray shows the status item now; empty: there is no status item.
  std::function<bool()> element_statut;
  // How long the opener of a folder is waited for, off the interface thread,
  // before it counts as having taken it (tests lengthen it).
  std::chrono::milliseconds attente_ouvreur = processus::attente_ouvreur;
};

// The one open modal dialog.
struct Fiche {
  // Close a running app before installing or updating it.
  struct Fermer {
    modele::Canal canal = modele::Canal::Stable;
    VelmoraApp app = VelmoraApp::Vorn;
    bool operator==(const Fermer&) const = default;
  };
  // The test link of a phone-only app.
  struct Lien {
    std::string lien;
    bool copie = false;
    VelmoraApp app = VelmoraApp::Vorn;
    bool ouvert = true;  // the browser took the link
    bool operator==(const Lien&) const = default;
  };
  struct APropos {
    bool operator==(const APropos&) const = default;
  };
  // Confirm the uninstall of an app.
  struct Desinstaller {
    bool avec_reglages = false;
    bool ouverte = false;
    VelmoraApp app = VelmoraApp::Vorn;
    bool operator==(const Desinstaller&) const = default;
  };
  // Confirm the uninstall of an add-on module.
  struct Module {
    std::string id;
    std::string nom;
    VelmoraApp app = VelmoraApp::Vorn;
    bool operator==(const Module&) const = default;
  };
  using Valeur = std::variant<Fermer, Lien, APropos, Desinstaller, Module>;
  Valeur valeur;

  template <class V>
    requires std::is_constructible_v<Valeur, V>
  Fiche(V v) : valeur(std::move(v)) {}
  template <class V>
  V* si() {
    return std::get_if<V>(&valeur);
  }
  template <class V>
  const V* si() const {
    return std::get_if<V>(&valeur);
  }
  bool operator==(const Fiche&) const = default;
};

// The modal window of a confirmation dialog under its id: centred over the
// window in every frame (also after the window was resized), ImGui's backdrop
// (black at alpha 100, from the style), the dialog's frame, and the body drawn
// inside; false when ImGui does not show it this frame.
bool fenetre_fiche(ImGuiContext* ctx, const char* id, const std::function<void(velmora_shell::Region&)>& corps);

// An install or update waiting for its app to close.
struct InstallationDifferee {
  VelmoraApp app = VelmoraApp::Vorn;
  modele::Canal canal = modele::Canal::Stable;
  Instant depuis;
};
// An uninstall waiting for its app to close.
struct DesinstallationDifferee {
  VelmoraApp app = VelmoraApp::Vorn;
  bool avec_reglages = false;
  Instant depuis;
};

// A valid module id: 1 to 48 bytes of 0-9, a-z and "-".
bool module_id_valide(std::string_view id);

// What a look at the request file found.
struct Releve {
  bool present = false;             // something was at the path (it has been deleted)
  std::optional<std::string> texte;  // its bytes, when it was a regular file of at most 100 bytes
};
// Looks at the request file without following a link or blocking on a pipe,
// reads at most 101 bytes from the one descriptor it opened, then deletes
// whatever was at the path.
Releve relever_requete(const std::filesystem::path& chemin);

// The desktop's theme preference: dark, light, or none when it does not say.
std::optional<bool> theme_du_bureau();

class HubApp;

// What the desktop's openers answered after the frame that handed them an
// address or a folder: their threads post the change it brings, and the next
// frame carries it out on the interface thread.
class SuitesOuverture {
 public:
  using Suite = std::function<void(HubApp&)>;
  // Callable from any thread.
  void poster(Suite suite) {
    const std::lock_guard garde(verrou_);
    suites_.push_back(std::move(suite));
  }
  // The changes posted since the last call, oldest first.
  std::vector<Suite> prendre() {
    const std::lock_guard garde(verrou_);
    return std::exchange(suites_, {});
  }

 private:
  std::mutex verrou_;
  std::vector<Suite> suites_;
};

class HubApp {
 public:
  // Builds the state once, before the first frame, with the ImGui context
  // current: fonts, settings, window mode, the update-failure note (read and
  // deleted), the module asked for on the command line, the gate and the
  // image decoder. Never fails.
  HubApp(Lancement lancement, connexion::BackendPartage backend, modele::MoteurPartage moteur,
         reveil::Poignee reveil);

  HubApp(const HubApp&) = delete;
  HubApp& operator=(const HubApp&) = delete;

  // One frame of the hub, inside ImGui's NewFrame / Render, after the
  // menu-bar codes of the frame were handed to systeme_recu.
  void ui(ImGuiContext* ctx);

  // One code of the menu-bar item: 0 the large window, 1 show or hide the compact window, other: quit.
  void systeme_recu(ImGuiContext* ctx, std::uint8_t code);
  // Sends the window commands of the current mode when it changed since the last call.
  void appliquer_mode(ImGuiContext* ctx);
  // Carries out one action of the frame against the state, with the frame's snapshot.
  void traiter_action(ImGuiContext* ctx, const modele::Instantane& instantane, ecrans::Action action);

  // The state, field by field (the dispatcher, the dialogs and tests read it).
  images::Images images;
  std::optional<reglages::Demarrage> demarrage;
  bool ouverture_au_demarrage_possible = true;
  reglages::Reglages reglages;
  modele::MoteurPartage moteur;
  Recepteur recepteur;
  connexion::Gate gate;
  std::optional<std::filesystem::path> donnees;
  std::uint8_t page = static_cast<std::uint8_t>(ecrans::Page::Accueil);
  std::string recherche;
  bool compact = false;
  bool masque = false;
  bool avait_focus = false;
  std::optional<Instant> masque_le;
  std::optional<bool> mode_applique;
  // The window manager's frame when the large window was last sized and
  // placed, until the window manager frames it (then it is sized for that
  // frame and its whole frame is placed again).
  std::optional<velmora_shell::FrameExtents> cadre_a_suivre;
  std::optional<bool> sombre_applique;
  std::optional<std::string> jeton_envoye;
  std::optional<bool> equipe_envoyee;
  std::optional<Instant> derniere_verification;
  std::optional<Instant> dernier_releve;
  std::optional<std::pair<std::string, Instant>> module_ouvert;
  std::optional<InstallationDifferee> installation_differee;
  std::optional<DesinstallationDifferee> desinstallation_differee;
  std::optional<Fiche> fiche;
  std::optional<std::pair<std::string, Instant>> message;

 private:
  Instant maintenant() const { return horloge_(); }
  // Time since t, zero when the clock reads earlier than t.
  std::chrono::steady_clock::duration depuis(Instant t) const;
  void montrer(ImGuiContext* ctx);
  // Puts the compact window away: hidden when the status item can bring it back, else minimised.
  void ranger_compact(ImGuiContext* ctx);
  void masquer_auto(ImGuiContext* ctx);
  // Once the window manager has framed the large window (its frame changed
  // since the window was sized and placed), it is sized for that frame and its
  // whole frame is placed again.
  void suivre_cadre(ImGuiContext* ctx);

  // The steps of a frame, in the order ui takes them.
  void appliquer_theme(ImGuiContext* ctx);
  // True while the gate owns the window (the hub's dialogs put away, the large window shown).
  bool porte_affichee(ImGuiContext* ctx, const velmora_shell::Brand& brand);
  // The account let in; none puts the hub's dialogs away.
  std::optional<connexion::Compte> compte_admis(ImGuiContext* ctx);
  void suivre_compte(const connexion::Compte& compte);
  void verifier_catalogue(ImGuiContext* ctx);
  void relever(ImGuiContext* ctx);
  modele::Instantane instantane_pour(const connexion::Compte& compte);
  void reprendre_installation(ImGuiContext* ctx, const modele::Instantane& instantane);
  void reprendre_desinstallation(ImGuiContext* ctx, const modele::Instantane& instantane);
  // True when the ready hub update was applied and the window is closing.
  bool appliquer_maj_hub(ImGuiContext* ctx, const modele::Instantane& instantane);
  void raccourcis(ImGuiContext* ctx, std::vector<ecrans::Action>& actions);
  // Borrows the state and the photo's texture for the frame.
  ecrans::Contexte contexte_ecrans(const modele::Instantane& instantane, const connexion::Compte& compte,
                                   const connexion::Texture& photo);
  void dialogue(ImGuiContext* ctx, std::vector<ecrans::Action>& actions);
  // The room the toast takes above the compact window's buttons; none without a toast.
  float place_du_toast(ImGuiContext* ctx) const;
  void toast(ImGuiContext* ctx);

  // A catalogue check now (the hourly ones count from here).
  void lancer_verification();
  // Closes ImGui's windows of our dialogs, but the open one's when `garder`: a
  // modal left in ImGui's popup stack would keep blocking the window.
  void ranger_modales(ImGuiContext* ctx, bool garder);
  void enregistrer();

  // One handler per action, for traiter_action (actions.cpp).
  struct Traitement;
  // What to do with an opener's answer: a refusal is logged after `quoi`
  // and `refus` runs at the next frame, which the repaint handle wakes for it.
  processus::Issue apres_ouverture(std::string quoi, SuitesOuverture::Suite refus);

  std::function<Instant()> horloge_;
  // The process entry made the window compact ("--compact").
  bool cree_compacte_ = false;
  // The large window's inner size last asked for.
  ImVec2 taille_posee_;
  std::function<std::optional<bool>()> theme_systeme_;
  std::function<bool()> element_statut_;
  float reserve_toast_ = 0.0f;  // the room the compact list left the toast this frame
  reveil::Poignee reveil_;
  std::shared_ptr<SuitesOuverture> ouvertures_ = std::make_shared<SuitesOuverture>();
  std::chrono::milliseconds attente_ouvreur_;
  // Wakes the window when another program leaves the request file, so that no
  // frame is drawn only to look for it; none without a data folder or when
  // its thread cannot start (the frames then look every second).
  std::unique_ptr<veille_fichier::Veille> veille_requete_;
};

}  // namespace app
