// The design system's gallery: renders one page of palettes, type scale, icons
// and painters, the dark theme on the left and the light one on the right,
// into a PNG for review by eye. Needs a display (Xvfb is enough).
//
//   velmora_galerie [out.png]
//   velmora_galerie --connexion [out.png]   (the gate's screens)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "rendu.hpp"
#include "velmora_shell.hpp"

namespace {

using namespace velmora_shell;

constexpr int largeur_page = 1600, hauteur_page = 1090, demi = largeur_page / 2;

using galerie::marque;

void texte(ImDrawList* d, ImVec2 pos, const GalleyRef& g) { paint_galley(d, pos, *g); }

void en_tete(ImDrawList* d, float x0, const Palette& p, const Brand& b) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const Color marque_c = b.color(p.dark);
  const ImRect zone(x0, 0, x0 + demi, 300);
  d->PushClipRect(zone.Min, zone.Max, true);
  paint_backdrop(d, zone, p, marque_c);
  const ImRect carre(x0 + demi / 2.0f - 40, 40, x0 + demi / 2.0f + 40, 120);
  ImRect lueur = carre;
  lueur.Translate(ImVec2(0, 18));
  paint_blurred_rect(d, lueur, CornerRadius::same(18), marque_c.scaled(p.dark ? 0.55f : 0.4f), 50.0f);
  paint_rect(d, carre, CornerRadius::same(18), marque_c);
  const GalleyRef vs = galley(ctx, "VS", {FontFamily::named("bold"), 30.4f}, ink_for(marque_c), 0.0f);
  texte(d, ImVec2(carre.GetCenter().x - vs->size.x / 2, carre.GetCenter().y - vs->size.y / 2), vs);
  const GalleyRef nom = galley(ctx, b.name, {FontFamily::named("bold"), 30.0f}, p.text, -0.8f);
  texte(d, ImVec2(x0 + (demi - nom->size.x) / 2, 142), nom);
  const GalleyRef sous = layout_text(ctx, "Connecte-toi avec ton compte Brivane.", {FontFamily::proportional(), 14.0f},
                                     p.text_muted, 380.0f);
  texte(d, ImVec2(x0 + (demi - sous->size.x) / 2, 184), sous);
  const GalleyRef ligne = galley(ctx, "Compte\u202f: «\u202fÉlodie\u202f» · ⌘Q · Ctrl+⇧C · ⌥ · \uFFFD",
                                 {FontFamily::proportional(), 13.0f}, p.text_faint, 0.0f);
  texte(d, ImVec2(x0 + (demi - ligne->size.x) / 2, 214), ligne);
  d->PopClipRect();
}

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
  const Color fond_case = p.dark ? Color::hex(0x000000) : Color::hex(0xd0d0d4);
  for (int i = 0; i < 22; ++i) {
    const float x = x0 + 24 + (i % 11) * 70.0f, y = y0 + (i / 11) * 64.0f;
    const ImRect r(x, y, x + 60, y + 36);
    paint_rect(d, r, CornerRadius::same(8), fond_case);
    paint_rect(d, r, CornerRadius::same(8), couleurs[i].second, Stroke{1.0f, p.border}, StrokeKind::Inside);
    texte(d, ImVec2(x, y + 40),
          fitted_galley(ctx, couleurs[i].first, {FontFamily::proportional(), 12.5f}, p.text_muted, 62.0f));
  }
}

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
    y += g->size.y + 4;
  }
  const LayoutJob caps = small_caps_job("Mises à jour · À découvrir", {FontFamily::named("semibold"), 12.5f},
                                        p.text_muted);
  texte(d, ImVec2(x0 + 470, y0 + 4), layout(ctx, caps));
  const GalleyRef coupe = fitted_galley(ctx, "Velmora Kellis est prête à être installée sur ce Mac",
                                        {FontFamily::named("semibold"), 14.0f}, p.text_secondary, 300.0f);
  paint_rect(d, ImRect(x0 + 470, y0 + 30, x0 + 770, y0 + 30 + coupe->size.y), CornerRadius::same(4), p.hover);
  texte(d, ImVec2(x0 + 470, y0 + 30), coupe);
  const GalleyRef enveloppe = layout_text(
      ctx, "Les mises à jour de tes apps apparaîtront ici dès qu'il sera en ligne. Tu veux vraiment quitter\u202f?",
      {FontFamily::proportional(), 14.0f}, p.text_secondary, 300.0f);
  texte(d, ImVec2(x0 + 470, y0 + 62), enveloppe);
  LayoutJob lignes_max = LayoutJob::single(
      "Ne partage jamais tes identifiants. Un compte partagé peut être désactivé. Il faudra en créer un autre.",
      TextFormat({FontFamily::proportional(), 12.5f}, p.text_muted, 0.0f, 17.5f));
  lignes_max.wrap.max_width = 300.0f;
  lignes_max.wrap.max_rows = 2;
  texte(d, ImVec2(x0 + 470, y0 + 136), layout(ctx, std::move(lignes_max)));
}

