// The native loop on a display, as the window tests run it: a keyboard and a
// mouse that send their events straight to the loop's window, one run of the
// loop until a condition holds, and the hub on it with an account service and
// an engine of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "affichage_commun.hpp"
#include "application/hub_app.hpp"
#include "connexion/session.hpp"
#include "entree/boucle.hpp"
#include "support.hpp"
#include "velmora_shell.hpp"

// X11's headers last: their macros (None, Success, Status…) clash with names of ours.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace boucle_commun {

namespace fs = std::filesystem;
using velmora_suite_brivane::Account;

// The events a keyboard and a mouse would send, sent straight to one window
// through the test's own connection to the display.
class Clavier {
 public:
  Clavier(Display* d, Window fenetre) : d_(d), fenetre_(fenetre) {}

  // The key that carries the symbol on the display's layout. A symbol that
  // no key carries there fails the test: no keyboard sends it (and the
  // display's input method would read past the event of a key 0).
  void touche(KeySym symbole, bool appui) {
    const KeyCode code = XKeysymToKeycode(d_, symbole);
    if (code == 0) {
      const char* nom = XKeysymToString(symbole);
      ADD_FAILURE() << "no key carries " << (nom != nullptr ? nom : "that symbol") << " on this layout";
      return;
    }
    touche_code(code, appui);
  }
  // The key in that place on the keyboard, by its XKB name ("LALT", "RALT"),
  // whatever the layout puts on it.
  void touche_nommee(std::string_view nom, bool appui) {
    const KeyCode code = code_nomme(nom);
    if (code == 0) {
      ADD_FAILURE() << "no key named " << nom << " on this keyboard";
      return;
    }
    touche_code(code, appui);
  }
  void taper(KeySym symbole) {
    touche(symbole, true);
    touche(symbole, false);
  }
  void taper_nommee(std::string_view nom) {
    touche_nommee(nom, true);
    touche_nommee(nom, false);
  }
  // The key in that place let go while another client holds the keyboard (a
  // window manager's grab, as at the end of Alt+Tab): the window never sees
  // it, only the state of the events after it.
  void relacher_ailleurs(std::string_view nom) {
    const KeyCode code = code_nomme(nom);
    if (code == 0) ADD_FAILURE() << "no key named " << nom << " on this keyboard";
    etat_ &= ~masque_de(code);
  }
  // Each character on its key, with Shift held for the ones that need it.
  void taper(std::string_view texte) {
    for (const char c : texte) {
      const auto symbole = static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(d_, symbole);
      const bool majuscule = code != 0 && premier_niveau(code) != symbole;
      if (majuscule) touche(XK_Shift_L, true);
      taper(symbole);
      if (majuscule) touche(XK_Shift_L, false);
    }
  }
  void raccourci(KeySym modificateur, KeySym symbole) {
    touche(modificateur, true);
    taper(symbole);
    touche(modificateur, false);
  }
  void cliquer() {
    for (const bool appui : {true, false}) {
      XButtonEvent e = evenement<XButtonEvent>(appui ? ButtonPress : ButtonRelease);
      e.button = Button1;
      envoyer(e, appui ? ButtonPressMask : ButtonReleaseMask);
    }
  }
  // The pointer moved to a point of the window (in its pixels).
  void deplacer(ImVec2 point) {
    XMotionEvent e = evenement<XMotionEvent>(MotionNotify);
    e.x = static_cast<int>(point.x);
    e.y = static_cast<int>(point.y);
    envoyer(e, PointerMotionMask);
  }
  // Once the display has taken every event, they all wait for the window's next look at its events.
  void livrer() { XSync(d_, False); }

