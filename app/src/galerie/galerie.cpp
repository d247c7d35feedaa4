// The design system's gallery: renders two pages, the dark theme on the left
// and the light one on the right, into PNGs for review by eye: palettes, type
// scale, icons and painters (out.png), then every control in its states —
// rest, hovered, pressed, focused, disabled, busy — (out-controles.png).
// Needs a display (Xvfb is enough).
//
//   velmora_galerie [out.png]
//   velmora_galerie --connexion [out.png]   (the gate's screens)
//   velmora_galerie --ai-reglages [out.png] (AI modules, library, settings, help, About)
//   velmora_galerie --ecrans [out.png]      (the hub's screens and the app card)
//   velmora_galerie --demo [out.png]        (every page of the hub on demo-like data)
//   velmora_galerie --accueil [out.png]     (home and updates pages, hub banner, news)
//
// `--echelle N` before the page's option renders it at the content scale N
// (pixels per point, as on a HiDPI monitor), e.g. `velmora_galerie --echelle 2
// --connexion out.png`. `--help` prints this usage (status 1 when it cannot
// be written); an option it does not know (never taken for a file name)
// exits with status 2.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ecrans_demo.hpp"
#include "ecrans_hub.hpp"
#include "fichier.hpp"
#include "rendu.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace {

using namespace velmora_shell;

// Page size in points: each theme takes one half, 800 wide (dark at x 0, light at x 800), and
// dans_la_page uses hauteur_page as the limit every drawing must stay above.
constexpr int largeur_page = 1600, hauteur_page = 1130, demi = largeur_page / 2;

using galerie::marque;

// Dereferences the galley, so g must hold a laid-out text.
void texte(ImDrawList* d, ImVec2 pos, const GalleyRef& g) { paint_galley(d, pos, *g); }

// Paints the 300-point header band of one half: backdrop, brand square with its glow, brand name,
// subtitle and two sample lines, each centred in the half.
void en_tete(ImDrawList* d, float x0, const Palette& p, const Brand& b) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const Color marque_c = b.color(p.dark);
  const ImRect zone(x0, 0, x0 + demi, 300);
  // The clip keeps the backdrop and the 50-point blur inside this half, so the dark header's glow
  // cannot spill onto the light half; it is popped at the end.
  d->PushClipRect(zone.Min, zone.Max, true);
  paint_backdrop(d, zone, p, marque_c);
  // An 80×80 square centred in the half: for the light half, x runs from 800 + 400 − 40 to 800 +
  // 400 + 40, y from 40 to 120.
  const ImRect carre(x0 + demi / 2.0f - 40, 40, x0 + demi / 2.0f + 40, 120);
  ImRect lueur = carre;
  // The glow is the same square moved 18 points down, so it reads as light cast below the tile
  // rather than a halo around it.
  lueur.Translate(ImVec2(0, 18));
  paint_blurred_rect(d, lueur, CornerRadius::same(18), marque_c.scaled(p.dark ? 0.55f : 0.4f), 50.0f);
  paint_rect(d, carre, CornerRadius::same(18), marque_c);
  const GalleyRef vs = galley(ctx, "VS", {FontFamily::named("bold"), 30.4f}, ink_for(marque_c), 0.0f);
  // Centring subtracts half the galley's measured size from the square's centre, on both axes.
  texte(d, ImVec2(carre.GetCenter().x - vs->size.x / 2, carre.GetCenter().y - vs->size.y / 2), vs);
  const GalleyRef nom = galley(ctx, b.name, {FontFamily::named("bold"), 30.0f}, p.text, -0.8f);
  // Horizontal centring within the half: a 200-wide name starts at x0 + (800 − 200) / 2 = x0 +
  // 300.
  texte(d, ImVec2(x0 + (demi - nom->size.x) / 2, 142), nom);
  const GalleyRef sous = layout_text(ctx, "Connecte-toi avec ton compte Brivane.", {FontFamily::proportional(), 14.0f},
                                     p.text_muted, 380.0f);
  texte(d, ImVec2(x0 + (demi - sous->size.x) / 2, 184), sous);
  const GalleyRef ligne = galley(ctx, "Compte\u202f: «\u202fÉlodie\u202f» · ⌘Q · Ctrl+⇧C · ⌥ · \uFFFD",
                                 {FontFamily::proportional(), 13.0f}, p.text_faint, 0.0f);
  texte(d, ImVec2(x0 + (demi - ligne->size.x) / 2, 214), ligne);
  // Names beyond Latin: Inter's Cyrillic and Greek, and a system font for the rest.
  const GalleyRef noms = galley(ctx, "Дмитрий Орлов · Σοφία Παπαδοπούλου · דוד לוי",
                                {FontFamily::proportional(), 13.0f}, p.text_muted, 0.0f);
  texte(d, ImVec2(x0 + (demi - noms->size.x) / 2, 236), noms);
  d->PopClipRect();
}

