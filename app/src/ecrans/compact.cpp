// The compact window: the suite mark, the settings button, the update row,
// the user's apps as tiles, the install rows, the coming apps, and the two
// buttons that open the large window or quit.
#include "ecrans/compact.hpp"

#include <algorithm>
#include <string>

#include "ecrans/cartes.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans::compact {

namespace {

using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::CornerRadius;
using velmora_shell::Palette;
using velmora_shell::Ph;
using velmora_shell::Response;

// An update counts only for an installed app flagged with a stable update and a stable release
// present.
bool a_une_maj(const modele::AppVue& a) { return a.installee && a.maj_stable && a.stable; }

// The logo texture may be absent; the logo painter receives the optional as it is.
std::optional<images::Texture> logo(Contexte& ctx, VelmoraApp app) { return ctx.images.texture(images::logo(app)); }

// The update row's button: label, kind and action, or none.
struct BoutonLigne {
  std::string_view libelle;
  widgets::Bouton genre;
  Action action;
};
// The checks run in order and the first that holds wins: coming soon, mobile, uninstalling (no
// button), downloading, installing (no button), error, then the stable update. A downloading app
// in error therefore shows Annuler.
std::optional<BoutonLigne> bouton_maj(const modele::AppVue& a) {
  using widgets::Bouton;
  if (a.statut.bientot()) return BoutonLigne{"Me prévenir", Bouton::Gris, Action::Prevenir{{a.app}, true}};
  if (a.statut.mobile() != nullptr) return BoutonLigne{"Envoyer le lien", Bouton::Contour, Action::EnvoyerLien{a.app}};
  if (a.desinstallation) return std::nullopt;
  if (std::holds_alternative<modele::EtatJob::Telechargement>(a.job.valeur)) {
    return BoutonLigne{"Annuler", Bouton::Contour, Action::Annuler{a.app}};
  }
  if (std::holds_alternative<modele::EtatJob::Installation>(a.job.valeur)) return std::nullopt;
  if (a.erreur) return BoutonLigne{"Ouvrir", Bouton::Contour, Action::Ouvrir{a.app}};
  return BoutonLigne{"Mettre à jour", Bouton::Plein, Action::Installer{modele::Canal::Stable, a.app}};
}

void ligne_maj(Region& ui, Contexte& ctx, const modele::AppVue& a, const Palette& p, float w) {
  // A 66-point row on a quiet fill rounded 16: the 40-point logo 14 in from the left, the texts
  // from 66, the 32-point-high button 12 in from the right.
  const ImRect rect = ui.allocate(ImVec2(w, 66));
  const float c = rect.GetCenter().y, l = rect.Min.x, rr = rect.Max.x;
  {
    velmora_shell::ClipScope clip(ui);
    velmora_shell::paint_rect(ui.painter(), rect, CornerRadius::same(16), control_color(ControlColor::Quiet, p.dark));
  }
  images::dessiner_logo(ui, ImRect(l + 14, c - 20, l + 54, c + 20), a.app, logo(ctx, a.app));
  // The texts end 8 before the button: at rr = 360 with a 100-point label, the button spans
  // 248..348 and the texts stop at 240.
  float t = rr - 12;
  if (const std::optional<BoutonLigne> b = bouton_maj(a)) {
    const float lb = widgets::largeur_bouton(ui, b->libelle, 13.0f);
    const ImRect bouton(rr - 12 - lb, c - 16, rr - 12, c + 16);
    if (widgets::bouton_dans(ui, bouton, b->libelle, b->genre, true).clicked) ctx.actions.push_back(b->action);
    t = bouton.Min.x - 8;
  }
  // A long label can leave the texts no room: their boxes end where they start.
  t = std::max(t, l + 66);
  widgets::texte_coupe(ui, ImRect(l + 66, c - 19, t, c + 1), velmora_shell::display_name(a.app), semibold(15), p.text);
  // During a job the row shows the short progress text in place of the version line.
  const std::string detail = !a.job.aucun() ? cartes::texte_progression(a, false)
                                            : "Version " + (a.stable ? a.stable->version : std::string()) + " disponible";
  widgets::texte_coupe(ui, ImRect(l + 66, c + 1, t, c + 19), detail, regulier(13), p.text_muted);
  ui.add_space(14);
}

void tuile(Region& ui, Contexte& ctx, const modele::AppVue& a, const Palette& p, float cx, float y0) {
  // One tile centred on cx: a 56-point logo, the short name under it, then a progress bar or an
  // open dot on the bottom line.
  ImGuiContext* gctx = ui.ctx();
  images::dessiner_logo(ui, ImRect(cx - 28, y0, cx + 28, y0 + 56), a.app, logo(ctx, a.app));
  const ImRect zone(cx - 28, y0, cx + 28, y0 + 78);
  ImRect sensible = zone;
  // The clickable zone covers the logo and the name, cut to the visible clip rect so a tile
  // scrolled half out of the list takes no clicks outside it.
  sensible.ClipWithFull(ui.clip_rect());
  const auto cle = static_cast<unsigned char>(a.app);
  // The id hashes the app's value as one byte, seeded by the region's id, so each app's tile is
  // distinct within the list.
  const ImGuiID id = ImHashData(&cle, 1, ImHashStr("compact-tuile", 0, ui.id()));
  const Response r = velmora_shell::interact(ui, sensible, id, velmora_shell::Sense::click_and_focus());
  widgets::libelle(r, velmora_shell::Role::Button, velmora_shell::display_name(a.app));
  if (r.hovered) velmora_shell::set_hand_cursor();
  // Only installed apps open; a tile shown for a job or an uninstall takes the click and appends
  // nothing.
  if (r.clicked && a.installee) ctx.actions.push_back(Action::Ouvrir{a.app});

  velmora_shell::ClipScope clip(ui);
  ImDrawList* d = ui.painter();
  // The badge is hidden while a job runs or an uninstall is under way, so it never overlaps the
  // progress bar.
  if (a_une_maj(a) && a.job.aucun() && !a.desinstallation) {
    badge_mise_a_jour(ui, ImVec2(cx + 26, y0 + 2), 9, 2, 11, p.bg);
  }
  const velmora_shell::GalleyRef nom =
      velmora_shell::galley(gctx, velmora_shell::short_name(a.app), regulier(13), p.text, 0.0f);
  velmora_shell::paint_galley(d, ImVec2(cx - nom->size.x / 2, y0 + 62), *nom);
  if (const std::optional<float> f = cartes::fraction_job(a.job)) {
    // The bar is 64 by 4 points, with its minimum equal to its height so small fractions show as a
    // round dot.
    barre_progression(ui, ImRect(cx - 32, y0 + 84, cx + 32, y0 + 88), *f, 4.0f);
  } else if (a.ouverte) {
    // Without a job, a running app gets a 2.2-point dot on the same line the bar would use.
    d->AddCircleFilled(ImVec2(cx, y0 + 86), 2.2f, velmora_shell::to_imgui(p.text), 12);
  }
  velmora_shell::paint_focus_outline(ui, r, 12);
}

void ligne_installer(Region& ui, Contexte& ctx, const modele::AppVue& a, const Palette& p, float w) {
  // A 42-point row: a 32-point logo, the name from 46 points, and an outlined 30-point-high button
  // at the right edge.
  const ImRect rect = ui.allocate(ImVec2(w, 42));
  const float c = rect.GetCenter().y, l = rect.Min.x, rr = rect.Max.x;
  images::dessiner_logo(ui, ImRect(l + 2, c - 16, l + 34, c + 16), a.app, logo(ctx, a.app));
  float droite_nom = rr;
  std::optional<std::pair<std::string_view, Action>> bouton;
  // Mobile apps get the link button even offline; the install button needs the catalogue online
  // and a stable release.
  if (a.statut.mobile() != nullptr) {
    bouton.emplace("Lien mobile", Action::EnvoyerLien{a.app});
  } else if (ctx.instantane.catalogue_en_ligne && a.stable) {
    bouton.emplace("Installer", Action::Installer{modele::Canal::Stable, a.app});
  }
  if (bouton) {
    const float lb = widgets::largeur_bouton(ui, bouton->first, 13.0f);
    const ImRect r(rr - lb, c - 15, rr, c + 15);
    if (widgets::bouton_dans(ui, r, bouton->first, widgets::Bouton::Contour, true).clicked) {
      ctx.actions.push_back(bouton->second);
    }
    droite_nom = r.Min.x - 8;
  }
  // The name's box never ends before it starts, even under a long button label.
  droite_nom = std::max(droite_nom, l + 46);
  widgets::texte_coupe(ui, ImRect(l + 46, c - 10, droite_nom, c + 10), velmora_shell::display_name(a.app),
                       semibold(15), p.text);
}

}  // namespace

