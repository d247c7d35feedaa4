/*
 * Draws the hub's home page: a greeting header with counts of installed apps and updates, the
 * optional hub banner, a panel of installed app tiles with an add tile, cards for apps to discover
 * and a strip of upcoming apps. afficher walks the snapshot's apps once and sorts those that match
 * the search into the three lists; the counts include every installed app whatever the search.
 * Each section takes its size from the region's available width. Clicks are not acted on here:
 * they push Actions onto ctx.actions for the caller.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "ecrans/bandeau_hub.hpp"
#include "ecrans/cartes.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "texte.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

namespace {

using velmora_shell::Color;
using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::CornerRadius;
using velmora_shell::FontFamily;
using velmora_shell::FontId;
using velmora_shell::Palette;
using velmora_shell::Ph;
using velmora_shell::Response;
using velmora_shell::Role;

const FontId semibold15{FontFamily::named("semibold"), 15};

// Available apps that are not installed: the all-apps page's "Disponibles".
bool a_decouvrir(const modele::AppVue& v) {
  // Not installed and not marked coming soon, and there is something to show: a mobile status, a
  // stable release, a running job or an uninstall.
  return !v.installee && !v.statut.bientot() &&
         (v.statut.mobile() != nullptr || v.stable || !v.job.aucun() || v.desinstallation);
}

// The text's top centre at the point.
void texte_centre(Region& ui, std::string_view texte, const FontId& police, Color couleur, ImVec2 haut_centre) {
  const auto g = velmora_shell::galley(ui.ctx(), texte, police, couleur, 0.0f);
  // The text is moved left by half its measured width, so that it is centred on the point.
  velmora_shell::paint_galley(ui.painter(), ImVec2(haut_centre.x - g->size.x * 0.5f, haut_centre.y), *g);
}

void tuile_installee(Region& ui, Contexte& ctx, const modele::AppVue& v, ImRect carre) {
  ImGuiContext* g = ui.ctx();
  const Palette p = Palette::of(g);
  // Hashing the app value with the tile seed gives each tile its own id.
  const ImGuiID id = ImHashData(&v.app, sizeof v.app, ui.make_id("tuile"));
  const Response r = velmora_shell::interact(ui, carre, id, velmora_shell::Sense::click_and_focus());
  const std::string nom(velmora_shell::display_name(v.app));
  widgets::libelle(r, Role::Button, nom);
  if (r.hovered) velmora_shell::set_hand_cursor();
  // A held tile is drawn 3 pixels smaller on each side.
  if (r.held) carre.Expand(-3.0f);
  ImDrawList* d = ui.painter();
  // The drop shadow is drawn only with the light palette, 8 pixels down and blurred over 18.
  if (!p.dark) {
    ImRect ombre = carre;
    ombre.Translate(ImVec2(0, 8));
    velmora_shell::paint_blurred_rect(d, ombre, CornerRadius::same(22), control_color(ControlColor::TileShadow, false),
                                      18);
  }
  images::dessiner_logo(ui, carre, v.app, ctx.images.texture(images::logo(v.app)));
  // The update badge, and the tooltip's mention of it, need both an update and a stable release.
  const bool badge = v.maj_stable && v.stable;
  if (badge) {
    badge_mise_a_jour(ui, ImVec2(carre.Max.x - 4, carre.Min.y + 4), 13, 3, 15, control_color(ControlColor::Quiet, p.dark));
  }
  if (const std::optional<float> f = cartes::fraction_job(v.job)) {
    barre_progression(ui, ImRect(carre.Min.x + 12, carre.Max.y - 14, carre.Max.x - 12, carre.Max.y - 9), *f);
  }
  const float cx = carre.GetCenter().x;
  texte_centre(ui, velmora_shell::short_name(v.app), semibold15, p.text, ImVec2(cx, carre.Max.y + 14));
  // The dot marks an open app, 40 pixels below the square.
  if (v.ouverte) d->AddCircleFilled(ImVec2(cx, carre.Max.y + 40), 2.6f, velmora_shell::to_imgui(p.text), 16);
  velmora_shell::paint_focus_outline(ui, r, 22);
  if (r.hovered) velmora_shell::show_tooltip(g, "Ouvrir " + nom + (badge ? " · mise à jour disponible" : ""));
  if (r.clicked) ctx.actions.push_back(Action::Ouvrir{v.app});
}

// The dashed square of the add tile: four corner arcs of 7 points 15° apart,
// clockwise from the top right, closed on its first point.
std::vector<ImVec2> chemin_ajout(const ImRect& c, float rayon) {
  const ImVec2 centres[4] = {{c.Max.x - rayon, c.Min.y + rayon},
                             {c.Max.x - rayon, c.Max.y - rayon},
                             {c.Min.x + rayon, c.Max.y - rayon},
                             {c.Min.x + rayon, c.Min.y + rayon}};
  std::vector<ImVec2> chemin;
  for (int coin = 0; coin < 4; ++coin) {
    // The corners start at -90°, 0°, 90° and 180°, and the 7 points cover 0° to 90° in 15° steps,
    // which gives 28 points, and 29 once the loop is closed.
    const float depart = -90.0f + 90.0f * static_cast<float>(coin);
    for (int k = 0; k < 7; ++k) {
      const float a = (depart + 15.0f * static_cast<float>(k)) * std::numbers::pi_v<float> / 180.0f;
      chemin.emplace_back(centres[coin].x + rayon * std::cos(a), centres[coin].y + rayon * std::sin(a));
    }
  }
  // Repeating the first point makes the dashed line close the loop.
  chemin.push_back(chemin.front());
  return chemin;
}

void tuile_ajout(Region& ui, Contexte& ctx, const ImRect& carre) {
  const Palette p = Palette::of(ui.ctx());
  const Response r = velmora_shell::interact(ui, carre, ui.make_id("ajouter"), velmora_shell::Sense::click_and_focus());
  widgets::libelle(r, Role::Button, "Ajouter");
  if (r.hovered) velmora_shell::set_hand_cursor();
  const Color trait = r.hovered ? p.text_muted : p.text_faint;
  const std::vector<ImVec2> chemin = chemin_ajout(carre, 22);
  velmora_shell::paint_dashed_path(ui.painter(), chemin, {1.6f, trait}, 5, 4);
  velmora_shell::paint_icon(ui.painter(), Ph::plus, velmora_shell::IconStyle::Regular, trait, carre.GetCenter(), 30);
  texte_centre(ui, "Ajouter", {FontFamily::proportional(), 15}, p.text_muted,
               ImVec2(carre.GetCenter().x, carre.Max.y + 14));
  velmora_shell::paint_focus_outline(ui, r, 22);
  if (r.clicked) ctx.actions.push_back(Action::Page{Page::ToutesLesApps});
}

void panneau(Region& ui, Contexte& ctx, const std::vector<const modele::AppVue*>& tuiles, bool ajout) {
  const Palette p = Palette::of(ui.ctx());
  const float W = positif(ui.available_size().x);
  // Columns of 120 pixels after a 56-pixel margin, at least one. Example: W = 620 gives 564 / 120
  // = 4.7, so 4 columns. Nine tiles then take 3 rows, and the block is 3 × 150 + 86 = 536 pixels
  // tall.
  const int c = std::max(static_cast<int>(std::floor((W - 56) / 120)), 1);
  const int t = static_cast<int>(tuiles.size()) + (ajout ? 1 : 0);
  // max(t, 1) keeps one row even when there is no tile and no add tile.
  const int rangees = (std::max(t, 1) + c - 1) / c;
  const ImRect bloc = ui.allocate(ImVec2(W, static_cast<float>(rangees) * 150 + 86));
  const float L = bloc.Min.x, T = bloc.Min.y, R = bloc.Max.x;
  velmora_shell::paint_rect(ui.painter(), bloc, CornerRadius::same(24), control_color(ControlColor::Quiet, p.dark));
  widgets::texte_coupe(ui, ImRect(L + 38, T + 28, L + 238, T + 50), "Tes apps", {FontFamily::named("semibold"), 16},
                       p.text);
  Region indice = ui.child(ImRect(R - 288, T + 29, R - 38, T + 50), velmora_shell::Direction::RightToLeft);
  velmora_shell::add_label(indice, velmora_shell::galley(ui.ctx(), "Clique pour ouvrir",
                                                         {FontFamily::proportional(), 14}, p.text_muted, 0.0f));
  auto carre = [&](int i) {
    // The extra 12 pixels centre the 96-pixel square in its 120-pixel cell.
    const float gauche = L + 28 + static_cast<float>(i % c) * 120 + 12;
    const float haut = T + 76 + static_cast<float>(i / c) * 150;
    return ImRect(gauche, haut, gauche + 96, haut + 96);
  };
  int i = 0;
  for (const modele::AppVue* v : tuiles) tuile_installee(ui, ctx, *v, carre(i++));
  // The add tile takes the cell after the last installed tile.
  if (ajout) tuile_ajout(ui, ctx, carre(i));
}

void carte_decouverte(Region& ui, Contexte& ctx, const modele::AppVue& v, const ImRect& rect) {
  const Palette p = Palette::of(ui.ctx());
  const float x = rect.Min.x, y = rect.Min.y, X = rect.Max.x, Y = rect.Max.y;
  cadre_carte(ui, rect);
  images::dessiner_logo(ui, ImRect(x + 20, y + 20, x + 60, y + 60), v.app, ctx.images.texture(images::logo(v.app)));
  widgets::texte_coupe(ui, ImRect(x + 72, y + 30, X - 20, y + 51), velmora_shell::display_name(v.app),
                       {FontFamily::named("semibold"), 15.5f}, p.text);
  std::string phrase = cartes::phrase(v);
  if (v.mac_uniquement) phrase += " Mac uniquement.";
  // A failure's message takes the phrase's second line: the two never overlap.
  const cartes::EtatCarte etat = cartes::etat_carte(ctx.instantane, ctx.reglages.prevenir, v, false);
  const std::optional<cartes::BoutonCarte> bouton = cartes::bouton_carte(etat);
  // The error shows only when there is no job progress and there is a button; the phrase then
  // shrinks to one line so the two never overlap.
  const bool erreur_visible = v.erreur.has_value() && !cartes::fraction_job(v.job) && bouton.has_value();
  widgets::texte_lignes(ui, ImRect(x + 20, y + 74, X - 20, y + (erreur_visible ? 92 : 114)), phrase,
                        {FontFamily::proportional(), 13.5f}, p.text_muted, erreur_visible ? 1 : 2);

  // The app's id scopes the ids, so that buttons with the same label on different cards stay
  // distinct.
  ImGui::PushID(static_cast<int>(v.app));
  auto dessiner_bouton = [&](const cartes::BoutonCarte& b, const Action& action) {
    const float largeur = widgets::largeur_bouton(ui, b.libelle, 14);
    // Buttons sit 20 pixels in from the card's right and bottom edges.
    const ImRect r(X - 20 - largeur, Y - 54, X - 20, Y - 20);
    if (widgets::bouton_dans(ui, r, b.libelle, b.genre, true).clicked) ctx.actions.push_back(action);
    return r;
  };
  if (const std::optional<float> f = cartes::fraction_job(v.job)) {
    barre_progression(ui, ImRect(x + 20, Y - 66, X - 20, Y - 61), *f);
    float droite = X - 20;
    if (etat == cartes::EtatCarte::Annuler && bouton) {
      droite = dessiner_bouton(*bouton, Action::Annuler{v.app}).Min.x - 8;
    }
    std::string texte = cartes::texte_progression(v, false);
    const FontId police{FontFamily::proportional(), 13};
    // When the full progress text is wider than the space left of the cancel button, only the
    // percentage is shown. Example: 0.426 gives "43", followed by a narrow no-break space and "%".
    if (velmora_shell::galley(ui.ctx(), texte, police, p.text_muted, 0.0f)->size.x > droite - (x + 20)) {
      texte = std::to_string(static_cast<int>(std::round(*f * 100.0f))) + "\u202F%";
    }
    // The max keeps the rectangle from turning inside out when the button leaves no room.
    widgets::texte_coupe(ui, ImRect(x + 20, Y - 46, std::max(droite, x + 20), Y - 20), texte, police, p.text_muted);
  } else if (!bouton) {
    // With no button, a line is shown only while the catalogue is offline.
    if (!ctx.instantane.catalogue_en_ligne) {
      widgets::texte_coupe(ui, ImRect(x + 20, Y - 38, X - 20, Y - 20), "Le catalogue arrive bientôt.",
                           {FontFamily::proportional(), 13}, p.text_muted);
    }
  } else {
    if (v.erreur) {
      widgets::texte_lignes(ui, ImRect(x + 20, Y - 90, X - 20, Y - 58), *v.erreur,
                            {FontFamily::proportional(), 12.5f}, control_color(ControlColor::ErrorText, p.dark), 2);
    }
    // The button is drawn only when action_carte gives an action for it.
    if (const std::optional<Action> action = cartes::action_carte(etat, v, false)) dessiner_bouton(*bouton, *action);
  }
  ImGui::PopID();
}

void decouvrir(Region& ui, Contexte& ctx, const std::vector<const modele::AppVue*>& liste) {
  const Palette p = Palette::of(ui.ctx());
  ui.add_space(36);
  velmora_shell::add_label(ui, velmora_shell::galley(ui.ctx(), "À découvrir", {FontFamily::named("semibold"), 19},
                                                     p.text, 0.0f));
  ui.add_space(16);
  const float W = positif(ui.available_size().x);
  // Four columns from 820 pixels wide. Example: W = 900 gives (900 - 48) / 4 = 213 pixels per
  // card.
  const std::size_t colonnes = W >= 820 ? 4 : 3;
  const float w = positif((W - static_cast<float>(colonnes - 1) * 16) / static_cast<float>(colonnes));
  for (std::size_t debut = 0; debut < liste.size(); debut += colonnes) {
    const ImRect rangee = ui.allocate(ImVec2(W, 186));
    for (std::size_t i = 0; i < colonnes && debut + i < liste.size(); ++i) {
      const float gauche = rangee.Min.x + static_cast<float>(i) * (w + 16);
      carte_decouverte(ui, ctx, *liste[debut + i], ImRect(gauche, rangee.Min.y, gauche + w, rangee.Min.y + 186));
    }
    ui.add_space(16);
  }
}

void bientot(Region& ui, Contexte& ctx, const std::vector<VelmoraApp>& apps, bool apres_decouverte) {
  const Palette p = Palette::of(ui.ctx());
  ui.add_space(apres_decouverte ? 6 : 36);
  const ImRect bloc = ui.allocate(ImVec2(positif(ui.available_size().x), 72));
  const float L = bloc.Min.x, R = bloc.Max.x, m = bloc.GetCenter().y;
  cadre_carte(ui, bloc);
  // At most four logos, 36 pixels apart.
  const std::size_t logos = std::min<std::size_t>(apps.size(), 4);
  for (std::size_t k = 0; k < logos; ++k) {
    const float gauche = L + 20 + 36 * static_cast<float>(k);
    images::dessiner_logo(ui, ImRect(gauche, m - 15, gauche + 30, m + 15), apps[k],
                          ctx.images.texture(images::logo(apps[k])));
  }
  // True only when every listed app is in the notify set; an empty set always gives false. The
  // button sends the opposite, so it works as a toggle.
  const bool tous = !ctx.reglages.prevenir.empty() && std::all_of(apps.begin(), apps.end(), [&](VelmoraApp a) {
    return ctx.reglages.prevenir.contains(std::string(velmora_shell::id(a)));
  });
  const std::string_view libelle = tous ? "Tu seras prévenu" : "Me prévenir";
  const float bw = widgets::largeur_bouton(ui, libelle, 14);
  const ImRect rb(R - 18 - bw, m - 17, R - 18, m + 17);
  if (widgets::bouton_dans(ui, rb, libelle, widgets::Bouton::Gris, true).clicked) {
    ctx.actions.push_back(Action::Prevenir{apps, !tous});
  }
  const float gauche = L + 20 + 36 * static_cast<float>(logos) + 8;
  const std::string debut = "Bientôt dans la suite\u202F: ";
  const std::string fin = modele::liste_noms(apps) + ".";
  velmora_shell::LayoutJob job;
  job.text = debut + fin;
  // Two styled sections: the semibold prefix, then the muted list of names.
  job.sections = {{0, debut.size(), {{FontFamily::named("semibold"), 15}, p.text}},
                  {debut.size(), job.text.size(), {{FontFamily::proportional(), 15}, p.text_muted}}};
  // The text wraps 12 pixels before the button, on at most two rows, and is at least 40 pixels
  // wide.
  job.wrap.max_width = std::max(rb.Min.x - 12 - gauche, 40.0f);
  job.wrap.max_rows = 2;
  Region texte = ui.child(ImRect(gauche, bloc.Min.y, std::max(gauche, rb.Min.x - 12), bloc.Max.y),
                          velmora_shell::Direction::TopDown, velmora_shell::CrossAlign::Start);
  const auto galley = velmora_shell::layout(ui.ctx(), std::move(job));
  // The space above centres the laid-out text vertically in the 72-pixel block.
  texte.add_space(positif((bloc.GetHeight() - galley->size.y) * 0.5f));
  velmora_shell::add_label(texte, galley);
}

}  // namespace

void accueil::afficher(Region& ui, Contexte& ctx) {
  const std::vector<modele::AppVue>& apps = ctx.instantane.apps;
  std::vector<const modele::AppVue*> tuiles, decouverte;
  std::vector<VelmoraApp> a_venir;
  bool ajout = false;
  std::size_t installees = 0, mises_a_jour = 0;
  for (const modele::AppVue& v : apps) {
    // The search only filters what is listed; the installed and update counts cover every app.
    const bool correspond = v.correspond(ctx.recherche);
    if (v.installee) {
      ++installees;
      if (v.maj_stable && v.stable) ++mises_a_jour;
      if (correspond) tuiles.push_back(&v);
    } else {
      // The add tile depends only on the catalogue, never on the search.
      if (v.statut.disponible() && (v.stable || !v.job.aucun() || v.desinstallation)) ajout = true;
      if (v.statut.bientot() && correspond) a_venir.push_back(v.app);
    }
    if (a_decouvrir(v) && correspond) decouverte.push_back(&v);
  }
  std::string sous_titre = modele::texte_installees(installees);
  if (mises_a_jour == 1) sous_titre += " · 1 mise à jour disponible";
  if (mises_a_jour > 1) sous_titre += " · " + std::to_string(mises_a_jour) + " mises à jour disponibles";
  entete(ui, ctx, "Bonjour " + ctx.compte.prenom(), sous_titre, true);
  if (ctx.instantane.hub) {
    ui.add_space(20);
    bandeau_hub(ui, ctx);
  }
  ui.add_space(28);
  panneau(ui, ctx, tuiles, ajout);
  if (!decouverte.empty()) decouvrir(ui, ctx, decouverte);
  if (!a_venir.empty()) bientot(ui, ctx, a_venir, !decouverte.empty());
  // "Nothing found" needs a search that is not blank once trimmed and all three lists empty; the
  // apps panel is still drawn above it.
  if (tuiles.empty() && decouverte.empty() && a_venir.empty() && !texte::rogner(ctx.recherche).empty()) {
    rien_trouve(ui, ctx.recherche);
  }
}

}  // namespace ecrans
