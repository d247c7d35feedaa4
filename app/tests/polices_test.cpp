// The embedded fonts, their families, and glyphs for every text and icon the hub shows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <stb/stb_truetype.h>

#include "harnais.hpp"
#include "support.hpp"
#include "texte.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/polices.hpp"
#include "velmora_shell/polices_systeme.hpp"
#include "velmora_shell/widgets.hpp"

using namespace velmora_shell;

namespace {

// Texts of the interface that together use every character it shows, plus
// the whole French alphabet and the key symbols of menus.
const char* const textes_interface[] = {
    "Velmora Suite", "Toutes les apps Velmora, au même endroit", "Connexion…", "Se connecter",
    "Mot de passe oublié ?", "Connecte-toi avec ton compte Brivane.", "Session gardée 30 jours",
    "Ton compte est personnel", "Ne partage jamais tes identifiants. Un compte partagé peut être désactivé.",
    "Compte\u202f: {}", "app «\u202f{}\u202f» en double", "Version {} · Velmora Labs", "Version {} → {}",
    "À propos de Velmora Suite", "Égal", "août", "Les mises à jour de tes apps apparaîtront ici dès qu'il sera en ligne.",
    "Le catalogue des apps reçu est illisible. Rien n'a été modifié. Réessaie plus tard.", "Bientôt", "iPhone · iPad",
    "›", "⌘Q", "Ctrl+⇧C", "⌥⌃⌫", "Vérifie ta connexion internet\u202f!", "Tu veux vraiment quitter\u00a0?",
    "àâæçéèêëîïôœùûüÿ ÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ", "« » “ ” ‘ ’ – — • ‰ € ™ −", "\uFFFD",
    "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
};

const FontFamily familles_texte[] = {FontFamily::proportional(), FontFamily::named("medium"),
                                     FontFamily::named("semibold"), FontFamily::named("bold")};

class Polices : public ::testing::Test {
 protected:
  harnais::Harnais h;
  ImGuiContext* ctx = h.ctx();
};

TEST_F(Polices, FamillesEtReplis) {
  const FontDefinitions& d = *shell(ctx).fonts.current;
  using Liste = std::vector<std::string>;
  EXPECT_EQ(d.families.at(FontFamily::proportional()), (Liste{"Inter-Regular", "ProggyClean", "DejaVuSans"}));
  EXPECT_EQ(d.families.at(FontFamily::monospace()), (Liste{"ProggyClean", "DejaVuSans"}));
  // Inter Bold falls back to ImGui's own faces, never to Inter Regular.
  EXPECT_EQ(d.families.at(FontFamily::named("bold")), (Liste{"Inter-Bold", "ProggyClean", "DejaVuSans"}));
  EXPECT_EQ(d.families.at(FontFamily::named("semibold")), (Liste{"Inter-SemiBold", "ProggyClean", "DejaVuSans"}));
  EXPECT_EQ(d.families.at(FontFamily::named("medium")), (Liste{"Inter-Medium", "ProggyClean", "DejaVuSans"}));
  for (std::string_view n : icon_font_names) {
    EXPECT_EQ(d.families.at(FontFamily::named(std::string(n))), (Liste{std::string(n)}));
    EXPECT_TRUE(has_family(ctx, FontFamily::named(std::string(n))));
  }
  for (const FontFamily& f : familles_texte) EXPECT_TRUE(has_family(ctx, f)) << f.name;
  EXPECT_FALSE(has_family(ctx, FontFamily::named("inconnue")));
  // ImGui's own widgets use Inter at 13.
  EXPECT_STREQ(ctx->IO.FontDefault->GetDebugName(), "Inter-Regular 13.0");
}

TEST_F(Polices, FichiersEmbarques) {
  // The icon font files of the pinned package, unchanged.
  EXPECT_EQ(embedded_font("phosphor-duotone").size(), 567808u);
  EXPECT_EQ(embedded_font("phosphor-fill").size(), 449252u);
  EXPECT_EQ(embedded_font("phosphor-regular").size(), 488636u);
  for (const char* n : {"Inter-Regular", "Inter-Medium", "Inter-SemiBold", "Inter-Bold", "DejaVuSans"}) {
    const auto octets = embedded_font(n);
    ASSERT_GT(octets.size(), 100000u) << n;
    stbtt_fontinfo info;
    EXPECT_NE(stbtt_InitFont(&info, octets.data(), 0), 0) << n;
  }
  EXPECT_TRUE(embedded_font("Inter-Thin").empty());
}

TEST_F(Polices, ChaqueTexteASesGlyphesDansChaqueFamille) {
  for (const FontFamily& f : familles_texte) {
    for (float taille : baked_sizes(f)) {
      const FontPick p = pick_font(ctx, {f, taille});
      ASSERT_NE(p.font, nullptr);
      for (const char* t : textes_interface) {
        const std::string prepare = prepare_text(t);
        for (std::string_view s : {std::string_view(t), std::string_view(prepare)}) {
          std::size_t pos = 0;
          while (pos < s.size()) {
            const char32_t c = texte::suivant(s, pos);
            EXPECT_TRUE(has_glyph(*p.font, static_cast<ImWchar>(c)))
                << f.name << " " << taille << " U+" << std::hex << static_cast<unsigned>(c) << " in " << t;
          }
        }
      }
    }
  }
}

TEST_F(Polices, LeCaractereDeRemplacementVientDesFacesDeRepli) {
  stbtt_fontinfo inter;
  const auto octets = embedded_font("Inter-Bold");
  ASSERT_NE(stbtt_InitFont(&inter, octets.data(), 0), 0);
  EXPECT_EQ(stbtt_FindGlyphIndex(&inter, 0xFFFD), 0);  // Inter has none
  const FontPick gras = pick_font(ctx, {FontFamily::named("bold"), 16.0f});
  EXPECT_TRUE(has_glyph(*gras.font, 0xFFFD));
  EXPECT_EQ(gras.font->FallbackChar, 0xFFFD);
  const ImFontGlyph* g = gras.font->FindGlyph(0xFFFD);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Codepoint, 0xFFFDu);
  EXPECT_TRUE(g->Visible);
}

