/*
 * Draws and drives two choice controls, an on/off switch and a wrapping tab bar, on top of the
 * Region layout. Each follows the same order: measure labels, allocate space, interact, report the
 * widget via describe, then paint only when visible inside a ClipScope. The switch's animated
 * position t (0 to 1) goes through the pure colour helpers and paint_toggle, so its look can be
 * computed without a frame. The tab bar measures tabs (tab_widths), splits them greedily into rows
 * (tab_rows), then paints each tab through tab_colors and paint_tab.
 */
#include "velmora_shell/bascule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/finition.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"

namespace velmora_shell {

namespace {

// The track is 42 by 26 and the label sits 10 from it; tab_bar and toggle both depend on these
// values to place the knob and label.
constexpr float largeur_piste = 42.0f, hauteur_piste = 26.0f, ecart_libelle = 10.0f;

Color gris_eteint(bool hovered, bool dark) {
  return control_color(hovered ? ControlColor::TrackOffHovered : ControlColor::TrackOff, dark);
}

// Tab labels are measured and painted unselected in this one font, so tab_widths and the tooltip
// test in tab_bar agree on natural widths.
FontId police_onglet(ImGuiContext* ctx) { return medium_font(ctx, 13.0f); }

}  // namespace

Color toggle_track_color(float t, bool hovered, Color accent, bool dark) {
  return Color::lerp(gris_eteint(hovered, dark), hover_tint(accent, dark), t);
}

Color toggle_knob_color(float t, Color accent, bool dark) {
  const Color blanc = control_color(ControlColor::Knob, dark);
  // Luminance above 170 for the accent's hover tint selects the KnobOnBright colour; otherwise the
  // knob stays the same colour at both ends of the animation.
  const Color allume =
      hover_tint(accent, dark).luminance() > 170.0f ? control_color(ControlColor::KnobOnBright, dark) : blanc;
  return Color::lerp(blanc, allume, t);
}

Color toggle_ring_color(Color accent, bool dark) { return accent_ink(accent, dark).scaled(0.7f); }

void paint_toggle(ImDrawList* d, const ImRect& piste, float t, Color couleur_piste, Color couleur_bouton, bool dark,
                  std::optional<Color> anneau) {
  paint_rect(d, piste, CornerRadius::same(255), couleur_piste);
  // The knob centre travels between points 13 in from each end, so on the 42 wide track it moves
  // 16 points; t = 0.5 puts it at the track's centre.
  const float gauche = piste.Min.x + 13.0f, droite = piste.Max.x - 13.0f;
  const ImVec2 c(gauche + (droite - gauche) * t, piste.GetCenter().y);
  // Two shadow discs sit 1 point lower than the knob (radius 11, then 10.3) and are painted first,
  // so the 10 radius knob covers them except at its lower edge.
  d->AddCircleFilled(ImVec2(c.x, c.y + 1.0f), 11.0f, to_imgui(control_color(ControlColor::KnobShadow, dark)), 32);
  d->AddCircleFilled(ImVec2(c.x, c.y + 1.0f), 10.3f, to_imgui(control_color(ControlColor::KnobShadowCore, dark)),
                     32);
  d->AddCircleFilled(c, 10.0f, to_imgui(couleur_bouton), 32);
  if (anneau.has_value()) {
    // The ring hugs the track grown by 2 on every side and is stroked outside that rect.
    const ImRect r(piste.Min.x - 2, piste.Min.y - 2, piste.Max.x + 2, piste.Max.y + 2);
    paint_rect_stroke(d, r, CornerRadius::same(255), Stroke{2.0f, *anneau}, StrokeKind::Outside);
  }
}

Response toggle(Region& region, bool& on, std::string_view label) {
  ImGuiContext* ctx = region.ctx();
  ensure_flat_finish(ctx);
  const Style& style = style_of(ctx);
  const bool dark = style.dark_mode;
  const float taille = style.body_size > 0.0f ? style.body_size : 13.0f;
  const FontId police = medium_font(ctx, taille);
  const Color couleur = style.text_color();
  GalleyRef texte;
  float voulue = largeur_piste;
  if (!label.empty()) {
    texte = galley(ctx, label, police, couleur, 0.0f);
    // Wanted width is track, gap and label: a label 80 wide gives 42 + 10 + 80 = 132.
    voulue += ecart_libelle + texte->size.x;
  }
  const ImRect dispo = region.available_rect();
  // The wide layout needs a label, a real pass (not sizing), a vertical region and room for the
  // whole wanted width.
  const bool large = !label.empty() && !region.sizing_pass() && dispo.GetWidth() >= voulue && region.vertical();
  float largeur = voulue;
  if (!large && region.vertical() && !region.sizing_pass()) {
    // Outside the wide layout a vertical region squeezes the control to the available width, never
    // below the track: wanted 132 with 100 available gives 100, and the label is later fitted to
    // 100 - 42 - 10 = 48.
    largeur = std::min(voulue, std::max(dispo.GetWidth(), largeur_piste));
  }
  const float hauteur = std::max(style.interact_size_y, hauteur_piste);
  const ImRect place = region.allocate(ImVec2(largeur, hauteur));
  // In the wide layout the clickable rect spans the whole available width rather than the
  // allocated width, so clicking anywhere in the row flips the value.
  const ImRect cliquable = large ? ImRect(dispo.Min.x, place.Min.y, dispo.Max.x, place.Max.y) : place;
  Response r = interact(region, cliquable, region.next_auto_id(), Sense::click_and_focus());
  if (r.clicked && r.enabled) {
    on = !on;
    r.changed = true;
  }
  describe(ctx, Role::CheckBox, label, r.enabled, r.rect, on, r.id);
  // Animation and describe run before the visibility return, so an off-screen switch is still
  // reported and its animation state keeps following the value.
  const float t = animate_bool(ctx, r.id, on, 0.12f);
  if (!region.is_visible(r.rect)) return r;

  const float cy = cliquable.GetCenter().y;
  // Wide layout: track at the row's right edge, label at its left; otherwise track first, label
  // after it.
  const float x_piste = large ? cliquable.Max.x - largeur_piste : cliquable.Min.x;
  const ImRect piste(x_piste, cy - hauteur_piste / 2, x_piste + largeur_piste, cy + hauteur_piste / 2);
  const Color accent = accent_base(ctx);
  const bool survol = r.enabled && r.hovered;
  ClipScope clip(region);
  paint_toggle(region.painter(), piste, t, toggle_track_color(t, survol, accent, dark),
               toggle_knob_color(t, accent, dark), dark,
               r.has_focus ? std::optional<Color>(toggle_ring_color(accent, dark)) : std::nullopt);
  if (texte) {
    const float place_libelle = large ? cliquable.GetWidth() - largeur_piste - ecart_libelle
                                      : cliquable.Max.x - piste.Max.x - ecart_libelle;
    // The label is refitted only when it overflows its room by more than half a point; the fitted
    // width never goes below 8.
    if (texte->size.x > place_libelle + 0.5f) texte = fitted_galley(ctx, label, police, couleur, std::max(place_libelle, 8.0f));
    const float x = large ? cliquable.Min.x : piste.Max.x + ecart_libelle;
    paint_galley(region.painter(), ImVec2(x, cy - texte->size.y / 2), *texte);
  }
  if (survol) set_hand_cursor();
  return r;
}

std::vector<float> tab_widths(Region& region, std::span<const Tab> tabs, float max_row_width) {
  std::vector<float> largeurs;
  largeurs.reserve(tabs.size());
  for (const Tab& t : tabs) {
    // The colour is transparent because this galley only measures the label.
    const GalleyRef g = galley(region.ctx(), t.label, police_onglet(region.ctx()), Color::transparent(), 0.0f);
    // 28 is the horizontal padding of a tab; a tab clamped to the row width is the case tab_bar
    // later detects to show a tooltip.
    largeurs.push_back(std::min(g->size.x + 28.0f, max_row_width));
  }
  return largeurs;
}

std::vector<std::vector<std::size_t>> tab_rows(std::span<const float> widths, float max_row_width) {
  std::vector<std::vector<std::size_t>> rangees;
  float largeur = 0.0f;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    // A row never starts empty: the first tab always opens one. With widths 50, 60, 40 and a
    // maximum of 115, tab 1 joins (50 + 2 + 60 = 112) and tab 2 starts a new row (112 + 2 + 40 =
    // 154).
    if (!rangees.empty() && largeur + 2.0f + widths[i] <= max_row_width) {
      rangees.back().push_back(i);
      largeur += 2.0f + widths[i];
    } else {
      rangees.push_back({i});
      largeur = widths[i];
    }
  }
  return rangees;
}