// Swatches of the 22 palette colours, in two rows of 11, each named under its tile with a name
// fitted to 62 points.
void nuancier(ImDrawList* d, float x0, float y0, const Palette& p) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const std::pair<const char*, Color> couleurs[] = {
      {"bg", p.bg}, {"bg_raised", p.bg_raised}, {"sidebar", p.sidebar}, {"card", p.card},
      {"separator", p.separator}, {"field", p.field}, {"border", p.border}, {"text", p.text},
      {"text_secondary", p.text_secondary}, {"text_muted", p.text_muted}, {"text_faint", p.text_faint},
      {"hover", p.hover}, {"backdrop", p.backdrop}, {"outline", p.outline}, {"outline_faint", p.outline_faint},
      {"pressed", p.pressed}, {"icon", p.icon}, {"selected", p.selected}, {"ink", p.ink},
      {"on_accent", p.on_accent}, {"danger", p.danger}, {"popup", p.popup},
  };
  // Each swatch is painted over a solid backing, black in dark and grey in light, so translucent
  // colours such as hover or backdrop show against a known ground.
  const Color fond_case = p.dark ? Color::hex(0x000000) : Color::hex(0xd0d0d4);
  // The bound 22 matches the entries of couleurs; i % 11 picks the column and i / 11 the row, so i
  // = 13 lands at x0 + 24 + 140, y0 + 64.
  for (int i = 0; i < 22; ++i) {
    const float x = x0 + 24 + (i % 11) * 70.0f, y = y0 + (i / 11) * 64.0f;
    const ImRect r(x, y, x + 60, y + 36);
    paint_rect(d, r, CornerRadius::same(8), fond_case);
    paint_rect(d, r, CornerRadius::same(8), couleurs[i].second, Stroke{1.0f, p.border}, StrokeKind::Inside);
    texte(d, ImVec2(x, y + 40),
          fitted_galley(ctx, couleurs[i].first, {FontFamily::proportional(), 12.5f}, p.text_muted, 62.0f));
  }
}

// Left column: the type scale, one line per weight and size. Right column at x0 + 470: small caps,
// then a line fitted to 300 points, wrapped text and text cut at two rows.
void typographie(ImDrawList* d, float x0, float y0, const Palette& p) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  struct Ligne {
    FontFamily f;
    float taille;
    const char* nom;
  } lignes[] = {
      {FontFamily::named("bold"), 32, "Bold 32 — Toutes tes apps"},
      {FontFamily::named("bold"), 22, "Bold 22 — Labs"},
      {FontFamily::named("semibold"), 19, "SemiBold 19 — Mises à jour disponibles"},
      {FontFamily::named("semibold"), 15, "SemiBold 15 — Velmora Kellis"},
      {FontFamily::named("medium"), 14, "Medium 14 — Se déconnecter"},
      {FontFamily::proportional(), 15, "Regular 15 — Rechercher une app"},
      {FontFamily::proportional(), 13, "Regular 13 — Session gardée 30 jours"},
  };
  float y = y0;
  for (const Ligne& l : lignes) {
    const GalleyRef g = galley(ctx, l.nom, {l.f, l.taille}, p.text, 0.0f);
    texte(d, ImVec2(x0 + 24, y), g);
    // Lines stack by their measured height plus 4 points, so a larger size pushes the rest down
    // instead of overlapping.
    y += g->size.y + 4;
  }
  const LayoutJob caps = small_caps_job("Mises à jour · À découvrir", {FontFamily::named("semibold"), 12.5f},
                                        p.text_muted);
  texte(d, ImVec2(x0 + 470, y0 + 4), layout(ctx, caps));
  const GalleyRef coupe = fitted_galley(ctx, "Velmora Kellis est prête à être installée sur ce Mac",
                                        {FontFamily::named("semibold"), 14.0f}, p.text_secondary, 300.0f);
  // A box exactly 300 wide behind the fitted line shows the width it has to stay within.
  paint_rect(d, ImRect(x0 + 470, y0 + 30, x0 + 770, y0 + 30 + coupe->size.y), CornerRadius::same(4), p.hover);
  texte(d, ImVec2(x0 + 470, y0 + 30), coupe);
  const GalleyRef enveloppe = layout_text(
      ctx, "Les mises à jour de tes apps apparaîtront ici dès qu'il sera en ligne. Tu veux vraiment quitter\u202f?",
      {FontFamily::proportional(), 14.0f}, p.text_secondary, 300.0f);
  texte(d, ImVec2(x0 + 470, y0 + 62), enveloppe);
  LayoutJob lignes_max = LayoutJob::single(
      "Ne partage jamais tes identifiants. Un compte partagé peut être désactivé. Il faudra en créer un autre.",
      TextFormat({FontFamily::proportional(), 12.5f}, p.text_muted, 0.0f, 17.5f));
  // Wrapping at 300 points with at most two rows leaves the rest of the three sentences unshown,
  // which is the case being shown.
  lignes_max.wrap.max_width = 300.0f;
  lignes_max.wrap.max_rows = 2;
  texte(d, ImVec2(x0 + 470, y0 + 136), layout(ctx, std::move(lignes_max)));
}