// ImGui's lookup tables hold an entry per codepoint up to a font's highest
// one: the text fonts' stop before U+FFFD and the icon fonts' are moved down
// from the Private Use Area, and every lookup still gives the same glyph.
TEST_F(Polices, LesTablesDeRechercheRestentPetites) {
  for (const FontFamily& f : familles_texte) {
    for (float taille : baked_sizes(f)) {
      const ImFont& police = *pick_font(ctx, {f, taille}).font;
      SCOPED_TRACE(police.GetDebugName());
      EXPECT_LT(police.IndexLookup.Size, 0x2400);
      EXPECT_LT(police.IndexAdvanceX.Size, 0x2400);
      // U+FFFD, and any character no face has, draw U+FFFD's own glyph.
      for (ImWchar c : {ImWchar{0xFFFD}, ImWchar{0x4E00}}) {
        const ImFontGlyph* g = police.FindGlyph(c);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Codepoint, 0xFFFDu);
        EXPECT_EQ(police.GetCharAdvance(c), g->AdvanceX);
      }
      const ImFontGlyph* e = police.FindGlyph(0x00E9);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Codepoint, 0x00E9u);
      EXPECT_EQ(police.GetCharAdvance(0x00E9), e->AdvanceX);
    }
  }
  for (IconStyle style : {IconStyle::Duotone, IconStyle::Fill, IconStyle::Regular}) {
    for (float taille : baked_sizes(icon_family(style))) {
      const ImFont& police = *pick_font(ctx, {icon_family(style), taille}).font;
      EXPECT_LT(police.IndexLookup.Size, 0x1000) << police.GetDebugName();
    }
  }
}

TEST_F(Polices, ChaqueIconeASesGlyphes) {
  for (IconStyle style : {IconStyle::Duotone, IconStyle::Fill, IconStyle::Regular}) {
    for (float taille : {11.0f, 16.0f, 19.0f, 30.0f}) {
      const FontPick p = pick_font(ctx, {icon_family(style), taille});
      ASSERT_NE(p.font, nullptr);
      for (std::uint16_t v = 0; v < Ph::count; ++v) {
        const auto [principal, second] = Ph::duotone(Ph::from_value(v));
        EXPECT_NE(p.font->FindGlyphNoFallback(icon_char(principal)), nullptr) << Ph::name(Ph::from_value(v));
        if (style == IconStyle::Duotone) {
          EXPECT_NE(p.font->FindGlyphNoFallback(icon_char(second)), nullptr);
        }
      }
    }
  }
  const FontPick reg = pick_font(ctx, {icon_family(IconStyle::Regular), 19.0f});
  EXPECT_NE(reg.font->FindGlyphNoFallback(icon_char(glyph_flask)), nullptr);
  EXPECT_NE(reg.font->FindGlyphNoFallback(icon_char(glyph_game_controller)), nullptr);
}

}  // namespace

namespace {

// True when every character of the text has a glyph of its own in the font.
bool tous_les_glyphes(const ImFont* f, std::string_view texte) {
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const char32_t c = texte::suivant(texte, pos);
    if (!has_glyph(*f, static_cast<ImWchar>(c))) return false;
  }
  return true;
}

