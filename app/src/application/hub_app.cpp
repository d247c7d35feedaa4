#include "application/hub_app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include <imgui_internal.h>

#include "ecrans/pages.hpp"
#include "fichier.hpp"
#include "modele/marque.hpp"
#include "processus.hpp"
#include "texte.hpp"
#include "velmora_shell/polices.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/sign_in.hpp"
#include "velmora_shell/theme.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t caracteres_max_note = 300;
// The note comes from our own update code; a larger one is not a note.
constexpr std::size_t taille_max_note = 1 << 20;
constexpr auto periode_verification = 3600s;
constexpr double periode_verification_s = 3600.0;
// An install or uninstall waits this long for its app to close.
constexpr auto attente_max_fermeture = 120s;
// What appears at the request path without being written and closed (a
// link, a fifo, a file its writer keeps open) wakes the window this long
// after it appeared, so that it is taken all the same.
constexpr auto delai_creation_requete = 1s;

// Opens a file without following a link at its path and without blocking on a
// pipe, and reads at most `plafond + 1` bytes from that one descriptor: none
// when it is not a regular file, cannot be read, or holds more than `plafond`
// bytes. `present` tells whether anything was at the path.
std::optional<std::string> lire_plafonne(const fs::path& chemin, std::size_t plafond, bool& present) {
  // Never through a link, never waiting on a FIFO, never past the cap.
  auto r = fichier::lire_plafonne(chemin, plafond, fichier::Liens::Refuser);
  if (r) {
    present = true;
    return std::move(*r);
  }
  const std::error_code e = r.erreur();
  present = e != std::errc::no_such_file_or_directory && e != std::errc::not_a_directory;
  return std::nullopt;
}

// The failure note of a hub update, read once and deleted whatever the read gave.
std::optional<std::string> prendre_note(const fs::path& dossier) {
  const fs::path chemin = dossier / fichier_echec_maj;
  bool present = false;
  auto texte = lire_plafonne(chemin, taille_max_note, present);
  if (present) ::unlink(chemin.c_str());
  if (!texte || !texte::utf8_valide(*texte)) return std::nullopt;
  return texte;
}

// A texture handle of the window for the account photo; the window releases it with the last handle.
connexion::Televerseur televerseur(ImGuiContext* ctx) {
  std::shared_ptr<velmora_shell::Host> hote = velmora_shell::shell(ctx).host;
  return [hote](int largeur, int hauteur, std::span<const std::uint8_t> rgba) -> connexion::Texture {
    if (largeur <= 0 || hauteur <= 0 ||
        rgba.size() != static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * 4) {
      return nullptr;
    }
    const auto id = hote->upload_texture(connexion::nom_texture_photo, rgba.data(), largeur, hauteur);
    if (!id || *id == ImTextureID{}) return nullptr;
    const ImTextureID texture = *id;
    return connexion::Texture(static_cast<const void*>(texture),
                              [hote, texture](const void*) { hote->release_texture(texture); });
  };
}

// Whether the key (the window system's code) was pressed in this frame.
bool presse(const ImGuiIO& io, int touche) {
  return touche >= 0 && touche < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[touche] && io.KeysDownDuration[touche] == 0.0f;
}
// Takes the press out of the frame's input: nothing after us sees it.
void consommer(ImGuiIO& io, int touche) {
  io.KeysDown[touche] = false;
  io.KeysDownDuration[touche] = -1.0f;
}
// A shortcut: the key pressed in this frame with the command key held (Ctrl
// on Linux), whatever other modifiers are held too; the press is consumed.
// The key codes of letters, digits and the comma are their ASCII codes; each
// names the key that carries that letter, digit or comma on the user's layout
// (the process entry reads every key so), not a place on a US keyboard.
bool raccourci(ImGuiIO& io, int touche) {
  if (!io.KeyCtrl || !presse(io, touche)) return false;
  consommer(io, touche);
  return true;
}

