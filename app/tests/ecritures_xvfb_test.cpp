// Characters of scripts beyond Latin typed or pasted in a text field, through
// the real input path: the hub's loop on an X server of this program's own
// whose layout each case sets (Russian, Greek, Vietnamese), fed the key
// events a keyboard with that layout sends. What the field shows is baked
// into the font atlas before the next frame, as the hub's own texts are.
// Skipped without a display, as every window test is.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "texte.hpp"
#include "velmora_shell/polices_systeme.hpp"

// Last: X11's headers come with it.
#include "boucle_commun.hpp"

namespace {

using affichage_commun::affichage_propre;
using affichage_commun::AffichagePropre;
using affichage_commun::ServeurX;
using boucle_commun::Clavier;
using boucle_commun::Course;
using boucle_commun::hub;
using boucle_commun::ServiceTemoin;
using boucle_commun::sur_la_connexion;

// A text put in the e-mail field of the sign-in form, where nothing else on
// the screen repeats it: typed key by key on a layout, or pasted with Ctrl+V.
struct Saisie {
  const char* nom;
  const char* disposition;
  std::vector<KeySym> touches;  // typed, each on the key that carries it
  const char* colle;            // pasted when not empty
  const char* attendu;          // what the field then holds
};

void PrintTo(const Saisie& s, std::ostream* os) { *os << s.nom; }

const Saisie saisies[] = {
    {"Cyrillic_typed_on_ru", "ru",
     {XK_Cyrillic_pe, XK_Cyrillic_er, XK_Cyrillic_i, XK_Cyrillic_ve, XK_Cyrillic_ie, XK_Cyrillic_te}, "", "привет"},
    {"Greek_typed_on_gr", "gr",
     {XK_Greek_kappa, XK_Greek_alpha, XK_Greek_lambda, XK_Greek_eta, XK_Greek_mu, XK_Greek_epsilon, XK_Greek_rho,
      XK_Greek_alpha},
     "", "καλημερα"},
    // The Vietnamese layout types ư and ơ (Latin Extended-B) on keys of their
    // own, and a tone as a combining mark after its letter.
    {"Vietnamese_typed_on_vn", "vn",
     {XK_v, XK_i, XK_ecircumflex, 0x1000323, XK_t, XK_space, XK_uhorn, XK_ohorn}, "", "viê\u0323t ươ"},
    {"Vietnamese_and_Latin_Extended_B_pasted", "us", {}, "Tiếng Việt Ǎǧ Șț", "Tiếng Việt Ǎǧ Șț"},
};

std::string nom_du_cas(const ::testing::TestParamInfo<Saisie>& i) { return i.param.nom; }

// Whether the compiled-in text faces are baked with the character, or with
// its block once it is shown (Latin, Greek, Cyrillic, Latin Extended Additional).
bool embarque(char32_t c) {
  return c <= 0x024F || (c >= 0x0370 && c <= 0x052F) || (c >= 0x1E00 && c <= 0x1EFF);
}

// The characters of the text the field's font still draws as U+FFFD, leaving
// out those no installed font has (they stay U+FFFD).
std::vector<char32_t> sans_glyphe(ImGuiContext* ctx, std::string_view texte) {
  const velmora_shell::FontPick p = velmora_shell::pick_font(ctx, {velmora_shell::FontFamily::proportional(), 14.0f});
  std::vector<char32_t> manquants;
  for (std::size_t pos = 0; pos < texte.size();) {
    const char32_t c = texte::suivant(texte, pos);
    if (p.font == nullptr || !velmora_shell::has_glyph(*p.font, static_cast<ImWchar>(c))) manquants.push_back(c);
  }
  std::erase_if(manquants, [](char32_t c) { return !embarque(c) && !velmora_shell::system_face_for(c).has_value(); });
  return manquants;
}

class EcrituresSousXvfb : public ::testing::TestWithParam<Saisie> {
 protected:
  void SetUp() override {
    const AffichagePropre& affichage = affichage_propre();
    if (affichage.sans_affichage) GTEST_SKIP() << "no display (run under Xvfb)";
    ASSERT_NE(affichage.serveur, nullptr) << "no X server of the test's own (Xvfb)";
    const auto refus = affichage.serveur->disposer(GetParam().disposition);
    ASSERT_FALSE(refus.has_value()) << *refus;
    // The layout took: each key the case presses is on the keyboard now (no
    // key carries V on the Russian layout, nor the other cases' letters on US).
    std::vector<KeySym> touches = GetParam().touches;
    if (*GetParam().colle != '\0') touches.push_back(XK_v);
    Display* d = affichage_commun::ouvrir();
    ASSERT_NE(d, nullptr);
    for (const KeySym k : touches) EXPECT_NE(XKeysymToKeycode(d, k), 0) << "no key carries 0x" << std::hex << k;
    XCloseDisplay(d);
  }
};

// The text typed or pasted in the e-mail field of the sign-in form, which has
// the keyboard at first: once the field holds it, the frames after bake its
// characters, with nothing but the field showing them.
TEST_P(EcrituresSousXvfb, WhatAFieldShowsIsBakedBeforeTheNextFrame) {
  const Saisie& s = GetParam();
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Champ, Tenu, Saisie, Cuisson, Fini };
  std::atomic<Etape> etape{Etape::Champ};
  // Read by the test once the run has ended.
  std::string courriel;
  std::vector<char32_t> manquants;
  std::string erreur;
  const ImGuiID champ = velmora_shell::text_field_id(velmora_shell::sign_in_email_id);
  const bool tenue = course->executer(
      sur_la_connexion(donnees.chemin(), service, courriel, [&](ImGuiContext* ctx, Clavier& clavier) {
        switch (etape.load()) {
          case Etape::Champ:
            if (ctx->ActiveId == champ) etape = Etape::Tenu;
            return;
          case Etape::Tenu:
            // The keys come once the field has had the keyboard for a whole frame.
            if (ctx->ActiveId != champ) return;
            if (*s.colle != '\0') {
              ImGui::SetClipboardText(s.colle);
              clavier.raccourci(XK_Control_L, XK_v);
            }
            for (const KeySym k : s.touches) clavier.taper(k);
            clavier.livrer();
            etape = Etape::Saisie;
            return;
          case Etape::Saisie:
            if (courriel == s.attendu) etape = Etape::Cuisson;
            return;
          case Etape::Cuisson:
            manquants = sans_glyphe(ctx, courriel);
            if (manquants.empty()) etape = Etape::Fini;
            return;
          case Etape::Fini:
            return;
        }
      }),
      etape, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  std::ostringstream sans;
  for (const char32_t c : manquants) sans << " U+" << std::hex << std::uppercase << static_cast<unsigned>(c);
  EXPECT_TRUE(tenue && etape == Etape::Fini)
      << "step " << static_cast<int>(etape.load())
      << " (0, 1: the field to take the keyboard, 2: the text to land in it, 3: its characters to be baked); the "
         "e-mail field holds \""
      << courriel << "\", drawn without a glyph:" << sans.str();
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

INSTANTIATE_TEST_SUITE_P(Saisies, EcrituresSousXvfb, ::testing::ValuesIn(saisies), nom_du_cas);

}  // namespace