TEST_F(Polices, NomsCyrilliquesGrecsEtVietnamiensDesFacesEmbarquees) {
  const char* const noms[] = {"Дмитрий Орлов", "Ёлка Щукина", "Σοφία Παπαδοπούλου", "Ελένη", "Nguyễn Văn Anh",
                              "Dvořák Ștefan"};
  // Not baked for the first frame (the interface's own texts need none of them)…
  EXPECT_FALSE(tous_les_glyphes(pick_font(ctx, {FontFamily::proportional(), 13.0f}).font, noms[0]));
  const int avant = h.hote().rechargements_polices;
  auto ecran = [&] {
    for (const char* n : noms) galley(ctx, n, {FontFamily::named("semibold"), 15.0f}, Color::hex(0xffffff), 0.0f);
  };
  h.frame(ecran);
  h.frame(ecran);
  // …and baked, whole blocks from Inter in every family and size, once one is laid out.
  EXPECT_EQ(h.hote().rechargements_polices, avant + 1);
  for (const FontFamily& f : familles_texte) {
    for (float taille : baked_sizes(f)) {
      const FontPick p = pick_font(ctx, {f, taille});
      for (const char* n : noms) EXPECT_TRUE(tous_les_glyphes(p.font, n)) << f.name << " " << taille << " " << n;
      EXPECT_TRUE(tous_les_glyphes(p.font, "ЖжЯяΩωẞ")) << f.name;
    }
  }
  EXPECT_TRUE(shell(ctx).fonts.system_faces.empty());
  h.frame(ecran);
  EXPECT_EQ(h.hote().rechargements_polices, avant + 1);
  stbtt_fontinfo inter;
  const auto octets = embedded_font("Inter-Regular");
  ASSERT_NE(stbtt_InitFont(&inter, octets.data(), 0), 0);
  for (char32_t c : {U'Д', U'ё', U'Σ', U'ί', U'ễ'}) EXPECT_NE(stbtt_FindGlyphIndex(&inter, static_cast<int>(c)), 0);
}

TEST_F(Polices, UnCaractereSansFaceEmbarqueeVientDesPolicesDuSysteme) {
  // Hebrew: no compiled-in face has it baked, DejaVu Sans of the system has it.
  const std::string nom = "דוד לוי";
  const FontFamily gras = FontFamily::named("bold");
  ASSERT_FALSE(tous_les_glyphes(pick_font(ctx, {gras, 16.0f}).font, nom));
  const int avant = h.hote().rechargements_polices;
  auto ecran = [&] {
    galley(ctx, nom, {gras, 16.0f}, Color::hex(0xffffff), 0.0f);
    galley(ctx, "\u0378", {FontFamily::proportional(), 13.0f}, Color::hex(0xffffff), 0.0f);  // unassigned
  };
  h.frame(ecran);
  h.frame(ecran);  // the atlas is baked again before this frame, and uploaded
  EXPECT_EQ(h.hote().rechargements_polices, avant + 1);
  for (const FontFamily& f : familles_texte) EXPECT_TRUE(tous_les_glyphes(pick_font(ctx, {f, 13.0f}).font, nom)) << f.name;
  // A character no installed font has stays the replacement glyph, looked for once.
  EXPECT_FALSE(tous_les_glyphes(pick_font(ctx, {FontFamily::proportional(), 13.0f}).font, "\u0378"));
  h.frame(ecran);
  h.frame(ecran);
  EXPECT_EQ(h.hote().rechargements_polices, avant + 1);
  EXPECT_TRUE(shell(ctx).fonts.missing.empty());
  EXPECT_EQ(shell(ctx).fonts.searched.count(U'\u0378'), 1u);
}

// Text fields draw through ImGui, not through galleys: what they show is
// noted there. One text of each script an embedded face has a block for.
struct Ecriture {
  const char* nom;
  const char* texte;
};
const Ecriture ecritures[] = {
    {"Cyrillic", "привет"},
    {"Greek", "Καλημέρα"},
    {"Latin Extended-B", "Ǎǧ Șț"},
    {"Vietnamese", "Tiếng Việt"},
};

// The text fields of the hub on a page: the search field and the sign-in form's two.
struct Champs {
  enum class Lequel { Recherche, Email, MotDePasse };
  std::string recherche, email, mot_de_passe;
  bool masque = false;
  // Wide enough for every text of the table, shown whole from its start.
  static inline const ImRect rect_recherche{40, 40, 740, 70}, rect_email{40, 120, 740, 162},
                             rect_mot_de_passe{40, 200, 740, 242};

