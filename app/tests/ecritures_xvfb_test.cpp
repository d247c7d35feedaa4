// Characters of scripts beyond Latin typed or pasted in a text field, through
// the real input path: the hub's loop on an X server of this program's own
// whose layout each case sets (Russian, Greek, Vietnamese), fed the key
// events a keyboard with that layout sends. What the field shows is baked
// into the font atlas before the next frame, as the hub's own texts are.
// Characters past U+FFFF typed on a key that carries one or pasted stay whole
// in the fields, in a copy and in the sign-in sent.
// Skipped without a display, as every window test is.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// A character past U+FFFF on a key of its own, as a keyboard whose layout has
// one sends it: the first key the layout leaves empty now carries it. Made
// before the hub opens the display, whose key map it reads once.
std::optional<std::string> lier_a_une_touche_libre(KeySym symbole) {
  Display* d = affichage_commun::ouvrir();
  if (d == nullptr) return "cannot open the display";
  int min = 0, max = 0, par_touche = 0;
  XDisplayKeycodes(d, &min, &max);
  KeySym* carte = XGetKeyboardMapping(d, static_cast<KeyCode>(min), max - min + 1, &par_touche);
  int libre = 0;
  for (int k = min; carte != nullptr && k <= max && libre == 0; ++k) {
    const KeySym* s = carte + (k - min) * par_touche;
    if (std::all_of(s, s + par_touche, [](KeySym x) { return x == NoSymbol; })) libre = k;
  }
  if (carte != nullptr) XFree(carte);
  if (libre != 0) {
    XChangeKeyboardMapping(d, libre, 1, &symbole, 1);
    XSync(d, False);
  }
  const bool lie = libre != 0 && XKeysymToKeycode(d, symbole) != 0;
  XCloseDisplay(d);
  if (!lie) return "no free key to carry the symbol";
  return std::nullopt;
}

class AuDelaDeUFFFFSousXvfb : public ::testing::TestWithParam<const char*> {};

// A text past U+FFFF on the e-mail field pasted, then copied back whole; the
// password typed with such a character on its key, then the same text pasted
// after it; and the sign-in sent with both whole. Shortcuts by their keys'
// places, which a Russian layout keeps.
TEST_P(AuDelaDeUFFFFSousXvfb, TypedOrPastedItStaysInTheFieldAndTheSignInSendsItWhole) {
  const AffichagePropre& affichage = affichage_propre();
  if (affichage.sans_affichage) GTEST_SKIP() << "no display (run under Xvfb)";
  ASSERT_NE(affichage.serveur, nullptr) << "no X server of the test's own (Xvfb)";
  const auto refus = affichage.serveur->disposer(GetParam());
  ASSERT_FALSE(refus.has_value()) << *refus;
  constexpr KeySym emoji = 0x1000000 | 0x1F600;  // U+1F600 as a Unicode keysym
  const auto lien = lier_a_une_touche_libre(emoji);
  ASSERT_FALSE(lien.has_value()) << *lien;

  const std::string texte = "a\U0001F600b\U00020BB7c";
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Champ, Tenu, Colle, Copie, Envoi, Fini };
  std::atomic<Etape> etape{Etape::Champ};
  std::string courriel, presse_papiers, erreur;
  const ImGuiID champ = velmora_shell::text_field_id(velmora_shell::sign_in_email_id);
  const auto raccourci = [](Clavier& clavier, const char* place) {
    clavier.touche(XK_Control_L, true);
    clavier.taper_nommee(place);
    clavier.touche(XK_Control_L, false);
  };
  const bool tenue = course->executer(
      sur_la_connexion(donnees.chemin(), service, courriel, [&](ImGuiContext* ctx, Clavier& clavier) {
        switch (etape.load()) {
          case Etape::Champ:
            if (ctx->ActiveId == champ) etape = Etape::Tenu;
            return;
          case Etape::Tenu:
            // The keys come once the field has had the keyboard for a whole frame.
            if (ctx->ActiveId != champ) return;
            ImGui::SetClipboardText(texte.c_str());
            raccourci(clavier, "AB04");  // V
            clavier.livrer();
            etape = Etape::Colle;
            return;
          case Etape::Colle:
            if (courriel != texte) return;
            ImGui::SetClipboardText("");
            raccourci(clavier, "AC01");  // A
            raccourci(clavier, "AB03");  // C
            clavier.livrer();
            etape = Etape::Copie;
            return;
          case Etape::Copie:
            presse_papiers = ImGui::GetClipboardText() != nullptr ? ImGui::GetClipboardText() : "";
            if (presse_papiers != texte) return;
            clavier.taper(XK_Tab);
            clavier.taper(emoji);
            raccourci(clavier, "AB04");
            clavier.taper(XK_Return);
            clavier.livrer();
            etape = Etape::Envoi;
            return;
          case Etape::Envoi:
            if (service->connexions > 0) etape = Etape::Fini;
            return;
          case Etape::Fini:
            return;
        }
      }),
      etape, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue && etape == Etape::Fini)
      << "step " << static_cast<int>(etape.load())
      << " (0, 1: the field to take the keyboard, 2: the paste to land, 3: the copy to give the text back, 4: the "
         "sign-in to be sent); the e-mail field holds \""
      << courriel << "\", the clipboard \"" << presse_papiers << "\"";
  {
    const std::lock_guard g(service->m);
    EXPECT_EQ(service->identifiants,
              (std::vector<std::pair<std::string, std::string>>{{texte, "\U0001F600" + texte}}));
  }
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

INSTANTIATE_TEST_SUITE_P(Dispositions, AuDelaDeUFFFFSousXvfb, ::testing::Values("us", "ru"));

}  // namespace
