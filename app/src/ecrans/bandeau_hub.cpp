// The hub's own update banner: its version, status, notes and button.
#include "ecrans/bandeau_hub.hpp"

#include <algorithm>
#include <variant>

#include "ecrans/nouveautes.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

namespace {

using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::FontFamily;
using velmora_shell::Palette;

// This is true while any app has a job or any module is downloading. It disables the hub button,
// so the hub cannot restart during an installation.
bool travail_en_cours(const modele::Instantane& inst) {
  const bool app = std::any_of(inst.apps.begin(), inst.apps.end(), [](const modele::AppVue& v) { return !v.job.aucun(); });
  const bool module = std::any_of(inst.modules.begin(), inst.modules.end(), [](const modele::VueModule& m) {
    return std::holds_alternative<modele::EtatModule::Telechargement>(m.etat.valeur);
  });
  return app || module;
}

}  // namespace

// Without a hub in the snapshot, the function returns before allocating anything. Available with
// an error shows "Réessayer" and the error in red. Available without an error shows the update
// button and the hub title. Preparation shows only the download status, and any other state shows
// "Redémarrage…", both without a button.
void bandeau_hub(Region& ui, Contexte& ctx) {
  if (!ctx.instantane.hub) return;
  const modele::VueHub& hub = *ctx.instantane.hub;
  ImGuiContext* g = ui.ctx();
  const Palette p = Palette::of(g);

  std::string_view bouton;
  std::string statut;
  bool echec = false;
  if (const auto* dispo = std::get_if<modele::EtatHub::Disponible>(&hub.etat.valeur)) {
    if (dispo->erreur) {
      bouton = "Réessayer";
      statut = *dispo->erreur;
      echec = true;
    } else {
      bouton = "Mettre à jour et redémarrer";
      statut = hub.titre;
    }
  } else if (std::holds_alternative<modele::EtatHub::Preparation>(hub.etat.valeur)) {
    statut = "Téléchargement et vérification de la nouvelle version…";
  } else {
    statut = "Redémarrage…";
  }
  const float B = bouton.empty() ? 0.0f : widgets::largeur_bouton(ui, bouton, 14);
  const float W = ui.available_size().x;
  // T is the text width: the width minus the 56-point inset, the button and the margins, never
  // below 120. For example, W = 800 and B = 200 give 800 - 84 - 200 - 20 = 496.
  const float T = std::max(W - 40 - 44 - B - 20, 120.0f);
  // The hub's fields are wrapped in a Version so that the notes can be measured and drawn by the
  // same nouveautes code as app releases.
  const modele::Version release{hub.version, {}, hub.notes, hub.date, 0};
  const auto hub_notes = nouveautes::Proprietaire::hub();
  // The notes start below the button: they take the banner's whole width.
  const float largeur_notes = std::max(W - 56 - 28, 120.0f);
  const float h = nouveautes::hauteur(ui, hub_notes, release, largeur_notes);
  const bool ligne_statut = !statut.empty();
  // A failure's message is read whole: it wraps (up to three lines) instead of being cut.
  const velmora_shell::FontId police_statut{FontFamily::proportional(), 13.5f};
  constexpr std::size_t lignes_statut = 3;
  const float hs = ligne_statut ? std::max(widgets::hauteur_lignes(ui, statut, police_statut, lignes_statut, T), 18.0f)
                                : 0.0f;
  // The height is title (38) or title plus status (40 + hs), plus 8 points above any notes, plus
  // 16 at the bottom, with a 72-point minimum. A one-line status of 18 points without notes gives
  // 40 + 18 + 16 = 74. Without a status, 38 + 16 = 54 rises to 72.
  const float H = std::max((h > 0 ? h + 8 : 0.0f) + (ligne_statut ? 40.0f + hs : 38.0f) + 16, 72.0f);
  const ImRect bloc = ui.allocate(ImVec2(std::max(W, 0.0f), H));
  const float x0 = bloc.Min.x, y0 = bloc.Min.y, x1 = bloc.Max.x;

  velmora_shell::paint_rect(ui.painter(), bloc, velmora_shell::CornerRadius::same(18),
                            control_color(ControlColor::Quiet, p.dark));
  velmora_shell::paint_icon(ui.painter(), velmora_shell::Ph::arrows_clockwise, velmora_shell::IconStyle::Regular,
                            p.text, ImVec2(x0 + 32, y0 + 30), 22);
  widgets::texte_coupe(ui, ImRect(x0 + 56, y0 + 16, x0 + 56 + T, y0 + 38),
                       "Nouvelle version de Velmora Suite (" + hub.version + ")", {FontFamily::named("semibold"), 16},
                       p.text);
  if (ligne_statut) {
    widgets::texte_lignes(ui, ImRect(x0 + 56, y0 + 38, x0 + 56 + T, y0 + 38 + hs), statut, police_statut,
                          echec ? control_color(ControlColor::ErrorText, p.dark) : p.text_muted, lignes_statut);
  }
  // The notes start 48 points plus the status height below the top, or at 46 when there is no
  // status.
  if (h > 0) nouveautes::dessiner(ui, hub_notes, release, ImVec2(x0 + 56, y0 + (ligne_statut ? 48 + hs : 46)),
                                   largeur_notes);
  if (!bouton.empty()) {
    const bool actif = !travail_en_cours(ctx.instantane);
    const velmora_shell::Response r =
        widgets::bouton_dans(ui, ImRect(x1 - 20 - B, y0 + 18, x1 - 20, y0 + 52), bouton, widgets::Bouton::Plein, actif);
    // Hover is tested from the mouse position against the button's rectangle, not through the
    // response, before the disabled button explains itself.
    if (!actif && r.rect.Contains(ImGui::GetIO().MousePos) && ImGui::IsWindowHovered()) {
      velmora_shell::show_tooltip(g, "Attends la fin des installations en cours.");
    }
    // A click only counts while the button is enabled.
    if (actif && r.clicked) ctx.actions.push_back(Action::PreparerHub{});
  }
  ui.add_space(20);
}

}  // namespace ecrans
