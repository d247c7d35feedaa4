#define IMGUI_DEFINE_MATH_OPERATORS
#include "velmora_shell/sign_in.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

#include "systeme.hpp"
#include "texte.hpp"
#include "velmora_shell/boutons.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"

namespace velmora_shell {

namespace {

constexpr float mark_size = 80.0f;
constexpr std::uint8_t mark_radius = 18;  // 0.225 × 80, to the nearest point

bool blank(std::string_view s) { return texte::rogner(s).empty(); }

// Overwrites a buffer the compiler may not skip.
template <class T>
void wipe(ImVector<T>& v) {
  if (v.Data != nullptr) systeme::effacer(v.Data, static_cast<std::size_t>(v.Capacity) * sizeof(T));
}
template <class T>
void wipe_from(ImVector<T>& v, int from) {
  from = std::clamp(from, 0, v.Capacity);
  if (v.Data != nullptr && from < v.Capacity) {
    systeme::effacer(v.Data + from, static_cast<std::size_t>(v.Capacity - from) * sizeof(T));
  }
}

// ImGui's Escape puts a field back as it was when it took the keyboard,
// dropping what was typed since; on a desktop Escape leaves the text as it
// is. Called before the field is drawn: what ImGui would put back becomes
// what the field holds.
void keep_text_on_escape(ImGuiContext* ctx, ImGuiID id, const std::string& text) {
  ImGuiInputTextState& s = ctx->InputTextState;
  if (ctx->ActiveId != id || s.ID != id || !ImGui::IsKeyPressedMap(ImGuiKey_Escape)) return;
  s.InitialTextA.resize(static_cast<int>(text.size()) + 1);
  std::memcpy(s.InitialTextA.Data, text.c_str(), text.size() + 1);
}

// Grows the bound text for ImGui without leaving a copy behind: a larger text
// moves to a new buffer and the old one is wiped; a shorter one has its tail wiped.
// Up and Down are handled here too.
int resize_text(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) up_down_to_ends(data);
  if (data->EventFlag != ImGuiInputTextFlags_CallbackResize) return 0;
  auto* text = static_cast<std::string*>(data->UserData);
  const auto n = static_cast<std::size_t>(std::max(data->BufTextLen, 0));
  if (n > text->capacity()) {
    std::string larger;
    larger.reserve(std::max(n, 2 * text->capacity()));
    larger.assign(*text);
    text->resize(text->capacity());
    systeme::effacer(text->data(), text->size());
    text->swap(larger);
  } else if (n < text->size()) {
    systeme::effacer(text->data() + n, text->size() - n);
  }
  text->resize(n);
  data->Buf = text->data();
  data->BufSize = static_cast<int>(text->capacity()) + 1;
  return 0;
}

// The pieces of ImGui's layout cursor a widget placed by hand moves.
struct SavedCursor {
  explicit SavedCursor(ImGuiWindow* w)
      : window(w),
        pos(w->DC.CursorPos),
        prev_line(w->DC.CursorPosPrevLine),
        curr_size(w->DC.CurrLineSize),
        prev_size(w->DC.PrevLineSize),
        curr_offset(w->DC.CurrLineTextBaseOffset),
        prev_offset(w->DC.PrevLineTextBaseOffset) {}
  ~SavedCursor() {
    window->DC.CursorPos = pos;
    window->DC.CursorPosPrevLine = prev_line;
    window->DC.CurrLineSize = curr_size;
    window->DC.PrevLineSize = prev_size;
    window->DC.CurrLineTextBaseOffset = curr_offset;
    window->DC.PrevLineTextBaseOffset = prev_offset;
  }
  SavedCursor(const SavedCursor&) = delete;
  SavedCursor& operator=(const SavedCursor&) = delete;