std::vector<const modele::AppVue*> tes_apps(std::span<const modele::AppVue> apps) {
  std::vector<const modele::AppVue*> liste;
  for (const modele::AppVue& a : apps) {
    // Installed apps, plus apps with a job or an uninstall that are not mobile apps. The pointers
    // refer to the span's elements and stay valid only as long as that storage does.
    if (a.installee || ((!a.job.aucun() || a.desinstallation) && a.statut.mobile() == nullptr)) liste.push_back(&a);
  }
  return liste;
}

std::vector<const modele::AppVue*> a_installer(std::span<const modele::AppVue> apps) {
  std::vector<const modele::AppVue*> liste;
  for (const modele::AppVue& a : apps) {
    // Excludes whatever tes_apps or a_venir shows for a non-installed app: jobs, uninstalls and
    // coming apps.
    if (a.installee || !a.job.aucun() || a.desinstallation || a.statut.bientot()) continue;
    if (a.statut.mobile() != nullptr || a.stable) liste.push_back(&a);
  }
  return liste;
}

std::vector<VelmoraApp> a_venir(std::span<const modele::AppVue> apps) {
  std::vector<VelmoraApp> liste;
  for (const modele::AppVue& a : apps) {
    if (!a.installee && a.statut.bientot()) liste.push_back(a.app);
  }
  return liste;
}