// Where an operation waiting for its app to close stands: given up after the
// limit, ready once the snapshot shows the app closed, else still waiting and
// looked at again in half a second.
enum class Attente : std::uint8_t { Abandonnee, Fermee, EnCours };

Attente attente(ImGuiContext* ctx, const modele::Instantane& instantane, VelmoraApp app,
                std::chrono::steady_clock::duration ecoule) {
  if (ecoule > attente_max_fermeture) return Attente::Abandonnee;
  const modele::AppVue* v = instantane.vue(app);
  if (v != nullptr && !v->ouverte) return Attente::Fermee;
  velmora_shell::request_repaint(ctx, 0.5);
  return Attente::EnCours;
}

// The large or the compact window, over the whole display.
void fenetre(ImGuiContext* ctx, bool compact, ecrans::Contexte& contexte) {
  ImGuiIO& io = ctx->IO;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::Begin("velmora-suite-fenetre", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(3);
  velmora_shell::Region racine = velmora_shell::Region::of_window();
  if (compact) {
    ecrans::compact::afficher(racine, contexte);
  } else {
    ecrans::grande_fenetre(racine, contexte);
  }
  ImGui::End();
}

// Jobs, uninstalls or a catalogue check running.
bool occupe(const modele::Instantane& instantane) {
  return instantane.verification_en_cours ||
         std::any_of(instantane.apps.begin(), instantane.apps.end(),
                     [](const modele::AppVue& v) { return !v.job.aucun() || v.desinstallation; });
}

}  // namespace

bool module_id_valide(std::string_view id) {
  if (id.empty() || id.size() > 48) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-'; });
}

Releve relever_requete(const fs::path& chemin) {
  Releve releve;
  releve.texte = lire_plafonne(chemin, taille_max_requete, releve.present);
  // Whatever it was (a link is removed, never what it points to), it is used once.
  if (releve.present) ::unlink(chemin.c_str());
  return releve;
}

std::optional<bool> theme_du_bureau() {
  if (const char* gtk = std::getenv("GTK_THEME"); gtk != nullptr && *gtk != '\0') {
    const std::string_view t(gtk);
    return t.ends_with(":dark") || t.ends_with("-dark") || t.ends_with("-Dark");
  }
  const char* outil = "/usr/bin/gsettings";
  if (::access(outil, X_OK) != 0) return std::nullopt;
  processus::Options options;
  options.plafond_sortie = 256;
  options.delai = std::chrono::milliseconds(2000);
  const auto r = processus::executer(outil, {"get", "org.gnome.desktop.interface", "color-scheme"}, options);
  if (!r || !r->reussi()) return std::nullopt;
  const std::string_view sortie = texte::rogner(r->sortie);
  if (sortie == "'prefer-dark'") return true;
  if (sortie == "'prefer-light'") return false;
  return std::nullopt;
}

HubApp::HubApp(Lancement lancement, connexion::BackendPartage backend, modele::MoteurPartage moteur_,
               reveil::Poignee reveil)
    : images(reveil),
      demarrage(std::move(lancement.demarrage)),
      ouverture_au_demarrage_possible(lancement.ouverture_au_demarrage_possible),
      reglages(reglages::Reglages::lire(lancement.donnees)),
      moteur(std::move(moteur_)),
      recepteur(std::move(lancement.recepteur)),
      gate(lancement.donnees, std::move(backend), lancement.horloges),
      donnees(lancement.donnees),
      horloge_(lancement.horloges.monotone),
      cree_compacte_(lancement.compact),
      theme_systeme_(std::move(lancement.theme_systeme)),
      element_statut_(std::move(lancement.element_statut)),
      reveil_(std::move(reveil)),
      attente_ouvreur_(lancement.attente_ouvreur) {
  if (ImGuiContext* ctx = ImGui::GetCurrentContext(); ctx != nullptr) polices::installer(ctx);
  if (!horloge_) horloge_ = [] { return std::chrono::steady_clock::now(); };
  if (!theme_systeme_) {
    const std::optional<bool> lu = theme_du_bureau();
    theme_systeme_ = [lu] { return lu; };
  }
  compact = lancement.compact || reglages.compact_au_demarrage;
  std::optional<std::string> note;
  if (donnees) note = prendre_note(*donnees);
  if (lancement.module && module_id_valide(*lancement.module)) {
    module_ouvert.emplace(*lancement.module, maintenant());
    page = static_cast<std::uint8_t>(ecrans::Page::Ai);
  }
  if (note) {
    message.emplace(std::string(texte::premiers_caracteres(*note, caracteres_max_note)), maintenant());
  }
  if (donnees) {
    veille_requete_ = veille_fichier::Veille::lancer("velmora-suite-requete", *donnees, fichier_requete,
                                                     delai_creation_requete, [reveil = reveil_] {
                                                       if (reveil) reveil->demander();
                                                     });
  }
}

