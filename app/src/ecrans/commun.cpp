// The pieces every page shares (see commun.hpp).
#include "ecrans/commun.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "images/images.hpp"
#include "texte.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/initials.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

namespace {

using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::CornerRadius;
using velmora_shell::Palette;
using velmora_shell::Response;

}  // namespace

// The icon holds either a raw codepoint, which goes to the glyph painter, or one of the hub's
// icons, which goes to the icon painter; both use the Regular style.
void peindre_icone(ImDrawList* d, const Icone& icone, velmora_shell::Color couleur, ImVec2 centre, float taille) {
  if (const auto* g = std::get_if<Icone::Glyphe>(&icone.valeur)) {
    velmora_shell::paint_glyph(d, g->codepoint, velmora_shell::IconStyle::Regular, couleur, centre, taille);
  } else {
    velmora_shell::paint_icon(d, std::get<velmora_shell::Ph>(icone.valeur), velmora_shell::IconStyle::Regular,
                              couleur, centre, taille);
  }
}

// Lays the title column out first and measures its height, then places the search field over the
// right part of the same band, and allocates the whole band only at the end, so the field and
// title share one top edge.
void entete(Region& ui, Contexte& ctx, std::string_view titre, std::string_view sous_titre, bool recherche) {
  ImGuiContext* gctx = ui.ctx();
  // The width the page would have without a scrollbar: the header, and the
  // search field with it, stay in place whether the page scrolls or not.
  const ImGuiWindow* fenetre = ui.window();
  const float w = ui.available_size().x + (fenetre->ScrollbarY ? fenetre->ScrollbarSizes.x : 0.0f);
  // The field takes 40 % of the page, capped at 280 points: a 612-point page gives 244.8, an
  // 800-point one gives 280.
  const float f = std::min(0.4f * w, 280.0f);
  const ImVec2 coin = ui.cursor();
  // A page narrower than the field leaves the title no width: zero, not negative.
  const float largeur_titre = positif(recherche ? w - f - 24 : w - 24);
  // The 400 points are only an upper bound for the column; the height really used is read back
  // from its min rect below.
  Region colonne = ui.child(ImRect(coin, ImVec2(coin.x + largeur_titre, coin.y + 400)));
  colonne.set_spacing(ImVec2(0, 0));
  widgets::titre_page(colonne, titre, sous_titre);
  const float h = colonne.min_rect().GetHeight();
  if (recherche) {
    // The field is 40 points high, 4 below the band's top, flush with the page's right edge.
    const ImRect champ(coin.x + w - f, coin.y + 4, coin.x + w, coin.y + 44);
    const Response r = widgets::champ_recherche(ui, champ, ctx.recherche);
    // Enter leaves the field: it then opens the first match.
    const ImGuiID id_focus = ImHashStr("velmora-suite-recherche-focus");
    auto& memoire = velmora_shell::shell(gctx).memory;
    // The field's focus on the previous frame, kept in the shell memory under a fixed id; null on
    // the first frame, so nothing can fire then.
    const bool* avant = memoire.get<bool>(id_focus);
    const bool entree_pressee = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    // Enter counts only when the field had focus last frame and has lost it now, that is when this
    // Enter is what made it leave.
    if (avant != nullptr && *avant && !r.has_focus && entree_pressee) ouvrir_premiere(ctx);
    // Stored every frame so the next frame compares against this one.
    memoire.set(id_focus, r.has_focus);
  }
  // With the search, at least 48 points high so the field, which ends 44 points down, fits inside
  // the band even under a short title.
  ui.allocate(ImVec2(positif(w), recherche ? std::max(h, 48.0f) : h));
}

// Goes through the apps in snapshot order. A match that is not installed only sets a flag and the
// loop goes on, so an installed match later in the list still wins.
void ouvrir_premiere(Contexte& ctx) {
  const std::string_view texte = texte::rogner(ctx.recherche);
  if (texte.empty()) return;
  bool une_correspond = false;
  for (const modele::AppVue& a : ctx.instantane.apps) {
    if (!a.correspond(texte)) continue;
    if (a.installee) {
      ctx.actions.push_back(Action::Ouvrir{a.app});
      return;
    }
    une_correspond = true;
  }
  // No page action when the all-apps page is already shown, so Enter there appends nothing.
  if (une_correspond && ctx.page != static_cast<std::uint8_t>(Page::ToutesLesApps)) {
    ctx.actions.push_back(Action::Page{Page::ToutesLesApps});
  }
}

