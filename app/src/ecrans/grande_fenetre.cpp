// The large window: the 240-point sidebar (mark, pages, update count, account
// button and its menu) and the scrolling page frame.
#include "ecrans/grande_fenetre.hpp"

#include <algorithm>
#include <string>

#include "constantes.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "texte.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

namespace {

using velmora_shell::Color;
using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::CornerRadius;
using velmora_shell::Palette;
using velmora_shell::Ph;
using velmora_shell::Response;

#if defined(__APPLE__)
// Chooses the settings shortcut label shown in the account menu.
constexpr bool sur_macos = true;
#else
constexpr bool sur_macos = false;
#endif

struct Entree {
  Icone icone;
  Page page;
  std::string_view libelle;
};

// Order matters: grande_fenetre draws indexes 0 to 5 as the top list and places 6 (Aide) and 7
// (Paramètres) at the bottom by index, so reordering moves entries between the two groups.
const Entree entrees[] = {
    {{Ph::house}, Page::Accueil, "Accueil"},
    {{Ph::squares_four}, Page::ToutesLesApps, "Toutes les apps"},
    {{Ph::arrows_clockwise}, Page::MisesAJour, "Mises à jour"},
    {{Icone::Glyphe{velmora_shell::glyph_flask}}, Page::Labs, "Labs"},
    {{Ph::sparkle}, Page::Ai, "Velmora AI"},
    {{Ph::book_open}, Page::Bibliotheque, "Bibliothèque"},
    {{Ph::question}, Page::Aide, "Aide et retours"},
    {{Ph::gear_six}, Page::Parametres, "Paramètres"},
};

// rayon is applied as the same radius to every corner; the default 0 gives square corners.
void remplir(Region& ui, const ImRect& rect, Color couleur, std::uint8_t rayon = 0) {
  velmora_shell::paint_rect(ui.painter(), rect, CornerRadius::same(rayon), couleur);
}

// Draws one sidebar entry and appends its page when clicked.
void entree(Region& ui, Contexte& ctx, const Entree& e, float haut, std::optional<ImTextureID> image) {
  const float gauche = ui.max_rect().Min.x;
  // The row spans x 16 to 224 inside the 240-point sidebar and is 42 high; rows are spaced 46
  // apart, leaving a 4-point gap.
  const ImRect rect(gauche + 16, haut, gauche + 224, haut + 42);
  // Compares the raw page byte, so a byte above 7 highlights no entry even though afficher_page
  // shows the settings for it.
  const bool choisi = ctx.page == static_cast<std::uint8_t>(e.page);
  // Only appends an action; ctx.page itself changes after the frame, when the dispatcher carries
  // the action out.
  if (barre_element(ui, rect, e.icone, image, e.libelle, choisi).clicked) ctx.actions.push_back(Action::Page{e.page});
}

void bouton_compte(Region& ui, Contexte& ctx, const ImRect& zone) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  const float gauche = zone.Min.x, bas = zone.Max.y;
  // The button fills the 60 points ending 12 above the window's bottom, below the hairline drawn
  // at bottom - 80.
  const ImRect a(gauche + 16, bas - 72, gauche + 224, bas - 12);
  // The hit area is clipped to the visible region, so a part of the button hidden by clipping does
  // not react.
  ImRect sensible = a;
  sensible.ClipWithFull(ui.clip_rect());
  // A fixed string hashed under the region's id keeps the button's id, and the popup id derived
  // from it, the same across frames.
  const ImGuiID id = ImHashStr("velmora-suite-compte", 0, ui.id());
  const Response r = velmora_shell::interact(ui, sensible, id, velmora_shell::Sense::click_and_focus());
  const std::string nom = ctx.compte.nom_court();
  widgets::libelle(r, velmora_shell::Role::Button, "Compte\u202F: " + nom);
  if (r.hovered) {
    velmora_shell::set_hand_cursor();
    velmora_shell::ClipScope clip(ui);
    remplir(ui, a, p.hover, 12);
  }
  const float c = bas - 42;
  avatar(ui, ctx.compte, ctx.photo, gauche + 46, c, 20);
  widgets::texte_coupe(ui, ImRect(gauche + 76, c - 19, gauche + 216, c + 1), nom, semibold(15), p.text);
  std::string libelle(texte::rogner(ctx.compte.label));
  // Fallback label when the account's label is empty after trimming.
  if (libelle.empty()) libelle = "Compte Brivane";
  widgets::texte_coupe(ui, ImRect(gauche + 76, c + 1, gauche + 216, c + 19), libelle, regulier(13), p.text_muted);
  velmora_shell::paint_focus_outline(ui, r, 12);

