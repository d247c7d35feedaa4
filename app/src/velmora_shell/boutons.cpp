/*
 * Paints push buttons and computes their colours: a compact solid pill, a full-width soft pill,
 * and a round close button. Colours, fonts and spinner geometry come from pure functions of the
 * button state, so each look can be computed alone. Each widget allocates or receives a response,
 * reports it via describe, returns early when invisible, then hands fill, label and optional icon
 * or spinner to paint_button_content. soft_button takes a response its caller already made and
 * blocks its clicks while disabled or busy.
 */
#include "velmora_shell/boutons.hpp"

#include <algorithm>
#include <cmath>

#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"

namespace velmora_shell {

namespace {

// Neutral grey set for buttons without a brand fill: resting, hovered and pressed fills plus the
// default text colour.
struct Gris {
  Color repos, survol, appui, texte;
};

Gris gris_neutres(bool dark) {
  return {control_color(ControlColor::Fill, dark), control_color(ControlColor::FillHovered, dark),
          control_color(ControlColor::FillPressed, dark), Palette::of(dark).text};
}

bool sombre(ImGuiContext* ctx) { return style_of(ctx).dark_mode; }

}  // namespace

ButtonColors solid_button_colors(ButtonState s, std::optional<Color> fill, std::optional<Color> label_color,
                                 bool dark) {
  const Gris gris = gris_neutres(dark);
  ButtonColors c;
  if (fill.has_value()) {
    c.fill = hover_tint(*fill, dark);
    c.label = ink_for(c.fill);
  } else {
    c.fill = gris.repos;
    c.label = label_color.value_or(gris.texte);
  }
  // Disabled returns before the hover and press steps, keeping the resting colours.
  if (!s.enabled) return c;
  if (s.hovered) c.fill = fill.has_value() ? c.fill.tinted(dark ? 0.10f : -0.08f) : gris.survol;
  // Held is applied after hover, so with a fill a hovered and held button gets both tints in
  // sequence; without a fill the pressed grey replaces the hovered one.
  if (s.held) c.fill = fill.has_value() ? c.fill.tinted(-0.08f) : gris.appui;
  return c;
}

Color solid_focus_color(std::optional<Color> fill, Color accent, bool dark) {
  return accent_ink(fill.has_value() ? hover_tint(*fill, dark) : accent, dark);
}

ButtonColors soft_button_colors(ButtonState s, Color brand, bool accent, bool dark) {
  const Color f = hover_tint(brand, dark);
  ButtonColors c;
  // Busy counts as not inactive, so a busy accent button keeps its full accent colours.
  const bool inactif = !s.enabled && !s.busy;
  if (accent && !inactif) {
    c = {f, ink_for(f)};
  } else if (accent) {
    if (dark) {
      c = {f.scaled(0.4f), ink_for(f).scaled(0.75f)};
    } else {
      // Maps each channel 0..255 onto 204..255, washing the fill toward white: a channel of 100
      // becomes 224.
      auto lavee = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(0.2 * v + 204.0)); };
      c = {Color{lavee(f.r), lavee(f.g), lavee(f.b), 255}, f};
    }
  } else {
    c = {control_color(ControlColor::SoftFill, dark), Palette::of(dark).text};
  }
  // A busy button keeps its idle look: neither hover nor press changes it.
  if (s.enabled && !s.busy) {
    if (s.hovered) c.fill = c.fill.tinted(accent ? (dark ? 0.10f : -0.08f) : (dark ? 0.06f : -0.04f));
    if (s.held) c.fill = c.fill.tinted(-0.08f);
  }
  // Only a disabled grey button dims its label to 75 %; busy ones keep it.
  if (!accent && inactif) c.label = c.label.scaled(0.75f);
  return c;
}

FontId soft_button_font(float h, const FontFamily& emphasis) {
  // A 48-high button gets emphasis 15 and a 34-high one falls between the thresholds to
  // proportional 13.5.
  if (h >= 44.0f) return {emphasis, 15.0f};
  if (h <= 28.0f) return {emphasis, 12.5f};
  return {FontFamily::proportional(), 13.5f};
}

