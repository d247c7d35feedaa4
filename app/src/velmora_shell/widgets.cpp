/*
 * Draws the shell's own widgets into a Region: page and section titles, buttons, pills, a counter,
 * clipped or wrapped text and the search field. Colours come from Palette::of(ctx) and from
 * control roles read through Teinte, so every widget follows the context's current theme at draw
 * time. Text is laid out into galleys by layout and then painted or added as labels. Each
 * interactive or labelled widget also reports its role, text and rectangle to assistive readers
 * through libelle.
 */
#include "velmora_shell/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include <imgui_stdlib.h>

namespace widgets {

using namespace velmora_shell;

namespace {

// Seeds both the id of the search field's ImGui item and id_recherche, so the two agree.
constexpr std::string_view nom_recherche = "velmora-suite-recherche";

// A colour role read in the palette's theme.
struct Teinte {
  // Holds only a role; the theme is picked when de is called with a palette, so these constants
  // never fix a theme.
  ControlColor role;
  Color de(const Palette& p) const { return control_color(role, p.dark); }
};

constexpr Teinte encre{ControlColor::Strong};
constexpr Teinte sur_encre{ControlColor::OnStrong};
constexpr Teinte doux{ControlColor::Quiet};
constexpr Teinte doux_survol{ControlColor::QuietHovered};
constexpr Teinte surface{ControlColor::Surface};
constexpr Teinte filet{ControlColor::Hairline};

// Asks for the family named "semibold" at the given size.
FontId semibold(float taille) { return {FontFamily::named("semibold"), taille}; }

// One line, laid out as given: no wrapping, "…" when a width cuts it.
GalleyRef ligne(ImGuiContext* ctx, std::string_view texte, const FontId& police, Color couleur) {
  // No wrap settings are given, so the galley keeps the text on one row at its full width.
  return layout(ctx, LayoutJob::single(std::string(texte), TextFormat(police, couleur)));
}

// Wrapped at the width on word boundaries, at most `lignes` rows, the last cut with "…".
LayoutJob travail_lignes(std::string_view texte, const FontId& police, Color couleur, std::size_t lignes,
                         float largeur) {
  LayoutJob job = LayoutJob::single(std::string(texte), TextFormat(police, couleur));
  // Keeps the wrap width at least 1 even when the region has no room left, for example an
  // available width of 0.
  job.wrap.max_width = std::max(largeur, 1.0f);
  job.wrap.max_rows = lignes;
  return job;
}

void centrer(ImDrawList* d, const ImRect& rect, const Galley& g) {
  // An empty galley paints nothing. Otherwise, for a rect centred at (50, 20) and a 40 by 14
  // galley, the text starts at (30, 13).
  if (g.empty()) return;
  const ImVec2 c = rect.GetCenter();
  paint_galley(d, ImVec2(c.x - g.size.x * 0.5f, c.y - g.size.y * 0.5f), g);
}

// Any raw value above 3 is read as Inverse, so the switch's default branch covers Inverse and
// out-of-range values alike.
Bouton normaliser(Bouton b) { return static_cast<std::uint8_t>(b) > 3 ? Bouton::Inverse : b; }

}  // namespace

// The hover shade applies only when the button is both hovered and enabled. The Plein fill darkens
// to 0.85 under the pointer. The default branch swaps Plein's two colours. Only Contour sets an
// outline. A disabled button has its fill and label scaled to 0.45 after the switch.
ButtonColors couleurs_bouton(Bouton genre, bool survole, bool actif, const Palette& p) {
  const bool survol = survole && actif;
  ButtonColors c;
  switch (normaliser(genre)) {
    case Bouton::Plein: c = {survol ? encre.de(p).scaled(0.85f) : encre.de(p), sur_encre.de(p)}; break;
    case Bouton::Contour: c = {surface.de(p), p.text, filet.de(p)}; break;
    case Bouton::Gris: c = {survol ? doux_survol.de(p) : doux.de(p), p.text}; break;
    default: c = {survol ? sur_encre.de(p).scaled(0.9f) : sur_encre.de(p), encre.de(p)}; break;
  }
  if (!actif) {
    c.fill = c.fill.scaled(0.45f);
    c.label = c.label.scaled(0.45f);
  }
  return c;
}

// Bleue pairs LinkFill with Link text. Every other kind uses the QuietHovered fill and the
// palette's secondary text.
CouleursPastille couleurs_pastille(Pastille genre, const Palette& p) {
  if (genre == Pastille::Bleue) {
    return {control_color(ControlColor::LinkFill, p.dark), control_color(ControlColor::Link, p.dark)};
  }
  return {doux_survol.de(p), p.text_secondary};
}

// The title is one row in bold at 32 points. The subtitle wraps at the region's available width
// with no limit on rows, and is skipped entirely when empty.
void titre_page(Region& region, std::string_view titre, std::string_view sous_titre) {
  ImGuiContext* ctx = region.ctx();
  const Palette p = Palette::of(ctx);
  add_label(region, ligne(ctx, titre, {FontFamily::named("bold"), 32.0f}, p.text));
  if (sous_titre.empty()) return;
  region.add_space(4.0f);
  add_label(region, layout(ctx, travail_lignes(sous_titre, {FontFamily::proportional(), 15.0f}, p.text_muted,
                                               std::numeric_limits<std::size_t>::max(), region.available_size().x)));
}

// Allocates the galley's height plus 4 and paints 2 points down, which centres the text in that
// height. The row is still allocated and described when it is not visible; only painting is
// skipped.
void titre_section(Region& region, std::string_view texte) {
  ImGuiContext* ctx = region.ctx();
  const GalleyRef g = layout(ctx, small_caps_job(texte, semibold(12.5f), Palette::of(ctx).text_muted));
  const Response r = allocate_response(region, ImVec2(region.available_size().x, g->size.y + 4.0f), Sense::hover());
  libelle(r, Role::Label, texte);
  if (!region.is_visible(r.rect)) return;
  ClipScope clip(region);
  paint_galley(region.painter(), ImVec2(r.rect.Min.x, r.rect.Min.y + 2.0f), *g);
}

// Paints and reports a button at a fixed rect without allocating layout space.
Response bouton_dans(Region& region, const ImRect& rect, std::string_view libelle_bouton, Bouton genre, bool actif) {
  ImGuiContext* ctx = region.ctx();
  const int coin[2] = {static_cast<int>(rect.Min.x), static_cast<int>(rect.Min.y)};
  // The id mixes the rect's whole-point corner, the label and the region's "bouton" id. Two
  // buttons with the same label at different places therefore differ, and a button that moves by a
  // whole point gets a new id.
  const ImGuiID id = ImHashData(coin, sizeof coin,
                                ImHashStr(libelle_bouton.data(), libelle_bouton.size(), region.make_id("bouton")));
  ImRect sensible = rect;
  sensible.ClipWithFull(region.clip_rect());
  // The clickable area is clipped to the region's clip rect. A disabled button only senses hover.
  Response r = interact(region, sensible, id, actif ? Sense::click_and_focus() : Sense::hover());
  // A button that cannot be pressed says so to assistive readers, as a disabled region's would.
  r.enabled = r.enabled && actif;
  libelle(r, Role::Button, libelle_bouton);
  const bool survol = r.enabled && r.hovered;
  if (survol) set_hand_cursor();
  const Palette p = Palette::of(ctx);
  const ButtonColors c = couleurs_bouton(genre, survol, actif, p);
  // Half the height, capped at 10. A height of 16 gives 8, and a height of 28 gives 10.
  const auto rayon = static_cast<std::uint8_t>(std::min(0.5f * rect.GetHeight(), 10.0f));
  ClipScope clip(region);
  ImDrawList* d = region.painter();
  paint_rect(d, rect, CornerRadius::same(rayon), c.fill);
  if (c.outline.has_value()) paint_rect_stroke(d, rect, CornerRadius::same(rayon), Stroke{1.0f, *c.outline});
  // Buttons under 32 points tall get 13-point labels; taller ones get 14-point labels.
  const float taille = rect.GetHeight() < 32.0f ? 13.0f : 14.0f;
  centrer(d, rect, *ligne(ctx, libelle_bouton, semibold(taille), c.label));
  paint_focus_outline(region, r, rayon);
  Response sortie = r;
  // Clears both clicks when disabled, even though hover sensing alone may already leave them
  // unset.
  if (!actif) sortie.clicked = sortie.double_clicked = false;
  return sortie;
}

float largeur_bouton(Region& region, std::string_view libelle_bouton, float taille) {
  // The colour is irrelevant because only the width is read. The label's width gets max(0.95 ×
  // size, 12) on each side, so a 13-point label gets 12.35 per side and a 10-point label gets 12.
  return ligne(region.ctx(), libelle_bouton, semibold(taille), Color{})->size.x + 2.0f * std::max(0.95f * taille, 12.0f);
}

float largeur_pastille(Region& region, std::string_view texte) {
  // Adds 8 points on each side of the 11.5-point semibold text.
  return ligne(region.ctx(), texte, semibold(11.5f), Color{})->size.x + 16.0f;
}

// Paints a 20-point-tall pill with its top-left at point, without allocating space, and returns
// where it went.
ImRect pastille(Region& region, std::string_view texte, Pastille genre, ImVec2 point) {
  ImGuiContext* ctx = region.ctx();
  const CouleursPastille c = couleurs_pastille(genre, Palette::of(ctx));
  const ImRect rect(point, ImVec2(point.x + largeur_pastille(region, texte), point.y + 20.0f));
  ClipScope clip(region);
  paint_rect(region.painter(), rect, CornerRadius::same(6), c.fond);
  centrer(region.painter(), rect, *ligne(ctx, texte, semibold(11.5f), c.texte));
  return rect;
}

Response pastille_ui(Region& region, std::string_view texte, Pastille genre) {
  // Allocates exactly the pill's size, then paints it at the allocated corner.
  const Response r = allocate_response(region, ImVec2(largeur_pastille(region, texte), 20.0f), Sense::hover());
  libelle(r, Role::Label, texte);
  pastille(region, texte, genre, r.rect.Min);
  return r;
}

void compteur(Region& region, std::size_t nombre, ImVec2 centre) {
  ImGuiContext* ctx = region.ctx();
  const Palette p = Palette::of(ctx);
  const GalleyRef g = ligne(ctx, std::to_string(nombre), semibold(11.5f), sur_encre.de(p));
  // At least 20 wide, so a single digit gives a round badge. Text 22 wide, for example, gives a 32
  // by 20 capsule centred on centre.
  const float largeur = std::max(g->size.x + 10.0f, 20.0f);
  const ImRect rect(centre.x - largeur / 2, centre.y - 10.0f, centre.x + largeur / 2, centre.y + 10.0f);
  ClipScope clip(region);
  // A radius of 255 exceeds half of any 20-point height, which gives fully rounded ends.
  paint_rect(region.painter(), rect, CornerRadius::same(255), encre.de(p));
  centrer(region.painter(), rect, *g);
}

// One row at the rect's width with breaks allowed anywhere, so a long word is cut too. The child
// region keeps the label inside rect.
Response texte_coupe(Region& region, const ImRect& rect, std::string_view texte, const FontId& police, Color couleur) {
  LayoutJob job = LayoutJob::single(std::string(texte), TextFormat(police, couleur));
  job.wrap.max_width = std::max(rect.GetWidth(), 1.0f);
  job.wrap.max_rows = 1;
  job.wrap.break_anywhere = true;
  Region enfant = region.child(rect);
  return add_label(enfant, layout(region.ctx(), std::move(job)));
}

Response texte_lignes(Region& region, const ImRect& rect, std::string_view texte, const FontId& police,
                      Color couleur, std::size_t lignes) {
  Region enfant = region.child(rect);
  return add_label(enfant, layout(region.ctx(), travail_lignes(texte, police, couleur, lignes, rect.GetWidth())));
}

// Lays out the same job as texte_lignes at the given width and returns only its height, for
// reserving space before drawing.
float hauteur_lignes(Region& region, std::string_view texte, const FontId& police, std::size_t lignes, float largeur) {
  return layout(region.ctx(), travail_lignes(texte, police, Color{}, lignes, largeur))->size.y;
}

// Does not depend on any region or window. Under the override id pushed in champ_recherche,
// ImGui's "##champ" item hashes to this same value, so focus requests made elsewhere reach the
// field.
ImGuiID id_recherche() { return ImHashStr("##champ", 0, memory_id(nom_recherche)); }

Response champ_recherche(Region& region, const ImRect& rect, std::string& recherche) {
  ImGuiContext* ctx = region.ctx();
  ImGuiContext& g = *ctx;
  const Palette p = Palette::of(ctx);
  const ImGuiID id = id_recherche();
  // The field counts as focused while ImGui is editing it or while it holds visible focus, and the
  // border then switches to the muted text colour.
  const bool focus = g.ActiveId == id || holds_visible_focus(ctx, id, region.window());
  {
    ClipScope clip(region);
    ImDrawList* d = region.painter();
    paint_rect(d, rect, CornerRadius::same(10), surface.de(p), Stroke{1.0f, focus ? p.text_muted : filet.de(p)});
    paint_icon(d, Ph::magnifying_glass, IconStyle::Regular, p.text_muted,
               ImVec2(rect.Min.x + 20.0f, rect.GetCenter().y), 16.0f);
  }
  // Leaves 36 points on the left for the icon centred 20 in, 10 on the right, and 2 above and
  // below.
  Region enfant = region.child(ImRect(rect.Min.x + 36.0f, rect.Min.y + 2.0f, rect.Max.x - 10.0f, rect.Max.y - 2.0f));
  join_tab_order(region, id, rect, true);

  // Saves the window's cursor, because placing ImGui's input moves it. It is restored below, with
  // the max extended to rect, so the region's own layout is unaffected.
  ImGuiWindow* w = region.window();
  const ImVec2 curseur = w->DC.CursorPos;
  const ImVec2 curseur_max = w->DC.CursorMaxPos;
  ImGui::SetCursorScreenPos(enfant.max_rect().Min);
  // Held in an optional so the font scope can end at a chosen point, after the style pops and
  // before the outline is painted.
  std::optional<ImGuiFontScope> police(std::in_place, ctx, FontId{FontFamily::proportional(), 14.0f});
  // Two style vars and six colours are pushed here. The pops below pass those same counts, so any
  // push added or removed must change them too.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 6.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imvec4(Color::transparent()));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, to_imvec4(Color::transparent()));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, to_imvec4(Color::transparent()));
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imvec4(p.text_faint));
  // ImGui would ring its inner box; the focus outline goes round the field below.
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, to_imvec4(Color::transparent()));
  ImGui::PushClipRect(enfant.clip_rect().Min, enfant.clip_rect().Max, true);
  ImGui::PushOverrideID(memory_id(nom_recherche));
  // Has to come before the InputText call, since it targets the next item submitted.
  if (take_focus_request(ctx, id)) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(enfant.max_rect().GetWidth());
  Response r;
  constexpr std::string_view indication = "Rechercher une app";
  r.changed = ImGui::InputTextWithHint("##champ", indication.data(), &recherche,
                                       ImGuiInputTextFlags_CallbackHistory, [](ImGuiInputTextCallbackData* data) {
                                         velmora_shell::up_down_to_ends(data);
                                         return 0;
                                       });
  velmora_shell::show_focus_left_by_key(ctx, id, velmora_shell::LetGoKeys::EscapeOrEnter);
  // ImGui draws the field's text and bakes nothing: its characters are noted as a galley's are.
  police->note_missing(recherche.empty() ? indication : std::string_view(recherche));
  // Read from LastItemData right after the field and before the pops, while the field is still the
  // last item.
  r.id = g.LastItemData.ID;
  r.rect = g.LastItemData.Rect;
  r.enabled = region.enabled();
  r.hovered = ImGui::IsItemHovered();
  r.has_focus = ImGui::IsItemActive();
  r.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImGui::PopID();
  ImGui::PopClipRect();
  ImGui::PopStyleColor(6);
  ImGui::PopStyleVar(2);
  police.reset();
  // The outline is drawn around the whole rect with radius 10, and its focus comes from visible
  // focus rather than from ImGui's active state.
  Response forme = r;
  forme.rect = rect;
  forme.has_focus = holds_visible_focus(ctx, id, w);
  paint_focus_outline(region, forme, 10);
  w->DC.CursorPos = curseur;
  w->DC.CursorMaxPos = ImMax(curseur_max, rect.Max);
  // Described with the hint text as its label, whatever has been typed.
  libelle(r, Role::TextField, indication);
  return r;
}

void libelle(const Response& reponse, Role genre, std::string_view texte) {
  // Describes the item under the current ImGui context, with no value passed.
  describe(GImGui, genre, texte, reponse.enabled, reponse.rect, std::nullopt, reponse.id);
}

}  // namespace widgets
