// The keyboard as its keys are labelled, through the real input path: the
// hub's loop on an X server of this program's own whose layout each test sets
// (US, French AZERTY, German QWERTZ, Dvorak, Russian, Greek, Hebrew, and
// French, German or US with Russian, the Russian group in use), fed the key
// events a keyboard with that layout sends: the shortcuts and the editing
// keys, Alt or AltGr tapped in a text field, a modifier let go while another
// client grabs the keyboard, two editing keys pressed together, and Up and
// Down in a one-line field. A layout is
// set only on that server, never on the display other tests share, and is
// checked to have taken. Skipped without a display, as every window test is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ecrans/contexte.hpp"
#include "velmora_shell/widgets.hpp"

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
using boucle_commun::dans_le_courriel;
using boucle_commun::sur_la_connexion;

// A key as a keyboard with the layout has it: the one that carries a
// symbol, or, where it has a place, the key in that place (its XKB name).
struct Lettre {
  KeySym symbole;
  const char* place = nullptr;
};

void taper(Clavier& clavier, const Lettre& l) {
  if (l.place != nullptr) {
    clavier.taper_nommee(l.place);
  } else {
    clavier.taper(l.symbole);
  }
}
void raccourci(Clavier& clavier, const Lettre& l) {
  clavier.touche(XK_Control_L, true);
  taper(clavier, l);
  clavier.touche(XK_Control_L, false);
}

// A keyboard layout (one group, or a list of groups with the one in use),
// and the keys that carry the shortcuts' letters and the comma there: on a
// layout with a Latin group, the keys labelled so in that group; on a
// layout with none, the keys in the US letters' places, whatever their
// labels (the Greek key in Q's place carries ';', the Hebrew one '/').
struct Disposition {
  const char* nom;
  const char* variante;
  unsigned groupe;  // the group in use
  Lettre a, c, f, q, v, x, y, z, virgule;
};

void PrintTo(const Disposition& d, std::ostream* os) {
  *os << d.nom << (*d.variante != '\0' ? " " : "") << d.variante << " group " << d.groupe;
}

std::string nom_du_cas(const ::testing::TestParamInfo<Disposition>& i) {
  std::string nom = std::string(i.param.nom) + (*i.param.variante != '\0' ? "_" : "") + i.param.variante;
  std::replace(nom.begin(), nom.end(), ',', '_');
  return i.param.groupe == 0 ? nom : nom + "_group" + std::to_string(i.param.groupe + 1);
}

constexpr Disposition latine(const char* nom, const char* variante = "", unsigned groupe = 0) {
  return {nom, variante, groupe, {XK_a}, {XK_c}, {XK_f}, {XK_q}, {XK_v}, {XK_x}, {XK_y}, {XK_z}, {XK_comma}};
}
constexpr Disposition sans_latin(const char* nom) {
  return {nom,          "",           0,            {0, "AC01"}, {0, "AB03"}, {0, "AC04"},
          {0, "AD01"}, {0, "AB04"}, {0, "AB02"}, {0, "AD06"}, {0, "AB01"}, {0, "AB08"}};
}

const Disposition dispositions[] = {
    latine("us"),
    latine("fr"),
    latine("de"),
    latine("us", "dvorak"),
    sans_latin("ru"),
    sans_latin("gr"),
    sans_latin("il"),
    // Two groups, the Russian one in use: the shortcuts read the Latin one's labels.
    latine("fr,ru", "", 1),
    latine("de,ru", "", 1),
    latine("us,ru", "", 1),
};

// The server set to the layout and its group; fails the test (false) when
// it cannot be, or when the server does not say it took.
bool disposer(ServeurX& s, const Disposition& d) {
  const auto refus = s.disposer(d.nom, d.variante);
  EXPECT_FALSE(refus.has_value()) << *refus;
  if (refus) return false;
  Display* ecran = XOpenDisplay(s.nom().c_str());
  if (ecran == nullptr) {
    ADD_FAILURE() << "no connection to " << s.nom();
    return false;
  }
  XkbLockGroup(ecran, XkbUseCoreKbd, d.groupe);
  XkbStateRec etat{};
  const bool pris = XkbGetState(ecran, XkbUseCoreKbd, &etat) == Success && etat.group == d.groupe;
  XCloseDisplay(ecran);
  EXPECT_TRUE(pris) << "the group in use is " << static_cast<int>(etat.group) << ", not " << d.groupe;
  return pris;
}