// Every icon in a grid of 31 per row, 26 points apart, then a chosen set in Duotone (top) and Fill
// (bottom), then two glyphs in the danger colour.
void icones(ImDrawList* d, float x0, float y0, const Palette& p) {
  // Walks the raw values 0 to count − 1 and turns each into an icon with from_value.
  for (std::uint16_t v = 0; v < Ph::count; ++v) {
    const ImVec2 c(x0 + 36 + (v % 31) * 24.0f, y0 + (v / 31) * 26.0f);
    paint_icon(d, Ph::from_value(v), IconStyle::Regular, p.text_secondary, c, 19.0f);
  }
  // The chosen set starts below nine grid rows, so the grid fits only while Ph::count is at most 9
  // × 31 = 279; a tenth row would run under the set.
  const float y = y0 + 9 * 26.0f + 8;
  const Ph choix[] = {Ph::house, Ph::squares_four, Ph::shield_check, Ph::envelope_simple, Ph::lock_simple,
                      Ph::eye, Ph::eye_slash, Ph::warning_circle, Ph::gear_six, Ph::arrows_clockwise,
                      Ph::question, Ph::record, Ph::gradient, Ph::repeat};
  int i = 0;
  for (Ph icone : choix) {
    paint_icon(d, icone, IconStyle::Duotone, p.text, ImVec2(x0 + 40 + i * 30.0f, y + 12), 22.0f);
    paint_icon(d, icone, IconStyle::Fill, p.text, ImVec2(x0 + 40 + i * 30.0f, y + 42), 22.0f);
    ++i;
  }
  // After the loop i equals the number of choix (14), so the two glyphs sit in the column right
  // after the set.
  paint_glyph(d, glyph_flask, IconStyle::Regular, p.danger, ImVec2(x0 + 40 + i * 30.0f, y + 12), 22.0f);
  paint_glyph(d, glyph_game_controller, IconStyle::Regular, p.danger, ImVec2(x0 + 40 + i * 30.0f, y + 42), 22.0f);
}

// Shows the lower-level painters alone: a pill with its focus ring, a card with a window shadow, a
// dashed tile and a bare glow.
void peintres(ImDrawList* d, float x0, float y0, const Palette& p, const Brand& b) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const Color marque_c = b.color(p.dark);
  // A full pill with a label and a focus ring drawn outside it.
  const ImRect pilule(x0 + 24, y0, x0 + 184, y0 + 34);
  paint_rect(d, pilule, CornerRadius::same(255), hover_tint(marque_c, p.dark));
  // The ring's rect is the pill grown by 2 points on each side and stroked outside, so a gap
  // separates it from the fill.
  paint_rect_stroke(d, ImRect(pilule.Min.x - 2, pilule.Min.y - 2, pilule.Max.x + 2, pilule.Max.y + 2),
                    CornerRadius::same(255), Stroke{2.0f, accent_ink(marque_c, p.dark)}, StrokeKind::Outside);
  const GalleyRef lib = galley(ctx, "Se connecter", {FontFamily::named("semibold"), 13.5f},
                               ink_for(hover_tint(marque_c, p.dark)), 0.0f);
  texte(d, ImVec2(pilule.GetCenter().x - lib->size.x / 2, pilule.GetCenter().y - lib->size.y / 2), lib);
  // A card with the window shadow.
  const ImRect carte(x0 + 220, y0 - 6, x0 + 420, y0 + 60);
  paint_shadow(d, carte, CornerRadius::same(18),
               Shadow{Color::black_alpha(p.dark ? 150 : 36), 0, 10, 30, 0});
  paint_rect(d, carte, CornerRadius::same(18), p.dark ? Color::hex(0x1c1c1e) : Color::hex(0xffffff),
             Stroke{1.0f, p.dark ? Color::hex(0x2e2e32) : Color::hex(0xe6e6ea)});
  // The dashed add tile of the home page: corner arcs cut in dashes.
  std::vector<ImVec2> chemin;
  const ImRect tuile(x0 + 460, y0 - 10, x0 + 540, y0 + 70);
  // Radius of each rounded corner of the 80-point tile; the straight sides come from joining one
  // corner's last point to the next corner's first.
  const float r = 22;
  const ImVec2 centres[] = {{tuile.Max.x - r, tuile.Min.y + r}, {tuile.Max.x - r, tuile.Max.y - r},
                            {tuile.Min.x + r, tuile.Max.y - r}, {tuile.Min.x + r, tuile.Min.y + r}};
  for (int coin = 0; coin < 4; ++coin) {
    for (int k = 0; k < 7; ++k) {
      // Seven points 15° apart sweep 90° per corner. Corner 0 (top right) goes from −90° to 0°,
      // from the top edge round to the right edge, and each next corner starts 90° further on.
      const float a = (-90.0f + coin * 90.0f + k * 15.0f) * 3.14159265f / 180.0f;
      chemin.push_back({centres[coin].x + r * std::cos(a), centres[coin].y + r * std::sin(a)});
    }
  }
  // Repeating the first point closes the outline, so the dashes run along the top-left to
  // top-right side as well.
  chemin.push_back(chemin.front());
  paint_dashed_path(d, chemin, Stroke{1.6f, p.text_muted}, 5.0f, 4.0f);
  paint_icon(d, Ph::plus, IconStyle::Regular, p.text_muted, tuile.GetCenter(), 30.0f);
  // A glow on its own.
  paint_blurred_rect(d, ImRect(x0 + 600, y0, x0 + 680, y0 + 50), CornerRadius::same(12),
                     Color::hex(0x0a84ff).scaled(0.6f), 24.0f);
}