std::vector<std::string> noms_courts(std::span<const VelmoraApp> apps) {
  std::vector<std::string> noms;
  for (VelmoraApp a : apps) noms.emplace_back(velmora_shell::short_name(a));
  return noms;
}

std::string texte_a_venir(std::span<const VelmoraApp> apps) {
  const std::vector<std::string> noms = noms_courts(apps);
  // The verb agrees with the count: one app takes "arrive", two or more "arrivent".
  return modele::liste_et(noms) + (apps.size() == 1 ? " arrive bientôt" : " arrivent bientôt");
}

void contenu(Region& ui, Contexte& ctx) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  ui.set_spacing(ImVec2(0, 0));
  const float w = positif(ui.available_size().x);
  const std::vector<modele::AppVue>& apps = ctx.instantane.apps;

  // Only the first app with an update, in snapshot order, gets the update row.
  const auto candidate = std::find_if(apps.begin(), apps.end(), a_une_maj);
  if (candidate != apps.end()) ligne_maj(ui, ctx, *candidate, p, w);

  const std::vector<const modele::AppVue*> tuiles = tes_apps(apps);
  if (!tuiles.empty()) {
    widgets::titre_section(ui, "Tes apps");
    ui.add_space(10);
    // Tiles go four to an 88-point row; the last row keeps its tiles in the leftmost columns.
    for (std::size_t debut = 0; debut < tuiles.size(); debut += 4) {
      const ImRect rangee = ui.allocate(ImVec2(w, 88));
      for (std::size_t k = 0; k < 4 && debut + k < tuiles.size(); ++k) {
        // Each tile is centred in its quarter: at w = 320 the centres are 40, 120, 200 and 280.
        const float cx = rangee.Min.x + (static_cast<float>(k) + 0.5f) * w / 4;
        tuile(ui, ctx, *tuiles[debut + k], p, cx, rangee.Min.y);
      }
    }
    ui.add_space(12);
  }

  const std::vector<const modele::AppVue*> installables = a_installer(apps);
  if (!installables.empty()) {
    widgets::titre_section(ui, "À installer");
    ui.add_space(4);
    for (const modele::AppVue* a : installables) ligne_installer(ui, ctx, *a, p, w);
    ui.add_space(8);
  } else if (!ctx.instantane.catalogue_en_ligne) {
    velmora_shell::add_label(ui, velmora_shell::galley(gctx, "Le catalogue arrive bientôt.", regulier(14),
                                                       p.text_muted, 0.0f));
    ui.add_space(14);
  }

  const std::vector<VelmoraApp> venir = a_venir(apps);
  if (!venir.empty()) {
    const ImRect filet = ui.allocate(ImVec2(w, 1));
    {
      velmora_shell::ClipScope clip(ui);
      // The hairline sits half a point down so a 1-point line falls on whole pixels.
      velmora_shell::paint_hairline(ui.painter(), ImVec2(filet.Min.x, filet.Min.y + 0.5f),
                                    ImVec2(filet.Min.x + w, filet.Min.y + 0.5f), p.separator);
    }
    ui.add_space(12);
    const ImRect ligne = ui.allocate(ImVec2(w, 26));
    // At most four logos, 22 points wide every 26, though the text still names every coming app.
    const std::size_t n = std::min<std::size_t>(venir.size(), 4);
    for (std::size_t i = 0; i < n; ++i) {
      const float x = ligne.Min.x + 26.0f * static_cast<float>(i);
      images::dessiner_logo(ui, ImRect(x, ligne.Min.y + 2, x + 22, ligne.Min.y + 24), venir[i], logo(ctx, venir[i]));
    }
    // The text starts 6 points after the last logo, never past the row's right edge.
    const float debut_texte = std::min(ligne.Min.x + 26.0f * static_cast<float>(n) + 6, ligne.Max.x);
    widgets::texte_coupe(ui, ImRect(debut_texte, ligne.Min.y + 4, ligne.Max.x, ligne.Max.y), texte_a_venir(venir),
                         regulier(13), p.text_muted);
  }
}