// A test on this program's X server set to its layout: skipped without a
// display, failed when the server or its layout cannot be had.
class SurUneDisposition : public ::testing::TestWithParam<Disposition> {
 protected:
  void SetUp() override {
    const AffichagePropre& affichage = affichage_propre();
    if (affichage.sans_affichage) GTEST_SKIP() << "no display (run under Xvfb)";
    ASSERT_NE(affichage.serveur, nullptr) << "no X server of the test's own (Xvfb)";
    ASSERT_TRUE(disposer(*affichage.serveur, GetParam()));
  }
};

class ClavierSousXvfb : public SurUneDisposition {};

// Select all, cut, paste twice, undo, redo and undo again, typed after "12"
// and around "3" and "4": the field ends as "3124" only when each editing key
// acted as its label says (undo and redo taken for each other leave
// "312124"; a select all that quits the hub leaves the run).
void editer(Clavier& clavier, const Disposition& d) {
  clavier.taper("12");
  for (const Lettre& l : {d.a, d.x}) raccourci(clavier, l);
  clavier.taper("3");
  for (const Lettre& l : {d.v, d.v, d.z, d.y, d.z}) raccourci(clavier, l);
  clavier.taper("4");
  clavier.livrer();
}
constexpr std::string_view edite = "3124";

// Every shortcut of the hub and every editing key of its text fields, with
// Ctrl and the key that carries its letter, digit or sign on the layout: the
// e-mail field of the sign-in form edited, the sign-in sent with Tab and
// Return, Ctrl+, and Ctrl+1 to Ctrl+4 to their pages, Ctrl+F to the search
// field, edited in turn, Ctrl+Shift+C to the compact window, and Ctrl+Q
// closing the window, nothing before it.
TEST_P(ClavierSousXvfb, EachShortcutActsOnTheKeyThatCarriesItsLabel) {
  const Disposition& d = GetParam();
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Formulaire, Courriel, Connexion, Pages, Recherche, Edition, Compact, Quitter, Fini };
  std::atomic<Etape> etape{Etape::Formulaire};
  std::atomic<int> page_suivante{0};  // in the table below
  struct Page {
    Lettre touche;
    ecrans::Page page;
  };
  const std::vector<Page> pages = {{d.virgule, ecrans::Page::Parametres},
                                   {{XK_2}, ecrans::Page::ToutesLesApps},
                                   {{XK_3}, ecrans::Page::MisesAJour},
                                   {{XK_4}, ecrans::Page::Labs},
                                   {{XK_1}, ecrans::Page::Accueil}};
  // Read by the test once the run has ended.
  std::string courriel, recherche;
  int page = -1;
  bool compact = false, fermee = false;
  std::optional<Etape> fermee_a;  // the step at which the window closed
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        auto envoye = std::make_shared<bool>(false);  // this step's keys
        return [&, app, envoye, fenetre = c.fenetre](ImGuiContext* ctx, Clavier& clavier) {
          app->ui(ctx);
          courriel = app->gate.formulaire().email;
          recherche = app->recherche;
          page = app->page;
          compact = app->compact;
          if (glfwWindowShouldClose(fenetre) != GLFW_FALSE) {
            fermee_a = etape.load();
            etape = Etape::Fini;
            return;
          }
          const auto une_fois = [&](const std::function<void()>& touches) {
            if (*envoye) return;
            *envoye = true;
            touches();
            clavier.livrer();
          };
          const auto suivante = [&](Etape e) {
            *envoye = false;
            etape = e;
          };
          switch (etape.load()) {
            case Etape::Formulaire:
              // Once the e-mail field has the keyboard, as the sign-in screen gives it at first.
              if (ctx->ActiveId != velmora_shell::text_field_id(velmora_shell::sign_in_email_id)) return;
              une_fois([&] { editer(clavier, d); });
              suivante(Etape::Courriel);
              return;
            case Etape::Courriel:
              if (courriel != edite) return;
              une_fois([&] {
                clavier.taper(XK_Tab);
                clavier.taper("1234");
                clavier.taper(XK_Return);
              });
              suivante(Etape::Connexion);
              return;
            case Etape::Connexion:
              if (app->gate.compte()) suivante(Etape::Pages);
              return;
            case Etape::Pages: {
              const std::size_t i = static_cast<std::size_t>(page_suivante.load());
              if (*envoye && page != static_cast<int>(pages[i].page)) return;
              if (*envoye) {
                *envoye = false;
                if (++page_suivante == static_cast<int>(pages.size())) suivante(Etape::Recherche);
                return;
              }
              une_fois([&] { raccourci(clavier, pages[i].touche); });
              return;
            }
            case Etape::Recherche:
              une_fois([&] { raccourci(clavier, d.f); });
              if (ctx->ActiveId == widgets::id_recherche()) suivante(Etape::Edition);
              return;
            case Etape::Edition:
              une_fois([&] { editer(clavier, d); });
              if (recherche == edite) suivante(Etape::Compact);
              return;
            case Etape::Compact:
              une_fois([&] {
                clavier.touche(XK_Control_L, true);
                clavier.touche(XK_Shift_L, true);
                taper(clavier, d.c);
                clavier.touche(XK_Shift_L, false);
                clavier.touche(XK_Control_L, false);
              });
              if (compact) suivante(Etape::Quitter);
              return;
            case Etape::Quitter:
              une_fois([&] { raccourci(clavier, d.q); });
              return;
            case Etape::Fini:
              return;
          }
        };
      },
      etape, erreur);
  fermee = fermee_a.has_value();
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue && fermee && *fermee_a == Etape::Quitter)
      << "step " << static_cast<int>(fermee_a.value_or(etape.load()))
      << " (0, 1: the sign-in form edited, 2: signed in, 3: the pages, 4: the search field, 5: edited, 6: compact, "
         "7: quit) "
      << (fermee ? "where the window closed" : "where the run stopped") << "; the e-mail field \"" << courriel
      << "\", the search field \"" << recherche << "\", page " << page << " after " << page_suivante
      << " page shortcut(s), compact " << compact;
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