  ImGuiWindow* window;
  ImVec2 pos, prev_line, curr_size, prev_size;
  float curr_offset, prev_offset;
};

// ImGui picks the font a hidden password is measured in (one '*' per
// character) from its text as the frame begins, before the frame's edits. In
// the frame that fills the empty field (a paste, or keys typed at once), it
// measures the cursor and scrolls by the text's own glyphs, which may be far
// wider than stars (U+FFFD for the characters a hidden password never bakes,
// or a wide letter): the frames after draw the stars scrolled out of view,
// until a key moves the cursor. Called after the field is drawn: the next
// frame, asked for here, measures the scroll again, in stars.
void scroll_filled_password(ImGuiContext* ctx, ImGuiID id, bool was_empty, const std::string& text) {
  ImGuiInputTextState& s = ctx->InputTextState;
  if (!was_empty || text.empty() || ctx->ActiveId != id || s.ID != id) return;
  s.ScrollX = 0.0f;
  s.CursorFollow = true;
  request_repaint(ctx);
}

// Draws a galley with its top-left corner at pos, through the region's clip.
void paint_at(Region& region, ImVec2 pos, const GalleyRef& g, std::optional<Color> color = std::nullopt) {
  ClipScope clip(region);
  paint_galley(region.painter(), pos, *g, color);
}

Color eye_hover_disc(bool dark) { return Palette::of(dark).hover; }
Color eye_hovered(bool dark) { return Palette::of(dark).text; }

}  // namespace

ImRect snap_rect(const ImRect& r) {
  auto s = [](float v) { return std::round(v * 32.0f) / 32.0f; };
  return ImRect(s(r.Min.x), s(r.Min.y), s(r.Max.x), s(r.Max.y));
}

ImGuiID text_field_id(std::string_view id) { return ImHashStr("##champ", 0, memory_id(id)); }

void forget_text_edit(ImGuiContext* ctx, std::string_view id) {
  ImGuiContext& g = *ctx;
  const ImGuiID wid = text_field_id(id);
  if (g.ActiveId == wid) ImGui::ClearActiveID();
  ImGuiInputTextState& s = g.InputTextState;
  if (s.ID == wid) {
    wipe(s.TextW);
    wipe(s.TextA);
    wipe(s.InitialTextA);
    s.ClearFreeMemory();
    // The buffers are freed: all-zero bytes are an empty state (what its constructor makes).
    // The pointer goes through an empty asm statement: GCC 12 (under
    // -fsanitize=thread) otherwise takes the write for one into the first member.
    void* tout = &s;
    asm("" : "+r"(tout));
    systeme::effacer(tout, sizeof s);
    return;
  }
  // Another field owns the one edit state ImGui keeps and reuses its buffers:
  // wipe what lies beyond that field's own text and undo records.
  wipe_from(s.TextW, s.CurLenW + 1);
  wipe_from(s.TextA, s.CurLenA + 1);
  if (s.InitialTextA.Data != nullptr) {
    wipe_from(s.InitialTextA, static_cast<int>(::strnlen(s.InitialTextA.Data, s.InitialTextA.Capacity)) + 1);
  }
  auto& undo = s.Stb.undostate;
  const int from = std::clamp(undo.undo_char_point, 0, STB_TEXTEDIT_UNDOCHARCOUNT);
  const int to = std::clamp(undo.redo_char_point, from, STB_TEXTEDIT_UNDOCHARCOUNT);
  if (to > from) systeme::effacer(undo.undo_char + from, static_cast<std::size_t>(to - from) * sizeof(undo.undo_char[0]));
}

