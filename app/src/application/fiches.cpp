// The open modal dialog and the toast: each frame the dialog is shown over the
// window, its body drawn, and its answer (a button, Enter or Escape) carried
// out; the toast shows the last message for six seconds.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include <imgui_internal.h>

#include "application/hub_app.hpp"
#include "brivane_about/about.hpp"
#include "constantes.hpp"
#include "ecrans/dialogues.hpp"
#include "modele/marque.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/theme.hpp"

namespace app {

namespace {

using namespace std::chrono_literals;
using velmora_shell::Color;

constexpr const char* id_fermer = "velmora-suite-fiche-fermer";
constexpr const char* id_module = "velmora-suite-fiche-module";
constexpr const char* id_lien = "velmora-suite-fiche-lien";
constexpr const char* id_desinstaller = "velmora-suite-fiche-desinstaller";
constexpr const char* ids_fiches[] = {id_fermer, id_module, id_lien, id_desinstaller};

constexpr auto duree_toast = 6s;
// In the compact window the toast sits just above the two bottom buttons
// (their top is 60 above the bottom) and the list ends above it: it covers no control.
constexpr float bas_toast_compact = 70.0f;
constexpr float ecart_toast_compact = 10.0f;
// The toast goes once more than its six seconds have passed: the frame that removes it comes this much after.
constexpr double marge_expiration = 0.01;

// The modal window's id of a confirmation dialog; none for the About dialog.
const char* id_modal(const Fiche& fiche) {
  if (fiche.si<Fiche::Fermer>()) return id_fermer;
  if (fiche.si<Fiche::Module>()) return id_module;
  if (fiche.si<Fiche::Lien>()) return id_lien;
  if (fiche.si<Fiche::Desinstaller>()) return id_desinstaller;
  return nullptr;
}

brivane_about::Infos infos_a_propos(std::optional<ImTextureID> logo) {
  brivane_about::Infos infos;
  infos.logo = logo;
  infos.ligne_version = std::string("Version ") + constantes::version + " · Velmora Labs";
  infos.liens = {
      {"Velmora Labs sur Brivane", Color::hex(0xff9500), brivane_about::Icone::Bulle, constantes::origine_compte},
      {"Site web de Velmora", Color::hex(0x0a84ff), brivane_about::Icone::Globe, constantes::site},
      {"Signaler un problème", Color::hex(0x34c759), brivane_about::Icone::Alerte,
       std::string("mailto:") + constantes::adresse_support +
           "?subject=Velmora%20Suite%20-%20Signaler%20un%20probl%C3%A8me"},
  };
  infos.nom = "Velmora Suite";
  infos.accroche = "Toutes les apps Velmora, au même endroit\u202f: installe-les, mets-les à jour et ouvre-les.";
  infos.ligne_editeur = "Édité par Velmora";
  return infos;
}

bool presse(const ImGuiIO& io, ImGuiKey touche) {
  const int k = io.KeyMap[touche];
  return k >= 0 && k < IM_ARRAYSIZE(io.KeysDown) && io.KeysDown[k] && io.KeysDownDuration[k] == 0.0f;
}

// What the keys and buttons of one frame decide.
enum class Decision : std::uint8_t { Rester, Fermer, Confirmer };

Decision decider(Reponse reponse, bool entree_compte, bool entree, bool echap) {
  if (entree_compte && entree) return reponse == false ? Decision::Fermer : Decision::Confirmer;
  if (echap) return reponse == true ? Decision::Confirmer : Decision::Fermer;
  if (!reponse) return Decision::Rester;
  return *reponse ? Decision::Confirmer : Decision::Fermer;
}

}  // namespace

bool fenetre_fiche(ImGuiContext* ctx, const char* id, const std::function<void(velmora_shell::Region&)>& corps) {
  const velmora_shell::Style& style = velmora_shell::style_of(ctx);
  const bool sombre = style.dark_mode;
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 20.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 20.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The body is 380 wide; the height follows its content.
  ImGui::SetNextWindowSize(ImVec2(380.0f + 40.0f, 0.0f));
  // Centred over the window in every frame: ImGui centres a modal only the
  // first time its window is made, so one opened again after the window was
  // resized (or changed mode) would come back at its old place.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const bool ouverte = ImGui::BeginPopupModal(
      id, nullptr,
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoBackground);
  ImGui::PopStyleVar(3);
  if (!ouverte) return false;
  // ImGui fades the backdrop in a step at each new frame: frames keep coming until it is whole.
  if (ctx->DimBgRatio < 1.0f) velmora_shell::request_repaint(ctx);
  // The frame: shadow, fill and a one-point outline, under the content.
  ImGuiWindow* fenetre = ImGui::GetCurrentWindow();
  const ImRect cadre = fenetre->Rect();
  ImDrawList* peintre = fenetre->DrawList;
  peintre->PushClipRectFullScreen();
  const auto rayon = velmora_shell::CornerRadius::same(20);
  velmora_shell::paint_shadow(peintre, cadre, rayon, style.window_shadow);
  velmora_shell::paint_rect(
      peintre, cadre, rayon, velmora_shell::control_color(velmora_shell::ControlColor::DialogFill, sombre),
      velmora_shell::Stroke{1.0f, velmora_shell::control_color(velmora_shell::ControlColor::DialogLine, sombre)});
  peintre->PopClipRect();
  velmora_shell::Region region = velmora_shell::Region::of_window();
  corps(region);
  ImGui::EndPopup();
  return true;
}