void icones(ImDrawList* d, float x0, float y0, const Palette& p) {
  for (std::uint16_t v = 0; v < Ph::count; ++v) {
    const ImVec2 c(x0 + 36 + (v % 31) * 24.0f, y0 + (v / 31) * 26.0f);
    paint_icon(d, Ph::from_value(v), IconStyle::Regular, p.text_secondary, c, 19.0f);
  }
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
  paint_glyph(d, glyph_flask, IconStyle::Regular, p.danger, ImVec2(x0 + 40 + i * 30.0f, y + 12), 22.0f);
  paint_glyph(d, glyph_game_controller, IconStyle::Regular, p.danger, ImVec2(x0 + 40 + i * 30.0f, y + 42), 22.0f);
}

void peintres(ImDrawList* d, float x0, float y0, const Palette& p, const Brand& b) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const Color marque_c = b.color(p.dark);
  // A full pill with a label and a focus ring drawn outside it.
  const ImRect pilule(x0 + 24, y0, x0 + 184, y0 + 34);
  paint_rect(d, pilule, CornerRadius::same(255), hover_tint(marque_c, p.dark));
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
  const float r = 22;
  const ImVec2 centres[] = {{tuile.Max.x - r, tuile.Min.y + r}, {tuile.Max.x - r, tuile.Max.y - r},
                            {tuile.Min.x + r, tuile.Max.y - r}, {tuile.Min.x + r, tuile.Min.y + r}};
  for (int coin = 0; coin < 4; ++coin) {
    for (int k = 0; k < 7; ++k) {
      const float a = (-90.0f + coin * 90.0f + k * 15.0f) * 3.14159265f / 180.0f;
      chemin.push_back({centres[coin].x + r * std::cos(a), centres[coin].y + r * std::sin(a)});
    }
  }
  chemin.push_back(chemin.front());
  paint_dashed_path(d, chemin, Stroke{1.6f, p.text_muted}, 5.0f, 4.0f);
  paint_icon(d, Ph::plus, IconStyle::Regular, p.text_muted, tuile.GetCenter(), 30.0f);
  // A glow on its own.
  paint_blurred_rect(d, ImRect(x0 + 600, y0, x0 + 680, y0 + 50), CornerRadius::same(12),
                     Color::hex(0x0a84ff).scaled(0.6f), 24.0f);
}

void page() {
  ImDrawList* d = ImGui::GetBackgroundDrawList();
  const Brand b = marque();
  for (int cote = 0; cote < 2; ++cote) {
    const Palette p = cote == 0 ? Palette::dark_theme() : Palette::light_theme();
    const float x0 = cote * static_cast<float>(demi);
    d->AddRectFilled(ImVec2(x0, 0), ImVec2(x0 + demi, hauteur_page), to_imgui(p.bg));
    en_tete(d, x0, p, b);
    nuancier(d, x0, 316, p);
    typographie(d, x0, 450, p);
    icones(d, x0, 686, p);
    peintres(d, x0, 1020, p, b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--connexion") {
    return galerie::galerie_connexion(argc > 2 ? argv[2] : "connexion.png");
  }
  const std::string sortie = argc > 1 ? argv[1] : "galerie.png";
  galerie::Rendu rendu;
  if (const int code = rendu.ouvrir(largeur_page, hauteur_page, "Velmora Suite — galerie"); code != 0) return code;
  apply_style(rendu.ctx(), marque(), true);
  return galerie::ecrire_png(sortie, rendu.capturer(page, 2)) ? 0 : 1;
}