Response show_layer(ImGuiContext* ctx, const Layer& layer, const std::function<void(Region&)>& body) {
  ImGui::SetNextWindowPos(layer.position, ImGuiCond_Always, layer.pivot);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoFocusOnAppearing |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (layer.size) {
    ImGui::SetNextWindowSize(*layer.size, ImGuiCond_Always);
  } else {
    flags |= ImGuiWindowFlags_AlwaysAutoResize;
    if (layer.width) {
      ImGui::SetNextWindowSizeConstraints(ImVec2(*layer.width, 0.0f), ImVec2(*layer.width, FLT_MAX));
      // Also the width its content is laid out in from its first frame:
      // ImGui measures a new window in a hidden frame, where a content never
      // measured offers no width; wrapped at none, the column's texts would
      // measure a height far beyond their own, and the first frame shown
      // would place the column by it (too high) for the next to correct.
      ImGui::SetNextWindowContentSize(ImVec2(*layer.width, 0.0f));
    }
  }
  if (!layer.interactable) flags |= ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
  const std::string name(layer.id);
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::PopStyleVar(4);
  ImGuiWindow* window = ctx->CurrentWindow;
  {
    Region region = Region::of_window();
    body(region);
  }
  Response r;
  r.id = window->ID;
  r.rect = window->Rect();
  r.hovered = ImGui::IsWindowHovered();
  ImGui::End();
  ImGui::BringWindowToDisplayFront(window);
  return r;
}

Layer centered_column(ImGuiContext* ctx) {
  (void)ctx;
  const ImGuiViewport* v = ImGui::GetMainViewport();
  return Layer{centered_column_id, v->GetCenter(), ImVec2(0.5f, 0.5f), std::nullopt, column_width, true};
}

Response backdrop_area(const Layer& area, ImGuiContext* ctx, const Backdrop& backdrop) {
  return show_layer(ctx, area, [&](Region& region) {
    interact(region, backdrop.rect, region.make_id("velmora-shell-centered-back-sense"), Sense::click_only());
    ClipScope clip(region);
    paint_backdrop(region.painter(), backdrop.rect, backdrop.palette, backdrop.brand.color(backdrop.palette.dark));
  });
}

void show_backdrop(ImGuiContext* ctx, const Palette& palette, const Brand& brand) {
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  const ImRect ecran(vue->Pos, vue->Pos + vue->Size);
  const Layer couche{centered_back_id, ecran.Min, ImVec2(0, 0), ecran.GetSize(), std::nullopt, true};
  backdrop_area(couche, ctx, Backdrop{ecran, palette, brand});
}

SignInResult sign_in(ImGuiContext* ctx, SignInFields& fields, const SignInView& view) {
  const Palette palette = Palette::of(ctx);
  show_backdrop(ctx, palette, view.brand);
  return sign_in_area(centered_column(ctx), ctx, fields, view);
}

SignInResult sign_in_area(const Layer& area, ImGuiContext* ctx, SignInFields& fields, const SignInView& view) {
  SignInResult result = SignInResult::Nothing;
  const Palette palette = Palette::of(ctx);
  const Type type = Type::of(ctx, view.brand);
  show_layer(ctx, area, [&](Region& region) {
    region.set_spacing(ImVec2(0, 0));
    centered_header(region, view.brand, "Connecte-toi avec ton compte Brivane.", palette, type);
    result = sign_in_card(region, fields, view);
  });
  return result;
}

void centered_header(Region& region, const Brand& brand, std::string_view subtitle, const Palette& palette,
                     const Type& type) {
  ImGuiContext* ctx = region.ctx();
  const Color colour = brand.color(palette.dark);
  const ImRect band = region.allocate(ImVec2(column_width, mark_size));
  const float cx = band.GetCenter().x;
  const ImRect mark(cx - mark_size / 2, band.Min.y, cx + mark_size / 2, band.Min.y + mark_size);
  if (region.is_visible(band)) {
    ClipScope clip(region);
    ImDrawList* d = region.painter();
    ImRect glow = mark;
    glow.Translate(ImVec2(0.0f, 18.0f));
    paint_blurred_rect(d, glow, CornerRadius::same(mark_radius), colour.scaled(palette.dark ? 0.55f : 0.4f), 50.0f);
    if (brand.logo) {
      d->AddImageRounded(*brand.logo, mark.Min, mark.Max, ImVec2(0, 0), ImVec2(1, 1), to_imgui(image_as_is),
                         mark_radius);
      journal_paint(ctx, Role::Image, brand.name, mark, image_as_is);
    } else {
      paint_rect(d, mark, CornerRadius::same(mark_radius), colour);
      const GalleyRef vs = galley(ctx, "VS", {type.display, 0.38f * mark_size}, ink_for(colour), 0.0f);
      paint_galley(d, mark.GetCenter() - vs->size * 0.5f, *vs);
    }
  }
  region.add_space(22.0f);

  const GalleyRef title = galley(ctx, brand.name, {type.display, 30.0f}, palette.text, -0.8f);
  const ImRect title_row = region.allocate(ImVec2(column_width, title->size.y));
  if (region.is_visible(title_row)) paint_at(region, ImVec2(cx - title->size.x / 2, title_row.Min.y), title);

  if (!subtitle.empty()) {
    region.add_space(6.0f);
    const GalleyRef sub =
        layout_text(ctx, subtitle, {FontFamily::proportional(), 14.0f}, palette.text_muted, column_width);
    const ImRect sub_row = region.allocate(ImVec2(column_width, sub->size.y));
    if (region.is_visible(sub_row)) paint_at(region, ImVec2(cx - sub->size.x / 2, sub_row.Min.y), sub);
  }
  // What follows the header (fields, message) starts below this gap.
  region.add_space(28.0f);
}

