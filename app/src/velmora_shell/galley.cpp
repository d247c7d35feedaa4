/*
 * Lays text out into galleys and paints them. layout picks one baked font per section and splits
 * the text at each '\n' into paragraphs. Each paragraph's glyphs are first placed on one unbounded
 * line with letter spacing, then cut into rows after the latest space, dash or glyph that keeps a
 * row within the wrap width. When max_rows runs out, layout stops and ends the last row with the
 * overflow character. A last pass stacks the rows and measures the galley, and paint_galley draws
 * it glyph by glyph with the fonts picked at layout.
 */
#include "velmora_shell/galley.hpp"

#include <algorithm>
#include <cmath>


#include "casse.hpp"
#include "texte.hpp"
#include "velmora_shell/shell_state.hpp"

namespace velmora_shell {

namespace {

constexpr char32_t espace_fine = U'\u202F';

// Breaking white space: rows may end after it. No-break spaces never break.
bool espace_secable(char32_t c) {
  // Newline is left out because paragraphs are split at it before rows are cut, and the three
  // no-break spaces are left out so that a row never ends at them.
  return texte::est_espace(c) && c != U'\u00A0' && c != U'\u202F' && c != U'\u2007' && c != U'\n';
}

// The latest places where a row may end (index of the last glyph kept).
struct Coupures {
  // Indices of glyphs in the whole paragraph, each the latest of its kind in the current row;
  // quelconque is set for every glyph, so it is empty only at the start of a row.
  std::optional<std::size_t> espace, tiret, quelconque;

  void ajouter(std::size_t i, char32_t c) {
    if (espace_secable(c)) espace = i;
    if (c == U'-' || c == U'\u2010' || c == U'\u2013' || c == U'\u2014') tiret = i;
    quelconque = i;
  }
  // Prefers a space, then a dash, then any glyph, unless breaking anywhere is asked: with a space
  // at 4, a dash at 7 and the last glyph at 9, the row ends after glyph 4, or after glyph 9 when
  // partout.
  std::optional<std::size_t> meilleure(bool partout) const {
    if (partout) return quelconque;
    if (espace) return espace;
    if (tiret) return tiret;
    return quelconque;
  }
  // Called after a row is pushed, so that no later break falls inside a row already made.
  void oublier_avant(std::size_t i) {
    for (auto* c : {&espace, &tiret, &quelconque}) {
      if (c->has_value() && **c < i) c->reset();
    }
  }
};

struct Mesure {
  const std::vector<FontPick>& polices;
  const LayoutJob& job;

  // The advance in points is the atlas advance times the pick's scale; it is 0 when the section
  // has no baked font or FindGlyph returns null, so such a character takes no width.
  float avance(char32_t c, std::size_t section) const {
    const FontPick& p = polices[section];
    if (p.font == nullptr) return 0.0f;
    const ImFontGlyph* g = p.font->FindGlyph(static_cast<ImWchar>(c));
    return g != nullptr ? g->AdvanceX * p.scale : 0.0f;
  }
  float espacement(std::size_t section) const { return job.sections[section].format.letter_spacing; }
  // A set line height overrides the font's row height, and that row height is 0 when no font is
  // baked.
  float hauteur(std::size_t section) const {
    const TextFormat& f = job.sections[section].format;
    return f.line_height.value_or(polices[section].row_height());
  }
};

// Ends a cut row with the overflow character: appended when it fits, else it
// replaces the row's last glyphs until it does.
void marquer_coupure(Row& row, const Mesure& m, float largeur_max, std::size_t section_vide) {
  const std::optional<char32_t> oc = m.job.wrap.overflow_character;
  if (!oc.has_value()) return;
  // An empty row takes the character at x 0, in the section the caller gives.
  if (row.glyphs.empty()) {
    row.glyphs.push_back({*oc, 0.0f, m.avance(*oc, section_vide), section_vide});
    return;
  }
  const Glyph& der = row.glyphs.back();
  const float x = der.x + der.advance + m.espacement(der.section);
  row.glyphs.push_back({*oc, x, m.avance(*oc, der.section), der.section});
  // The appended character stays when it ends within the width, or when it is the row's only
  // glyph.
  if (x + row.glyphs.back().advance <= largeur_max || row.glyphs.size() == 1) return;
  row.glyphs.pop_back();
  // Otherwise the character takes the place and x of the row's last glyphs one by one until it
  // fits. With a width of 50.5, a last glyph at x 45 and an ellipsis 8 wide, 45 + 8 = 53 does not
  // fit, so that glyph goes too and the ellipsis moves to the previous glyph's x, say 38, ending
  // at 46. One glyph is always left.
  while (true) {
    Glyph& g = row.glyphs.back();
    g.codepoint = *oc;
    g.advance = m.avance(*oc, g.section);
    if (g.x + g.advance <= largeur_max || row.glyphs.size() == 1) return;
    row.glyphs.pop_back();
  }
}

// Returns the first section whose byte range holds the byte. A byte outside every range, such as a
// gap or the end of the text, falls to the last section, and to 0 when there are no sections.
std::size_t section_de(const LayoutJob& job, std::size_t octet) {
  for (std::size_t s = 0; s < job.sections.size(); ++s) {
    if (octet >= job.sections[s].begin && octet < job.sections[s].end) return s;
  }
  return job.sections.empty() ? 0 : job.sections.size() - 1;
}

}  // namespace

LayoutJob LayoutJob::single(std::string text, TextFormat format) {
  LayoutJob job;
  const std::size_t n = text.size();
  job.text = std::move(text);
  job.sections.push_back({0, n, std::move(format)});
  return job;
}

std::string Galley::shown_text() const {
  std::string s;
  for (const Row& r : rows) {
    for (const Glyph& g : r.glyphs) texte::ajouter(s, g.codepoint);
    if (r.ends_with_newline) s += '\n';
  }
  return s;
}

bool Galley::empty() const {
  return std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.glyphs.empty(); });
}