 private:
  template <class E>
  E evenement(int type) {
    E e{};
    e.type = type;
    e.display = d_;
    e.window = fenetre_;
    e.root = DefaultRootWindow(d_);
    // Apart, as a typist's keys are: the window system takes a release
    // followed at once by a press of the same key for the key held down.
    temps_ += 50;
    e.time = temps_;
    e.x = e.y = e.x_root = e.y_root = 1;
    e.state = etat_ | XkbBuildCoreState(0, groupe());
    e.same_screen = True;
    return e;
  }
  template <class E>
  void envoyer(E& e, long masque) {
    XSendEvent(d_, fenetre_, False, masque, reinterpret_cast<XEvent*>(&e));
  }
  void touche_code(KeyCode code, bool appui) {
    XKeyEvent e = evenement<XKeyEvent>(appui ? KeyPress : KeyRelease);
    e.keycode = code;
    envoyer(e, appui ? KeyPressMask : KeyReleaseMask);
    const unsigned masque = masque_de(code);
    etat_ = appui ? (etat_ | masque) : (etat_ & ~masque);
  }
  // The modifier a key sets in the state of the events after it, as the
  // display's modifier map says (Shift, Control; an Alt in Mod1, AltGr in Mod5
  // on most layouts); none for the other keys.
  unsigned masque_de(KeyCode code) const {
    XModifierKeymap* carte = XGetModifierMapping(d_);
    unsigned masque = 0;
    for (int m = 0; m < 8 && masque == 0; ++m) {
      for (int k = 0; k < carte->max_keypermod; ++k) {
        if (carte->modifiermap[m * carte->max_keypermod + k] == code) masque = 1u << m;
      }
    }
    XFreeModifiermap(carte);
    return masque;
  }
  // The layout's group in use (the second of "fr,ru" once locked to it),
  // which a keyboard's events carry in their state.
  unsigned groupe() const {
    XkbStateRec etat{};
    return XkbGetState(d_, XkbUseCoreKbd, &etat) == Success ? etat.group : 0;
  }
  // What the key types without Shift in the group in use; a key the same in
  // every group has only the first (the digits of "us,ru").
  KeySym premier_niveau(KeyCode code) const {
    const KeySym s = XkbKeycodeToKeysym(d_, code, static_cast<int>(groupe()), 0);
    return s != NoSymbol ? s : XkbKeycodeToKeysym(d_, code, 0, 0);
  }
  KeyCode code_nomme(std::string_view nom) const {
    XkbDescPtr clavier = XkbGetMap(d_, 0, XkbUseCoreKbd);
    KeyCode code = 0;
    if (clavier != nullptr && XkbGetNames(d_, XkbKeyNamesMask, clavier) == Success) {
      for (int k = clavier->min_key_code; k <= clavier->max_key_code && code == 0; ++k) {
        const char* n = clavier->names->keys[k].name;
        if (std::string_view(n, ::strnlen(n, XkbKeyNameLength)) == nom) code = static_cast<KeyCode>(k);
      }
    }
    if (clavier != nullptr) XkbFreeKeyboard(clavier, 0, True);
    return code;
  }

  Display* d_;
  Window fenetre_;
  unsigned etat_ = 0;
  Time temps_ = 1000;
};

// One run of the real loop until a condition holds. The test's frame body
// runs after the loop's own work in every frame, with the test's keyboard
// for the window; a watchdog thread ends the run once the condition holds, or
// after test_support::delai_attente (the loop asleep for good). That limit
// runs from the first frame: the start before it (a window, a GL context,
// fonts baked) takes tens of seconds under ThreadSanitizer on a loaded
// machine, and has a limit of its own. A run of several steps says which
// step it is at (`etape`): the limit then runs from the last step made, since
// slow frames slow every step of a run that goes on.
class Course {
 public:
  using Corps = std::function<void(ImGuiContext*, Clavier&)>;
  using Createur = std::function<Corps(const entree::Creation&)>;

  // Null when there is no display.
  // None without a display to run on; a display named but never reachable fails the test.
  static std::unique_ptr<Course> ouvrir() {
    Display* d = affichage_commun::ouvrir();
    if (d == nullptr) return nullptr;
    return std::unique_ptr<Course>(new Course(d));
  }
  ~Course() { XCloseDisplay(d_); }
  Course(const Course&) = delete;
  Course& operator=(const Course&) = delete;

  // The window of the next runs made as with "--compact".
  void compacte() { compacte_ = true; }

  // A run of steps that ends at its step Fini.
  template <class Etape>
  bool executer(const Createur& createur, const std::atomic<Etape>& etape, std::string& erreur) {
    return executer(
        createur, [&] { return etape == Etape::Fini; }, erreur, [&] { return static_cast<int>(etape.load()); });
  }