INSTANTIATE_TEST_SUITE_P(Dispositions, ClavierSousXvfb, ::testing::ValuesIn(dispositions), nom_du_cas);

// A tap of Alt as a keyboard with that layout sends it, by the keys' places.
struct TapeAlt {
  const char* quoi;
  const char* touche;          // the Alt key's XKB name
  std::optional<KeySym> avec;  // a key pressed and let go while it is held, which types nothing
};

class AltSousXvfb : public SurUneDisposition {};

// Alt tapped in the e-mail field of the sign-in form, left or right, alone or
// with a key that then types nothing: held for a frame at least, as a
// person's tap is, then let go. The field keeps the keyboard, and the text
// typed after each tap is there.
TEST_P(AltSousXvfb, AnAltTapKeepsTheTextTypedAfterIt) {
  const Disposition& d = GetParam();
  // On AZERTY the right one is AltGr, which types with F: it is tapped alone there.
  const bool altgr = std::string_view(d.nom) == "fr";
  std::vector<TapeAlt> tapes = {{"Left Alt alone", "LALT", std::nullopt},
                                {altgr ? "AltGr alone" : "Right Alt alone", "RALT", std::nullopt},
                                {"Left Alt with F", "LALT", XK_f}};
  if (!altgr) tapes.push_back({"Right Alt with F", "RALT", XK_f});
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Avant, Appui, Relache, Apres, Fini };
  std::atomic<Etape> etape{Etape::Avant};
  std::atomic<std::size_t> tape{0};
  std::atomic<bool> perdu{false};  // the field lost the keyboard
  std::string courriel;            // read by the test once the run has ended
  std::string erreur;
  const bool tenue = course->executer(
      dans_le_courriel(donnees.chemin(), service, courriel, perdu, [&](ImGuiContext* ctx, Clavier& clavier) {
        if (etape == Etape::Fini) return;
        const TapeAlt& t = tapes[tape];
        std::string attendu;
        for (std::size_t i = 0; i < tape; ++i) attendu += "ab";
        switch (etape.load()) {
          case Etape::Avant:
            if (courriel != attendu) return;
            clavier.taper("a");
            clavier.touche_nommee(t.touche, true);
            if (t.avec) clavier.taper(*t.avec);
            clavier.livrer();
            etape = Etape::Appui;
            return;
          case Etape::Appui:
            // ImGui sees the Alt held in this frame; it is let go for the next one.
            if (!ctx->IO.KeyAlt) return;
            clavier.touche_nommee(t.touche, false);
            clavier.livrer();
            etape = Etape::Relache;
            return;
          case Etape::Relache:
            if (ctx->IO.KeyAlt) return;
            clavier.taper("b");
            clavier.livrer();
            etape = Etape::Apres;
            return;
          case Etape::Apres:
            if (courriel != attendu + "ab") return;
            if (++tape == tapes.size()) {
              etape = Etape::Fini;
            } else {
              etape = Etape::Avant;
            }
            return;
          case Etape::Fini:
            return;
        }
      }),
      [&] { return etape == Etape::Fini || perdu; }, erreur,
      [&] { return static_cast<int>(tape * 10 + static_cast<std::size_t>(etape.load())); });
  EXPECT_TRUE(erreur.empty()) << erreur;
  const std::string quoi = tape < tapes.size() ? tapes[tape].quoi : "";
  EXPECT_FALSE(perdu) << quoi << ": the e-mail field lost the keyboard; it holds \"" << courriel << "\"";
  EXPECT_TRUE(tenue && !perdu && tape == tapes.size())
      << quoi << " (step " << static_cast<int>(etape.load()) << "): the e-mail field holds \"" << courriel << "\"";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