GalleyRef layout(ImGuiContext* ctx, LayoutJob job) {
  auto g = std::make_shared<Galley>();
  // A job with no sections gets one default section over the whole text, so that every glyph has a
  // section and a font pick.
  if (job.sections.empty()) job.sections.push_back({0, job.text.size(), TextFormat{}});
  for (const LayoutSection& s : job.sections) g->fonts.push_back(pick_font(ctx, s.format.font));
  const Mesure m{g->fonts, job};
  // Half a point of slack is added when sizes are rounded, so a text whose width rounds to
  // max_width is not cut.
  const float largeur_max = job.wrap.max_width + (job.round_to_pixels ? 0.5f : 0.0f);
  // A max_rows of 0 is treated as 1.
  const std::size_t max_rangs = std::max<std::size_t>(job.wrap.max_rows, 1);

  // Paragraphs: glyphs placed on one unlimited line each.
  std::vector<Row> rangs;
  bool coupe = false;
  std::size_t pos = 0;
  const std::string_view texte_job = job.text;
  bool dernier_paragraphe = false;
  // One pass runs per paragraph. A text ending in '\n', and an empty text, each end with an empty
  // paragraph that still makes a row.
  while (!dernier_paragraphe) {
    // The rows already fill max_rows while text remains, so the galley is cut: with max_rows 1,
    // "a\nb" ends as the single row "a…".
    if (rangs.size() >= max_rangs) {
      coupe = true;
      break;
    }
    std::vector<Glyph> glyphes;
    const std::size_t section_debut = section_de(job, pos);
    float x = 0.0f;
    dernier_paragraphe = true;
    while (pos < texte_job.size()) {
      const std::size_t octet = pos;
      const char32_t c = texte::suivant(texte_job, pos);
      if (c == U'\n') {
        dernier_paragraphe = false;
        break;
      }
      const std::size_t s = section_de(job, octet);
      // Letter spacing goes between glyphs only, and it is taken from the section of the following
      // glyph.
      if (!glyphes.empty()) x += m.espacement(s);
      // Control characters are not noted. A visible character the font lacks is noted, so that it
      // can be baked before the next frame.
      if (c >= 0x20 && g->fonts[s].font != nullptr &&
          !has_glyph(*g->fonts[s].font, static_cast<ImWchar>(c))) {
        note_missing_glyph(ctx, *g->fonts[s].font, c);
      }
      glyphes.push_back({c, x, m.avance(c, s), s});
      x += glyphes.back().advance;
    }

    // Rows of this paragraph.
    Coupures coupures;
    std::size_t debut = 0;
    float x_debut = 0.0f;
    // Pushes glyphs debut up to fin_exclue as a row, with their x made relative to the row's
    // start. Only the paragraph's last row records the newline that followed it.
    auto pousser = [&](std::size_t fin_exclue, bool fin_paragraphe) {
      Row r;
      for (std::size_t k = debut; k < fin_exclue; ++k) {
        Glyph gl = glyphes[k];
        gl.x -= x_debut;
        r.glyphs.push_back(gl);
      }
      r.ends_with_newline = fin_paragraphe && !dernier_paragraphe;
      rangs.push_back(std::move(r));
    };
    for (std::size_t i = 0; i < glyphes.size(); ++i) {
      // A row was pushed at an earlier glyph and the rows are now full, so the rest of the
      // paragraph is cut.
      if (rangs.size() >= max_rangs) {
        coupe = true;
        break;
      }
      const float largeur = glyphes[i].x + glyphes[i].advance - x_debut;
      // Breaking spaces hang past the edge: a row that fits without them is kept.
      if (largeur > largeur_max && !espace_secable(glyphes[i].codepoint)) {
        // The break is chosen among glyphs before i, because i is recorded only after this test.
        // With no candidate, as when the row's first glyph is already too wide, the glyph stays
        // and the row overflows.
        if (auto k = coupures.meilleure(job.wrap.break_anywhere)) {
          pousser(*k + 1, false);
          debut = *k + 1;
          // The new row starts at the glyph after the break, which is at most i.
          x_debut = glyphes[debut].x;
          coupures.oublier_avant(debut);
        }
      }
      coupures.ajouter(i, glyphes[i].codepoint);
    }
    if (coupe) break;
    // The paragraph's last part still needs a row and none is left.
    if (rangs.size() >= max_rangs) {
      coupe = true;
      break;
    }
    pousser(glyphes.size(), true);
    // An empty paragraph's row has no glyph to take a height from, so it gets the height of the
    // section where it starts.
    if (rangs.back().glyphs.empty()) rangs.back().height = m.hauteur(section_debut);
  }

  // A cut galley ends with the overflow character on its last row, and that row no longer reports
  // a newline.
  if (coupe && !rangs.empty()) {
    rangs.back().ends_with_newline = false;
    marquer_coupure(rangs.back(), m, largeur_max, section_de(job, 0));
  }

  // Geometry.
  float y = 0.0f, largeur = 0.0f;
  for (Row& r : rangs) {
    // A row's height is its tallest glyph's, or the height preset for an empty row.
    for (const Glyph& gl : r.glyphs) r.height = std::max(r.height, m.hauteur(gl.section));
    r.top = y;
    // A row's width ends at its last glyph that is not a breaking space.
    r.width = 0.0f;
    for (auto it = r.glyphs.rbegin(); it != r.glyphs.rend(); ++it) {
      if (!espace_secable(it->codepoint)) {
        r.width = it->x + it->advance;
        break;
      }
    }
    y += r.height;
    largeur = std::max(largeur, r.width);
  }
  g->size = job.round_to_pixels ? ImVec2(std::round(largeur), std::round(y)) : ImVec2(largeur, y);
  g->rows = std::move(rangs);
  g->elided = coupe;
  g->job = std::move(job);
  return g;
}