  // Whether the condition came before the limit; the loop's failure in `erreur`.
  bool executer(const Createur& createur, const std::function<bool()>& condition, std::string& erreur,
                const std::function<int()>& etape = nullptr) {
    entree::DescriptionFenetre description = entree::decrire_fenetre(compacte_);
    std::thread gardien([&] {
      const bool demarree = test_support::attendre_que([&] {
        const std::lock_guard g(m_);
        return demarree_ || fermee_;
      });
      bool tenue = false;
      for (int vue = etape ? etape() : 0; demarree;) {
        bool avance = false;
        tenue = test_support::attendre_que([&] {
          if (condition()) return true;
          avance = etape && etape() != vue;
          return avance;
        });
        if (!avance) break;
        vue = etape();
      }
      const std::lock_guard g(m_);
      sans_premiere_image_ = !demarree;
      tenue_ = tenue;
      fin_ = true;
      if (!fermee_ && reveil_) reveil_->demander();
    });
    const auto r = entree::executer(description, [&](const entree::Creation& c) -> entree::Cadre {
      {
        const std::lock_guard g(m_);
        reveil_ = c.reveil;
      }
      clavier_ = std::make_unique<Clavier>(d_, glfwGetX11Window(c.fenetre));
      Corps corps = createur(c);
      return [this, corps, fenetre = c.fenetre](ImGuiContext* ctx) {
        {
          // Ended: the state stays as the watchdog found it.
          const std::lock_guard g(m_);
          if (fin_) {
            fermee_ = true;
            glfwSetWindowShouldClose(fenetre, GLFW_TRUE);
            return;
          }
        }
        if (premiere_) {
          premiere_ = false;
          {
            const std::lock_guard g(m_);
            demarree_ = true;
          }
          ecarter();
          garder_pilote_opengl();
        }
        corps(ctx, *clavier_);
      };
    });
    {
      const std::lock_guard g(m_);
      fermee_ = true;
    }
    gardien.join();
    if (!r) {
      erreur = r.erreur();
    } else if (sans_premiere_image_) {
      erreur = "no first frame within " + std::to_string(test_support::delai_attente.count()) + " s";
    }
    return tenue_;
  }

  // No keyboard focus for the window, and the pointer away from it: other
  // windows of the display come and go without sending it focus changes
  // (which would make ImGui drop the keys held down). Done before the first
  // frame's body; again after the hub gave its window the focus itself (the
  // large mode's commands do), once that frame's focus change has come.
  void ecarter() {
    XSetInputFocus(d_, None, RevertToNone, CurrentTime);
    XWindowAttributes a{};
    XGetWindowAttributes(d_, DefaultRootWindow(d_), &a);
    XWarpPointer(d_, None, DefaultRootWindow(d_), 0, 0, 0, 0, a.width - 1, a.height - 1);
    XSync(d_, False);
  }

 private:
  explicit Course(Display* d) : d_(d) {}

  // Mesa's driver, unloaded when GLFW ends, takes with it the last pointers
  // to memory it never frees, which the leak checker then reports: it stays
  // loaded to the end of the test process (the hub ends GLFW only to exit).
  static void garder_pilote_opengl() {
    dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void*) {
          if (std::string_view(module->dlpi_name).ends_with("_dri.so")) {
            (void)dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
          }
          return 0;
        },
        nullptr);
  }

  Display* d_;
  std::unique_ptr<Clavier> clavier_;
  bool premiere_ = true;
  bool compacte_ = false;
  std::mutex m_;
  reveil::Poignee reveil_;
  bool demarree_ = false, sans_premiere_image_ = false, fin_ = false, fermee_ = false, tenue_ = false;
};

// An account service of the test's own: every sign-in is written down and
// let in; the account's photo, when it has one, comes after a delay.
struct ServiceTemoin final : connexion::Backend {
  mutable std::mutex m;
  mutable std::vector<std::pair<std::string, std::string>> identifiants;
  mutable std::atomic<int> connexions{0};
  std::string avatar;               // the photo's address; empty: no photo
  std::vector<std::uint8_t> photo;  // the bytes served at that address
  std::chrono::milliseconds delai_photo{0};
  mutable test_support::Porte porte_photo;  // the photo is sent once it opens
  std::string_view server() const override { return "https://brivane.cloud"; }
  Resultat<Account, connexion::EchecBackend> login(std::string_view email, std::string_view mdp) const override {
    {
      const std::lock_guard g(m);
      identifiants.emplace_back(email, mdp);
    }
    ++connexions;
    return Account{"jeton", "Ada Lovelace", std::string(email), avatar, "Talent", true, false};
  }
  Resultat<Account, connexion::EchecBackend> check(std::string_view) const override {
    return Account{"jeton", "Ada Lovelace", "ada@x.fr", avatar, "Talent", true, false};
  }
  std::optional<std::vector<std::uint8_t>> download(std::string_view adresse) const override {
    if (adresse != avatar || photo.empty()) return std::nullopt;
    porte_photo.passer();
    std::this_thread::sleep_for(delai_photo);
    return photo;
  }
};