// True when everything the frame drew lies on the page (nothing cut at its
// bottom edge); else says what overflows.
bool dans_la_page(const ImDrawData* d) {
  float bas = 0;
  for (int i = 0; d != nullptr && i < d->CmdListsCount; ++i) {
    for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) bas = std::max(bas, v.pos.y);
  }
  // Half a point of slack lets antialiasing fringes at the page's foot pass.
  if (bas <= static_cast<float>(hauteur_page) + 0.5f) return true;
  std::fprintf(stderr, "velmora_galerie : le dessin dépasse la page (%.1f > %d)\n", static_cast<double>(bas), hauteur_page);
  return false;
}

// Draws the design-system page: for each half, dark first, a flat background, then the sections at
// fixed y (header 0, swatches 316, type 450, icons 686, painters 1020), which must all end above
// 1130.
void page() {
  ImDrawList* d = ImGui::GetBackgroundDrawList();
  const Brand b = marque();
  for (int cote = 0; cote < 2; ++cote) {
    // This page takes its colours from Palette::of(bool) directly, not from the ImGui style.
    const Palette p = Palette::of(cote == 0);
    const float x0 = cote * static_cast<float>(demi);
    d->AddRectFilled(ImVec2(x0, 0), ImVec2(x0 + demi, hauteur_page), to_imgui(p.bg));
    en_tete(d, x0, p, b);
    nuancier(d, x0, 316, p);
    typographie(d, x0, 450, p);
    icones(d, x0, 686, p);
    peintres(d, x0, 1020, p, b);
  }
}


// --- Controls page -----------------------------------------------------------

constexpr const char* etats[] = {"repos", "survol", "appui", "focus", "désactivé", "occupé"};
// Column pitch for every row of states: column i starts at x0 + 24 + i × 126.
constexpr float colonne = 126.0f;

void legende(Region& r, ImVec2 pos, std::string_view texte, const Palette& p) {
  const GalleyRef g = galley(r.ctx(), texte, {FontFamily::proportional(), 12.5f}, p.text_faint, 0.0f);
  paint_galley(r.painter(), pos, *g);
}

// Section titles get their own 24-high child region of the given width.
void titre(Region& racine, ImVec2 pos, float largeur, std::string_view texte) {
  Region r = racine.child(ImRect(pos.x, pos.y, pos.x + largeur, pos.y + 24));
  widgets::titre_section(r, texte);
}

// A solid button painted in a chosen state, as solid_button paints it.
void solide(Region& r, ImVec2 pos, std::string_view libelle, const FontId& police, std::optional<Color> fond,
            std::optional<Color> couleur, ButtonState etat, bool focus, bool dark) {
  // Width is the label's width plus 36 points of padding, at least 84, rounded up: a 40-wide label
  // gives 84, a 60.3-wide label 97.
  const float l = std::ceil(std::max(galley(r.ctx(), libelle, police, Color{}, 0.0f)->size.x + 36.0f, 84.0f));
  const ImRect rect(pos.x, pos.y, pos.x + l, pos.y + 34);
  // The disabled case is bracketed by BeginDisabled / EndDisabled so painting sees the disabled
  // style; both branches test the same flag so they pair.
  if (!etat.enabled) ImGui::BeginDisabled();
  const ButtonColors c = solid_button_colors(etat, fond, couleur, dark);
  // The ring is painted first, so the button's fill lands on top of it.
  if (focus) paint_focus_ring(r.painter(), rect, solid_focus_color(fond, accent_base(r.ctx()), dark));
  paint_button_content(r, rect, libelle, police, c.fill, c.label, std::nullopt, false);
  if (!etat.enabled) ImGui::EndDisabled();
}

void rangee_solide(Region& r, float x0, float y, std::string_view libelle, const FontId& police,
                   std::optional<Color> fond, std::optional<Color> couleur, bool dark) {
  // Five states: rest, hovered, pressed (hovered and held), rest again with the focus flag (i ==
  // 3) and disabled; solid rows leave the sixth, busy column empty.
  const ButtonState st[] = {{}, {.hovered = true}, {.hovered = true, .held = true}, {}, {.enabled = false}};
  for (int i = 0; i < 5; ++i) {
    solide(r, ImVec2(x0 + 24 + i * colonne, y), libelle, police, fond, couleur, st[i], i == 3, dark);
  }
}