FieldResponse sign_in_field(Region& region, const SignInColors& colors, const ImRect& rect, std::string& text,
                            std::string_view id, std::string_view hint, bool masked) {
  ImGuiContext* ctx = region.ctx();
  ImGuiContext& g = *ctx;
  Region field = region.child(rect);
  const ImGuiID wid = text_field_id(id);
  FieldResponse out;
  out.response.id = wid;
  out.response.rect = rect;
  out.response.enabled = field.enabled();
  describe(ctx, Role::TextField, hint, field.enabled(), rect, std::nullopt, wid);

  // The field's own look: the brand's cursor and selection, faint hints, no frame of its own.
  const Palette& p = colors.palette;
  Style& style = shell(ctx).style;
  const Style saved = style;
  style.text_cursor.color = colors.brand;
  style.selection_bg_fill = colors.brand.scaled(0.35f);
  style.selection_stroke.color = p.text;
  style.weak_text_color = p.text_faint;
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, to_imvec4(p.text_faint));
  ImGui::PushStyleColor(ImGuiCol_TextSelectedBg, to_imvec4(style.selection_bg_fill));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imvec4(Color::transparent()));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, to_imvec4(Color::transparent()));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, to_imvec4(Color::transparent()));
  ImGui::PushStyleColor(ImGuiCol_NavHighlight, to_imvec4(Color::transparent()));

  std::optional<ImGuiFontScope> font(std::in_place, ctx, FontId{FontFamily::proportional(), 14.0f});
  const float row = ImGui::GetFontSize();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, std::max(0.0f, (rect.GetHeight() - row) * 0.5f)));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);

  {
    SavedCursor cursor(region.window());
    ClipScope clip(field);
    // Focus asked for by the card or by Tab: ImGui activates a text field the
    // keyboard navigation points at in the same frame.
    if (field.enabled() && take_focus_request(ctx, wid) && g.ActiveId != wid) {
      ImGui::SetFocusID(wid, region.window());
      g.NavActivateInputId = wid;
    }
    join_tab_order(region, wid, rect, true);
    ImGui::SetCursorScreenPos(rect.Min);
    ImGui::PushOverrideID(memory_id(id));
    const std::string hint_text(hint);
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackHistory;
    if (masked) flags |= ImGuiInputTextFlags_Password;
    if (!field.enabled()) ImGui::BeginDisabled();
    keep_text_on_escape(ctx, wid, text);
    const bool was_empty = text.empty();
    out.response.changed = ImGui::InputTextEx("##champ", hint_text.c_str(), text.data(),
                                              static_cast<int>(text.capacity()) + 1, rect.GetSize(), flags,
                                              resize_text, &text);
    if (!field.enabled()) ImGui::EndDisabled();
    if (masked) scroll_filled_password(ctx, wid, was_empty, text);
    // Enter in a sign-in field hands the keyboard on (to the password, or
    // to the sign-in itself): only Escape leaves it resting there.
    show_focus_left_by_key(ctx, wid, LetGoKeys::Escape);
    // What the field shows is drawn by ImGui, which bakes nothing: its
    // characters are noted as a galley's are. A hidden password shows one
    // '*' per character, whatever it holds; a shown one's characters are
    // baked for this run only.
    if (text.empty()) {
      font->note_missing(hint);
    } else if (!masked) {
      font->note_missing(text, id == sign_in_password_id ? TextPrivacy::Secret : TextPrivacy::Public);
    }
    ImGui::PopID();
    out.response.visible = ImGui::IsItemVisible();
    out.response.hovered = ImGui::IsItemHovered();
    out.lost_focus = ImGui::IsItemDeactivated();
    out.response.has_focus = g.ActiveId == wid;
  }

  ImGui::PopStyleVar(3);
  font.reset();
  ImGui::PopStyleColor(7);
  style = saved;

  // The field being typed in is outlined by its box; one the keyboard
  // navigation rests on without typing gets the focus outline.
  Response focus = out.response;
  focus.has_focus = field.enabled() && g.ActiveId != wid && holds_visible_focus(ctx, wid, region.window());
  paint_focus_outline(region, focus, 10);

  // The password leaves ImGui's memory as soon as its field lets go of the keyboard.
  if (out.lost_focus && id == sign_in_password_id) forget_text_edit(ctx, id);
  return out;
}