  const std::string titre = ctx.compte.prenom() + " · " + ctx.compte.email;
  const std::string raccourci = sur_macos ? "⌘," : "Ctrl+,";
  // The closure returns true when a menu row appended an action this frame, found by comparing the
  // action count before and after.
  menu_attache(ui, ImHashStr("popup", 0, id), r, Sens::Dessus, [&](Region& menu) {
    const std::size_t avant = ctx.actions.size();
    menu_compte(menu, titre, ctx, raccourci);
    return ctx.actions.size() != avant;
  });
}

}  // namespace

// Counts installed apps with both maj_stable and stable set, plus one when instantane.hub is set.
// Example: two such apps and a hub update give 3.
std::size_t nombre_mises_a_jour(const modele::Instantane& instantane) {
  const auto n = std::count_if(instantane.apps.begin(), instantane.apps.end(), [](const modele::AppVue& a) {
    return a.installee && a.maj_stable && a.stable;
  });
  return static_cast<std::size_t>(n) + (instantane.hub ? 1 : 0);
}

void grande_fenetre(Region& ui, Contexte& ctx) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  const ImRect r = ui.max_rect();
  {
    velmora_shell::ClipScope clip(ui);
    remplir(ui, r, p.bg);
    remplir(ui, ImRect(r.Min.x, r.Min.y, r.Min.x + 240, r.Max.y), p.sidebar);
    // The sidebar is 240 wide; a hairline at x + 239.5 sits on the pixel centre of its last
    // column.
    velmora_shell::paint_hairline(ui.painter(), ImVec2(r.Min.x + 239.5f, r.Min.y), ImVec2(r.Min.x + 239.5f, r.Max.y),
                                  p.separator);
  }
  images::dessiner_marque(ui, ctx.images.texture(images::Image::TuileSuite), r.Min.x + 26, r.Min.y + 56, 34);

  const std::size_t compte = nombre_mises_a_jour(ctx.instantane);
  // Only entries 0 to 5 go in this top list; 6 and 7 are placed at the bottom further down.
  for (int k = 0; k < 6; ++k) {
    // Example: k = 2 (Mises à jour) puts the row's top 220 below the window's top and its centre
    // line at 241.
    const float haut = r.Min.y + 128 + 46.0f * static_cast<float>(k);
    std::optional<ImTextureID> image;
    // The AI entry draws a texture in place of its glyph; every other entry gets none.
    if (entrees[k].page == Page::Ai) image = ctx.images.texture(images::Image::VelmoraAi);
    entree(ui, ctx, entrees[k], haut, image);
    const float centre = haut + 21;
    if (entrees[k].page == Page::MisesAJour && compte > 0) {
      // The counter appears only when there is at least one update, centred at x + 202 on the
      // row's centre line.
      widgets::compteur(ui, compte, ImVec2(r.Min.x + 202, centre));
    }
    if (entrees[k].page == Page::Bibliotheque) {
      const float w = widgets::largeur_pastille(ui, "Bientôt");
      // The pill's right edge sits 12 points inside the row's right edge at 224; its top is 9
      // points above the row's centre line.
      widgets::pastille(ui, "Bientôt", widgets::Pastille::Grise, ImVec2(r.Min.x + 224 - 12 - w, centre - 9));
    }
  }
  {
    velmora_shell::ClipScope clip(ui);
    velmora_shell::paint_hairline(ui.painter(), ImVec2(r.Min.x + 16, r.Max.y - 80), ImVec2(r.Min.x + 224, r.Max.y - 80),
                                  p.separator);
  }
  // Aide and Paramètres sit 46 apart; Paramètres's row ends at bottom - 92, 12 points above the
  // hairline.
  entree(ui, ctx, entrees[6], r.Max.y - 180, std::nullopt);
  entree(ui, ctx, entrees[7], r.Max.y - 134, std::nullopt);
  bouton_compte(ui, ctx, r);

  // The page frame: a scroll area per page, so each page keeps its own offset.
  // A window narrower than the sidebar leaves it no room: one point, never a
  // negative size (and not zero, which ImGui reads as "fill what is left").
  const ImRect zone(r.Min.x + 240, r.Min.y, std::max(r.Max.x, r.Min.x + 241), std::max(r.Max.y, r.Min.y + 1));
  const std::uint8_t page = ctx.page;
  // The page byte is hashed into the child's id, so each page gets its own child window and keeps
  // its own scroll offset.
  const ImGuiID id_page = ImHashData(&page, 1, ImHashStr("velmora-suite-page"));
  ImGui::SetCursorScreenPos(zone.Min);
  // 36 points of horizontal padding and none vertical; popped right after BeginChild, which reads
  // the padding when it opens the child.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(36, 0));
  const bool visible = ImGui::BeginChild(id_page, zone.GetSize(), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysUseWindowPadding);
  ImGui::PopStyleVar();
  if (visible) {
    Region contenu = Region::of_window();
    contenu.set_spacing(ImVec2(0, 0));
    contenu.add_space(44);
    afficher_page(contenu, page, ctx);
    contenu.add_space(40);
  }
  // Called whether or not BeginChild reported the child visible, as ImGui requires.
  ImGui::EndChild();
  velmora_shell::window_drag_strip(gctx, 30.0f);
}