  void dessiner() {
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    Region r = Region::of_window();
    const Palette p = Palette::light_theme();
    widgets::champ_recherche(r, rect_recherche, recherche);
    sign_in_field(r, SignInColors{p, Color::hex(0x0a84ff)}, rect_email, email, sign_in_email_id, "Adresse e-mail",
                  false);
    sign_in_field(r, SignInColors{p, Color::hex(0x0a84ff)}, rect_mot_de_passe, mot_de_passe, sign_in_password_id,
                  "Mot de passe", masque);
  }
  static ImGuiID id(Lequel c) {
    switch (c) {
      case Lequel::Recherche: return widgets::id_recherche();
      case Lequel::Email: return text_field_id(sign_in_email_id);
      case Lequel::MotDePasse: break;
    }
    return text_field_id(sign_in_password_id);
  }
  static ImRect rect(Lequel c) {
    switch (c) {
      case Lequel::Recherche: return rect_recherche;
      case Lequel::Email: return rect_email;
      case Lequel::MotDePasse: break;
    }
    return rect_mot_de_passe;
  }
  std::string& texte(Lequel c) {
    switch (c) {
      case Lequel::Recherche: return recherche;
      case Lequel::Email: return email;
      case Lequel::MotDePasse: break;
    }
    return mot_de_passe;
  }
};

// How many of the glyphs drawn inside the rect are this glyph (its top-left
// corner's place in the atlas, the first vertex ImGui gives a glyph); none
// of a glyph the font does not have.
int glyphes_dessines(const ImDrawData* d, const ImRect& zone, const ImFontGlyph* g) {
  if (g == nullptr) return 0;
  int n = 0;
  for (int i = 0; i < d->CmdListsCount; ++i) {
    for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) {
      n += zone.Contains(v.pos) && v.uv.x == g->U0 && v.uv.y == g->V0 ? 1 : 0;
    }
  }
  return n;
}

TEST(PolicesDesChamps, CeQuiEstTapeColleOuPoseDansUnChampEstCuitAvantLaFrameSuivante) {
  enum class Voie { Tape, Colle, Pose };
  const struct {
    Champs::Lequel champ;
    Voie voie;
    const char* nom;
  } cas[] = {
      {Champs::Lequel::Recherche, Voie::Tape, "typed in the search field"},
      {Champs::Lequel::Recherche, Voie::Colle, "pasted in the search field"},
      {Champs::Lequel::Recherche, Voie::Pose, "set in the search field"},
      {Champs::Lequel::Email, Voie::Tape, "typed in the e-mail field"},
      {Champs::Lequel::Email, Voie::Colle, "pasted in the e-mail field"},
      {Champs::Lequel::Email, Voie::Pose, "set in the e-mail field"},
      {Champs::Lequel::MotDePasse, Voie::Tape, "typed in the shown password"},
      {Champs::Lequel::MotDePasse, Voie::Colle, "pasted in the shown password"},
  };
  std::string tout;
  for (const Ecriture& e : ecritures) tout += std::string(e.texte) + " ";
  for (const auto& k : cas) {
    SCOPED_TRACE(k.nom);
    harnais::Harnais h;
    ImGuiContext* ctx = h.ctx();
    const FontPick police = pick_font(ctx, {FontFamily::proportional(), 14.0f});
    for (const Ecriture& e : ecritures) ASSERT_FALSE(tous_les_glyphes(police.font, e.texte)) << e.nom << " baked already";
    Champs champs;
    const auto ecran = [&] { champs.dessiner(); };
    h.frame(ecran);
    if (k.voie == Voie::Pose) {
      champs.texte(k.champ) = tout;
    } else {
      request_focus(ctx, Champs::id(k.champ));
      for (int i = 0; i < 3 && ctx->ActiveId != Champs::id(k.champ); ++i) h.frame(ecran);
      ASSERT_EQ(ctx->ActiveId, Champs::id(k.champ)) << "the field never took the keyboard";
      if (k.voie == Voie::Tape) {
        h.saisir(tout);
        h.frame(ecran);
      } else {
        ImGui::SetCurrentContext(ctx);
        ImGui::SetClipboardText(tout.c_str());
        h.modificateurs(true, false, false, false);
        h.taper_touche(ImGuiKey_V, ecran);
        h.modificateurs(false, false, false, false);
      }
      ASSERT_EQ(champs.texte(k.champ), tout);
    }
    // The frame after the one that showed the text first draws it: a few
    // frames at most, whatever a frame takes.
    const auto cuites = [&] {
      const FontPick p = pick_font(ctx, {FontFamily::proportional(), 14.0f});
      return std::all_of(std::begin(ecritures), std::end(ecritures),
                         [&](const Ecriture& e) { return tous_les_glyphes(p.font, e.texte); });
    };
    for (int i = 0; i < 4 && !cuites(); ++i) h.frame(ecran);
    h.frame(ecran);
    const FontPick apres = pick_font(ctx, {FontFamily::proportional(), 14.0f});
    for (const Ecriture& e : ecritures) EXPECT_TRUE(tous_les_glyphes(apres.font, e.texte)) << e.nom;
    EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect(k.champ), apres.font->FallbackGlyph), 0)
        << "the field still draws U+FFFD";
    for (const char32_t c : {U'п', U'Κ', U'Ǎ', U'ế'}) {
      EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect(k.champ), apres.font->FindGlyphNoFallback(c)), 1)
          << "U+" << std::hex << static_cast<unsigned>(c) << " drawn";
    }
  }
}

