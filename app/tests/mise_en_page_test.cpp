// Text layout: one-line galleys, cuts with "…", rows, letter spacing, small caps.
#include <gtest/gtest.h>

#include "harnais.hpp"
#include "velmora_shell.hpp"

using namespace velmora_shell;

namespace {

// Shared by the tests below: a harness, its context, a 14-point proportional font and a near-black
// colour.
class MiseEnPage : public ::testing::Test {
 protected:
  harnais::Harnais h;
  ImGuiContext* ctx = h.ctx();
  const FontId police{FontFamily::proportional(), 14.0f};
  const Color noir = Color::hex(0x111111);
};

TEST_F(MiseEnPage, PreparationRemplaceLesEspacesFines) {
  EXPECT_EQ(prepare_text("Connexion…"), "Connexion…");
  // The narrow no-break space U+202F becomes the no-break space U+00A0.
  EXPECT_EQ(prepare_text("Tu pars\u202f?"), "Tu pars\u00a0?");
  EXPECT_EQ(prepare_text("«\u202fx\u202f»"), "«\u00a0x\u00a0»");
  const std::string original = "a\u202f!";
  galley(ctx, original, police, noir, 0.0f);
  // galley works on its own copy; the caller's string keeps its U+202F.
  EXPECT_EQ(original, "a\u202f!");  // the caller's text is never changed
  EXPECT_EQ(galley(ctx, "Connexion…", police, noir, 0.0f)->shown_text(), "Connexion…");
}

TEST_F(MiseEnPage, EspacementDesLettres) {
  const std::string t = "Velmora Suite";
  const GalleyRef normal = galley(ctx, t, {FontFamily::named("bold"), 30.0f}, noir, 0.0f);
  const GalleyRef serre = galley(ctx, t, {FontFamily::named("bold"), 30.0f}, noir, -0.8f);
  ASSERT_EQ(normal->rows.size(), 1u);
  const float n = static_cast<float>(normal->rows[0].glyphs.size());
  // Letter spacing goes between glyphs, so n glyphs at −0.8 lose 0.8 × (n − 1).
  EXPECT_NEAR(normal->rows[0].width - serre->rows[0].width, 0.8f * (n - 1), 1e-3);
  // Positions and size on whole points.
  EXPECT_EQ(serre->size.x, std::round(serre->size.x));
  EXPECT_GT(normal->size.y, 30.0f);
}

TEST_F(MiseEnPage, AjusteCoupeAuDelaDeLaLimite) {
  const std::string t = "Installer Velmora Kellis maintenant";
  const GalleyRef entier = galley(ctx, t, police, noir, 0.0f);
  const float w = entier->size.x;
  // Exactly 0.5 wider than the limit: kept whole.
  GalleyRef g = fitted_galley(ctx, t, police, noir, w - 0.5f);
  EXPECT_FALSE(g->elided);
  EXPECT_EQ(g->shown_text(), t);
  // Any wider: cut inside a word, ending with "…", within the limit.
  g = fitted_galley(ctx, t, police, noir, w - 0.6f);
  EXPECT_TRUE(g->elided);
  ASSERT_EQ(g->rows.size(), 1u);
  const std::string montre = g->shown_text();
  // "…" takes three bytes in UTF-8, hence the last three.
  EXPECT_EQ(montre.substr(montre.size() - 3), "…");
  EXPECT_LE(g->rows[0].width, w - 0.6f + 0.5f);
  g = fitted_galley(ctx, t, police, noir, 60.0f);
  EXPECT_LE(g->rows[0].width, 60.5f);
  // A 60-point limit keeps the start of the text, "Inst", before the "…".
  EXPECT_EQ(g->shown_text().rfind("Inst", 0), 0u);
  // Nothing fits: the overflow character alone.
  g = fitted_galley(ctx, t, police, noir, 1.0f);
  // When nothing fits, the galley holds "…" alone.
  EXPECT_EQ(g->shown_text(), "…");
}

TEST_F(MiseEnPage, RangsMaximumEtCoupureAuxMots) {
  LayoutJob job = LayoutJob::single("un deux trois quatre cinq six sept huit", TextFormat{police, noir});
  // The wrap width fits "un deux trois" plus 1 point, so the first row ends there.
  job.wrap.max_width = galley(ctx, "un deux trois", police, noir, 0.0f)->size.x + 1.0f;
  GalleyRef g = layout(ctx, job);
  EXPECT_FALSE(g->elided);
  ASSERT_GE(g->rows.size(), 3u);
  for (const Row& r : g->rows) EXPECT_LE(r.width, job.wrap.max_width + 0.5f);
  EXPECT_EQ(g->rows[0].glyphs.front().codepoint, U'u');
  EXPECT_EQ(g->rows[1].glyphs.front().codepoint, U'q');  // rows break after spaces, never inside words
  // The row's 14 glyphs are the 13 characters plus the trailing space, which is not counted
  // against the limit.
  EXPECT_EQ(g->rows[0].glyphs.size(), 14u);  // "un deux trois ": the space hangs
  // With two rows at most, the second ends in "…" and the galley is marked elided.
  job.wrap.max_rows = 2;
  g = layout(ctx, job);
  EXPECT_TRUE(g->elided);
  ASSERT_EQ(g->rows.size(), 2u);
  EXPECT_EQ(g->rows[1].glyphs.back().codepoint, U'…');
  EXPECT_NEAR(g->size.y, 2 * g->rows[0].height, 1.0f);
  // Newlines open rows; a limit cuts after them too.
  LayoutJob lignes = LayoutJob::single("a\nb\nc", TextFormat{police, noir});
  EXPECT_EQ(layout(ctx, lignes)->rows.size(), 3u);
  lignes.wrap.max_rows = 1;
  // A newline ends the only allowed row, so the rest becomes "…" right after "a".
  EXPECT_EQ(layout(ctx, lignes)->shown_text(), "a…");
}

TEST_F(MiseEnPage, EspaceInsecableGardeLaPonctuationSurSaLigne) {
  const std::string t = "Tu veux vraiment te déconnecter\u202f?";
  // The width fits the sentence without " ?" plus 2 points, too little for the last word with its
  // mark.
  const float largeur = galley(ctx, "Tu veux vraiment te déconnecter", police, noir, 0.0f)->size.x + 2.0f;
  const GalleyRef g = layout_text(ctx, t, police, noir, largeur);
  ASSERT_EQ(g->rows.size(), 2u);
  // The no-break space ties "?" to "déconnecter", so both move to the second row.
  EXPECT_EQ(g->rows[1].glyphs.front().codepoint, U'd');  // "déconnecter ?" moves as one
  EXPECT_EQ(g->rows[1].glyphs.back().codepoint, U'?');
  // With an ordinary space the "?" alone would go to the next row.
  const GalleyRef ordinaire = layout_text(ctx, "Tu veux vraiment te déconnecter ?", police, noir, largeur);
  EXPECT_EQ(ordinaire->rows.back().glyphs.front().codepoint, U'?');
  // A negative wrap width is raised to 1.
  EXPECT_EQ(layout_text(ctx, "ab", police, noir, -5.0f)->job.wrap.max_width, 1.0f);
}

TEST_F(MiseEnPage, PetitesCapitales) {
  const FontId semi{FontFamily::named("semibold"), 12.5f};
  EXPECT_EQ(small_caps_job("Compte", semi, noir).text, "COMPTE");
  EXPECT_EQ(small_caps_job("Mises à jour", semi, noir).text, "MISES À JOUR");
  EXPECT_EQ(small_caps_job("À découvrir\u202f!", semi, noir).text, "À DÉCOUVRIR\u00a0!");
  // Uppercasing is full, so "ß" becomes "SS".
  EXPECT_EQ(small_caps_job("straße", semi, noir).text, "STRASSE");
  const LayoutJob job = small_caps_job("Compte", semi, noir);
  // Small caps add 0.5 of letter spacing.
  EXPECT_EQ(job.sections.at(0).format.letter_spacing, 0.5f);
  EXPECT_FALSE(layout(ctx, job)->elided);
}

TEST_F(MiseEnPage, PoidsEtRepli) {
  EXPECT_EQ(semi_font(ctx, 15.0f).family, FontFamily::named("semibold"));
  EXPECT_EQ(medium_font(ctx, 13.5f).family, FontFamily::named("medium"));
  harnais::Options sans_polices;
  sans_polices.polices = false;
  // A harness without fonts: semi_font falls back to the proportional family and keeps the size.
  harnais::Harnais nu(sans_polices);
  const FontId f = semi_font(nu.ctx(), 13.5f);
  EXPECT_EQ(f.family, FontFamily::proportional());
  EXPECT_EQ(f.size, 13.5f);
  // The text size is the em size: a 26-point font is twice a 13-point one.
  const FontPick p13 = pick_font(ctx, {FontFamily::named("bold"), 13.0f});
  const FontPick p26 = pick_font(ctx, {FontFamily::named("bold"), 26.0f});
  // Row height scales with size: 26 points gives twice the row height of 13.
  EXPECT_NEAR(p26.row_height(), 2.0f * p13.row_height(), 0.01f);
  EXPECT_GT(p13.row_height(), 13.0f);  // Inter's ascender and descender span more than an em
}

TEST_F(MiseEnPage, PeintureEtJournal) {
  h.frame([&] {
    const GalleyRef g = fitted_galley(ctx, "Rechercher une app", police, noir, 50.0f);
    paint_galley(ImGui::GetWindowDrawList(), ImVec2(10, 20), *g);
  });
  // Painting one galley adds exactly one journal entry, with the shown text, rect and colour.
  ASSERT_EQ(h.journal().size(), 1u);
  const JournalEntry& e = h.journal()[0];
  EXPECT_EQ(e.role, Role::Text);
  EXPECT_EQ(e.text.substr(e.text.size() - 3), "…");
  EXPECT_EQ(e.rect.Min.x, 10.0f);
  EXPECT_EQ(e.color, noir);
  EXPECT_GT(h.dessin()->TotalVtxCount, 0);
}

}  // namespace