INSTANTIATE_TEST_SUITE_P(Dispositions, AltSousXvfb, ::testing::Values(latine("us"), latine("fr")), nom_du_cas);

// Two keys pressed together in the e-mail field of the sign-in form, the
// second before the first is let go, every event of them sent in one flush
// (the hub reads them at once), after "abc" typed: each key acts, in its
// order, and what is typed after them lands after them. ImGui repeats a held
// key here in every frame after its press, as it would once the key has been
// held long, whatever the frames' pace.
struct Accord {
  const char* quoi;
  std::vector<std::pair<KeySym, bool>> touches;  // pressed (true) or let go, in order
  bool x_apres;                                  // "x" typed after them, in the same flush
  const char* attendu;                           // the e-mail field then, in a, b, c and x
  std::string_view garde;                        // the field that then has the keyboard; none: nothing has
};

// The letters typed as a, b, c and x on the layout: its own where it has no Latin group.
struct Alphabet {
  KeySym touches[4];
  const char* textes[4];
};

Alphabet alphabet(const Disposition& d) {
  if (std::string_view(d.nom) == "ru") {
    return {{XK_Cyrillic_a, XK_Cyrillic_be, XK_Cyrillic_ve, XK_Cyrillic_ha}, {"а", "б", "в", "х"}};
  }
  return {{XK_a, XK_b, XK_c, XK_x}, {"a", "b", "c", "x"}};
}

class AccordsSousXvfb : public SurUneDisposition {};