namespace {

// Initial focus: the e-mail field while it is empty, else the password.
void give_first_focus(ImGuiContext* ctx, SignInFields& fields, ImGuiID email_id, ImGuiID password_id) {
  if (fields.focus_given) return;
  const ImGuiID wanted = blank(fields.email) ? email_id : password_id;
  if (ctx->ActiveId == wanted) {
    fields.focus_given = true;
  } else {
    request_focus(ctx, wanted);
  }
}

// The field box: two rows split by a line, outlined in the brand colour while either field is being typed in.
void paint_field_box(Region& region, const ImRect& box, const Palette& palette, Color colour, bool typing) {
  const float left = box.Min.x, top = box.Min.y;
  ClipScope clip(region);
  ImDrawList* d = region.painter();
  paint_rect(d, box, CornerRadius::same(14), palette.field);
  d->AddRectFilled(ImVec2(left, top + 50.0f), ImVec2(box.Max.x, top + 51.0f), to_imgui(palette.border));
  if (typing) paint_rect_stroke(d, box, CornerRadius::same(14), Stroke{2.0f, colour});
  paint_icon(d, Ph::envelope_simple, IconStyle::Duotone, palette.text_muted, ImVec2(left + 25.5f, top + 25.0f), 19.0f);
  paint_icon(d, Ph::lock_simple, IconStyle::Duotone, palette.text_muted, ImVec2(left + 25.5f, top + 76.0f), 19.0f);
}

// The eye button, centred on c, shows or hides the password.
void eye_button(Region& region, ImVec2 c, const Palette& palette, bool& show_password) {
  ImGuiContext* ctx = region.ctx();
  const bool dark = palette.dark;
  const ImRect rect(c - ImVec2(15, 15), c + ImVec2(15, 15));
  const Response eye = interact(region, rect, region.make_id("velmora-shell-sign-in-eye"), Sense::click_only());
  const std::string_view label = show_password ? "Masquer le mot de passe" : "Afficher le mot de passe";
  describe(ctx, Role::Button, label, eye.enabled, rect, std::nullopt, eye.id);
  ClipScope clip(region);
  if (eye.hovered) {
    region.painter()->AddCircleFilled(c, 15.0f, to_imgui(eye_hover_disc(dark)), 48);
    set_hand_cursor();
    show_tooltip(ctx, label);
  }
  paint_icon(region.painter(), show_password ? Ph::eye_slash : Ph::eye, IconStyle::Duotone,
             eye.hovered ? eye_hovered(dark) : palette.text_muted, c, 20.0f);
  if (eye.clicked) show_password = !show_password;
}

// Enter as a field lets go of the keyboard: from the e-mail to an empty
// password, else a submission when the form allows one.
SignInResult on_enter(ImGuiContext* ctx, const SignInFields& fields, bool busy, const FieldResponse& email,
                      const FieldResponse& password, ImGuiID password_id) {
  const bool email_given = !blank(fields.email);
  const bool complete = email_given && !fields.password.empty();
  SignInResult result = SignInResult::Nothing;
  if (email.lost_focus) {
    if (fields.password.empty()) {
      request_focus(ctx, password_id);
    } else if (email_given && !busy) {
      result = SignInResult::Submit;
    }
  }
  if (password.lost_focus) result = complete && !busy ? SignInResult::Submit : SignInResult::Nothing;
  return result;
}

// The session line and the forgotten-password link; true when the link was clicked.
bool session_row(Region& region, const Palette& palette, const Type& type, Color colour) {
  ImGuiContext* ctx = region.ctx();
  const bool dark = palette.dark;
  const ImVec2 o = region.available_rect().Min;
  const ImRect row(o, o + ImVec2(column_width, 18.0f));
  const float cy = row.GetCenter().y;
  const GalleyRef kept =
      galley(ctx, "Session gardée 30 jours", {FontFamily::proportional(), 12.5f}, palette.text_muted, 0.0f);
  paint_at(region, ImVec2(row.Min.x + 2.0f, cy - kept->size.y / 2), kept);

  const GalleyRef link = galley(ctx, "Mot de passe oublié ?", {type.emphasis, 12.5f}, colour, 0.0f);
  const ImVec2 at(row.Max.x - 2.0f - link->size.x, cy - link->size.y / 2);
  ImRect sense(at, at + link->size);
  sense.Expand(3.0f);
  const Response r = interact(region, sense, region.make_id("velmora-shell-sign-in-forgot"), Sense::click_only());
  describe(ctx, Role::Button, "Mot de passe oublié ?", r.enabled, sense, std::nullopt, r.id);
  Color shown = colour;
  if (r.hovered) {
    set_hand_cursor();
    show_tooltip(ctx, "Réinitialiser ton mot de passe sur Brivane");
    shown = colour.tinted(dark ? 0.2f : -0.15f);
  }
  paint_at(region, at, link, shown);
  region.allocate_rect(snap_rect(row));
  return r.clicked;
}

// The main button; true when it submits.
bool submit_button(Region& region, const SignInView& view, bool complete) {
  const ImRect rect = region.allocate(ImVec2(region.available_size().x, 48.0f));
  const bool clickable = !view.busy && complete;
  const Response r = interact(region, rect, region.make_id("velmora-shell-sign-in-submit"),
                              clickable ? Sense::click_only() : Sense::hover());
  const Response shown = soft_button(region, r, view.brand, view.busy ? "Connexion…" : "Se connecter",
                                     {.enabled = complete, .accent = true, .icon = Ph::arrow_right, .busy = view.busy});
  return shown.clicked && !view.busy;
}

// The error line: a warning icon and the text, centred as one group.
void error_line(Region& region, const Palette& palette, std::string_view error) {
  const GalleyRef text =
      layout_text(region.ctx(), error, {FontFamily::proportional(), 13.0f}, palette.danger, 350.0f);
  const ImRect row = region.allocate(ImVec2(column_width, std::max(text->size.y, 18.0f)));
  const float group_left = row.GetCenter().x - (text->size.x + 22.0f) / 2;
  const float first_row = text->rows.empty() ? text->size.y : text->rows.front().height;
  ClipScope clip(region);
  paint_icon(region.painter(), Ph::warning_circle, IconStyle::Duotone, palette.danger,
             ImVec2(group_left + 8.0f, row.Min.y + 9.0f), 16.0f);
  paint_galley(region.painter(), ImVec2(group_left + 22.0f, row.Min.y + (18.0f - first_row) / 2), *text);
}

}  // namespace

