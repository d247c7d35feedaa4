/*
 * Draws a modal "about" card over the main viewport's work area. show measures the card's texts
 * first so that the card's frame and shadow are painted under the content. It then draws a
 * darkened veil layer and the card layer, and both fade in over 0.28 seconds from an opening
 * instant kept in the shell's memory. The card holds a close button, an optional logo, centred
 * name, version and tagline, a box of link rows and a publisher line. A click on the veil, on the
 * close button, on a link, or the Escape key becomes the returned Choix, and any choice forgets
 * the opening instant so the next opening fades in again.
 */
#include "brivane_about/about.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "velmora_shell.hpp"

namespace brivane_about {

using namespace velmora_shell;

namespace {

// The fade-in length in seconds, compared against ImGui's clock in show.
constexpr float duree_fondu = 0.28f;
constexpr float largeur_max = 400.0f;
constexpr float marge_x = 24.0f, marge_haut = 16.0f, marge_bas = 22.0f;
constexpr float cote_logo = 96.0f;
// Each link row's height; mesurer and ligne_lien must agree on it, or the box would not fit its
// rows.
constexpr float hauteur_ligne = 48.0f;
constexpr float marge_boite_x = 12.0f, marge_boite_y = 4.0f;

FontId proportionnelle(float taille) { return {FontFamily::proportional(), taille}; }

// A text whose rows are each centred on the width, as labels are in a centred column.
struct Texte {
  GalleyRef galley;
  float largeur = 0.0f;  // the column width the rows are centred in
};

Texte texte_centre(ImGuiContext* ctx, std::string_view texte, const FontId& police, Color couleur, float largeur) {
  return {plain_text(ctx, texte, police, couleur, largeur), largeur};
}

// Allocates the text's height across the column and paints each row centred.
void poser_centre(Region& region, const Texte& t) {
  const Galley& g = *t.galley;
  const Response r = allocate_response(region, ImVec2(t.largeur, g.size.y), Sense::hover());
  describe(region.ctx(), Role::Label, g.job.text, r.enabled, r.rect, std::nullopt, r.id);
  if (!region.is_visible(r.rect)) return;
  // The galley is copied so that shifting glyphs leaves the cached layout untouched.
  Galley centree = g;
  for (Row& rang : centree.rows) {
    // Half the room left on the row; for example, a 200-point row in a 352-point column moves
    // right by 76. A row wider than the column is not shifted left.
    const float decalage = std::max(0.0f, (t.largeur - rang.width) * 0.5f);
    for (Glyph& gl : rang.glyphs) gl.x += std::round(decalage);
  }
  ClipScope clip(region);
  paint_galley(region.painter(), r.rect.Min, centree);
}

// Describes a link row for assistive technologies.
void widget_info_row(Region& region, const Response& r, std::string_view titre) {
  describe(region.ctx(), Role::Link, titre, r.enabled, r.rect, std::nullopt, r.id);
}

void peindre_icone(ImDrawList* d, Icone icone, ImVec2 c) {
  constexpr float s = 30.0f;
  // The stroke is 7.5% of the 30-point glyph box, that is 2.25 points.
  constexpr float w = 0.075f * s;
  // The glyph on the link's coloured square; the role is the same in both themes.
  const Color blanc = Palette::dark_theme().on_accent;
  const ImU32 col = to_imgui(blanc);
  switch (icone) {
    case Icone::Bulle: {
      const float cx = c.x, cy = c.y - 0.04f * s;
      const ImRect bulle(cx - 0.28f * s, cy - 0.21f * s, cx + 0.28f * s, cy + 0.21f * s);
      // The bubble's corner radius is floor(4.8), which is 4.
      const auto rayon = static_cast<std::uint8_t>(std::floor(0.16f * s));
      paint_rect_stroke(d, bulle, CornerRadius::same(rayon), Stroke{w, blanc}, StrokeKind::Middle);
      const float l = bulle.Min.x, b = bulle.Max.y;
      // Clockwise on screen, as ImGui's anti-aliased fill expects.
      d->AddTriangleFilled(ImVec2(l + 0.12f * s, b), ImVec2(l + 0.24f * s, b), ImVec2(l + 0.08f * s, b + 0.13f * s),
                           col);
      break;
    }
    case Icone::Globe: {
      const float rho = 0.28f * s;
      d->AddCircle(c, rho, col, 0, w);
      d->AddLine(ImVec2(c.x, c.y - rho), ImVec2(c.x, c.y + rho), col, w);
      std::array<ImVec2, 25> droite{}, gauche{};
      for (int i = 0; i < 25; ++i) {
        // The angle runs from −π/2 to π/2 in 24 steps, so each polyline is a half-ellipse from the
        // top pole to the bottom pole, 0.45 times as wide as it is tall.
        const float a = (static_cast<float>(i) / 24.0f - 0.5f) * std::numbers::pi_v<float>;
        droite[static_cast<std::size_t>(i)] = ImVec2(c.x + 0.45f * rho * std::cos(a), c.y + rho * std::sin(a));
        gauche[static_cast<std::size_t>(i)] = ImVec2(c.x - 0.45f * rho * std::cos(a), c.y + rho * std::sin(a));
      }
      d->AddPolyline(droite.data(), 25, col, ImDrawFlags_None, w);
      d->AddPolyline(gauche.data(), 25, col, ImDrawFlags_None, w);
      break;
    }
    case Icone::Alerte:
      d->AddLine(ImVec2(c.x, c.y - 0.22f * s), ImVec2(c.x, c.y + 0.05f * s), col, 0.1f * s);
      d->AddCircleFilled(ImVec2(c.x, c.y + 0.2f * s), 0.055f * s, col);
      break;
  }
}

// The darkened window behind the card; a click on it closes the dialog. Over
// the card the pointer belongs to the card's layer, so clicks there never land here.
bool zone_voile(ImGuiContext* ctx, const ImRect& contenu, float fondu, bool sombre) {
  bool clique = false;
  // The veil's layer covers the whole content area from its top-left corner, with a zero pivot.
  const Layer couche{id_voile, contenu.Min, ImVec2(0.0f, 0.0f), contenu.GetSize(), std::nullopt, true};
  show_layer(ctx, couche, [&](Region& region) {
    const Response r = interact(region, contenu, region.make_id("voile"), Sense::click_only());
    clique = r.clicked;
    const float base = sombre ? 150.0f : 90.0f;
    // The veil's darkness grows with the fade: for example, at fondu 0.5 it is 75 in the dark
    // theme and 45 in the light one.
    const auto alpha = static_cast<std::uint8_t>(std::min(255.0f, base * fondu));
    ClipScope clip(region);
    region.painter()->AddRectFilled(contenu.Min, contenu.Max, to_imgui(Color::black_alpha(alpha)));
  });
  return clique;
}

// What the card shows, measured before it is drawn so that its frame and
// shadow can be painted under the content.
struct Mesures {
  Texte nom, version, accroche, editeur;
  float hauteur_boite = 0.0f;
  float hauteur = 0.0f;  // the card's whole height, margins included
};

Mesures mesurer(ImGuiContext* ctx, const Infos& infos, const FontId& police_titre, const Couleurs& c, float largeur) {
  Mesures m;
  m.nom = texte_centre(ctx, infos.nom, police_titre, c.texte, largeur);
  m.version = texte_centre(ctx, infos.ligne_version, proportionnelle(13.0f), c.discret, largeur);
  m.accroche = texte_centre(ctx, infos.accroche, proportionnelle(14.0f), c.texte, largeur);
  m.editeur = texte_centre(ctx, infos.ligne_editeur, proportionnelle(11.5f), c.discret, largeur);
  const auto n = static_cast<float>(infos.liens.size());
  // Each row is 48 points, each 1-point hairline sits between two rows, and there is padding above
  // and below. For example, three links give 8 + 144 + 2 = 154.
  m.hauteur_boite = 2.0f * marge_boite_y + n * hauteur_ligne + std::max(0.0f, n - 1.0f);
  // The 28 points are the close button's row. The sum follows the order in which zone_carte
  // allocates, so the layer's height matches what is drawn.
  float h = marge_haut + 28.0f;
  if (infos.logo) h += cote_logo;
  h += 14.0f + m.nom.galley->size.y + 2.0f + m.version.galley->size.y + 10.0f + m.accroche.galley->size.y;
  h += 18.0f + m.hauteur_boite + 16.0f + m.editeur.galley->size.y + marge_bas;
  m.hauteur = h;
  return m;
}

// The card, centred and rising 12 points while it fades in.
Choix zone_carte(ImGuiContext* ctx, const ImRect& contenu, float fondu, const Infos& infos,
                 const FontId& police_titre, const Couleurs& c, bool sombre) {
  Choix choix;
  const float largeur = largeur_carte(contenu.GetWidth());
  const float interieur = std::max(0.0f, largeur - 2.0f * marge_x);
  const Mesures m = mesurer(ctx, infos, police_titre, c, interieur);
  const ImVec2 centre = contenu.GetCenter();
  // Anchored by its centre on the content's centre; at fondu 0 the card sits 12 points lower and
  // rises to the centre as fondu reaches 1.
  const Layer couche{id_carte, ImVec2(centre.x, centre.y + 12.0f * (1.0f - fondu)), ImVec2(0.5f, 0.5f),
                     ImVec2(largeur, m.hauteur), std::nullopt, true};
  const float alpha_avant = ctx->Style.Alpha;
  // Scaling ImGui's global alpha fades every widget inside the card together; it is put back after
  // the layer.
  ctx->Style.Alpha = alpha_avant * fondu;
  show_layer(ctx, couche, [&](Region& racine) {
    racine.set_spacing(ImVec2(0.0f, 0.0f));
    ImDrawList* d = racine.painter();
    const ImVec2 coin = racine.max_rect().Min;
    const ImRect carte(coin.x, coin.y, coin.x + largeur, coin.y + m.hauteur);
    {
      // The shadow reaches beyond the layer's own rectangle.
      d->PushClipRect(contenu.Min, contenu.Max, false);
      paint_shadow(d, carte, CornerRadius::same(22),
                   Shadow{Color::black_alpha(sombre ? 150 : 46), 0, 24, 64, 0});
      paint_rect(d, carte, CornerRadius::same(22), c.carte,
                 Stroke{1.0f, sombre ? Color::white_alpha(16) : Color::black_alpha(10)});
      d->PopClipRect();
    }
    Region ui = racine.child(ImRect(carte.Min.x + marge_x, carte.Min.y + marge_haut, carte.Max.x - marge_x,
                                    carte.Max.y - marge_bas));
    ui.set_spacing(ImVec2(0.0f, 0.0f));

    // Close button, top right.
    {
      const ImRect rang(ui.cursor().x, ui.cursor().y, ui.cursor().x + interieur, ui.cursor().y + 28.0f);
      // A right-to-left child places the close button against the row's right edge. The full row
      // is then allocated in ui, so the content below starts 28 points down.
      Region droite = ui.child(rang, Direction::RightToLeft, CrossAlign::Start);
      droite.set_spacing(ImVec2(0.0f, 0.0f));
      if (close_button(droite, {c.puits, c.filets, c.discret}).clicked) choix.valeur = Choix::Fermer{};
      ui.allocate_rect(rang);
    }

    // Mark, name, version line and tagline, centred.
    if (infos.logo) {
      const ImRect r = ui.allocate(ImVec2(interieur, cote_logo));
      const ImRect logo(r.GetCenter().x - cote_logo / 2, r.Min.y, r.GetCenter().x + cote_logo / 2, r.Max.y);
      if (ui.is_visible(r)) {
        ClipScope clip(ui);
        ImRect ombre = logo;
        // The logo's blurred shadow sits 10 points below the logo.
        ombre.Translate(ImVec2(0.0f, 10.0f));
        paint_blurred_rect(d, ombre, CornerRadius::same(22), Color::black_alpha(sombre ? 120 : 40), 26.0f);
        d->AddImageRounded(*infos.logo, logo.Min, logo.Max, ImVec2(0, 0), ImVec2(1, 1),
                           to_imgui(image_as_is), 22.0f);
      }
      describe(ctx, Role::Image, infos.nom, true, logo);
    }
    ui.add_space(14.0f);
    poser_centre(ui, m.nom);
    ui.add_space(2.0f);
    poser_centre(ui, m.version);
    ui.add_space(10.0f);
    poser_centre(ui, m.accroche);
    ui.add_space(18.0f);

    // The link box.
    const ImRect boite = ui.allocate(ImVec2(interieur, m.hauteur_boite));
    if (ui.is_visible(boite)) {
      ClipScope clip(ui);
      paint_rect(d, boite, CornerRadius::same(14), c.puits);
    }
    Region lignes = ui.child(ImRect(boite.Min.x + marge_boite_x, boite.Min.y + marge_boite_y,
                                    boite.Max.x - marge_boite_x, boite.Max.y - marge_boite_y));
    lignes.set_spacing(ImVec2(0.0f, 0.0f));
    // A hairline goes only between rows, never above the first, which matches the max(0, n − 1) in
    // mesurer.
    bool premier = true;
    for (const Lien& lien : infos.liens) {
      if (!premier) {
        const ImRect filet = lignes.allocate(ImVec2(lignes.available_size().x, 1.0f));
        if (lignes.is_visible(filet)) {
          ClipScope clip(lignes);
          const float y = filet.GetCenter().y;
          // The hairline starts 44 points in, where the link titles start, leaving the coloured
          // squares unruled.
          paint_hairline(d, ImVec2(filet.Min.x + 44.0f, y), ImVec2(filet.Max.x, y), c.filets);
        }
      }
      premier = false;
      const Response r = ligne_lien(lignes, c, lien.couleur, lien.icone, lien.titre);
      if (r.hovered) show_tooltip(ctx, lien.adresse);
      if (r.clicked) choix.valeur = Choix::Ouvrir{lien.adresse};
    }
    ui.add_space(16.0f);
    poser_centre(ui, m.editeur);
  });
  ctx->Style.Alpha = alpha_avant;
  return choix;
}

}  // namespace

Couleurs Couleurs::de(bool sombre) {
  const Palette p = Palette::of(sombre);
  return {p.popup, p.field, p.border, p.text, p.text_muted, control_color(ControlColor::RowHover, sombre)};
}

// The card keeps 16 points of room on each side and is at most 400 wide, never negative: a
// 360-wide area gives 328, a 1200-wide one gives 400, and a 20-wide one gives 0.
float largeur_carte(float largeur_contenu) { return std::max(0.0f, std::min(largeur_contenu - 32.0f, largeur_max)); }

// Returns when the dialog opened. The first call stores ImGui's current time and returns it; later
// calls return the stored value until oublier_ouverture removes it.
double ouverture(ImGuiContext& ctx) {
  Memory& m = shell(&ctx).memory;
  const ImGuiID id = memory_id(id_ouverture);
  if (const double* t = m.get<double>(id)) return *t;
  m.set(id, ctx.Time);
  return ctx.Time;
}

void oublier_ouverture(ImGuiContext& ctx) { shell(&ctx).memory.remove(memory_id(id_ouverture)); }

Response ligne_lien(Region& region, const Couleurs& couleurs, Color carre, Icone icone, std::string_view titre) {
  ImGuiContext* ctx = region.ctx();
  // Each row takes the full available width and can be clicked and focused with the keyboard.
  const Response r = allocate_response(region, ImVec2(region.available_size().x, hauteur_ligne),
                                       Sense::click_and_focus());
  widget_info_row(region, r, titre);
  if (!region.is_visible(r.rect)) return r;
  ClipScope clip(region);
  ImDrawList* d = region.painter();
  const ImRect& rect = r.rect;
  if (r.hovered || r.held) {
    const Color f = couleurs.survol;
    // A pressed row doubles each premultiplied channel of the hover colour, capped at 255: a
    // channel of 40 becomes 80, and one of 200 becomes 255.
    const auto double_ = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, 2 * v)); };
    const Color fond = r.held ? Color::premul(double_(f.r), double_(f.g), double_(f.b), double_(f.a)) : f;
    // The highlight reaches 10 points past the row on each side, into the box's side padding.
    paint_rect(d, ImRect(rect.Min.x - 10.0f, rect.Min.y, rect.Max.x + 10.0f, rect.Max.y), CornerRadius::same(10),
               fond);
    set_hand_cursor();
  }
  const float milieu = rect.GetCenter().y;
  // The 30-point coloured square is centred 15 points in from the row's left edge, and the title
  // starts at 44.
  const ImVec2 c(rect.Min.x + 15.0f, milieu);
  paint_rect(d, ImRect(c.x - 15.0f, c.y - 15.0f, c.x + 15.0f, c.y + 15.0f), CornerRadius::same(8), carre);
  peindre_icone(d, icone, c);
  const GalleyRef g_titre = galley(ctx, titre, proportionnelle(15.0f), couleurs.texte, 0.0f);
  paint_galley(d, ImVec2(rect.Min.x + 44.0f, milieu - g_titre->size.y * 0.5f), *g_titre);
  const GalleyRef chevron = galley(ctx, "\u203a", proportionnelle(22.0f), couleurs.discret, 0.0f);
  paint_galley(d, ImVec2(rect.Max.x - 2.0f - chevron->size.x, milieu - chevron->size.y * 0.5f), *chevron);
  paint_focus_outline(region, r, 10);
  return r;
}