// A hidden password shows one '*' per character: nothing of it is noted or
// baked, and the characters are baked once it is shown.
TEST(PolicesDesChamps, UnMotDePasseMasqueNeCuitRienEtSeMontreEntierUneFoisAffiche) {
  harnais::Harnais h;
  ImGuiContext* ctx = h.ctx();
  Champs champs;
  champs.masque = true;
  const auto ecran = [&] { champs.dessiner(); };
  h.frame(ecran);
  request_focus(ctx, Champs::id(Champs::Lequel::MotDePasse));
  for (int i = 0; i < 3 && ctx->ActiveId != Champs::id(Champs::Lequel::MotDePasse); ++i) h.frame(ecran);
  h.saisir("привет");
  h.frame(ecran);
  ASSERT_EQ(champs.mot_de_passe, "привет");
  const int avant = h.hote().rechargements_polices;
  for (int i = 0; i < 3; ++i) h.frame(ecran);
  EXPECT_EQ(h.hote().rechargements_polices, avant);
  EXPECT_TRUE(shell(ctx).fonts.searched.empty());
  const FontPick masque = pick_font(ctx, {FontFamily::proportional(), 14.0f});
  EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect_mot_de_passe, masque.font->FindGlyphNoFallback(U'*')), 6);
  EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect_mot_de_passe, masque.font->FallbackGlyph), 0);

  champs.masque = false;
  for (int i = 0; i < 4 && h.hote().rechargements_polices == avant; ++i) h.frame(ecran);
  h.frame(ecran);
  const FontPick affiche = pick_font(ctx, {FontFamily::proportional(), 14.0f});
  EXPECT_TRUE(tous_les_glyphes(affiche.font, "привет"));
  EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect_mot_de_passe, affiche.font->FallbackGlyph), 0);
  EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect_mot_de_passe, affiche.font->FindGlyphNoFallback(U'п')), 1);
}