void HubApp::ranger_modales(ImGuiContext* ctx, bool garder_ouverte) {
  const char* garder = garder_ouverte && fiche ? id_modal(*fiche) : nullptr;
  ImGuiContext& g = *ctx;
  for (int i = 0; i < g.OpenPopupStack.Size; ++i) {
    const ImGuiWindow* w = g.OpenPopupStack[i].Window;
    if (w == nullptr) continue;
    const std::string_view nom(w->Name);
    for (const char* id : ids_fiches) {
      if (nom == id && (garder == nullptr || nom != garder)) {
        ImGui::ClosePopupToLevel(i, false);
        return;
      }
    }
  }
}

void HubApp::dialogue(ImGuiContext* ctx, std::vector<ecrans::Action>& actions) {
  if (fiche->si<Fiche::APropos>()) {
    const brivane_about::Choix choix =
        brivane_about::show(*ctx, infos_a_propos(images.texture(images::Image::IconeSuite)),
                            velmora_shell::FontId{velmora_shell::FontFamily::named("bold"), 26.0f});
    if (std::holds_alternative<brivane_about::Choix::Fermer>(choix.valeur)) {
      fiche.reset();
    } else if (const auto* o = std::get_if<brivane_about::Choix::Ouvrir>(&choix.valeur)) {
      actions.emplace_back(ecrans::Action::OuvrirLien{o->adresse});
    }
    return;
  }

  const velmora_shell::Brand brand = marque();
  Reponse reponse;
  fenetre_fiche(ctx, id_modal(*fiche), [&](velmora_shell::Region& region) {
    if (const auto* f = fiche->si<Fiche::Fermer>()) {
      fiche_fermer(region, velmora_shell::display_name(f->app), brand, reponse);
    } else if (const auto* m = fiche->si<Fiche::Module>()) {
      fiche_module(region, m->nom, m->app, brand, reponse);
    } else if (const auto* l = fiche->si<Fiche::Lien>()) {
      fiche_lien(region, velmora_shell::display_name(l->app), brand, l->copie, reponse, l->ouvert);
    } else if (auto* d = fiche->si<Fiche::Desinstaller>()) {
      fiche_desinstaller(region, velmora_shell::display_name(d->app), d->ouverte, d->avec_reglages, brand, reponse);
    }
  });

  // The keys are read, never consumed: a focused text field keeps Enter.
  const ImGuiIO& io = ctx->IO;
  const bool entree = !io.WantTextInput && (presse(io, ImGuiKey_Enter) || presse(io, ImGuiKey_KeyPadEnter));
  const bool echap = presse(io, ImGuiKey_Escape);
  const bool entree_compte = fiche->si<Fiche::Fermer>() != nullptr || fiche->si<Fiche::Module>() != nullptr;
  switch (decider(reponse, entree_compte, entree, echap)) {
    case Decision::Rester:
      return;
    case Decision::Fermer:
      fiche.reset();
      ranger_modales(ctx, false);
      return;
    case Decision::Confirmer:
      break;
  }

  if (const auto* f = fiche->si<Fiche::Fermer>()) {
    const Fiche::Fermer d = *f;
    moteur->demander_fermeture(d.app);
    installation_differee = InstallationDifferee{d.app, d.canal, maintenant()};
    fiche.reset();
  } else if (const auto* m = fiche->si<Fiche::Module>()) {
    const std::string module = m->id;
    fiche.reset();
    moteur->desinstaller_module(module);
  } else if (auto* l = fiche->si<Fiche::Lien>()) {
    velmora_shell::shell(ctx).host->set_clipboard(l->lien);
    l->copie = true;
  } else if (const auto* d = fiche->si<Fiche::Desinstaller>()) {
    const Fiche::Desinstaller copie = *d;
    fiche.reset();
    if (copie.ouverte) {
      moteur->demander_fermeture(copie.app);
      desinstallation_differee = DesinstallationDifferee{copie.app, copie.avec_reglages, maintenant()};
    } else {
      moteur->desinstaller(copie.app, copie.avec_reglages, reveil_);
    }
  }
  if (!fiche) ranger_modales(ctx, false);
}

float HubApp::place_du_toast(ImGuiContext* ctx) const {
  if (!message || depuis(message->second) > duree_toast) return 0.0f;
  return hauteur_message(ctx, ImRect(ImVec2(0, 0), ctx->IO.DisplaySize), message->first) + ecart_toast_compact;
}

void HubApp::toast(ImGuiContext* ctx) {
  if (!message) return;
  if (depuis(message->second) > duree_toast) {
    message.reset();
    return;
  }
  // A message that came after the screens were drawn: they make room next frame.
  if (compact && place_du_toast(ctx) != reserve_toast_) velmora_shell::request_repaint(ctx);
  const bool sombre = velmora_shell::Palette::of(ctx).dark;
  const Color fond = velmora_shell::control_color(velmora_shell::ControlColor::Strong, sombre);
  const Color encre = velmora_shell::control_color(velmora_shell::ControlColor::OnStrong, sombre);
  const ImVec2 taille = ctx->IO.DisplaySize;
  const ImRect contenu(ImVec2(0, 0), taille);
  const float bas = compact ? bas_toast_compact : 24.0f;
  ImGui::SetNextWindowPos(ImVec2(taille.x * 0.5f, taille.y - bas), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f, 10.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, velmora_shell::to_imvec4(fond));
  ImGui::Begin("velmora-suite-message", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  velmora_shell::Region region = velmora_shell::Region::of_window();
  texte_message(region, contenu, message->first, encre);
  ImGui::End();
  // Nothing of it changes until it goes: one frame just after its six seconds.
  velmora_shell::request_repaint(
      ctx, std::chrono::duration<double>(duree_toast - depuis(message->second)).count() + marge_expiration);
}

}  // namespace app