// Soft buttons in six states; the busy one (index 5) shows the spinner and a "Connexion…" label.
void rangee_douce(Region& r, float x0, float y, const Brand& b, bool accent, std::optional<Ph> icone, bool dark) {
  const ButtonState st[] = {{}, {.hovered = true}, {.hovered = true, .held = true}, {}, {.enabled = false},
                            {.hovered = true, .busy = true}};
  // The font is chosen for the 48-point height these buttons are painted at.
  const FontId police = soft_button_font(48, Type::of(r.ctx(), b).emphasis);
  for (int i = 0; i < 6; ++i) {
    // Column 3 stays empty here; controles paints it with the focus outline.
    if (i == 3) continue;  // the focused one is drawn apart, with its outline
    const ImRect rect(x0 + 24 + i * colonne, y, x0 + 24 + i * colonne + 116, y + 48);
    const ButtonColors c = soft_button_colors(st[i], b.color(dark), accent, dark);
    paint_button_content(r, rect, st[i].busy ? "Connexion…" : (accent ? "Continuer" : "Retour"), police, c.fill,
                         c.label, icone, st[i].busy);
  }
}

// Toggles painted in six states; t is the knob's travel from 0 (off) to 1 (on), so 0.5 freezes it
// mid-course.
void bascules(Region& r, float x0, float y, bool dark) {
  const Color accent = accent_base(r.ctx());
  struct Etat {
    float t;
    bool survol, focus, actif;
  } st[] = {{0, false, false, true}, {0, true, false, true}, {1, false, false, true},
            {0.5f, false, false, true}, {1, false, true, true}, {0, false, false, false}};
  const char* noms[] = {"éteinte", "survol", "allumée", "mi-course", "focus", "désactivée"};
  for (int i = 0; i < 6; ++i) {
    const ImRect piste(x0 + 24 + i * colonne, y, x0 + 24 + i * colonne + 42, y + 26);
    if (!st[i].actif) ImGui::BeginDisabled();
    paint_toggle(r.painter(), piste, st[i].t, toggle_track_color(st[i].t, st[i].survol, accent, dark),
                 toggle_knob_color(st[i].t, accent, dark), dark,
                 st[i].focus ? std::optional<Color>(toggle_ring_color(accent, dark)) : std::nullopt);
    if (!st[i].actif) ImGui::EndDisabled();
    // Legends take their palette from the context, so apply_style must already have set the half's
    // theme.
    legende(r, ImVec2(piste.Max.x + 8, y + 5), noms[i], Palette::of(r.ctx()));
  }
}