// Characters past U+FFFF (an emoji, a CJK Extension B character) typed or
// pasted in any field stay in its text whole, and a copy gives them back. The
// one an installed font has is drawn from it; the one none has is drawn as
// U+FFFD, and still kept.
TEST(PolicesDesChamps, UnCaractereAuDelaDeUFFFFResteEntierDansLeTexteDuChamp) {
  const std::string texte = "a\U0001F600b\U00020BB7c";
  enum class Voie { Tape, Colle };
  const struct {
    Champs::Lequel champ;
    bool masque;
    Voie voie;
    const char* nom;
  } cas[] = {
      {Champs::Lequel::Recherche, false, Voie::Tape, "typed in the search field"},
      {Champs::Lequel::Recherche, false, Voie::Colle, "pasted in the search field"},
      {Champs::Lequel::Email, false, Voie::Tape, "typed in the e-mail field"},
      {Champs::Lequel::Email, false, Voie::Colle, "pasted in the e-mail field"},
      {Champs::Lequel::MotDePasse, false, Voie::Colle, "pasted in the shown password"},
      {Champs::Lequel::MotDePasse, true, Voie::Tape, "typed in the hidden password"},
      {Champs::Lequel::MotDePasse, true, Voie::Colle, "pasted in the hidden password"},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.nom);
    harnais::Harnais h;
    ImGuiContext* ctx = h.ctx();
    Champs champs;
    champs.masque = k.masque;
    const auto ecran = [&] { champs.dessiner(); };
    const auto raccourci = [&](ImGuiKey touche) {
      h.modificateurs(true, false, false, false);
      h.taper_touche(touche, ecran);
      h.modificateurs(false, false, false, false);
    };
    h.frame(ecran);
    request_focus(ctx, Champs::id(k.champ));
    for (int i = 0; i < 3 && ctx->ActiveId != Champs::id(k.champ); ++i) h.frame(ecran);
    ASSERT_EQ(ctx->ActiveId, Champs::id(k.champ)) << "the field never took the keyboard";
    if (k.voie == Voie::Tape) {
      h.saisir(texte);
      h.frame(ecran);
    } else {
      ImGui::SetCurrentContext(ctx);
      ImGui::SetClipboardText(texte.c_str());
      raccourci(ImGuiKey_V);
    }
    EXPECT_EQ(champs.texte(k.champ), texte);
    if (k.masque) {
      h.frame(ecran);
      const FontPick p = pick_font(ctx, {FontFamily::proportional(), 14.0f});
      EXPECT_EQ(glyphes_dessines(h.dessin(), Champs::rect_mot_de_passe, p.font->FindGlyphNoFallback(U'*')), 5);
      continue;
    }
    if (k.champ != Champs::Lequel::MotDePasse) {  // a password field gives nothing to copy
      ImGui::SetClipboardText("");
      raccourci(ImGuiKey_A);
      raccourci(ImGuiKey_C);
      EXPECT_STREQ(ImGui::GetClipboardText(), texte.c_str()) << "what a copy of the whole field gives";
    }
    // Drawn once baked, a few frames at most: from the installed font that
    // has it, else as U+FFFD.
    const auto a_sa_face = [&] {
      const FontPick p = pick_font(ctx, {FontFamily::proportional(), 14.0f});
      return !system_face_for(U'\U0001F600').has_value() || has_glyph(*p.font, static_cast<ImWchar>(U'\U0001F600'));
    };
    for (int i = 0; i < 4 && !a_sa_face(); ++i) h.frame(ecran);
    h.frame(ecran);
    const FontPick p = pick_font(ctx, {FontFamily::proportional(), 14.0f});
    for (const char32_t c : {U'\U0001F600', U'\U00020BB7'}) {
      const ImFontGlyph* g = system_face_for(c).has_value() ? p.font->FindGlyphNoFallback(static_cast<ImWchar>(c))
                                                             : p.font->FallbackGlyph;
      ASSERT_NE(g, nullptr) << "U+" << std::hex << static_cast<unsigned>(c) << " never baked";
      EXPECT_GE(glyphes_dessines(h.dessin(), Champs::rect(k.champ), g), 1)
          << "U+" << std::hex << static_cast<unsigned>(c) << " drawn";
    }
    // Only the field's font holds it: a font's lookup tables run to its
    // highest codepoint, 1 MiB past U+FFFF, in each font that has one.
    for (const ImFont* f : ctx->IO.Fonts->Fonts) {
      if (f != p.font) {
        EXPECT_LE(f->IndexLookup.Size, 0x10000) << f->GetDebugName();
      }
    }
  }
}

// A hidden password filled in one frame by a paste shows what typing the
// same characters one by one shows: a star per character, scrolled alike, the
// cursor after the last. The frame of the paste measured the field in the
// characters' own glyphs (wider than stars, or U+FFFD, which a hidden
// password never bakes) and left the stars scrolled out of view.
TEST(PolicesDesChamps, UnMotDePasseMasqueColleMontreUneEtoileParCaractereCommeTape) {
  const ImRect rect(67, 79, 352, 121);  // as large as the sign-in card's password field
  const ImGuiID id = text_field_id(sign_in_password_id);
  struct Champ {
    int etoiles = 0;
    float defilement = 0.0f;
    int curseur = 0;
  };
  const auto remplir = [&](const std::string& texte, bool colle) {
    harnais::Harnais h;
    ImGuiContext* ctx = h.ctx();
    std::string mot_de_passe;
    const auto ecran = [&] {
      Region r = Region::of_window();
      sign_in_field(r, SignInColors{Palette::light_theme(), Color::hex(0x0a84ff)}, rect, mot_de_passe,
                    sign_in_password_id, "Mot de passe", true);
    };
    h.frame(ecran);
    request_focus(ctx, id);
    for (int i = 0; i < 3 && ctx->ActiveId != id; ++i) h.frame(ecran);
    EXPECT_EQ(ctx->ActiveId, id) << "the field never took the keyboard";
    if (colle) {
      ImGui::SetClipboardText(texte.c_str());
      h.modificateurs(true, false, false, false);
      h.touche(ImGuiKey_V, true);
      h.frame(ecran);
      EXPECT_GT(h.repaints(), 0) << "no frame asked for after the paste";
      h.touche(ImGuiKey_V, false);
      h.modificateurs(false, false, false, false);
    } else {
      for (std::size_t pos = 0; pos < texte.size();) {
        const std::size_t debut = pos;
        texte::suivant(texte, pos);
        h.saisir(std::string_view(texte).substr(debut, pos - debut));
        h.frame(ecran);
      }
    }
    h.frame(ecran);
    h.frame(ecran);
    EXPECT_EQ(mot_de_passe, texte);
    const ImFontGlyph* etoile = pick_font(ctx, {FontFamily::proportional(), 14.0f}).font->FindGlyphNoFallback('*');
    return Champ{glyphes_dessines(h.dessin(), rect, etoile), ctx->InputTextState.ScrollX,
                 ctx->InputTextState.Stb.cursor};
  };
  for (const char* caractere : {"中", "П", "W", "x"}) {
    std::string texte;
    for (int i = 0; i < 32; ++i) texte += caractere;
    SCOPED_TRACE(texte);
    const Champ tape = remplir(texte, false);
    const Champ colle = remplir(texte, true);
    EXPECT_EQ(tape.etoiles, 32);
    EXPECT_EQ(colle.etoiles, 32);
    EXPECT_EQ(colle.defilement, tape.defilement);
    EXPECT_EQ(colle.curseur, tape.curseur);
  }
}