void rien_trouve(Region& ui, std::string_view recherche) {
  ImGuiContext* gctx = ui.ctx();
  ui.add_space(24);
  // The searched text sits between guillemets with narrow no-break spaces, trimmed so stray spaces
  // from the field do not show.
  std::string texte = "Aucune app ne correspond à «\u202F";
  texte += texte::rogner(recherche);
  texte += "\u202F».";
  velmora_shell::add_label(ui, velmora_shell::plain_text(gctx, texte, regulier(15), Palette::of(gctx).text_muted,
                                                          ui.available_size().x));
}

// Draws the photo when there is one; otherwise a disc in the strong fill with initials on it.
void avatar(Region& ui, const connexion::Compte& compte, std::optional<ImTextureID> photo, float x, float y,
            float rayon) {
  ImGuiContext* gctx = ui.ctx();
  const bool sombre = Palette::of(gctx).dark;
  velmora_shell::ClipScope clip(ui);
  ImDrawList* d = ui.painter();
  const ImRect carre(x - rayon, y - rayon, x + rayon, y + rayon);
  if (photo) {
    // The rounding is the radius rounded and clamped into 0..255 to fit the byte the texture
    // painter takes; a 20.4 radius gives 20.
    images::peindre_texture(ui, carre, *photo, static_cast<std::uint8_t>(std::clamp(std::round(rayon), 0.0f, 255.0f)));
    return;
  }
  d->AddCircleFilled(ImVec2(x, y), positif(rayon), velmora_shell::to_imgui(control_color(ControlColor::Strong, sombre)),
                     48);
  const std::string_view nom = texte::rogner(compte.name);
  // The initials come from the trimmed name, or from the email when the name is blank; no initials
  // leaves the bare disc.
  const std::string initiales = velmora_shell::initials(nom.empty() ? std::string_view(compte.email) : nom);
  if (initiales.empty()) return;
  // The initials' size follows the radius, never below 1 point: a radius of 20 gives 14.4 points.
  const velmora_shell::GalleyRef g = velmora_shell::galley(gctx, initiales, semibold(std::max(0.72f * rayon, 1.0f)),
                                                           control_color(ControlColor::OnStrong, sombre), 0.0f);
  velmora_shell::paint_galley(d, ImVec2(x - g->size.x / 2, y - g->size.y / 2), *g);
}

bool bouton_clique(ImGuiContext* ctx, ImGuiMouseButton bouton) {
  // A button index outside ImGui's mouse arrays is rejected before it is used to index them.
  if (bouton < 0 || bouton >= ImGuiMouseButton_COUNT) return false;
  const ImGuiIO& io = ctx->IO;
  const float seuil = io.MouseDragThreshold;
  // A release counts as a click only when the pointer moved less than the drag threshold while
  // held; squares avoid a root. With a threshold of 6, a 5-point move (25 < 36) clicks, a 7-point
  // one (49) does not.
  return io.MouseReleased[bouton] && io.MouseDragMaxDistanceSqr[bouton] < seuil * seuil;
}

void badge_mise_a_jour(Region& ui, ImVec2 centre, float rayon, float anneau, float icone,
                       velmora_shell::Color fond) {
  const bool sombre = Palette::of(ui.ctx()).dark;
  ImDrawList* d = ui.painter();
  // The outer disc, wider by the ring, is painted in the colour beneath so the badge looks cut out
  // of the tile.
  d->AddCircleFilled(centre, rayon + anneau, velmora_shell::to_imgui(fond), 32);
  d->AddCircleFilled(centre, rayon, velmora_shell::to_imgui(control_color(ControlColor::Strong, sombre)), 32);
  velmora_shell::paint_icon(d, velmora_shell::Ph::arrows_clockwise, velmora_shell::IconStyle::Regular,
                            control_color(ControlColor::OnStrong, sombre), centre, icone);
}

void barre_progression(Region& ui, const ImRect& piste, float fraction, float minimum) {
  const Palette p = Palette::of(ui.ctx());
  velmora_shell::ClipScope clip(ui);
  ImDrawList* d = ui.painter();
  const float largeur = positif(piste.GetWidth());
  const ImRect rail(piste.Min, ImVec2(piste.Min.x + largeur, piste.Max.y));
  velmora_shell::paint_rect(d, rail, CornerRadius::same(255), control_color(ControlColor::ProgressTrack, p.dark));
  // The fill is the clamped fraction of the width, never below the minimum: on a 64-point track, 2
  // % gives 1.28, raised to 4 with a minimum of 4.
  const float plein = std::max(largeur * std::clamp(fraction, 0.0f, 1.0f), minimum);
  velmora_shell::paint_rect(d, ImRect(piste.Min, ImVec2(piste.Min.x + plein, piste.Max.y)), CornerRadius::same(255),
                            control_color(ControlColor::Strong, p.dark));
}