Choix show(ImGuiContext& ctx, const Infos& infos, FontId police_titre) {
  ImGuiContext* g = &ctx;
  const bool sombre = style_of(g).dark_mode;
  const Couleurs c = Couleurs::de(sombre);
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  const ImRect contenu(vue->WorkPos.x, vue->WorkPos.y, vue->WorkPos.x + vue->WorkSize.x, vue->WorkPos.y + vue->WorkSize.y);

  const double ouvert = ouverture(ctx);
  // The clock may read earlier than the stored instant: count it as no time.
  const double t = std::clamp((ctx.Time - ouvert) / duree_fondu, 0.0, 1.0);
  // A cubic ease-out of the elapsed fraction: at t 0.5, fondu is 1 − 0.125 = 0.875.
  const auto fondu = static_cast<float>(1.0 - std::pow(1.0 - t, 3.0));
  // Frames keep being requested until the fade ends, even without input.
  if (t < 1.0) request_repaint(g, 0.0);

  Choix choix;
  // The veil's click is checked first, so a choice from the card overrides it, and Escape
  // overrides both.
  if (zone_voile(g, contenu, fondu, sombre)) choix.valeur = Choix::Fermer{};
  if (const Choix carte = zone_carte(g, contenu, fondu, infos, police_titre, c, sombre);
      !std::holds_alternative<Choix::Rien>(carte.valeur)) {
    choix = carte;
  }
  // Escape counts only on its first press, not on key repeat.
  if (ImGui::IsKeyPressedMap(ImGuiKey_Escape, false)) choix.valeur = Choix::Fermer{};
  if (!std::holds_alternative<Choix::Rien>(choix.valeur)) oublier_ouverture(ctx);
  return choix;
}

}  // namespace brivane_about