std::chrono::steady_clock::duration HubApp::depuis(Instant t) const {
  const Instant n = maintenant();
  return n < t ? std::chrono::steady_clock::duration::zero() : n - t;
}

void HubApp::enregistrer() { reglages.ecrire(donnees); }

void HubApp::relever(ImGuiContext* ctx) {
  const fs::path chemin = *donnees / fichier_requete;
  if (dernier_releve && depuis(*dernier_releve) < 1s) {
    // Looked at less than a second ago: again when the second is over, if
    // there is something to take or nothing wakes the window when there is.
    std::error_code ec;
    if (!veille_requete_ || fs::exists(fs::symlink_status(chemin, ec))) {
      velmora_shell::request_repaint(ctx, std::chrono::duration<double>(1s - depuis(*dernier_releve)).count());
    }
    return;
  }
  dernier_releve = maintenant();
  if (!veille_requete_) velmora_shell::request_repaint(ctx, 1.0);
  const Releve releve = relever_requete(chemin);
  if (!releve.texte || !texte::utf8_valide(*releve.texte)) return;
  const std::string_view id = texte::rogner(*releve.texte);
  if (!module_id_valide(id)) return;
  module_ouvert.emplace(std::string(id), maintenant());
  page = static_cast<std::uint8_t>(ecrans::Page::Ai);
  compact = false;
  montrer(ctx);
}

void HubApp::raccourcis(ImGuiContext* ctx, std::vector<ecrans::Action>& actions) {
  ImGuiIO& io = ctx->IO;
  if (io.KeyShift && raccourci(io, 'C')) actions.emplace_back(ecrans::Action::Compact{!compact});
  if (raccourci(io, 'Q')) actions.emplace_back(ecrans::Action::Quitter{});
  if (raccourci(io, ',')) actions.emplace_back(ecrans::Action::Page{ecrans::Page::Parametres});
  constexpr ecrans::Page chiffres[] = {ecrans::Page::Accueil, ecrans::Page::ToutesLesApps, ecrans::Page::MisesAJour,
                                       ecrans::Page::Labs};
  for (int i = 0; i < 4; ++i) {
    if (raccourci(io, '1' + i)) actions.emplace_back(ecrans::Action::Page{chiffres[i]});
  }
  if (raccourci(io, 'F')) {
    if (compact || page >= static_cast<std::uint8_t>(ecrans::Page::Ai)) {
      actions.emplace_back(ecrans::Action::Page{ecrans::Page::Accueil});
    }
    velmora_shell::request_focus(ctx, velmora_shell::text_field_id("velmora-suite-recherche"));
  }
}

void HubApp::appliquer_theme(ImGuiContext* ctx) {
  bool sombre = false;
  switch (reglages.theme) {
    case reglages::Theme::Clair:
      sombre = false;
      break;
    case reglages::Theme::Sombre:
      sombre = true;
      break;
    case reglages::Theme::Systeme:
      sombre = theme_systeme_().value_or(false);
      break;
  }
  if (sombre_applique != sombre) {
    sombre_applique = sombre;
    velmora_shell::apply_style(ctx, marque(), sombre);
  }
}