SignInResult sign_in_card(Region& region, SignInFields& fields, const SignInView& view) {
  ImGuiContext* ctx = region.ctx();
  const Palette palette = Palette::of(ctx);
  const Type type = Type::of(ctx, view.brand);
  const Color colour = view.brand.color(palette.dark);
  const ImGuiID email_id = text_field_id(sign_in_email_id);
  const ImGuiID password_id = text_field_id(sign_in_password_id);

  give_first_focus(ctx, fields, email_id, password_id);

  const ImVec2 origin = region.available_rect().Min;
  const ImRect box(origin, origin + ImVec2(column_width, 101.0f));
  const float left = box.Min.x, top = box.Min.y;
  paint_field_box(region, box, palette, colour, ctx->ActiveId == email_id || ctx->ActiveId == password_id);

  const bool enter = ImGui::IsKeyPressedMap(ImGuiKey_Enter, false) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, false);

  const SignInColors field_colors{palette, colour};
  const FieldResponse email =
      sign_in_field(region, field_colors, ImRect(left + 47, top + 4, left + 364, top + 46), fields.email,
                    sign_in_email_id, "Adresse e-mail", false);
  const FieldResponse password =
      sign_in_field(region, field_colors, ImRect(left + 47, top + 55, left + 332, top + 97), fields.password,
                    sign_in_password_id, "Mot de passe", !fields.show_password);
  eye_button(region, ImVec2(left + 353.0f, top + 76.0f), palette, fields.show_password);
  region.allocate_rect(snap_rect(box));

  SignInResult result =
      enter ? on_enter(ctx, fields, view.busy, email, password, password_id) : SignInResult::Nothing;

  region.add_space(12.0f);
  if (session_row(region, palette, type, colour)) result = SignInResult::ForgotPassword;

  region.add_space(17.0f);
  const bool complete = !blank(fields.email) && !fields.password.empty();
  if (submit_button(region, view, complete)) result = SignInResult::Submit;

  if (view.error && !blank(*view.error)) {
    region.add_space(12.0f);
    error_line(region, palette, *view.error);
  }

  region.add_space(18.0f);
  personal_notice(region, view.brand);
  return result;
}