TabColors tab_colors(bool selected, bool hovered, bool dark) {
  if (selected) {
    // A selected tab ignores hover and always gets the strong fill.
    return TabColors{control_color(ControlColor::Strong, dark), control_color(ControlColor::OnStrong, dark)};
  }
  TabColors c{std::nullopt, control_color(ControlColor::TabLabel, dark)};
  // In the light theme a hovered tab is lightened (translucent white over the row), not darkened.
  if (hovered) c.fill = control_color(ControlColor::TabHoveredFill, dark);
  return c;
}

void paint_tab(Region& region, const ImRect& rect, std::string_view label, bool selected, bool hovered) {
  ImGuiContext* ctx = region.ctx();
  const TabColors c = tab_colors(selected, hovered, style_of(ctx).dark_mode);
  ClipScope clip(region);
  if (c.fill.has_value()) paint_rect(region.painter(), rect, CornerRadius::same(255), *c.fill);
  const FontId police = selected ? semi_font(ctx, 13.0f) : police_onglet(ctx);
  const GalleyRef g = fitted_galley(ctx, label, police, c.label, std::max(rect.GetWidth() - 16.0f, 8.0f));
  if (g->empty()) return;
  paint_galley(region.painter(), ImVec2(rect.GetCenter().x - g->size.x / 2, rect.GetCenter().y - g->size.y / 2), *g);
}