TEST_P(AccordsSousXvfb, TwoKeysPressedTogetherBothAct) {
  const Disposition& d = GetParam();
  const Alphabet lettres = alphabet(d);
  const auto ecrire = [&](std::string_view motif) {
    std::string t;
    for (const char c : motif) t += lettres.textes[c == 'x' ? 3 : c - 'a'];
    return t;
  };
  using velmora_shell::sign_in_email_id;
  using velmora_shell::sign_in_password_id;
  const std::vector<Accord> accords = {
      {"Backspace pressed while Left is held",
       {{XK_Left, true}, {XK_BackSpace, true}, {XK_Left, false}, {XK_BackSpace, false}}, false, "ac", sign_in_email_id},
      {"Left pressed while Backspace is held, then x",
       {{XK_BackSpace, true}, {XK_Left, true}, {XK_BackSpace, false}, {XK_Left, false}}, true, "axb", sign_in_email_id},
      {"Escape pressed while Backspace is held",
       {{XK_BackSpace, true}, {XK_Escape, true}, {XK_Escape, false}, {XK_BackSpace, false}}, false, "ab", ""},
      // Enter hands the keyboard on to the password field.
      {"Enter pressed while Backspace is held",
       {{XK_BackSpace, true}, {XK_Return, true}, {XK_Return, false}, {XK_BackSpace, false}}, false, "ab",
       sign_in_password_id},
  };
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Avant, Tape, Accord, Fini };
  std::atomic<Etape> etape{Etape::Avant};
  std::atomic<std::size_t> accord{0};
  std::string courriel;  // read by the test once the run has ended
  ImGuiID actif = 0;
  std::string erreur;
  const ImGuiID champ = velmora_shell::text_field_id(sign_in_email_id);
  bool repetition_reglee = false;
  const bool tenue = course->executer(
      sur_la_connexion(donnees.chemin(), service, courriel, [&](ImGuiContext* ctx, Clavier& clavier) {
        actif = ctx->ActiveId;
        if (!repetition_reglee) {
          repetition_reglee = true;
          ctx->IO.KeyRepeatDelay = 0.0f;
          ctx->IO.KeyRepeatRate = 1e-4f;
        }
        if (etape == Etape::Fini) return;
        const Accord& a = accords[accord];
        switch (etape.load()) {
          case Etape::Avant:
            // The e-mail field has the keyboard (asked for again after a key took it away), emptied, then "abc".
            if (actif != champ) {
              velmora_shell::request_focus(ctx, champ);
              return;
            }
            raccourci(clavier, d.a);
            clavier.taper(XK_BackSpace);
            for (int i = 0; i < 3; ++i) clavier.taper(lettres.touches[i]);
            clavier.livrer();
            etape = Etape::Tape;
            return;
          case Etape::Tape:
            if (courriel != ecrire("abc")) return;
            for (const auto& [touche, appui] : a.touches) clavier.touche(touche, appui);
            if (a.x_apres) clavier.taper(lettres.touches[3]);
            clavier.livrer();
            etape = Etape::Accord;
            return;
          case Etape::Accord: {
            const ImGuiID garde = a.garde.empty() ? 0 : velmora_shell::text_field_id(a.garde);
            if (courriel != ecrire(a.attendu) || actif != garde) return;
            etape = ++accord == accords.size() ? Etape::Fini : Etape::Avant;
            return;
          }
          case Etape::Fini:
            return;
        }
      }),
      [&] { return etape == Etape::Fini; }, erreur,
      [&] { return static_cast<int>(accord * 10 + static_cast<std::size_t>(etape.load())); });
  EXPECT_TRUE(erreur.empty()) << erreur;
  const std::string quoi = accord < accords.size() ? accords[accord].quoi : "";
  EXPECT_TRUE(tenue && accord == accords.size())
      << quoi << " (step " << static_cast<int>(etape.load()) << ", 1: \"abc\" typed, 2: the keys sent): the e-mail "
      << "field holds \"" << courriel << "\", " << (accord < accords.size() ? ecrire(accords[accord].attendu) : "")
      << " wanted; the keyboard is with " << (actif == champ ? "the e-mail field"
                                               : actif == velmora_shell::text_field_id(sign_in_password_id)
                                                   ? "the password field"
                                                   : actif == 0 ? "nothing" : "another widget");
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

INSTANTIATE_TEST_SUITE_P(Dispositions, AccordsSousXvfb, ::testing::Values(latine("us"), sans_latin("ru")),
                         nom_du_cas);