void personal_notice(Region& region, const Brand& brand) {
  ImGuiContext* ctx = region.ctx();
  const bool dark = style_of(ctx).dark_mode;
  const Type type = Type::of(ctx, brand);
  const float available = region.available_size().x;
  const float width = std::min(available, column_width);
  const float text_width = std::max(width - 58.0f, 1.0f);

  const Palette palette = Palette::of(dark);
  const GalleyRef title = galley(ctx, "Ton compte est personnel", {type.emphasis, 13.0f}, palette.text, 0.0f);
  LayoutJob job = LayoutJob::single(
      prepare_text("Ne partage jamais tes identifiants. Un compte partagé peut être désactivé."),
      TextFormat({FontFamily::proportional(), 12.5f}, palette.icon, 0.0f, 17.5f));
  job.wrap.max_width = text_width;
  const GalleyRef body = layout(ctx, std::move(job));

  const float height = 13.0f + title->size.y + body->size.y + 13.0f;
  const ImRect band = region.allocate(ImVec2(available, height));
  const float left = band.Min.x + (available - width) / 2, top = band.Min.y;
  const ImRect notice(left, top, left + width, top + height);
  if (!region.is_visible(notice)) return;
  ClipScope clip(region);
  ImDrawList* d = region.painter();
  paint_rect(d, notice, CornerRadius::same(14), palette.outline_faint, Stroke{1.0f, palette.pressed});
  paint_icon(d, Ph::shield_check, IconStyle::Duotone, brand.color(dark), ImVec2(left + 24.0f, top + 23.0f), 20.0f);
  paint_galley(d, ImVec2(left + 44.0f, top + 13.0f), *title);
  paint_galley(d, ImVec2(left + 44.0f, top + 13.0f + title->size.y), *body);
}

}  // namespace velmora_shell
