/*
 * Draws the pieces of menus and dialogs: a colour set per theme, a style for menu rows, small-caps
 * titles, rows with an icon, a label and a right-aligned shortcut, separators, a dialog title and
 * its confirm and cancel buttons. It also places an invisible strip at the top of the main
 * viewport that drags or maximizes the host window. Rows lay out their texts once in
 * textes_rangee, size themselves with menu_row_width, then paint through peindre_rangee, which
 * paint_menu_row also uses for rows placed by the caller. During a sizing pass, widgets report
 * their natural width instead of filling the available width, so a menu can measure itself first.
 */
#include "velmora_shell/menus.hpp"

#include <algorithm>

#include "texte.hpp"
#include "velmora_shell/boutons.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/finition.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/shortcut_label.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"

namespace velmora_shell {

namespace {

constexpr std::string_view id_bande = "velmora-shell-window-drag-strip";
constexpr std::string_view id_bande_clic = "velmora-shell-window-drag-strip-hit";

#if defined(__APPLE__)
// Chosen at compile time; window_drag_strip passes it to drag_strip_rect.
constexpr bool sur_macos = true;
#else
constexpr bool sur_macos = false;
#endif

bool sombre(ImGuiContext* ctx) { return style_of(ctx).dark_mode; }

// The part of the window's name before "##" (ImGui's id suffix).
std::string_view nom_visible(const ImGuiWindow* w) {
  // A window without a name compares as an empty name.
  std::string_view nom = w->Name != nullptr ? w->Name : "";
  const auto diese = nom.find("##");
  return diese == std::string_view::npos ? nom : nom.substr(0, diese);
}

}  // namespace

MenuColors menu_colors(bool dark) {
  if (dark) {
    // The values go in MenuColors' field order. Dark mode takes its danger and fill colours from
    // control_color, while light mode takes only its danger colours from it.
    return {Color::hex(0x6e6e74), Color::hex(0xf2f2f4), control_color(ControlColor::Danger, true), Color::hex(0xa8a8ae),
            control_color(ControlColor::Danger, true), Color::hex(0x6e6e74), control_color(ControlColor::Fill, true),
            control_color(ControlColor::FillHovered, true)};
  }
  return {Color::hex(0xa0a0a6), Color::hex(0x111111), control_color(ControlColor::Danger, false), Color::hex(0x55555b),
          control_color(ControlColor::Danger, false), Color::hex(0xa0a0a6), Color::hex(0xf1f1f4), Color::hex(0xececf0)};
}

void menu_style(Style& s) {
  // Rows are 28 points high and touch vertically. Hover, press and open fills come from
  // weak_bg_fill, with no stroke and an 11-point radius.
  s.button_padding = ImVec2(12.0f, 5.0f);
  s.interact_size_y = 28.0f;
  s.item_spacing.y = 0.0f;
  s.disabled_alpha = 0.38f;
  s.wrap_mode = TextWrapMode::Truncate;
  s.button_size = 14.0f;
  s.body_size = 14.0f;
  const bool dark = s.dark_mode;
  const Color survol = dark ? Color::hex(0x2c2c30) : Color::hex(0xf1f1f4);
  const Color appui = dark ? Color::hex(0x39393c) : Color::hex(0xe7e7ea);
  for (WidgetVisuals* v : {&s.inactive, &s.hovered, &s.active, &s.open}) {
    v->bg_stroke = Stroke{0.0f, Color::transparent()};
    v->corner_radius = 11.0f;
  }
  // With no expansion, a highlighted row's fill stays inside its rect and never overlaps its
  // neighbours.
  for (WidgetVisuals* v : {&s.hovered, &s.active, &s.open}) v->expansion = 0.0f;
  s.inactive.weak_bg_fill = Color::transparent();
  s.hovered.weak_bg_fill = survol;
  s.open.weak_bg_fill = survol;
  s.active.weak_bg_fill = appui;
}

void menu_title(Region& region, std::string_view title) {
  ImGuiContext* ctx = region.ctx();
  const GalleyRef g =
      layout(ctx, small_caps_job(title, semi_font(ctx, 11.5f), menu_colors(sombre(ctx)).title));
  // The title has 12 points of padding on each side of its text and senses only hovering.
  const Response r = allocate_response(region, ImVec2(g->size.x + 24.0f, 28.0f), Sense::hover());
  describe(ctx, Role::Label, title, r.enabled, r.rect, std::nullopt, r.id);
  if (!region.is_visible(r.rect)) return;
  ClipScope clip(region);
  // The text sits 6 points above the row's bottom rather than centred.
  paint_galley(region.painter(), ImVec2(r.rect.Min.x + 12.0f, r.rect.Max.y - 6.0f - g->size.y), *g);
}

float menu_row_width(float label_width, std::optional<float> shortcut_width, std::optional<float> available) {
  // The icon column is 38 points, the right padding 12, and the gap between label and shortcut 24:
  // a label of 100 with a shortcut of 40 gives 214, while a label of 100 alone gives 150, which is
  // raised to the 202 minimum.
  const float largeur = (shortcut_width.has_value() ? *shortcut_width + 24.0f : 0.0f) + 38.0f + label_width + 12.0f;
  const float bornee = std::clamp(largeur, 202.0f, 362.0f);
  // Outside a sizing pass, the row takes the available width when that is wider; with 250
  // available, the row above becomes 250.
  return available.has_value() ? std::max(bornee, *available) : bornee;
}

namespace {

// The label and shortcut of a row, laid out.
struct TextesRangee {
  FontId police;
  Color couleur;
  GalleyRef libelle;
  GalleyRef raccourci;
};

TextesRangee textes_rangee(ImGuiContext* ctx, std::string_view label, std::optional<std::string_view> shortcut,
                           MenuRowKind kind) {
  const MenuColors couleurs = menu_colors(sombre(ctx));
  TextesRangee t;
  t.police = medium_font(ctx, 14.0f);
  t.couleur = kind == MenuRowKind::Destructive ? couleurs.label_destructive : couleurs.label;
  t.libelle = galley(ctx, label, t.police, t.couleur, 0.0f);
  if (shortcut.has_value()) {
    const std::string_view coupe = texte::rogner(*shortcut);
    // A shortcut that is empty after trimming gets no galley, so no space is kept for it.
    if (!coupe.empty()) t.raccourci = galley(ctx, shortcut_label(coupe), medium_font(ctx, 12.5f), couleurs.shortcut, 0.0f);
  }
  return t;
}

void peindre_rangee(Region& region, const ImRect& rect, Ph icon, std::string_view label, TextesRangee t,
                    MenuRowKind kind, MenuRowState state) {
  ImGuiContext* ctx = region.ctx();
  const bool dark = sombre(ctx);
  const MenuColors couleurs = menu_colors(dark);
  ClipScope clip(region);
  ImDrawList* d = region.painter();
  if (state.highlighted || state.held) {
    // A held row takes the highlight colour tinted by 0.06 in dark mode and by -0.04 in light
    // mode.
    const Color fond = state.held ? couleurs.highlight.tinted(dark ? 0.06f : -0.04f) : couleurs.highlight;
    paint_rect(d, rect, CornerRadius::same(11), fond);
  }
  const float cy = rect.GetCenter().y;
  paint_icon(d, icon, IconStyle::Regular, kind == MenuRowKind::Destructive ? couleurs.icon_destructive : couleurs.icon,
             ImVec2(rect.Min.x + 20.0f, cy), 16.0f);
  const float part_raccourci = t.raccourci ? t.raccourci->size.x + 24.0f : 0.0f;
  // This is the room left for the label, never under 8: a 202-wide row with a 50-wide shortcut
  // leaves 202 - 38 - 74 - 12 = 78.
  const float place = std::max(rect.GetWidth() - 38.0f - part_raccourci - 12.0f, 8.0f);
  // The 0.5 tolerance stops rounding from refitting a label that already fits; fitted_galley lays
  // the label out again within the room left.
  if (t.libelle->size.x > place + 0.5f) t.libelle = fitted_galley(ctx, label, t.police, t.couleur, place);
  paint_galley(d, ImVec2(rect.Min.x + 38.0f, cy - t.libelle->size.y / 2), *t.libelle);
  if (t.raccourci) {
    paint_galley(d, ImVec2(rect.Max.x - 12.0f - t.raccourci->size.x, cy - t.raccourci->size.y / 2), *t.raccourci);
  }
}

}  // namespace

void paint_menu_row(Region& region, const ImRect& rect, Ph icon, std::string_view label,
                    std::optional<std::string_view> shortcut, MenuRowKind kind, MenuRowState state) {
  peindre_rangee(region, rect, icon, label, textes_rangee(region.ctx(), label, shortcut, kind), kind, state);
}

Response menu_row(Region& region, Ph icon, std::string_view label, std::optional<std::string_view> shortcut,
                  MenuRowKind kind) {
  ImGuiContext* ctx = region.ctx();
  ensure_flat_finish(ctx);
  TextesRangee t = textes_rangee(ctx, label, shortcut, kind);
  const std::optional<float> dispo =
      region.sizing_pass() ? std::nullopt : std::optional<float>(region.available_size().x);
  const float largeur =
      menu_row_width(t.libelle->size.x, t.raccourci ? std::optional<float>(t.raccourci->size.x) : std::nullopt, dispo);
  const Response r = allocate_response(region, ImVec2(largeur, 28.0f), Sense::click_and_focus());
  describe(ctx, Role::Button, label, r.enabled, r.rect, std::nullopt, r.id);
  // An off-screen row still takes its space and returns its response, but nothing is painted.
  if (!region.is_visible(r.rect)) return r;
  const bool actif = r.enabled;
  peindre_rangee(region, r.rect, icon, label, std::move(t), kind,
                 {.highlighted = actif && (r.hovered || r.has_focus), .held = actif && r.held});
  return r;
}

void menu_separator(Region& region) {
  if (region.sizing_pass()) {
    // Zero width while sizing, so a separator never widens the menu.
    region.allocate(ImVec2(0.0f, 13.0f));
    return;
  }
  const ImRect r = region.allocate(ImVec2(std::max(region.available_size().x, 1.0f), 13.0f));
  if (!region.is_visible(r)) return;
  ClipScope clip(region);
  const float y = r.GetCenter().y;
  // The hairline is inset 12 points at both ends and centred in the 13-point gap.
  paint_hairline(region.painter(), ImVec2(r.Min.x + 12.0f, y), ImVec2(r.Max.x - 12.0f, y),
                 menu_colors(sombre(region.ctx())).separator);
}

Response dialog_title(Region& region, std::string_view title) {
  ImGuiContext* ctx = region.ctx();
  ensure_flat_finish(ctx);
  const FontId police = semi_font(ctx, 15.0f);
  const Color couleur = style_of(ctx).active.fg_stroke.color;
  GalleyRef g = galley(ctx, title, police, couleur, -0.1f);
  // The title takes its natural width while sizing; otherwise it takes all the available width,
  // with a floor of 24.
  const float largeur = region.sizing_pass() ? g->size.x : std::max(region.available_size().x, 24.0f);
  const Response r = allocate_response(region, ImVec2(largeur, g->size.y + 4.0f), Sense::drag_and_focus());
  // The dialog's own window named after the title: the line is its title bar.
  const Role role = nom_visible(region.window()) == title ? Role::TitleBar : Role::Label;
  describe(ctx, role, title, r.enabled, r.rect, std::nullopt, r.id);
  const float place = std::max(largeur, 8.0f);
  // A title wider than the line is refitted to the line's width, and its full text is shown in a
  // tooltip while it is hovered.
  const bool coupe = g->size.x > place + 0.5f;
  if (coupe) {
    g = fitted_galley(ctx, title, police, couleur, place);
    if (r.hovered) show_tooltip(ctx, prepare_text(title));
  }
  if (region.is_visible(r.rect)) {
    ClipScope clip(region);
    paint_galley(region.painter(), ImVec2(r.rect.Min.x, r.rect.GetCenter().y - g->size.y / 2), *g);
  }
  paint_focus_outline(region, r, 4);
  // 12 points of space follow the title, before the dialog's content.
  region.add_space(12.0f);
  return r;
}

DialogAnswer dialog_ok_cancel(Region& region, const Brand& brand, std::string_view confirm_label,
                              std::string_view cancel_label, bool confirm_enabled) {
  DialogAnswer reponse;
  region.horizontal([&](Region& rangee) {
    // Right to left: the confirm button is placed first and ends up rightmost, with cancel to its
    // left.
    rangee.scope(Direction::RightToLeft, CrossAlign::Center, [&](Region& droite) {
      // confirm_enabled disables only the confirm button; the cancel button is outside that scope.
      droite.enabled_scope(confirm_enabled,
                           [&](Region& r) { reponse.confirm = primary_button(r, brand, confirm_label); });
      reponse.cancel = solid_button(droite, cancel_label, medium_font(region.ctx(), 13.5f), std::nullopt, std::nullopt);
    });
  });
  // A button held down keeps its press through an Escape of the frame it is
  // released in (keyboard navigation would drop it first): the click and the
  // key both reach the dialog's answer.
  ImGuiContext& g = *region.ctx();
  if (g.ActiveId != 0 && (g.ActiveId == reponse.confirm.id || g.ActiveId == reponse.cancel.id)) {
    g.ActiveIdUsingNavInputMask |= 1u << ImGuiNavInput_Cancel;
  }
  return reponse;
}

ImRect drag_strip_rect(const ImRect& content, float height, bool macos) {
  // On macOS the strip leaves 78 points free at the left.
  const float gauche = content.Min.x + (macos ? 78.0f : 0.0f);
  // The max keeps the width from going negative: content from 0 to 60 on macOS gives a strip from
  // 78 to 78, zero wide.
  return ImRect(gauche, content.Min.y, std::max(gauche, content.Max.x), content.Min.y + height);
}

void window_drag_strip(ImGuiContext* ctx, float height) {
  ImGuiContext& g = *ctx;
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  const ImRect bande = drag_strip_rect(ImRect(vue->Pos.x, vue->Pos.y, vue->Pos.x + vue->Size.x, vue->Pos.y + vue->Size.y), height, sur_macos);
  ImGui::SetNextWindowPos(bande.Min);
  ImGui::SetNextWindowSize(bande.GetSize());
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // With no padding or border and a 1-point minimum size, the window matches the strip exactly;
  // the three pushes are popped together after End.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  const std::string nom(id_bande);
  ImGui::Begin(nom.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoMove);
  // Taken before End, after which CurrentWindow is no longer the strip.
  ImGuiWindow* fenetre = g.CurrentWindow;
  Region region = Region::of_window();
  // The strip senses clicks and drags over its whole rect, under an id of its own.
  const Response r = interact(region, bande, memory_id(id_bande_clic), Sense::click_and_drag());
  ImGui::End();
  ImGui::PopStyleVar(3);
  Host& hote = *shell(ctx).host;
  // A drag starts the host's window drag only while the left button is still down in this frame.
  if (r.drag_started && g.IO.MouseDown[ImGuiMouseButton_Left]) hote.start_window_drag();
  // A double-click toggles maximizing; an unknown state counts as not maximized, so the window is
  // maximized.
  if (r.double_clicked) hote.set_maximized(!hote.maximized().value_or(false));
  // Above the page, every frame; then the open popups and dialogs above the
  // strip again, or a menu row near the top would start a window drag.
  ImGui::BringWindowToDisplayFront(fenetre);
  for (const ImGuiPopupData& p : g.OpenPopupStack) {
    if (p.Window != nullptr) ImGui::BringWindowToDisplayFront(p.Window);
  }
}

}  // namespace velmora_shell