Response barre_element(Region& ui, const ImRect& rect, const Icone& icone, std::optional<ImTextureID> image,
                       std::string_view libelle, bool choisi) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  // The label is hashed under "barre" and the region's id, so each label gets its own id within
  // the region.
  const ImGuiID id = ImHashStr(libelle.data(), libelle.size(), ImHashStr("barre", 0, ui.id()));
  ImRect sensible = rect;
  sensible.ClipWithFull(ui.clip_rect());
  const Response r = velmora_shell::interact(ui, sensible, id, velmora_shell::Sense::click_and_focus());
  // Announced to accessibility as a button with its selected state.
  velmora_shell::describe(gctx, velmora_shell::Role::Button, libelle, r.enabled, rect, choisi, id);
  if (r.hovered) velmora_shell::set_hand_cursor();

  velmora_shell::ClipScope clip(ui);
  ImDrawList* d = ui.painter();
  Color encre = p.text_secondary;
  // A selected entry gets a blurred shadow 1 point lower only in the light theme, then its fill,
  // and its text switches to the primary colour.
  if (choisi) {
    if (!p.dark) {
      ImRect ombre = rect;
      ombre.Translate(ImVec2(0, 1));
      velmora_shell::paint_blurred_rect(d, ombre, CornerRadius::same(12),
                                        control_color(ControlColor::SelectedEntryShadow, false), 6.0f);
    }
    remplir(ui, rect, control_color(ControlColor::SelectedEntry, p.dark), 12);
    encre = p.text;
  } else if (r.hovered) {
    remplir(ui, rect, p.hover, 12);
  }
  const float cy = rect.GetCenter().y;
  const ImVec2 centre(rect.Min.x + 22, cy);
  // An image replaces the glyph and is drawn 22 by 22 around a point 22 in from the row's left
  // edge.
  if (image) {
    d->AddImage(*image, ImVec2(centre.x - 11, cy - 11), ImVec2(centre.x + 11, cy + 11));
  } else {
    peindre_icone(d, icone, encre, centre, 19.0f);
  }
  const velmora_shell::GalleyRef t =
      velmora_shell::galley(gctx, libelle, choisi ? semibold(15) : regulier(15), encre, 0.0f);
  // The label starts 46 in from the row's left edge and is centred vertically on the row.
  velmora_shell::paint_galley(d, ImVec2(rect.Min.x + 46, cy - t->size.y / 2), *t);
  velmora_shell::paint_focus_outline(ui, r, 12);
  return r;
}

// Each row appends a single action when clicked: the account page's address, the settings page, or
// sign-out.
void menu_compte(Region& menu, std::string_view entete_menu, Contexte& ctx, std::string_view raccourci) {
  velmora_shell::menu_title(menu, entete_menu);
  if (velmora_shell::menu_row(menu, Ph::arrow_square_out, "Gérer mon compte Brivane…", std::nullopt).clicked) {
    ctx.actions.push_back(Action::OuvrirLien{constantes::origine_compte});
  }
  if (velmora_shell::menu_row(menu, Ph::gear_six, "Paramètres…", raccourci).clicked) {
    ctx.actions.push_back(Action::Page{Page::Parametres});
  }
  velmora_shell::menu_separator(menu);
  if (velmora_shell::menu_row(menu, Ph::sign_out, "Se déconnecter", std::nullopt,
                              velmora_shell::MenuRowKind::Destructive)
          .clicked) {
    ctx.actions.push_back(Action::SeDeconnecter{});
  }
}

void afficher_page(Region& ui, std::uint8_t page, Contexte& ctx) {
  ui.set_spacing(ImVec2(0, 0));
  // Any byte outside 0 to 6, including 7, falls to the default and shows the settings.
  switch (static_cast<Page>(page)) {
    case Page::Accueil: accueil::afficher(ui, ctx); break;
    case Page::ToutesLesApps: apps::afficher(ui, ctx); break;
    case Page::MisesAJour: autres::mises_a_jour(ui, ctx); break;
    case Page::Labs: autres::labs(ui, ctx); break;
    case Page::Ai: ai::afficher(ui, ctx); break;
    case Page::Bibliotheque: ai::bibliotheque(ui); break;
    case Page::Aide: autres::aide(ui, ctx); break;
    default: autres::parametres(ui, ctx); break;
  }
}

}  // namespace ecrans