std::string prepare_text(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  std::size_t pos = 0;
  bool change = false;
  while (pos < text.size()) {
    const std::size_t avant = pos;
    const char32_t c = texte::suivant(text, pos);
    if (c == espace_fine) {
      texte::ajouter(s, U'\u00A0');
      change = true;
    } else {
      s.append(text.substr(avant, pos - avant));
    }
  }
  return change ? s : std::string(text);
}

std::string to_upper(std::string_view text) { return casse::majuscules(text); }

namespace {

LayoutJob ligne(std::string text, const FontId& font, Color color, float letter_spacing) {
  LayoutJob job = LayoutJob::single(std::move(text), TextFormat(font, color, letter_spacing));
  job.wrap = TextWrapping{};
  return job;
}

}  // namespace

GalleyRef galley(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float letter_spacing) {
  return layout(ctx, ligne(prepare_text(text), font, color, letter_spacing));
}

GalleyRef fitted_galley(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float max_width) {
  GalleyRef entier = galley(ctx, text, font, color, 0.0f);
  // A text that fits is laid out only once. A wider text is laid out again, cut after its last
  // glyph that fits and ended by the overflow character.
  if (entier->size.x <= max_width + 0.5f) return entier;
  LayoutJob job = ligne(prepare_text(text), font, color, 0.0f);
  job.wrap.max_width = max_width;
  job.wrap.max_rows = 1;
  job.wrap.break_anywhere = true;
  return layout(ctx, std::move(job));
}

LayoutJob small_caps_job(std::string_view text, const FontId& font, Color color) {
  return ligne(to_upper(prepare_text(text)), font, color, 0.5f);
}

GalleyRef layout_text(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float wrap_width) {
  LayoutJob job = ligne(prepare_text(text), font, color, 0.0f);
  job.wrap.max_width = std::max(wrap_width, 1.0f);
  return layout(ctx, std::move(job));
}

GalleyRef plain_text(ImGuiContext* ctx, std::string_view text, const FontId& font, Color color, float wrap_width) {
  LayoutJob job = ligne(std::string(text), font, color, 0.0f);
  job.wrap.max_width = std::max(wrap_width, 1.0f);
  return layout(ctx, std::move(job));
}

void paint_galley(ImDrawList* painter, ImVec2 pos, const Galley& g, std::optional<Color> override_color) {
  const LayoutJob& job = g.job;
  for (const Row& r : g.rows) {
    for (const Glyph& gl : r.glyphs) {
      const FontPick& p = g.fonts[gl.section];
      if (p.font == nullptr) continue;
      const Color c = override_color.value_or(job.sections[gl.section].format.color);
      float x = pos.x + gl.x;
      // Centres the glyph's font row within the row, so that a smaller section in a taller row
      // sits in its middle.
      float y = pos.y + r.top + (r.height - p.row_height()) * 0.5f;
      if (job.round_to_pixels) {
        x = std::round(x);
        y = std::round(y);
      }
      p.font->RenderChar(painter, p.draw_size(), ImVec2(x, y), to_imgui(c), static_cast<ImWchar>(gl.codepoint));
    }
  }
  // The text is recorded only when a current ImGui context exists. Its colour is the first
  // section's unless one is given.
  if (GImGui != nullptr) {
    const Color c = override_color.value_or(job.sections.empty() ? Color{} : job.sections.front().format.color);
    journal_paint(GImGui, Role::Text, g.shown_text(), ImRect(pos, ImVec2(pos.x + g.size.x, pos.y + g.size.y)), c);
  }
}

}  // namespace velmora_shell