// Lays out one half of the controls page at fixed y: buttons, toggles and tabs, menus and dialogs,
// then widgets; every region is a child of racine.
void controles(Region& racine, float x0, const Palette& p, const Brand& b) {
  ImGuiContext* ctx = racine.ctx();
  const bool dark = p.dark;
  const FontId emphase{Type::of(ctx, b).emphasis, 13.5f};
  titre(racine, ImVec2(x0 + 24, 16), 760, "Boutons");
  for (int i = 0; i < 6; ++i) legende(racine, ImVec2(x0 + 24 + i * colonne, 44), etats[i], p);
  rangee_solide(racine, x0, 66, "Installer", emphase, b.color(dark), std::nullopt, dark);
  rangee_solide(racine, x0, 110, "Supprimer", emphase, std::nullopt, control_color(ControlColor::Danger, dark),
                dark);
  rangee_solide(racine, x0, 154, "Annuler", medium_font(ctx, 13.5f), std::nullopt, std::nullopt, dark);
  rangee_douce(racine, x0, 202, b, true, std::nullopt, dark);
  rangee_douce(racine, x0, 260, b, false, std::nullopt, dark);
  // The real controls at rest: a soft button with its trailing icon, close buttons.
  {
    // Unlike the painted rows, this is the live widget: it allocates, takes an auto id and reacts
    // to the pointer.
    Region r = racine.child(ImRect(x0 + 24, 318, x0 + 264, 366));
    const ImRect rect = r.allocate(ImVec2(240, 48));
    soft_button(r, interact(r, rect, r.next_auto_id(), Sense::click_and_focus()), b, "Se connecter",
                {.enabled = true, .accent = true, .icon = Ph::arrow_right, .busy = false});
  }
  {
    // The thin accent outline of the keyboard focus, as a focused soft button shows it.
    const ImRect rect(x0 + 24 + 3 * colonne, 202, x0 + 24 + 3 * colonne + 116, 250);
    const ButtonColors c = soft_button_colors({}, b.color(dark), false, dark);
    paint_button_content(racine, rect, "Retour", soft_button_font(48, Type::of(ctx, b).emphasis), c.fill, c.label,
                         std::nullopt, false);
    // A hand-built Response with has_focus set, so paint_focus_outline draws as if the keyboard
    // had focused the button.
    Response focalise;
    focalise.rect = rect;
    focalise.has_focus = true;
    paint_focus_outline(racine, focalise, 255);
  }
  const CloseButtonColors fermer = dark ? CloseButtonColors{Color::hex(0x2c2c2e), Color::hex(0x3a3a3c), Color::hex(0x8e8e93)}
                                        : CloseButtonColors{Color::hex(0xf2f2f7), Color::hex(0xe0e0e5), Color::hex(0x6e6e73)};
  {
    // A live close button, then a copy painted beside it with the hovered colours, since the
    // pointer is not over it during capture.
    Region r = racine.child(ImRect(x0 + 300, 328, x0 + 340, 358));
    close_button(r, fermer);
    paint_close_button(racine.painter(), ImVec2(x0 + 370, 342), fermer.hovered, fermer.cross);
    legende(racine, ImVec2(x0 + 392, 334), "fermer : repos, survol", p);
  }

  titre(racine, ImVec2(x0 + 24, 384), 760, "Bascules et onglets");
  bascules(racine, x0, 414, dark);
  {
    // Static, so the value lives across the capture's frames; both halves share it, so toggling
    // one toggles the other.
    static bool demarrage = true;
    Region r = racine.child(ImRect(x0 + 24, 452, x0 + 400, 480));
    toggle(r, demarrage, "Ouvrir au démarrage");
  }
  // The selected tab index, starting at 2 ("Système"), shared by the three bars below and both
  // halves.
  static std::uint8_t theme = 2;
  const std::array<Tab, 3> onglets{{{0, "Clair"}, {1, "Sombre"}, {2, "Système"}}};
  {
    Region r = racine.child(ImRect(x0 + 24, 492, x0 + 400, 560));
    tab_bar(r, theme, onglets);
    // The same bar in regions 120 and then 28 points wide, to show how it fits when space runs
    // short.
    Region etroite = racine.child(ImRect(x0 + 430, 492, x0 + 550, 600));
    tab_bar(etroite, theme, onglets);
    Region tres_etroite = racine.child(ImRect(x0 + 580, 492, x0 + 608, 640));
    tab_bar(tres_etroite, theme, onglets);
    // A hovered tab alone, on its bar's row as it always lies.
    paint_rect(racine.painter(), ImRect(x0 + 24, 535, x0 + 110, 569), CornerRadius::same(255),
               control_color(ControlColor::Fill, dark));
    paint_tab(racine, ImRect(x0 + 27, 538, x0 + 107, 566), "Survolé", false, true);
    legende(racine, ImVec2(x0 + 116, 544), "onglet survolé", p);
  }

  titre(racine, ImVec2(x0 + 24, 600), 560, "Menus et dialogue");
  {
    // Height is 8 padding + 28 title + three 28-point rows + 13 separator + 28 last row + 8
    // padding = 169.
    const ImRect cadre(x0 + 24, 632, x0 + 24 + 240, 632 + 8 + 28 + 28 * 3 + 13 + 28 + 8);
    paint_shadow(racine.painter(), cadre, CornerRadius::same(18),
                 Shadow{Color::black_alpha(dark ? 140 : 31), 0, 16, 40, 0});
    paint_rect(racine.painter(), cadre, CornerRadius::same(18), style_of(ctx).window_fill, style_of(ctx).window_stroke);
    // A copy of the style, changed by menu_style and scoped by portee to this block, so the
    // dialogs after it use the normal style.
    Style s = style_of(ctx);
    menu_style(s);
    StyleScope portee(ctx, s);
    Region r = racine.child(ImRect(cadre.Min.x + 8, cadre.Min.y + 8, cadre.Max.x - 8, cadre.Max.y - 8));
    // Zero spacing lets the rows stack with no gaps, matching the height computed for the frame.
    r.set_spacing(ImVec2(0, 0));
    menu_title(r, "Compte");
    menu_row(r, Ph::gear_six, "Paramètres…", std::string_view(","), MenuRowKind::Normal);
    // Highlighted and pressed rows are painted from allocated rects, since a live row cannot be
    // forced into those states.
    const ImRect survol = r.allocate(ImVec2(r.available_size().x, 28));
    paint_menu_row(r, survol, Ph::folder_open, "Survolée", std::nullopt, MenuRowKind::Normal, {.highlighted = true});
    const ImRect appui = r.allocate(ImVec2(r.available_size().x, 28));
    paint_menu_row(r, appui, Ph::copy, "Appuyée", std::string_view("C"), MenuRowKind::Normal,
                   {.highlighted = true, .held = true});
    menu_separator(r);
    menu_row(r, Ph::sign_out, "Se déconnecter", std::nullopt, MenuRowKind::Destructive);
  }
  // Two dialog cards 150 apart (y 632 and 782, each 136 high); the second has a long title to show
  // wrapping, and the last argument of dialog_ok_cancel is true only for the first.
  for (int k = 0; k < 2; ++k) {
    const float y = 632 + k * 150.0f;
    const ImRect carte(x0 + 280, y, x0 + 776, y + 136);
    paint_rect(racine.painter(), carte, CornerRadius::same(20), style_of(ctx).window_fill, style_of(ctx).window_stroke);
    Region r = racine.child(ImRect(carte.Min.x + 16, carte.Min.y + 14, carte.Max.x - 16, carte.Max.y - 14));
    dialog_title(r, k == 0 ? "Désinstaller Velmora Kellis\u202f?" : "Supprimer aussi les réglages et les modules de l'app Velmora Kellis\u202f?");
    // The body text is limited to two rows inside a fixed 36-point band under the title.
    widgets::texte_lignes(r, ImRect(carte.Min.x + 16, y + 44, carte.Max.x - 16, y + 80),
                          k == 0 ? "L'app sera placée dans la corbeille." : "Le bouton de confirmation reste visible mais estompé.",
                          {FontFamily::proportional(), 13.0f}, p.text_muted, 2);
    r.add_space(24);
    dialog_ok_cancel(r, b, k == 0 ? "Désinstaller" : "Confirmer", "Annuler", k == 0);
  }

  titre(racine, ImVec2(x0 + 24, 930), 760, "Widgets");
  {
    // The four widgets::Bouton kinds, taken by casting 0 to 3, so this list follows the enum's
    // order.
    const char* noms[] = {"Plein", "Contour", "Gris", "Inverse"};
    for (int i = 0; i < 4; ++i) {
      const float x = x0 + 24 + i * 96.0f;
      // The top row is 28 high with the last argument true, the bottom 36 high with false, as the
      // legends at 412 and 413 say.
      widgets::bouton_dans(racine, ImRect(x, 960, x + 88, 988), noms[i], static_cast<widgets::Bouton>(i), true);
      widgets::bouton_dans(racine, ImRect(x, 996, x + 88, 1032), noms[i], static_cast<widgets::Bouton>(i), false);
    }
    legende(racine, ImVec2(x0 + 24 + 4 * 96.0f, 966), "28 : actif", p);
    legende(racine, ImVec2(x0 + 24 + 4 * 96.0f, 1006), "36 : désactivé", p);
    widgets::pastille(racine, "Bêta", widgets::Pastille::Bleue, ImVec2(x0 + 520, 962));
    widgets::pastille(racine, "Bientôt", widgets::Pastille::Grise, ImVec2(x0 + 570, 962));
    // Counters of 7 and 1234 show a one-digit and a four-digit badge.
    widgets::compteur(racine, 7, ImVec2(x0 + 660, 972));
    widgets::compteur(racine, 1234, ImVec2(x0 + 710, 972));
    // Static so typed text would survive from frame to frame; both halves edit the same string.
    static std::string recherche;
    widgets::champ_recherche(racine, ImRect(x0 + 520, 1000, x0 + 776, 1030), recherche);
    widgets::texte_coupe(racine, ImRect(x0 + 24, 1046, x0 + 380, 1066),
                         "Velmora Kellis range tes projets, tes images et tes sons au même endroit",
                         {FontFamily::named("semibold"), 14.0f}, p.text_secondary);
  }
}

