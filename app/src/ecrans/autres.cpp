// The empty-state message of the smaller pages.
#include "ecrans/autres.hpp"

#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"

namespace ecrans::autres {

namespace {

using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::FontFamily;
using velmora_shell::Palette;

}  // namespace

// The block is centred across the width, and its spacing is set to zero so that only the explicit
// 18 and 8 points separate the disc, title and body. The 72-point square is snapped, and a corner
// radius of 36 (half its side) turns it into a full disc. The body is skipped when empty and wraps
// at the block's available width.
void ligne_message(Region& ui, const Icone& icone, std::string_view titre, std::string_view corps) {
  ImGuiContext* gctx = ui.ctx();
  const Palette p = Palette::of(gctx);
  ui.scope(velmora_shell::Direction::TopDown, velmora_shell::CrossAlign::Center, [&](Region& bloc) {
    bloc.set_spacing(ImVec2(0, 0));
    const ImRect carre = bloc.allocate(ImVec2(72, 72));
    const ImRect disque = velmora_shell::snap_rect(carre);
    const ImVec2 c = disque.GetCenter();
    {
      velmora_shell::ClipScope clip(bloc);
      velmora_shell::paint_rect(bloc.painter(), disque, velmora_shell::CornerRadius::same(36),
                                control_color(ControlColor::Quiet, p.dark));
      peindre_icone(bloc.painter(), icone, p.text, c, 32.0f);
    }
    bloc.add_space(18);
    velmora_shell::add_label(bloc, velmora_shell::galley(gctx, titre, {FontFamily::named("bold"), 22.0f}, p.text, 0.0f));
    if (!corps.empty()) {
      bloc.add_space(8);
      velmora_shell::add_label(bloc, velmora_shell::layout_text(gctx, corps, {FontFamily::proportional(), 15.0f},
                                                                p.text_muted, bloc.available_size().x));
    }
  });
}

}  // namespace ecrans::autres