// Every file under the folder, with the SHA-256 of its bytes.
std::map<std::string, std::string> fichiers_sous(const std::filesystem::path& dossier) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dossier)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = test_support::sha256_hex(test_support::lire_fichier(e.path()));
  }
  return out;
}

// A shown password's characters are drawn, baked for this run only: the
// cache folder of atlases holds the same files, byte for byte, before the
// password showed them and after, both once they are baked and once another
// field's text has been baked after them (an atlas of that bake would hold
// them too). What the other field shows is drawn as well. The password's
// characters come from a system face (Armenian, or an emoji past U+FFFF,
// baked into the field's font alone) or from a block of the embedded face
// (Cyrillic); the other field's, Hebrew, from a system face.
TEST(PolicesDesChamps, UnMotDePasseAfficheNeLaisseRienDansLeCacheDesAtlas) {
  for (const char* secret : {"Աբ", "Жж", "\U0001F600"}) {
    SCOPED_TRACE(secret);
    test_support::DossierTemporaire cache;
    harnais::Harnais h;
    ImGuiContext* ctx = h.ctx();
    FontRegistry& polices = shell(ctx).fonts;
    polices.atlas_cache = cache.chemin();
    polices.pending = polices.current;
    ASSERT_TRUE(update_fonts(ctx));
    const auto au_depart = fichiers_sous(cache.chemin());
    ASSERT_EQ(au_depart.size(), 1u) << "the atlas of the start, kept";

    Champs champs;
    const auto ecran = [&] { champs.dessiner(); };
    const struct {
      std::string* texte;
      const char* ecrit;
      ImRect rect;
      const char* nom;
    } etapes[] = {
        {&champs.mot_de_passe, secret, Champs::rect_mot_de_passe, "the shown password"},
        {&champs.email, "שלום", Champs::rect_email, "the e-mail field, after the password"},
    };
    for (const auto& e : etapes) {
      SCOPED_TRACE(e.nom);
      *e.texte = e.ecrit;
      const auto cuit = [&] {
        return tous_les_glyphes(pick_font(ctx, {FontFamily::proportional(), 14.0f}).font, e.ecrit);
      };
      for (int i = 0; i < 4 && !cuit(); ++i) h.frame(ecran);
      h.frame(ecran);
      const FontPick p = pick_font(ctx, {FontFamily::proportional(), 14.0f});
      ASSERT_TRUE(tous_les_glyphes(p.font, e.ecrit)) << "never baked";
      const std::string_view texte(e.ecrit);
      for (std::size_t pos = 0; pos < texte.size();) {
        const char32_t c = texte::suivant(texte, pos);
        EXPECT_EQ(glyphes_dessines(h.dessin(), e.rect, p.font->FindGlyphNoFallback(static_cast<ImWchar>(c))), 1)
            << "U+" << std::hex << static_cast<unsigned>(c) << " drawn";
      }
      EXPECT_EQ(fichiers_sous(cache.chemin()), au_depart) << "a file of the cache was written";
    }
  }
}

}  // namespace