// Hosts the controls page in one full-page window without decoration or padding, so child regions
// can use page coordinates directly.
void page_controles(const Brand& b) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  ImDrawList* fond = ImGui::GetBackgroundDrawList();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(largeur_page, hauteur_page));
  // The zero padding is pushed only for Begin, which reads it, and popped right after.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("##controles", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar();
  for (int cote = 0; cote < 2; ++cote) {
    const bool dark = cote == 0;
    // Each pass sets the whole style for its theme, dark first, so the light style is the one left
    // in effect once the loop ends.
    apply_style(ctx, b, dark);
    const Palette p = Palette::of(ctx);
    const float x0 = cote * static_cast<float>(demi);
    fond->AddRectFilled(ImVec2(x0, 0), ImVec2(x0 + demi, hauteur_page), to_imgui(p.bg));
    // Puts the cursor at the half's origin before taking the window region, so that region starts
    // where the half does.
    ImGui::SetCursorScreenPos(ImVec2(x0, 0));
    Region racine = Region::of_window();
    Region moitie = racine.child(ImRect(x0, 0, x0 + demi, hauteur_page));
    controles(moitie, x0, p, b);
  }
  ImGui::End();
}

// What the command line asks for: a page, its scale and its file.
struct Demande {
  std::string page;  // the page's option, empty for the design system's two pages
  // Empty when no file was given; main then uses the page's own default name.
  std::optional<std::string> sortie;
  // Pixels per point; lire_demande accepts only finite values above zero.
  float echelle = 1.0f;
};