std::array<SpinnerDot, 8> spinner_dots(ImVec2 centre, float lead, double time, Color color) {
  const float r = 0.36f * lead;
  // The step counts tenths of a second; k = (step - i) mod 8, kept non-negative because C++ % can
  // return a negative value (step 0, dot 3 gives -3, then 5).
  const long pas = static_cast<long>(std::floor(time * 10.0));
  std::array<SpinnerDot, 8> points;
  for (int i = 0; i < 8; ++i) {
    const float angle = static_cast<float>(i) * (IM_PI / 4.0f);
    // The dot with k = 0 is brightest: at time 1.23 the step is 12, dot 4 is full colour and dot 3
    // is at 90 %.
    const long k = ((pas - i) % 8 + 8) % 8;
    points[static_cast<std::size_t>(i)] = {ImVec2(centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)),
                                           0.22f * r, color.scaled(1.0f - 0.1f * static_cast<float>(k))};
  }
  return points;
}

void paint_focus_ring(ImDrawList* painter, const ImRect& rect, Color color) {
  const ImRect anneau(rect.Min.x - 2, rect.Min.y - 2, rect.Max.x + 2, rect.Max.y + 2);
  paint_rect_stroke(painter, anneau, CornerRadius::same(255), Stroke{2.0f, color}, StrokeKind::Outside);
}

void paint_button_content(Region& region, const ImRect& rect, std::string_view label, const FontId& font, Color fill,
                          Color label_color, std::optional<Ph> icon, bool busy) {
  ImGuiContext* ctx = region.ctx();
  ImDrawList* d = region.painter();
  ClipScope clip(region);
  paint_rect(d, rect, CornerRadius::same(255), fill);
  // Lead box is the font size plus 2 when a spinner or icon is shown (13.5 gives 15.5), plus an 8
  // gap; when busy the spinner takes the box and the icon is not painted.
  const float lead = (busy || icon.has_value()) ? font.size + 2.0f : 0.0f;
  const float ecart = lead > 0.0f ? 8.0f : 0.0f;
  // Side margin is half the height up to 14, and the label is fitted to what remains after both
  // margins and the lead box, at least 8.
  const float marge = std::min(rect.GetHeight() / 2.0f, 14.0f);
  const GalleyRef texte =
      fitted_galley(ctx, label, font, label_color, std::max(rect.GetWidth() - 2.0f * marge - (lead + ecart), 8.0f));
  const float contenu = lead + ecart + texte->size.x;
  // The whole content (lead, gap and label) is centred; busy puts the spinner first, an icon goes
  // after the label.
  const float x0 = rect.GetCenter().x - contenu / 2.0f;
  const float cy = rect.GetCenter().y;
  const float x_texte = busy ? x0 + lead + ecart : x0;
  if (!texte->empty()) paint_galley(d, ImVec2(x_texte, cy - texte->size.y / 2.0f), *texte);
  if (busy) {
    for (const SpinnerDot& p : spinner_dots(ImVec2(x0 + lead / 2.0f, cy), lead, ctx->Time, label_color)) {
      d->AddCircleFilled(p.centre, p.radius, to_imgui(p.color), 12);
    }
    // A repaint is requested each busy frame so the spinner keeps moving without input.
    request_repaint(ctx);
  } else if (icon.has_value()) {
    paint_icon(d, *icon, IconStyle::Fill, label_color, ImVec2(x0 + texte->size.x + ecart + lead / 2.0f, cy),
               lead - 1.0f);
  }
}

Response solid_button(Region& region, std::string_view label, const FontId& font, std::optional<Color> fill,
                      std::optional<Color> label_color) {
  ImGuiContext* ctx = region.ctx();
  const GalleyRef mesure = galley(ctx, label, font, Color::transparent(), 0.0f);
  // Width is label plus 36, at least 84, rounded up: a 30-wide label gives 84, a 60.2-wide one 97.
  const float largeur = std::ceil(std::max(mesure->size.x + 36.0f, 84.0f));
  const Response r = allocate_response(region, ImVec2(largeur, 34.0f), Sense::click_and_focus());
  describe(ctx, Role::Button, label, r.enabled, r.rect, std::nullopt, r.id);
  if (!region.is_visible(r.rect)) return r;
  const bool dark = sombre(ctx);
  // Solid buttons are never busy, so the fourth state flag is always false.
  const ButtonColors c = solid_button_colors({r.enabled, r.hovered, r.held, false}, fill, label_color, dark);
  if (r.enabled && r.hovered) set_hand_cursor();
  // The focus ring is painted before the content.
  if (r.has_focus) {
    ClipScope clip(region);
    paint_focus_ring(region.painter(), r.rect, solid_focus_color(fill, accent_base(ctx), dark));
  }
  paint_button_content(region, r.rect, label, font, c.fill, c.label, std::nullopt, false);
  return r;
}