// The atlas read back from the cache folder is the one a bake gives: same
// pixels, same glyphs and metrics for every font; a damaged file is ignored.
TEST(CacheAtlas, RelitLAtlasCuitEtIgnoreUnFichierAbime) {
  namespace fs = std::filesystem;
  const fs::path dossier = fs::temp_directory_path() / ("velmora-atlas-" + std::to_string(::getpid()));
  fs::remove_all(dossier);
  auto cuire = [&](ImGuiContext* c) {
    shell(c).fonts.atlas_cache = dossier;
    polices::installer(c);
    EXPECT_TRUE(update_fonts(c));
  };
  auto identiques = [](ImFontAtlas* a, ImFontAtlas* b) {
    ASSERT_EQ(a->TexWidth, b->TexWidth);
    ASSERT_EQ(a->TexHeight, b->TexHeight);
    EXPECT_EQ(0, std::memcmp(a->TexPixelsAlpha8, b->TexPixelsAlpha8,
                             static_cast<std::size_t>(a->TexWidth) * static_cast<std::size_t>(a->TexHeight)));
    EXPECT_EQ(a->TexUvWhitePixel.x, b->TexUvWhitePixel.x);
    EXPECT_EQ(a->TexUvWhitePixel.y, b->TexUvWhitePixel.y);
    ASSERT_EQ(a->Fonts.Size, b->Fonts.Size);
    for (int i = 0; i < a->Fonts.Size; ++i) {
      const ImFont* f = a->Fonts[i];
      const ImFont* g = b->Fonts[i];
      EXPECT_EQ(f->FontSize, g->FontSize);
      EXPECT_EQ(f->Ascent, g->Ascent);
      EXPECT_EQ(f->Descent, g->Descent);
      EXPECT_EQ(f->FallbackChar, g->FallbackChar);
      EXPECT_EQ(f->EllipsisChar, g->EllipsisChar);
      EXPECT_EQ(f->DotChar, g->DotChar);
      EXPECT_EQ(f->ConfigDataCount, g->ConfigDataCount);
      ASSERT_EQ(f->Glyphs.Size, g->Glyphs.Size);
      EXPECT_EQ(0, std::memcmp(f->Glyphs.Data, g->Glyphs.Data, f->Glyphs.size_in_bytes())) << f->GetDebugName();
      ASSERT_EQ(f->IndexAdvanceX.Size, g->IndexAdvanceX.Size);
      EXPECT_EQ(0, std::memcmp(f->IndexAdvanceX.Data, g->IndexAdvanceX.Data, f->IndexAdvanceX.size_in_bytes()));
      ASSERT_EQ(f->IndexLookup.Size, g->IndexLookup.Size);
      EXPECT_EQ(0, std::memcmp(f->IndexLookup.Data, g->IndexLookup.Data, f->IndexLookup.size_in_bytes()));
      ASSERT_NE(g->FallbackGlyph, nullptr);
      EXPECT_EQ(f->FallbackGlyph - f->Glyphs.Data, g->FallbackGlyph - g->Glyphs.Data);
      EXPECT_EQ(f->FallbackAdvanceX, g->FallbackAdvanceX);
      EXPECT_EQ(0, std::memcmp(f->Used4kPagesMap, g->Used4kPagesMap, sizeof f->Used4kPagesMap));
      EXPECT_FALSE(g->DirtyLookupTables);
      EXPECT_EQ(f->ContainerAtlas == a, g->ContainerAtlas == b);
    }
  };
  ImGuiContext* cuit = ImGui::CreateContext();
  cuire(cuit);  // bakes and writes the file
  std::vector<fs::path> fichiers;
  for (const auto& e : fs::directory_iterator(dossier)) fichiers.push_back(e.path());
  ASSERT_EQ(fichiers.size(), 1u);
  ImGuiContext* relu = ImGui::CreateContext();
  cuire(relu);  // reads it back
  identiques(cuit->IO.Fonts, relu->IO.Fonts);
  EXPECT_EQ(pick_font(relu, FontId{FontFamily::named("bold"), 22.0f}).font->FontSize,
            pick_font(cuit, FontId{FontFamily::named("bold"), 22.0f}).font->FontSize);

  // One byte changed in the pixels, then a file cut short: baked again, the same.
  for (int cas = 0; cas < 2; ++cas) {
    {
      std::fstream f(fichiers[0], std::ios::in | std::ios::out | std::ios::binary);
      if (cas == 0) {
        f.seekp(-100, std::ios::end);
        f.put('\x5a');
      }
    }
    if (cas == 1) fs::resize_file(fichiers[0], fs::file_size(fichiers[0]) / 2);
    ImGuiContext* encore = ImGui::CreateContext();
    cuire(encore);
    identiques(cuit->IO.Fonts, encore->IO.Fonts);
    ImGui::DestroyContext(encore);
  }
  ImGui::DestroyContext(relu);
  ImGui::DestroyContext(cuit);
  fs::remove_all(dossier);
}