bool HubApp::porte_affichee(ImGuiContext* ctx, const velmora_shell::Brand& brand) {
  if (!gate.frame(ctx, brand, reveil_)) return false;
  ranger_modales(ctx, false);
  compact = false;
  appliquer_mode(ctx);
  // The window has no application menu: besides its close button, the quit
  // shortcut is the one way out of the gate's screens. The rest of the
  // shortcuts' table is the hub's and waits for the account.
  if (raccourci(ctx->IO, 'Q')) velmora_shell::shell(ctx).host->close_window();
  return true;
}

std::optional<connexion::Compte> HubApp::compte_admis(ImGuiContext* ctx) {
  std::optional<connexion::Compte> compte = gate.compte();
  if (!compte) ranger_modales(ctx, false);
  return compte;
}

void HubApp::suivre_compte(const connexion::Compte& compte) {
  if (jeton_envoye != compte.token) {
    jeton_envoye = compte.token;
    moteur->regler_jeton(compte.token);
    derniere_verification.reset();
  }
  if (equipe_envoyee != compte.equipe) {
    equipe_envoyee = compte.equipe;
    moteur->regler_equipe(compte.equipe);
  }
}

void HubApp::lancer_verification() {
  derniere_verification = maintenant();
  moteur->verifier(reveil_);
}

void HubApp::verifier_catalogue(ImGuiContext* ctx) {
  if (!derniere_verification) {
    lancer_verification();
    if (reglages.maj_auto) velmora_shell::request_repaint(ctx, periode_verification_s);
  } else if (reglages.maj_auto) {
    if (depuis(*derniere_verification) >= periode_verification) lancer_verification();
    velmora_shell::request_repaint(ctx, periode_verification_s);
  }
}

modele::Instantane HubApp::instantane_pour(const connexion::Compte& compte) {
  modele::Instantane instantane = moteur->instantane();
  if (!compte.equipe) {
    std::erase_if(instantane.apps, [](const modele::AppVue& v) { return v.app == VelmoraApp::Vorn; });
  }
  return instantane;
}

void HubApp::reprendre_installation(ImGuiContext* ctx, const modele::Instantane& instantane) {
  if (!installation_differee) return;
  const InstallationDifferee d = *installation_differee;
  const Attente a = attente(ctx, instantane, d.app, depuis(d.depuis));
  if (a == Attente::EnCours) return;
  installation_differee.reset();
  if (a == Attente::Fermee) moteur->installer(d.app, d.canal, reveil_);
}

void HubApp::reprendre_desinstallation(ImGuiContext* ctx, const modele::Instantane& instantane) {
  if (!desinstallation_differee) return;
  const DesinstallationDifferee d = *desinstallation_differee;
  const Attente a = attente(ctx, instantane, d.app, depuis(d.depuis));
  if (a == Attente::EnCours) return;
  desinstallation_differee.reset();
  if (a == Attente::Fermee) {
    moteur->desinstaller(d.app, d.avec_reglages, reveil_);
  } else {
    message.emplace(std::string(velmora_shell::display_name(d.app)) +
                        " est toujours ouverte : rien n'a été désinstallé.",
                    maintenant());
  }
}

bool HubApp::appliquer_maj_hub(ImGuiContext* ctx, const modele::Instantane& instantane) {
  if (!instantane.hub || !std::holds_alternative<modele::EtatHub::Pret>(instantane.hub->etat.valeur)) return false;
  std::optional<fs::path> note;
  if (donnees) note = *donnees / fichier_echec_maj;
  const modele::Resultat r = moteur->appliquer_hub(note);
  if (r) {
    velmora_shell::shell(ctx).host->close_window();
    return true;
  }
  message.emplace(r.erreur(), maintenant());
  return false;
}