// A modifier held in the e-mail field whose release another client takes:
// the test grabs the keyboard as a window manager does for Alt+Tab (or its
// window menu, Alt+Space), lets the key go while it holds the grab, and
// ungrabs.
struct Saisie {
  const char* quoi;
  const char* touche;            // the modifier's XKB name
  const char* tenue = nullptr;  // a key held from before the grab and let go during it too
};

class SaisieSousXvfb : public SurUneDisposition {};

// After each grab, "cd" is typed, then Ctrl+A and "X": the field holds "X"
// only when no modifier stayed down (an Alt left held makes Ctrl+A
// Ctrl+Alt+A, which selects nothing, and the field ends "abcdX"; a Ctrl left
// held swallows the typing), and ImGui then holds no key down.
TEST_P(SaisieSousXvfb, AModifierLetGoDuringAGrabIsNotLeftDown) {
  const std::vector<Saisie> saisies = {{"Alt+Tab", "LALT"},
                                       {"Right Alt, AltGr on AZERTY", "RALT"},
                                       {"Right Ctrl", "RCTL"},
                                       {"Left Shift", "LFSH"},
                                       {"Super", "LWIN"},
                                       {"End held through Alt+Tab", "LALT", "END"}};
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Avant, Tenu, Apres, Fini };
  std::atomic<Etape> etape{Etape::Avant};
  std::atomic<std::size_t> saisie{0};
  std::atomic<bool> perdu{false};
  std::string courriel;
  std::string bas;  // the GLFW keys ImGui holds down
  std::string erreur;
  const bool tenue = course->executer(
      dans_le_courriel(donnees.chemin(), service, courriel, perdu, [&](ImGuiContext* ctx, Clavier& clavier) {
        if (etape == Etape::Fini) return;
        const Saisie& s = saisies[saisie];
        const ImGuiIO& io = ctx->IO;
        bas.clear();
        for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown); ++k) {
          if (io.KeysDown[k]) bas += (bas.empty() ? "" : " ") + std::to_string(k);
        }
        switch (etape.load()) {
          case Etape::Avant:
            if (saisie > 0 && courriel != "X") return;
            clavier.raccourci(XK_Control_L, XK_a);
            clavier.taper("ab");
            if (s.tenue != nullptr) clavier.touche_nommee(s.tenue, true);
            clavier.touche_nommee(s.touche, true);
            clavier.livrer();
            etape = Etape::Tenu;
            return;
          case Etape::Tenu:
            // Once the hub holds the modifier down: grabbed, let go elsewhere, ungrabbed.
            if (courriel != "ab" || !(io.KeyAlt || io.KeyCtrl || io.KeyShift || io.KeySuper)) return;
            XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            XSync(d, False);
            clavier.relacher_ailleurs(s.touche);
            if (s.tenue != nullptr) clavier.relacher_ailleurs(s.tenue);
            XUngrabKeyboard(d, CurrentTime);
            XSync(d, False);
            clavier.taper("cd");
            clavier.raccourci(XK_Control_L, XK_a);
            clavier.taper("X");
            clavier.livrer();
            etape = Etape::Apres;
            return;
          case Etape::Apres:
            if (courriel != "X" || !bas.empty()) return;
            etape = ++saisie == saisies.size() ? Etape::Fini : Etape::Avant;
            return;
          case Etape::Fini:
            return;
        }
      }),
      [&] { return etape == Etape::Fini || perdu; }, erreur,
      [&] { return static_cast<int>(saisie * 10 + static_cast<std::size_t>(etape.load())); });
  XCloseDisplay(d);
  EXPECT_TRUE(erreur.empty()) << erreur;
  const std::string quoi = saisie < saisies.size() ? saisies[saisie].quoi : "";
  EXPECT_FALSE(perdu) << quoi << ": the e-mail field lost the keyboard; it holds \"" << courriel << "\"";
  EXPECT_TRUE(tenue && !perdu && saisie == saisies.size())
      << quoi << " (step " << static_cast<int>(etape.load()) << "): the e-mail field holds \"" << courriel
      << "\", keys held: " << (bas.empty() ? "none" : bas);
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