void cadre_carte(Region& ui, const ImRect& rect) {
  const Palette p = Palette::of(ui.ctx());
  velmora_shell::ClipScope clip(ui);
  // The outline is stroked inside the rectangle so the card takes no more room than its rect.
  velmora_shell::paint_rect(ui.painter(), rect, CornerRadius::same(18),
                            control_color(ControlColor::Surface, p.dark),
                            velmora_shell::Stroke{1.0f, control_color(ControlColor::Hairline, p.dark)},
                            velmora_shell::StrokeKind::Inside);
}

// Switches ImGui to the given context for the query and then restores the previous one, so the
// caller's context need not be current.
bool menu_ouvert(ImGuiContext* ctx, ImGuiID id) {
  ImGuiContext* avant = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(ctx);
  const bool ouvert = ImGui::IsPopupOpen(id, ImGuiPopupFlags_None);
  ImGui::SetCurrentContext(avant);
  return ouvert;
}

void menu_attache(Region& ui, ImGuiID id, const Response& bouton, Sens sens,
                  const std::function<bool(Region&)>& corps) {
  ImGuiContext* gctx = ui.ctx();
  // A click on the button while the menu is open lands outside the menu,
  // which ImGui takes as "close": the button never sees it, so it toggles.
  if (bouton.clicked) {
    if (ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) {
      // Closing down to the current popup stack depth closes this menu without touching popups
      // opened below it.
      ImGui::ClosePopupToLevel(gctx->BeginPopupStack.Size, true);
    } else {
      ImGui::OpenPopupEx(id);
    }
  }
  // Nothing is begun while the menu is closed, so no EndPopup is owed.
  if (!ImGui::IsPopupOpen(id, ImGuiPopupFlags_None)) return;
  // Above the button unless it would leave the screen (then below), or the reverse.
  char nom[32];
  // The popup window's name is built as ImGui builds it, to read last frame's size; on the frame
  // it opens there is no window yet, the size is zero and both directions fit.
  ImFormatString(nom, IM_ARRAYSIZE(nom), "##Popup_%08x", id);
  const ImGuiWindow* fenetre = ImGui::FindWindowByName(nom);
  const ImVec2 taille = fenetre != nullptr ? fenetre->Size : ImVec2(0.0f, 0.0f);
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  const bool place_dessus = bouton.rect.Min.y - taille.y >= vue->Pos.y;
  const bool place_dessous = bouton.rect.Max.y + taille.y <= vue->Pos.y + vue->Size.y;
  // Dessus goes above when it fits there, or when it fits in neither place; Dessous goes above
  // only when below does not fit and above does.
  const bool dessus = sens == Sens::Dessus ? (place_dessus || !place_dessous) : (!place_dessous && place_dessus);
  // At the button's left edge, unless the menu would pass the window's right
  // edge: then moved left, the menus' margin inside it (never past its left edge).
  velmora_shell::Style style = velmora_shell::style_of(gctx);
  const float droite = vue->Pos.x + vue->Size.x - style.menu_margin;
  const float x = bouton.rect.Min.x + taille.x <= droite
                      ? bouton.rect.Min.x
                      : std::max(vue->Pos.x + style.menu_margin, droite - taille.x);
  if (dessus) {
    // The pivot (0, 1) anchors the menu's bottom-left corner on the button's top edge; (0, 0)
    // below anchors its top-left on the bottom edge.
    ImGui::SetNextWindowPos(ImVec2(x, bouton.rect.Min.y), ImGuiCond_Always, ImVec2(0, 1));
  } else {
    ImGui::SetNextWindowPos(ImVec2(x, bouton.rect.Max.y), ImGuiCond_Always, ImVec2(0, 0));
  }
  // A menu's frame has the menus' own inner margin, not the windows' one.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(style.menu_margin, style.menu_margin));
  // Auto-resize lets the window size read next frame match the body, which the placement above
  // relies on.
  const bool ouvert = ImGui::BeginPopupEx(id, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                                  ImGuiWindowFlags_NoSavedSettings);
  // The padding is read when the window begins, so it can be popped right after.
  ImGui::PopStyleVar();
  if (!ouvert) return;
  // The menu style is applied to a copy of the shell style, and only inside the scope around the
  // body, which ends before EndPopup.
  velmora_shell::menu_style(style);
  {
    velmora_shell::StyleScope portee(gctx, style);
    Region menu = Region::of_window();
    if (corps(menu)) ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace ecrans
