#include "velmora_shell/region.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "velmora_shell/peintres.hpp"

namespace velmora_shell {

namespace {

constexpr std::string_view id_ordre_tab = "velmora-shell-tab-order";
constexpr std::string_view id_tabulation = "velmora-shell-tab-hook";
constexpr std::string_view id_racines = "velmora-shell-root-regions";

// Tags that keep the ids a region derives apart.
enum Etiquette : int { EtiquetteAuto = 1, EtiquetteEnfant = 2, EtiquetteRacine = 3, EtiquetteGlisse = 4 };

ImGuiID deriver(ImGuiID graine, Etiquette etiquette, int n) {
  const int cle[2] = {etiquette, n};
  return ImHashData(cle, sizeof cle, graine);
}

// One widget that takes the keyboard focus, in the order the frame drew them.
struct Focalisable {
  ImGuiID id = 0;
  ImGuiWindow* fenetre = nullptr;
  ImRect rect;
  bool champ_texte = false;
};

// The Tab order of the last frame drawn (ImGui 1.86 tabs only between text fields).
struct OrdreTab {
  int frame = -1;
  std::vector<Focalisable> elements;
};

// The root regions made in each window during a frame, so that two of them never share ids.
struct Racines {
  int frame = -1;
  std::vector<std::pair<ImGuiID, int>> par_fenetre;
};

void donner_focus(ImGuiContext* ctx, const Focalisable& f) {
  ImGuiContext& g = *ctx;
  if (f.champ_texte) {
    request_focus(ctx, f.id);
    // The keyboard moved the focus: it shows, as on any other widget.
    g.NavDisableHighlight = false;
    return;
  }
  if (g.NavWindow != f.fenetre) ImGui::FocusWindow(f.fenetre);
  ImGui::SetFocusID(f.id, f.fenetre);
  const ImGuiNavLayer couche = f.fenetre->DC.NavLayerCurrent;
  ImRect relatif = f.rect;
  relatif.Translate(ImVec2(-f.fenetre->Pos.x, -f.fenetre->Pos.y));
  f.fenetre->NavRectRel[couche] = relatif;
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

// Before ImGui reads the frame's keys: Tab (Shift+Tab backwards) moves the
// keyboard focus along the widgets of the last frame and is consumed, unless a
// widget is active (a text field being edited keeps ImGui's own handling).
void tabulation(ImGuiContext* ctx, ImGuiContextHook*) {
  ImGuiContext& g = *ctx;
  ImGuiIO& io = g.IO;
  const int touche = io.KeyMap[ImGuiKey_Tab];
  if (touche < 0 || touche >= IM_ARRAYSIZE(io.KeysDown)) return;
  const bool appui = io.KeysDown[touche] && io.KeysDownDuration[touche] < 0.0f;
  if (!appui || io.KeyCtrl || io.KeySuper || g.ActiveId != 0) return;
  // The hook runs before NewFrame counts the frame: FrameCount is still the last frame's.
  const auto* stocke = shell(ctx).memory.get<std::shared_ptr<OrdreTab>>(memory_id(id_ordre_tab));
  const OrdreTab* ordre = stocke != nullptr ? stocke->get() : nullptr;
  if (ordre == nullptr || ordre->frame != g.FrameCount || ordre->elements.empty()) return;
  const auto& el = ordre->elements;
  const int n = static_cast<int>(el.size());
  // From the widget last focused, even by a click (its focus is then hidden).
  // A hidden focus that no click gave is the one ImGui puts on a window's
  // first item when the window takes focus: the cycle then starts afresh, so
  // the first Tab lands on the first widget.
  const bool depuis_nav = !g.NavDisableHighlight || g.NavId == g.LastActiveId;
  int courant = -1;
  for (int i = 0; i < n && depuis_nav; ++i) {
    if (el[i].id == g.NavId) courant = i;
  }
  int suivant = 0;
  if (io.KeyShift) {
    suivant = courant < 0 ? n - 1 : (courant + n - 1) % n;
  } else {
    suivant = courant < 0 ? 0 : (courant + 1) % n;
  }
  donner_focus(ctx, el[suivant]);
  io.KeysDown[touche] = false;
}

void installer_tabulation(ImGuiContext* ctx) {
  if (flag_of(ctx, id_tabulation)) return;
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_NewFramePre;
  hook.Owner = memory_id(id_tabulation);
  hook.Callback = tabulation;
  ImGui::AddContextHook(ctx, &hook);
  set_flag(ctx, id_tabulation, true);
}

ImVec2 depart(const ImRect& r, Direction d) {
  switch (d) {
    case Direction::BottomUp: return {r.Min.x, r.Max.y};
    case Direction::RightToLeft: return {r.Max.x, r.Min.y};
    default: return r.Min;
  }
}

float aligner(float debut, float etendue, float taille, CrossAlign a) {
  switch (a) {
    case CrossAlign::Center: return debut + std::max(0.0f, (etendue - taille) * 0.5f);
    case CrossAlign::End: return debut + etendue - taille;
    default: return debut;
  }
}

}  // namespace

Region Region::of_window(Direction direction) {
  ImGuiContext* ctx = GImGui;
  ImGuiWindow* w = ctx->CurrentWindow;
  Region r;
  r.ctx_ = ctx;
  r.window_ = w;
  Memory& m = shell(ctx).memory;
  Racines racines;
  if (const Racines* avant = m.get<Racines>(memory_id(id_racines)); avant != nullptr && avant->frame == ctx->FrameCount) {
    racines = *avant;
  }
  racines.frame = ctx->FrameCount;
  const ImGuiID graine = w->IDStack.back();
  int rang = 0;
  auto it = std::find_if(racines.par_fenetre.begin(), racines.par_fenetre.end(),
                         [&](const auto& p) { return p.first == graine; });
  if (it == racines.par_fenetre.end()) {
    racines.par_fenetre.emplace_back(graine, 1);
  } else {
    rang = it->second++;
  }
  m.set(memory_id(id_racines), std::move(racines));
  r.id_ = deriver(graine, EtiquetteRacine, rang);
  const ImVec2 haut = w->DC.CursorPos;
  ImVec2 bas = w->WorkRect.Max;
  // An auto-fitting window (a popup menu) offers the width its content took
  // last frame: widening items to ImGui's work rect would grow it every frame.
  if ((w->Flags & ImGuiWindowFlags_AlwaysAutoResize) != 0) {
    bas.x = w->DC.CursorStartPos.x + w->ContentSize.x;
    // In the hidden frame where ImGui measures it, the window has no height
    // yet: its content may take what the window can grow to (the display),
    // else whatever is placed at the region's free top would be squeezed to
    // the bottom of nothing and the measure would not be the layout's.
    if (w->HiddenFramesCannotSkipItems > 0) bas.y = std::max(bas.y, haut.y + ctx->IO.DisplaySize.y);
  }
  r.max_rect_ = ImRect(haut, ImMax(haut, bas));
  r.clip_ = w->ClipRect;
  r.direction_ = direction;
  r.cursor_ = depart(r.max_rect_, direction);
  r.min_rect_ = ImRect(r.cursor_, r.cursor_);
  r.spacing_ = style_of(ctx).item_spacing;
  r.enabled_ = (ctx->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  r.sizing_pass_ = w->HiddenFramesCannotSkipItems > 0;
  r.root_ = true;
  return r;
}

Region Region::child(const ImRect& rect, Direction direction, CrossAlign align) const {
  Region c = *this;
  c.id_ = deriver(id_, EtiquetteEnfant, children_++);
  c.auto_ids_ = 0;
  c.children_ = 0;
  c.max_rect_ = rect;
  c.clip_ = clip_;
  c.clip_.ClipWithFull(rect);
  c.direction_ = direction;
  c.align_ = align;
  c.cursor_ = depart(rect, direction);
  c.min_rect_ = ImRect(c.cursor_, c.cursor_);
  c.min_empty_ = true;
  c.root_ = false;
  return c;
}

Region Region::row() const {
  const ImRect dispo = available_rect();
  const float hauteur = style_of(ctx_).interact_size_y;
  const ImRect rect(dispo.Min, ImVec2(dispo.Max.x, dispo.Min.y + hauteur));
  Region r = child(rect, direction_ == Direction::RightToLeft ? Direction::RightToLeft : Direction::LeftToRight,
                   CrossAlign::Center);
  r.clip_ = clip_;
  return r;
}

ImRect Region::finish_scope(const Region& sous) {
  const ImRect utilise = sous.min_empty_ ? ImRect(sous.cursor_, sous.cursor_) : sous.min_rect_;
  allocate_rect(utilise);
  return utilise;
}

ImGuiID Region::make_id(std::string_view salt) const { return ImHashStr(salt.data(), salt.size(), id_); }

ImGuiID Region::next_auto_id() { return deriver(id_, EtiquetteAuto, auto_ids_++); }

ImRect Region::available_rect() const {
  ImRect r = max_rect_;
  switch (direction_) {
    case Direction::TopDown: r.Min.y = std::min(cursor_.y, r.Max.y); break;
    case Direction::BottomUp: r.Max.y = std::max(cursor_.y, r.Min.y); break;
    case Direction::LeftToRight: r.Min.x = std::min(cursor_.x, r.Max.x); break;
    case Direction::RightToLeft: r.Max.x = std::max(cursor_.x, r.Min.x); break;
  }
  return r;
}

bool Region::is_visible(const ImRect& rect) const { return !window_->SkipItems && rect.Overlaps(clip_); }

ImRect Region::allocate(ImVec2 size) {
  const ImRect dispo = available_rect();
  float x = cursor_.x, y = cursor_.y;
  switch (direction_) {
    case Direction::TopDown: x = aligner(dispo.Min.x, dispo.GetWidth(), size.x, align_); break;
    case Direction::BottomUp:
      x = aligner(dispo.Min.x, dispo.GetWidth(), size.x, align_);
      y = cursor_.y - size.y;
      break;
    case Direction::LeftToRight: y = aligner(max_rect_.Min.y, max_rect_.GetHeight(), size.y, align_); break;
    case Direction::RightToLeft:
      x = cursor_.x - size.x;
      y = aligner(max_rect_.Min.y, max_rect_.GetHeight(), size.y, align_);
      break;
  }
  const ImRect r(x, y, x + size.x, y + size.y);
  advance(r);
  return r;
}

void Region::allocate_rect(const ImRect& rect) { advance(rect); }

void Region::advance(const ImRect& rect) {
  if (min_empty_) {
    min_rect_ = rect;
    min_empty_ = false;
  } else {
    min_rect_.Add(rect);
  }
  switch (direction_) {
    case Direction::TopDown: cursor_.y = std::max(cursor_.y, rect.Max.y + spacing_.y); break;
    case Direction::BottomUp: cursor_.y = std::min(cursor_.y, rect.Min.y - spacing_.y); break;
    case Direction::LeftToRight: cursor_.x = std::max(cursor_.x, rect.Max.x + spacing_.x); break;
    case Direction::RightToLeft: cursor_.x = std::min(cursor_.x, rect.Min.x - spacing_.x); break;
  }
  // ImGui sizes auto-fitting windows and scroll ranges from what its items covered.
  window_->DC.CursorMaxPos = ImMax(window_->DC.CursorMaxPos, rect.Max);
  if (root_) {
    const float y = direction_ == Direction::TopDown ? cursor_.y : min_rect_.Max.y + spacing_.y;
    window_->DC.CursorPos = ImVec2(max_rect_.Min.x, std::max(window_->DC.CursorPos.y, y));
  }
}

void Region::add_space(float amount) {
  switch (direction_) {
    case Direction::TopDown: cursor_.y += amount; break;
    case Direction::BottomUp: cursor_.y -= amount; break;
    case Direction::LeftToRight: cursor_.x += amount; break;
    case Direction::RightToLeft: cursor_.x -= amount; break;
  }
  if (root_ && direction_ == Direction::TopDown) window_->DC.CursorPos.y = std::max(window_->DC.CursorPos.y, cursor_.y);
}

void join_tab_order(Region& region, ImGuiID id, const ImRect& rect, bool text_field) {
  ImGuiContext* ctx = region.ctx();
  installer_tabulation(ctx);
  Memory& m = shell(ctx).memory;
  const ImGuiID cle = memory_id(id_ordre_tab);
  const auto* stocke = m.get<std::shared_ptr<OrdreTab>>(cle);
  if (stocke == nullptr) {
    m.set(cle, std::make_shared<OrdreTab>());
    stocke = m.get<std::shared_ptr<OrdreTab>>(cle);
  }
  OrdreTab& ordre = **stocke;
  if (ordre.frame != ctx->FrameCount) {
    ordre.frame = ctx->FrameCount;
    ordre.elements.clear();
  }
  ordre.elements.push_back({id, region.window(), rect, text_field});
}

Response interact(Region& region, const ImRect& rect, ImGuiID id, Sense sense) {
  ImGuiContext* ctx = region.ctx();
  ImGuiContext& g = *ctx;
  ImGuiWindow* w = region.window();
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = region.enabled();
  ClipScope clip(region);
  const bool focalisable = sense.focusable && r.enabled;
  ImGuiItemFlags drapeaux = focalisable ? 0 : (ImGuiItemFlags_NoNav | ImGuiItemFlags_NoNavDefaultFocus);
  if (!r.enabled) drapeaux |= ImGuiItemFlags_Disabled;
  if (focalisable && take_focus_request(ctx, id)) donner_focus(ctx, {id, w, rect, false});
  // ImGui keeps an item active only while its id is seen each frame (its own
  // widgets do it when they hash their label).
  ImGui::KeepAliveID(id);
  r.visible = ImGui::ItemAdd(rect, id, nullptr, drapeaux);
  if (!r.visible) return r;
  if (focalisable) join_tab_order(region, id, rect, false);
  r.has_focus = focalisable && holds_visible_focus(ctx, id, w);
  if (r.enabled && (sense.click || sense.drag)) {
    bool survol = false, tenu = false;
    const bool presse = ImGui::ButtonBehavior(rect, id, &survol, &tenu, ImGuiButtonFlags_MouseButtonLeft);
    r.hovered = survol && g.HoveredId == id;
    r.held = tenu;
    if (sense.click) {
      // ImGui's keyboard navigation turns Space into a press; Enter is ours.
      const bool entree = ImGui::IsKeyPressedMap(ImGuiKey_Enter, false) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, false);
      r.clicked = presse || (r.has_focus && entree && g.ActiveId == 0);
      r.double_clicked = r.hovered && g.IO.MouseDoubleClicked[0];
    }
    if (sense.drag) {
      Memory& m = shell(ctx).memory;
      const ImGuiID cle = deriver(id, EtiquetteGlisse, 0);
      const bool* signale = m.get<bool>(cle);
      if (tenu && g.ActiveId == id && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        if (signale == nullptr) {
          r.drag_started = true;
          m.set(cle, true);
        }
      } else if (signale != nullptr && !tenu) {
        m.remove(cle);
      }
    }
  } else {
    // Hover only: the rect does not claim ImGui's hovered id, so the
    // clickable items drawn over it (a bar's tabs) still take the pointer.
    r.hovered = r.enabled && g.HoveredWindow == w && ImGui::IsMouseHoveringRect(rect.Min, rect.Max) &&
                !g.NavDisableMouseHover && (g.ActiveId == 0 || g.ActiveId == id);
  }
  return r;
}

bool holds_visible_focus(ImGuiContext* ctx, ImGuiID id, ImGuiWindow* window) {
  const ImGuiContext& g = *ctx;
  return id != 0 && g.NavId == id && g.NavWindow == window && !g.NavDisableHighlight;
}

void show_focus_left_by_key(ImGuiContext* ctx, ImGuiID id, LetGoKeys keys) {
  ImGuiContext& g = *ctx;
  const bool lache = g.ActiveIdPreviousFrame == id && g.ActiveId != id;
  const bool enter = keys == LetGoKeys::EscapeOrEnter &&
                     (ImGui::IsKeyPressedMap(ImGuiKey_Enter, false) || ImGui::IsKeyPressedMap(ImGuiKey_KeyPadEnter, false));
  if (lache && g.NavId == id && (ImGui::IsKeyPressedMap(ImGuiKey_Escape, false) || enter)) g.NavDisableHighlight = false;
}

void up_down_to_ends(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag != ImGuiInputTextFlags_CallbackHistory) return;
  const int fin = data->EventKey == ImGuiKey_UpArrow ? 0 : data->BufTextLen;
  // ImGui's selection runs from its anchor (start) to the cursor (end).
  const int ancre = data->HasSelection() ? data->SelectionStart : data->CursorPos;
  data->CursorPos = fin;
  data->SelectionStart = ImGui::GetIO().KeyShift ? ancre : fin;
  data->SelectionEnd = fin;
}

void paint_focus_outline(Region& region, const Response& response, std::uint8_t corner_radius) {
  if (!response.has_focus || !region.is_visible(response.rect)) return;
  ImGuiContext* ctx = region.ctx();
  const Color couleur = from_imvec4(ctx->Style.Colors[ImGuiCol_NavHighlight]);
  ImRect contour = response.rect;
  contour.Expand(1.5f);
  const auto rayon = static_cast<std::uint8_t>(std::min(255, corner_radius + 1));
  // The outline lies outside the widget: let it pass the region's clip by its own width.
  ImRect clip = region.clip_rect();
  clip.Expand(2.5f);
  clip.ClipWithFull(region.window()->ClipRect);
  ImGui::PushClipRect(clip.Min, clip.Max, false);
  paint_rect_stroke(region.painter(), contour, CornerRadius::same(rayon), Stroke{1.0f, couleur});
  ImGui::PopClipRect();
}

Response allocate_response(Region& region, ImVec2 size, Sense sense) {
  const ImRect rect = region.allocate(size);
  return interact(region, rect, region.next_auto_id(), sense);
}

Response add_label(Region& region, const GalleyRef& galley, Role role) {
  const Response r = allocate_response(region, galley->size, Sense::hover());
  describe(region.ctx(), role, galley->job.text, r.enabled, r.rect, std::nullopt, r.id);
  if (region.is_visible(r.rect)) {
    ClipScope clip(region);
    paint_galley(region.painter(), r.rect.Min, *galley);
  }
  return r;
}

void set_hand_cursor() { ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); }

void show_tooltip(ImGuiContext* ctx, std::string_view text) {
  ImGui::BeginTooltip();
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  const ImRect rect(pos, ImGui::GetItemRectMax());
  ImGui::EndTooltip();
  journal_paint(ctx, Role::Text, text, rect, from_imvec4(ctx->Style.Colors[ImGuiCol_Text]));
}

ClipScope::ClipScope(const Region& region) {
  ImGui::PushClipRect(region.clip_rect().Min, region.clip_rect().Max, true);
}

ClipScope::~ClipScope() { ImGui::PopClipRect(); }

StyleScope::StyleScope(ImGuiContext* ctx, const Style& style)
    : ctx_(ctx), saved_(shell(ctx).style), saved_imgui_(ctx->Style) {
  shell(ctx).style = style;
  sync_imgui(style, ctx->Style);
}

StyleScope::~StyleScope() {
  shell(ctx_).style = saved_;
  const float alpha = ctx_->Style.Alpha;
  ctx_->Style = saved_imgui_;
  ctx_->Style.Alpha = alpha;
}

}  // namespace velmora_shell