INSTANTIATE_TEST_SUITE_P(Dispositions, SaisieSousXvfb, ::testing::Values(latine("us"), latine("fr")), nom_du_cas);

// Up and Down in a one-line text field, the e-mail field of the sign-in form
// and then the search field: the field keeps the keyboard, Up puts the
// cursor at the start of the text and Down at its end (Shift+Down selects
// there), so that everything typed after them lands in the field.
TEST(ChampSousXvfb, UpAndDownKeepTheKeyboardInAOneLineField) {
  const AffichagePropre& affichage = affichage_propre();
  if (affichage.sans_affichage) GTEST_SKIP() << "no display (run under Xvfb)";
  ASSERT_NE(affichage.serveur, nullptr) << "no X server of the test's own (Xvfb)";
  ASSERT_TRUE(disposer(*affichage.serveur, latine("us")));
  auto course = Course::ouvrir();
  ASSERT_NE(course, nullptr);
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Courriel, Connexion, Recherche, Edition, Fini };
  std::atomic<Etape> etape{Etape::Courriel};
  std::atomic<bool> perdu{false};
  std::string courriel, recherche;
  std::string erreur;
  // "ab", Down, "cd", Up, "X", Down, Up, Shift+Down, "Y": each key where the cursor says.
  const auto editer = [](Clavier& clavier) {
    clavier.taper("ab");
    clavier.taper(XK_Down);
    clavier.taper("cd");
    clavier.taper(XK_Up);
    clavier.taper("X");
    clavier.taper(XK_Down);
    clavier.taper(XK_Up);
    clavier.taper(XK_Right);
    clavier.touche(XK_Shift_L, true);
    clavier.taper(XK_Down);
    clavier.touche(XK_Shift_L, false);
    clavier.taper("Y");
    clavier.livrer();
  };
  constexpr std::string_view edite = "XY";
  const ImGuiID champ = velmora_shell::text_field_id(velmora_shell::sign_in_email_id);
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        auto envoye = std::make_shared<bool>(false);
        return [&, app, envoye](ImGuiContext* ctx, Clavier& clavier) {
          app->ui(ctx);
          courriel = app->gate.formulaire().email;
          recherche = app->recherche;
          const auto une_fois = [&](const std::function<void()>& touches) {
            if (*envoye) return;
            *envoye = true;
            touches();
            clavier.livrer();
          };
          const auto suivante = [&](Etape e) {
            *envoye = false;
            etape = e;
          };
          switch (etape.load()) {
            case Etape::Courriel:
              if (!*envoye && ctx->ActiveId != champ) return;
              if (*envoye && ctx->ActiveId != champ) {
                perdu = true;
                etape = Etape::Fini;
                return;
              }
              une_fois([&] { editer(clavier); });
              if (courriel != edite) return;
              *envoye = false;
              une_fois([&] {
                clavier.taper(XK_Tab);
                clavier.taper("1234");
                clavier.taper(XK_Return);
              });
              etape = Etape::Connexion;
              return;
            case Etape::Connexion:
              if (app->gate.compte()) suivante(Etape::Recherche);
              return;
            case Etape::Recherche:
              une_fois([&] { clavier.raccourci(XK_Control_L, XK_f); });
              if (ctx->ActiveId == widgets::id_recherche()) suivante(Etape::Edition);
              return;
            case Etape::Edition:
              if (ctx->ActiveId != widgets::id_recherche()) {
                perdu = true;
                etape = Etape::Fini;
                return;
              }
              une_fois([&] { editer(clavier); });
              if (recherche == edite) etape = Etape::Fini;
              return;
            case Etape::Fini:
              return;
          }
        };
      },
      etape, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue && !perdu) << "step " << static_cast<int>(etape.load())
                               << " (0: the e-mail field, 1: signed in, 2, 3: the search field)"
                               << (perdu ? ", where the field lost the keyboard" : "") << "; the e-mail field \""
                               << courriel << "\", the search field \"" << recherche << "\"";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

}  // namespace