// An engine with nothing installed and nothing to do.
struct MoteurInerte final : modele::Moteur {
  modele::Instantane instantane() override { return {}; }
  void verifier(modele::Contexte) override {}
  void regler_jeton(std::optional<std::string>) override {}
  void regler_equipe(bool) override {}
  void installer(velmora_shell::VelmoraApp, modele::Canal, modele::Contexte) override {}
  void annuler(velmora_shell::VelmoraApp) override {}
  modele::Resultat ouvrir(velmora_shell::VelmoraApp) override { return {}; }
  std::optional<std::string> prendre_message() override { return std::nullopt; }
  void demander_fermeture(velmora_shell::VelmoraApp) override {}
  void preparer_hub(modele::Contexte) override {}
  modele::Resultat appliquer_hub(std::optional<fs::path>) override { return {}; }
  void installer_module(const std::string&, modele::Contexte) override {}
  void annuler_module(const std::string&) override {}
  void desinstaller_module(const std::string&) override {}
  void desinstaller(velmora_shell::VelmoraApp, bool, modele::Contexte) override {}
};

// The hub's application state on the loop's window, as the process entry builds it.
inline std::shared_ptr<app::HubApp> hub(const entree::Creation& c, const fs::path& donnees,
                                 std::shared_ptr<ServiceTemoin> service, bool compact = false) {
  app::Lancement l;
  l.recepteur = std::make_shared<app::Canal>();
  l.donnees = donnees;
  l.compact = compact;
  l.theme_systeme = [] { return std::optional<bool>(false); };
  return std::make_shared<app::HubApp>(std::move(l), std::move(service), std::make_shared<MoteurInerte>(), c.reveil);
}

// A run's body on the sign-in screen: the hub drawn in each frame, what the
// e-mail field holds kept in `courriel` (read by the test once the run has
// ended), then `pas` with the frame's context and keyboard.
inline Course::Createur sur_la_connexion(const fs::path& donnees, std::shared_ptr<ServiceTemoin> service,
                                         std::string& courriel, Course::Corps pas) {
  return [donnees, service, &courriel, pas = std::move(pas)](const entree::Creation& c) -> Course::Corps {
    auto app = hub(c, donnees, service);
    return [app, &courriel, pas](ImGuiContext* ctx, Clavier& clavier) {
      app->ui(ctx);
      courriel = app->gate.formulaire().email;
      pas(ctx, clavier);
    };
  };
}

// As sur_la_connexion, with `pas` called only while the e-mail field has the
// keyboard, from the first frame it has it on; once it lets go, `perdu` is
// set and `pas` is called no more.
inline Course::Createur dans_le_courriel(const fs::path& donnees, std::shared_ptr<ServiceTemoin> service,
                                        std::string& courriel, std::atomic<bool>& perdu, Course::Corps pas) {
  const ImGuiID champ = velmora_shell::text_field_id(velmora_shell::sign_in_email_id);
  auto tenu = std::make_shared<bool>(false);
  return sur_la_connexion(donnees, std::move(service), courriel,
                          [&perdu, champ, tenu, pas = std::move(pas)](ImGuiContext* ctx, Clavier& clavier) {
                            if (perdu) return;
                            if (ctx->ActiveId != champ) {
                              if (*tenu) perdu = true;
                              return;
                            }
                            *tenu = true;
                            pas(ctx, clavier);
                          });
}

// The account of a session kept from an earlier run: the hub starts signed in.
inline void enregistrer_session(const fs::path& donnees, const std::string& avatar = "") {
  connexion::enregistrer_session(donnees / connexion::fichier_session,
                                 connexion::Session{"jeton", "Ada Lovelace", "ada@x.fr",
                                                    connexion::secondes_systeme() - 10, avatar,
                                                    "https://brivane.cloud", "Talent", true, false});
}

// The rect of the button whose label starts so in the frame's journal, if drawn.
inline std::optional<ImRect> bouton(ImGuiContext* ctx, std::string_view debut) {
  for (const auto& e : velmora_shell::shell(ctx).journal) {
    if (e.role == velmora_shell::Role::Button && e.label.starts_with(debut)) return e.rect;
  }
  return std::nullopt;
}

}  // namespace boucle_commun