constexpr const char* usage =
    "utilisation : velmora_galerie [--echelle N] [--connexion | --ai-reglages | --ecrans | --demo | --accueil] [sortie.png]\n"
    "  (aucune page)    le système de design (sortie.png) et les contrôles (sortie-controles.png)\n"
    "  --connexion      les écrans de la porte d'accès\n"
    "  --ai-reglages    les modules IA, la bibliothèque, les réglages, l'aide et la fenêtre À propos\n"
    "  --ecrans         les écrans du hub et la carte d'app\n"
    "  --demo           chaque page du hub sur des données de démonstration\n"
    "  --accueil        l'accueil, les mises à jour, le bandeau du hub et les nouveautés\n"
    "  --echelle N      rend la page à l'échelle N (pixels par point), avant l'option de la page\n"
    "  -h, --help       affiche cette aide\n";

// Reads the command line; the reason when it is not one the gallery knows.
std::optional<Demande> lire_demande(int argc, char** argv, std::string& raison) {
  Demande d;
  int i = 1;
  if (i < argc && std::string_view(argv[i]) == "--echelle") {
    if (i + 1 >= argc) {
      raison = "--echelle attend une valeur";
      return std::nullopt;
    }
    char* fin = nullptr;
    d.echelle = std::strtof(argv[i + 1], &fin);
    // A scale the page cannot be drawn at is refused, not replaced.
    if (fin == argv[i + 1] || *fin != '\0' || !std::isfinite(d.echelle) || d.echelle <= 0.0f) {
      raison = std::string("échelle invalide : ") + argv[i + 1];
      return std::nullopt;
    }
    i += 2;
  }
  constexpr std::string_view pages[] = {"--connexion", "--ai-reglages", "--ecrans", "--demo", "--accueil"};
  // A page option is recognised only here, right after any scale.
  if (i < argc && std::ranges::find(pages, std::string_view(argv[i])) != std::end(pages)) d.page = argv[i++];
  if (i < argc) {
    // A name starting with "-" is an option the gallery does not know, never a file to write.
    if (argv[i][0] == '-') {
      raison = std::string("option inconnue : ") + argv[i];
      return std::nullopt;
    }
    d.sortie = argv[i++];
  }
  // Anything after the file is refused, so at most one output name is taken.
  if (i < argc) {
    raison = std::string("argument en trop : ") + argv[i];
    return std::nullopt;
  }
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for in every argument before parsing, so "--help" wins even on a command line
  // lire_demande would refuse.
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") {
      if (const std::error_code ec = fichier::ecrire_sortie(usage)) {
        std::fprintf(stderr, "velmora_galerie : impossible d'écrire l'aide : %s\n", ec.message().c_str());
        return 1;
      }
      return 0;
    }
  }
  std::string raison;
  const std::optional<Demande> demande = lire_demande(argc, argv, raison);
  if (!demande) {
    std::fprintf(stderr, "velmora_galerie : %s\n%s", raison.c_str(), usage);
    return 2;
  }
  // The scale is set before any Rendu opens, since ouvrir sizes the window by it.
  galerie::regler_echelle(demande->echelle);
  const auto sortie_ou = [&](const char* defaut) { return demande->sortie.value_or(defaut); };
  if (demande->page == "--connexion") return galerie::galerie_connexion(sortie_ou("connexion.png"));
  if (demande->page == "--ai-reglages") return galerie::galerie_ai_reglages(sortie_ou("ai-reglages.png"));
  if (demande->page == "--demo") return galerie::galerie_demo(sortie_ou("demo.png"));
  if (demande->page == "--ecrans") return galerie::galerie_ecrans(sortie_ou("ecrans.png"));
  if (demande->page == "--accueil") return galerie::galerie_accueil(sortie_ou("accueil.png"));
  const std::string sortie = sortie_ou("galerie.png");
  // Derives the controls page's name from the last ".png": "out.png" gives "out-controles.png",
  // and "out" gives "out-controles.png" too.
  std::string controles = sortie;
  const auto point = controles.rfind(".png");
  controles = point == std::string::npos ? controles + "-controles.png" : controles.substr(0, point) + "-controles.png";
  galerie::Rendu rendu;
  // The window is sized in points; ouvrir multiplies by the scale.
  if (const int code = rendu.ouvrir(largeur_page, hauteur_page, "Velmora Suite — galerie"); code != 0) return code;
  apply_style(rendu.ctx(), marque(), true);
  // dans_la_page reads the draw data of the frame just captured, so it has to run before the next
  // capture; && skips the check when the PNG could not be written.
  const bool page_ecrite = galerie::ecrire_png(sortie, rendu.capturer(page, 2)) && dans_la_page(ImGui::GetDrawData());
  const bool controles_ecrits = galerie::ecrire_png(controles, rendu.capturer([] { page_controles(marque()); }, 2));
  // The second check covers the controls page; the exit status is 0 only when both files were
  // written and both drawings fit.
  return page_ecrite && controles_ecrits && dans_la_page(ImGui::GetDrawData()) ? 0 : 1;
}