Response primary_button(Region& region, const Brand& brand, std::string_view label) {
  ImGuiContext* ctx = region.ctx();
  return solid_button(region, label, {Type::of(ctx, brand).emphasis, 13.5f}, brand.color(sombre(ctx)), std::nullopt);
}

Response danger_button(Region& region, const Brand& brand, std::string_view label) {
  ImGuiContext* ctx = region.ctx();
  return solid_button(region, label, {Type::of(ctx, brand).emphasis, 13.5f}, std::nullopt,
                      control_color(ControlColor::Danger, sombre(ctx)));
}

Response soft_button(Region& region, Response response, const Brand& brand, std::string_view label,
                     const SoftButtonOptions& o) {
  ImGuiContext* ctx = region.ctx();
  const bool actif = o.enabled && !o.busy;
  describe(ctx, Role::Button, label, actif, response.rect, std::nullopt, response.id);
  // A busy or disabled button never reports a click, whatever sense the caller gave its rect.
  if (!actif) response.clicked = response.double_clicked = false;
  if (!region.is_visible(response.rect)) return response;
  const bool dark = sombre(ctx);
  const ButtonColors c =
      soft_button_colors({o.enabled, response.hovered, response.held, o.busy}, brand.color(dark), o.accent, dark);
  if (actif && response.hovered) set_hand_cursor();
  const FontId police = soft_button_font(response.rect.GetHeight(), Type::of(ctx, brand).emphasis);
  paint_button_content(region, response.rect, label, police, c.fill, c.label, o.icon, o.busy);
  paint_focus_outline(region, response, 255);
  return response;
}

namespace {

Response bouton_large(Region& region, const Brand& brand, std::string_view label, bool enabled, bool accent) {
  const ImRect rect = region.allocate(ImVec2(region.available_size().x, 48.0f));
  // A disabled large button senses hover only, so it takes neither clicks nor keyboard focus.
  const Response r = interact(region, rect, region.next_auto_id(), enabled ? Sense::click_and_focus() : Sense::hover());
  return soft_button(region, r, brand, label, {.enabled = enabled, .accent = accent, .icon = std::nullopt, .busy = false});
}

}  // namespace

Response accent_button(Region& region, const Brand& brand, std::string_view label, bool enabled) {
  return bouton_large(region, brand, label, enabled, true);
}

Response secondary_button(Region& region, const Brand& brand, std::string_view label, bool enabled) {
  return bouton_large(region, brand, label, enabled, false);
}

void paint_close_button(ImDrawList* d, ImVec2 c, Color fill, Color cross) {
  d->AddCircleFilled(c, 14.0f, to_imgui(fill), 32);
  const ImU32 croix = to_imgui(cross);
  // The cross is two 1.7-point lines, each 4.6 from the centre along both axes, inside the
  // 14-radius circle that fills the 28 by 28 rect.
  d->AddLine(ImVec2(c.x - 4.6f, c.y - 4.6f), ImVec2(c.x + 4.6f, c.y + 4.6f), croix, 1.7f);
  d->AddLine(ImVec2(c.x + 4.6f, c.y - 4.6f), ImVec2(c.x - 4.6f, c.y + 4.6f), croix, 1.7f);
}

Response close_button(Region& region, const CloseButtonColors& colors) {
  const Response r = allocate_response(region, ImVec2(28.0f, 28.0f), Sense::click_only());
  describe(region.ctx(), Role::Button, "Fermer", r.enabled, r.rect, std::nullopt, r.id);
  if (!region.is_visible(r.rect)) return r;
  ClipScope clip(region);
  paint_close_button(region.painter(), r.rect.GetCenter(), r.hovered ? colors.hovered : colors.rest, colors.cross);
  if (r.hovered) set_hand_cursor();
  return r;
}

}  // namespace velmora_shell