ecrans::Contexte HubApp::contexte_ecrans(const modele::Instantane& instantane, const connexion::Compte& compte,
                                         const connexion::Texture& photo) {
  return ecrans::Contexte{
      .instantane = instantane,
      .images = images,
      .recherche = recherche,
      .reglages = reglages,
      .compte = compte,
      .photo = photo ? std::optional<ImTextureID>(const_cast<void*>(photo.get())) : std::nullopt,
      .journaux = donnees ? std::optional<fs::path>(*donnees / "journaux") : std::nullopt,
      .module_ouvert = module_ouvert ? &module_ouvert->first : nullptr,
      .labs = compte.beta_invited || instantane.beta_invite,
      .page = page,
      .ouverture_au_demarrage_possible = ouverture_au_demarrage_possible,
  };
}

void HubApp::ui(ImGuiContext* ctx) {
  // 0. What the desktop's openers answered since the last frame.
  for (SuitesOuverture::Suite& suite : ouvertures_->prendre()) suite(*this);

  // 1. Theme.
  appliquer_theme(ctx);

  // 2. The brand of the frame, with the suite's icon once decoded.
  const velmora_shell::Brand brand = marque(images.texture(images::Image::IconeSuite));

  // 3. The gate owns the window until the account is let in.
  if (porte_affichee(ctx, brand)) return;
  // 4. The account.
  const std::optional<connexion::Compte> compte = compte_admis(ctx);
  if (!compte) return;

  // 5. The compact window hides itself on Escape or when it loses the focus.
  masquer_auto(ctx);

  // 6, 7. The engine follows the account.
  suivre_compte(*compte);

  // 8. Catalogue checks: at once, then hourly while automatic checks are on.
  verifier_catalogue(ctx);

  // 9. A module request is kept five seconds.
  if (module_ouvert && depuis(module_ouvert->second) > 5s) module_ouvert.reset();

  // 10. The request file of other programs.
  if (donnees) relever(ctx);

  // 11. The window follows the mode.
  appliquer_mode(ctx);

  // 12. The snapshot, without the team's own app for other accounts.
  const modele::Instantane instantane = instantane_pour(*compte);

  // 13. An install waiting for its app to close.
  reprendre_installation(ctx, instantane);
  // 14. An uninstall waiting for its app to close.
  reprendre_desinstallation(ctx, instantane);

  // 15. A ready hub update is applied at once; the window closes on success.
  if (appliquer_maj_hub(ctx, instantane)) return;

  // 16. Keyboard shortcuts: their actions run first.
  std::vector<ecrans::Action> actions;
  raccourcis(ctx, actions);

  // 17. The screens' context; the photo's texture is held to the end of the frame.
  const connexion::Texture photo = gate.photo(televerseur(ctx));
  ecrans::Contexte contexte = contexte_ecrans(instantane, *compte, photo);
  reserve_toast_ = compact ? place_du_toast(ctx) : 0.0f;
  contexte.reserve_toast = reserve_toast_;

  // 18. The large or the compact window, over the whole display; its actions follow the shortcuts'.
  fenetre(ctx, compact, contexte);
  std::ranges::move(contexte.actions, std::back_inserter(actions));

  // 19. The open dialog; its actions come after the screens'.
  ranger_modales(ctx, true);
  if (fiche) dialogue(ctx, actions);

  // 20. The engine's message replaces the toast.
  if (auto texte = moteur->prendre_message()) message.emplace(std::move(*texte), maintenant());

  // 21. The toast.
  toast(ctx);

  // 22. Busy: jobs, uninstalls or a check running.
  if (occupe(instantane)) velmora_shell::request_repaint(ctx, 0.2);

  // 23. Every action of the frame, in order, against the same snapshot.
  for (auto& a : actions) traiter_action(ctx, instantane, std::move(a));
}

}  // namespace app