Response tab_bar(Region& region, std::uint8_t& selected, std::span<const Tab> tabs) {
  ImGuiContext* ctx = region.ctx();
  const float dispo = region.available_size().x;
  // In a sizing pass the maximum is infinite, so every tab keeps its natural width in one row;
  // otherwise 3 points of padding each side are kept, with at least 24 of room.
  const float m = region.sizing_pass() ? std::numeric_limits<float>::infinity() : std::max(dispo - 6.0f, 24.0f);
  const std::vector<float> largeurs = tab_widths(region, tabs, m);
  const auto rangees = tab_rows(largeurs, m);
  std::vector<float> largeurs_rangees;
  for (const auto& rangee : rangees) {
    float l = 0.0f;
    for (std::size_t i : rangee) l += largeurs[i];
    // Rows from tab_rows are never empty, so size() - 1 cannot wrap here; it counts the 2-point
    // gaps.
    largeurs_rangees.push_back(l + 2.0f * static_cast<float>(rangee.size() - 1));
  }
  const float plus_large = largeurs_rangees.empty() ? 0.0f : *std::max_element(largeurs_rangees.begin(), largeurs_rangees.end());
  const float n = static_cast<float>(rangees.size());
  // Rows are 34 high with 4 between them: three rows give 3 * 34 + 2 * 4 = 110, matching the 38
  // step used per row below.
  const ImVec2 taille(plus_large + 6.0f, rangees.empty() ? 0.0f : n * 34.0f + (n - 1.0f) * 4.0f);
  Response barre = allocate_response(region, taille, Sense::hover());
  const bool dark = style_of(ctx).dark_mode;
  const Color fond = control_color(ControlColor::Fill, dark);
  for (std::size_t k = 0; k < rangees.size(); ++k) {
    const float y = barre.rect.Min.y + 38.0f * static_cast<float>(k);
    {
      ClipScope clip(region);
      paint_rect(region.painter(), ImRect(barre.rect.Min.x, y, barre.rect.Min.x + largeurs_rangees[k] + 6.0f, y + 34.0f),
                 CornerRadius::same(255), fond);
    }
    float x = barre.rect.Min.x + 3.0f;
    for (std::size_t i : rangees[k]) {
      const Tab& onglet = tabs[i];
      // Each tab is 28 high, inset 3 from its row's top and bottom.
      const ImRect rect(x, y + 3.0f, x + largeurs[i], y + 31.0f);
      const int index = static_cast<int>(i);
      // The tab's id hashes its index seeded with the bar's id, so it stays stable while tab order
      // is unchanged.
      const Response r = interact(region, rect, ImHashData(&index, sizeof index, barre.id), Sense::click_and_focus());
      const bool choisi = onglet.value == selected;
      describe(ctx, Role::Button, onglet.label, r.enabled, rect, choisi, r.id);
      const bool survol = r.enabled && r.hovered;
      paint_tab(region, rect, onglet.label, choisi, survol);
      paint_focus_outline(region, r, 255);
      if (survol && !choisi) set_hand_cursor();
      const GalleyRef entier = galley(ctx, onglet.label, police_onglet(ctx), Color::transparent(), 0.0f);
      // Only a tab clamped below its natural width plus padding gets a tooltip with the full
      // label.
      if (r.hovered && largeurs[i] + 0.5f < entier->size.x + 28.0f) show_tooltip(ctx, prepare_text(onglet.label));
      // Clicking the already chosen tab neither changes the value nor marks the bar changed.
      if (r.clicked && !choisi) {
        selected = onglet.value;
        barre.changed = true;
      }
      // Advancing by the tab width plus 2 matches the gap tab_rows counted.
      x += largeurs[i] + 2.0f;
    }
  }
  return barre;
}

}  // namespace velmora_shell