void afficher(Region& ui, Contexte& ctx) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  const ImRect r = ui.max_rect();
  {
    velmora_shell::ClipScope clip(ui);
    velmora_shell::paint_rect(ui.painter(), r, CornerRadius::same(0), p.bg);
  }
  images::dessiner_marque(ui, ctx.images.texture(images::Image::TuileSuite), r.Min.x + 20, r.Min.y + 25, 28);

  // The settings button is a 30-point circle 34 in from the right and 39 down; its hit rect is
  // clipped like the tiles'.
  const ImVec2 centre_roue(r.Max.x - 34, r.Min.y + 39);
  const ImRect roue(centre_roue.x - 15, centre_roue.y - 15, centre_roue.x + 15, centre_roue.y + 15);
  ImRect sensible = roue;
  sensible.ClipWithFull(ui.clip_rect());
  const Response rr = velmora_shell::interact(ui, sensible, ImHashStr("compact-roue", 0, ui.id()),
                                              velmora_shell::Sense::click_and_focus());
  widgets::libelle(rr, velmora_shell::Role::Button, "Paramètres");
  {
    velmora_shell::ClipScope clip(ui);
    if (rr.hovered) {
      velmora_shell::set_hand_cursor();
      ui.painter()->AddCircleFilled(centre_roue, 15, velmora_shell::to_imgui(p.hover), 32);
    }
    velmora_shell::paint_icon(ui.painter(), Ph::gear_six, velmora_shell::IconStyle::Regular, p.text_secondary,
                              centre_roue, 19.0f);
  }
  velmora_shell::paint_focus_outline(ui, rr, 15);
  if (rr.hovered) velmora_shell::show_tooltip(gctx, "Paramètres");
  if (rr.clicked) ctx.actions.push_back(Action::Page{Page::Parametres});

  const float w = widgets::largeur_bouton(ui, "Quitter", 14.0f);
  // A window narrower than the two buttons keeps "Ouvrir Velmora Suite" at no width rather than inverted.
  const float droite_ouvrir = std::max(r.Max.x - 20 - w - 10, r.Min.x + 20);
  if (widgets::bouton_dans(ui, ImRect(r.Min.x + 20, r.Max.y - 60, droite_ouvrir, r.Max.y - 20), "Ouvrir Velmora Suite",
                           widgets::Bouton::Plein, true)
          .clicked) {
    ctx.actions.push_back(Action::Compact{false});
  }
  if (widgets::bouton_dans(ui, ImRect(r.Max.x - 20 - w, r.Max.y - 60, r.Max.x - 20, r.Max.y - 20), "Quitter",
                           widgets::Bouton::Gris, true)
          .clicked) {
    ctx.actions.push_back(Action::Quitter{});
  }

  // The list: 66 below the top, 70 above the bottom (and above a toast, which
  // covers no control); at least one point high (zero would make ImGui fill
  // what is left, a negative size is refused).
  const float bas = r.Max.y - 70 - ctx.reserve_toast;
  // At a height of 600 with no toast, the list spans 66..530; the max calls keep the size at least
  // 1 by 1.
  const ImRect zone(r.Min.x, r.Min.y + 66, std::max(r.Max.x, r.Min.x + 1), std::max(bas, r.Min.y + 67));
  ImGui::SetCursorScreenPos(zone.Min);
  // Child windows without a border use no padding unless AlwaysUseWindowPadding is set, so both
  // are needed for the 20-point side margins.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20, 0));
  const bool visible =
      ImGui::BeginChild(ImHashStr("velmora-suite-compact"), zone.GetSize(), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  if (visible) {
    Region liste = Region::of_window();
    liste.set_spacing(ImVec2(0, 0));
    liste.add_space(4);
    contenu(liste, ctx);
    liste.add_space(4);
  }
  // EndChild runs whether or not the child is visible, as ImGui requires after BeginChild.
  ImGui::EndChild();
  velmora_shell::window_drag_strip(gctx, 16.0f);
}

}  // namespace ecrans::compact
