// The native loop on a real display (Xvfb in CI), fed as the window system
// feeds it: key and button events sent to its window, a burst of them
// delivered between two frames, as when the hub is busy while the user (or a
// password manager's auto-type) goes on. Every change reaches the interface
// in its order, and the frames that show what it did are drawn. The events
// go to the window itself and the window holds no keyboard focus, so the
// other windows of a shared display neither take them nor disturb them.
// Skipped without a display.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <stb/stb_image_write.h>

#include "velmora_shell/polices.hpp"

// Last: X11's headers come with it.
#include "boucle_commun.hpp"

#include <GL/gl.h>

namespace {

namespace fs = std::filesystem;
using boucle_commun::bouton;
using boucle_commun::Clavier;
using boucle_commun::Course;
using boucle_commun::enregistrer_session;
using boucle_commun::hub;
using boucle_commun::ServiceTemoin;

// A sign-out from the account menu, made with the pointer as a user makes
// it: the account button clicked, then "Se déconnecter" once the menu stands
// where the frame before drew it. Called each frame after the hub's; true
// once the item is clicked.
class DeconnexionParLeMenu {
 public:
  bool avancer(ImGuiContext* ctx, Clavier& clavier) {
    if (clique_) return true;
    const auto cliquer = [&](const ImRect& r) {
      clavier.deplacer(r.GetCenter());
      clavier.cliquer();
      clavier.livrer();
    };
    if (!menu_) {
      if (const auto r = bouton(ctx, "Compte\u202F: ")) {
        cliquer(*r);
        menu_ = true;
      }
      return false;
    }
    const auto r = bouton(ctx, "Se déconnecter");
    if (r && place_ && place_->Min.x == r->Min.x && place_->Min.y == r->Min.y) {
      cliquer(*r);
      clique_ = true;
    }
    place_ = r;
    return clique_;
  }

 private:
  bool menu_ = false, clique_ = false;
  std::optional<ImRect> place_;
};

// A click delivered between two frames, in the first frames after the loop
// slept: the release reaches ImGui in a later frame than the press, and the
// loop draws on after that frame, which is where the click acts. Whichever
// frame after the wake the click comes in, at least two frames follow the
// one that sees its release (ImGui shows a new window after a hidden frame).
TEST(BoucleSousXvfb, TheFramesAfterAClickReleaseAreDrawn) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  constexpr int tours = 3;
  std::atomic<int> tour{0};
  std::atomic<int> images_apres_relache{-1};
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        polices::installer(c.ctx);
        auto relache = std::make_shared<std::optional<int>>();
        auto reveil = std::make_shared<std::optional<int>>();
        auto image = std::make_shared<int>(0);
        return [&, relache, reveil, image](ImGuiContext* ctx, Clavier& clavier) {
          ++*image;
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::Begin("velmora-test", nullptr, ImGuiWindowFlags_NoDecoration);
          ImGui::TextUnformatted(*relache ? "relâché" : "en attente");
          ImGui::End();
          if (*relache) {
            images_apres_relache = *image - **relache;
            if (images_apres_relache < 2) return;
            // The next round, after the loop slept again.
            relache->reset();
            reveil->reset();
            images_apres_relache = -1;
            if (++tour < tours) velmora_shell::request_repaint(ctx, 0.6);
            return;
          }
          if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
            *relache = *image;
            images_apres_relache = 0;
            return;
          }
          // The wake: the first frame after the loop slept half a second or
          // more. Until it comes, each frame asks for one that much later (a
          // window manager's events may wake the loop before).
          if (!*reveil) {
            if (*image > 1 && ctx->IO.DeltaTime >= 0.5f) {
              *reveil = *image;
            } else {
              velmora_shell::request_repaint(ctx, 0.6);
              return;
            }
          }
          if (*image - **reveil == tour) {
            clavier.cliquer();
            clavier.livrer();
          }
        };
      },
      [&] { return tour >= tours; }, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "round " << tour << " of " << tours << ": " << images_apres_relache
                     << " frame(s) after the one that saw the click's release (-1: not seen), 2 wanted";
}

// E-mail, Tab, password and Return typed while the hub was busy, all
// delivered between two frames: each text ends in its own field and the
// sign-in is sent with them.
TEST(BoucleSousXvfb, ASignInTypedInOneBurstKeepsItsOrder) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        auto envoye = std::make_shared<bool>(false);
        return [app, envoye](ImGuiContext* ctx, Clavier& clavier) {
          app->ui(ctx);
          // Once the e-mail field has the keyboard, as the sign-in screen gives it at first.
          if (*envoye || ctx->ActiveId != velmora_shell::text_field_id(velmora_shell::sign_in_email_id)) return;
          *envoye = true;
          clavier.taper("ada@x.fr");
          clavier.taper(XK_Tab);
          clavier.taper("s3cret!Z");
          clavier.taper(XK_Return);
          clavier.livrer();
        };
      },
      [&] { return service->connexions > 0; }, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "no sign-in sent";
  {
    const std::lock_guard g(service->m);
    EXPECT_EQ(service->identifiants, (std::vector<std::pair<std::string, std::string>>{{"ada@x.fr", "s3cret!Z"}}));
  }
  // The gate's workers hold the service: when only ours remains, all have ended.
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// Started compact, as the launch agent starts the hub at login, while no
// account is signed in: the sign-in screen takes the window and makes it the
// large one, and once signed in the hub draws the large window at the large
// window's size on this screen, its account button whole at its foot (not
// the large layout squeezed into the compact window's 380 × 560).
TEST(BoucleSousXvfb, StartedCompactAndSignedOutTheHubIsSignedInInTheLargeWindow) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  course->compacte();
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Grande, Formulaire, Connexion, Fini };
  std::atomic<Etape> etape{Etape::Grande};
  // Read by the test once the run has ended.
  std::optional<ImVec2> premiere;  // the display at the first frame
  ImVec2 attendue, vue;            // the large window's size on this screen, and the display's
  std::optional<ImRect> compte;    // the account button
  bool porte_en_grand = false;     // the sign-in screen drawn in the large window
  std::string champs;              // the sign-in form as the last frame left it
  int image = 0, image_frappe = 0;
  ImVec2 taille_frappe;
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service, true);
        return [&, app, hote = c.hote](ImGuiContext* ctx, Clavier& clavier) {
          if (!premiere) premiere = ctx->IO.DisplaySize;
          app->ui(ctx);
          const auto ecran = hote->monitor();
          if (!ecran) return;
          attendue = velmora_shell::fitted_inner_size(ImVec2(1200, 800), ImVec2(960, 640), ecran->work_area,
                                                      hote->frame_extents().value_or(velmora_shell::FrameExtents{}));
          vue = ctx->IO.DisplaySize;
          const bool grande = vue.x == attendue.x && vue.y == attendue.y;
          if (!app->gate.compte() && grande) porte_en_grand = true;
          ++image;
          champs = app->gate.formulaire().email + " | " + app->gate.formulaire().password;
          switch (etape.load()) {
            case Etape::Grande:
              // The large mode's commands gave the window the focus: taken
              // away again, before anything is typed.
              if (!grande) return;
              course->ecarter();
              etape = Etape::Formulaire;
              return;
            case Etape::Formulaire:
              // Once the e-mail field has the keyboard, as the sign-in screen gives it at first.
              if (ctx->ActiveId != velmora_shell::text_field_id(velmora_shell::sign_in_email_id)) return;
              clavier.taper("ada@x.fr");
              clavier.taper(XK_Tab);
              clavier.taper("s3cret!Z");
              clavier.taper(XK_Return);
              clavier.livrer();
              image_frappe = image;
              taille_frappe = vue;
              etape = Etape::Connexion;
              return;
            case Etape::Connexion:
              compte = bouton(ctx, "Compte\u202F: ");
              if (app->gate.compte() && grande && compte && compte->Max.y <= vue.y) etape = Etape::Fini;
              return;
            case Etape::Fini:
              return;
          }
        };
      },
      etape, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  ASSERT_TRUE(premiere.has_value()) << "no frame";
  EXPECT_EQ(premiere->x, 380.0f) << "started compact";
  EXPECT_EQ(premiere->y, 560.0f) << "started compact";
  EXPECT_TRUE(tenue) << "step " << static_cast<int>(etape.load())
                     << " (0: the large window, 1: the sign-in typed, 2: signed in, in the large window): the window "
                     << vue.x << " × " << vue.y << ", the large one " << attendue.x << " × " << attendue.y
                     << "; account button "
                     << (compte ? "bottom at " + std::to_string(compte->Max.y) : std::string("not drawn"))
                     << "; sign-ins " << service->connexions << ", typed in frame " << image_frappe << " at "
                     << taille_frappe.x << " × " << taille_frappe.y << " of " << image << ", the form: " << champs;
  EXPECT_TRUE(porte_en_grand) << "the sign-in screen in the large window";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// Three page shortcuts in one burst: each is seen with Ctrl held, in the
// order typed, and the hub ends on the third one's page, drawn. In one order
// and in the reverse one (a digit must not overtake the shortcuts before it).
TEST(BoucleSousXvfb, ABurstOfPageShortcutsEndsOnTheThirdOnesPage) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  test_support::DossierTemporaire donnees;
  enregistrer_session(donnees.chemin());
  struct Rafale {
    std::vector<KeySym> chiffres;
    ecrans::Page page;
  };
  const std::vector<Rafale> rafales = {{{XK_2, XK_3, XK_4}, ecrans::Page::Labs},
                                       {{XK_4, XK_3, XK_2}, ecrans::Page::ToutesLesApps}};
  auto service = std::make_shared<ServiceTemoin>();
  std::atomic<std::size_t> tour{0};
  std::atomic<int> page{-1};
  std::atomic<int> images_sur_la_page{0};
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        auto image = std::make_shared<int>(0);
        auto envoyee = std::make_shared<bool>(false);
        return [&, app, image, envoyee](ImGuiContext* ctx, Clavier& clavier) {
          const int avant = app->page;
          app->ui(ctx);
          ++*image;
          if (tour >= rafales.size()) return;
          // A frame that began on the page drew it.
          if (*envoyee && avant == app->page && avant == static_cast<int>(rafales[tour].page)) ++images_sur_la_page;
          page = app->page;
          if (*envoyee && images_sur_la_page >= 1) {
            *envoyee = false;
            images_sur_la_page = 0;
            ++tour;
          }
          if (*envoyee || *image < 3 || tour >= rafales.size()) return;
          *envoyee = true;
          for (const KeySym chiffre : rafales[tour].chiffres) clavier.raccourci(XK_Control_L, chiffre);
          clavier.livrer();
        };
      },
      [&] { return tour >= rafales.size(); }, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "burst " << tour << ": page " << page << ", drawn in " << images_sur_la_page
                     << " frame(s)";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// Ctrl pressed while the hub draws a frame, then the key and Ctrl's release
// delivered together before the next one (a frame that takes long, as the
// first one after the compact window's "Ouvrir Velmora Suite"): the key is
// seen with Ctrl held and the shortcut acts, for each shortcut of the table.
TEST(BoucleSousXvfb, AShortcutWhoseCtrlIsReleasedWithItsKeyActs) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  test_support::DossierTemporaire donnees;
  enregistrer_session(donnees.chemin());
  struct Raccourci {
    KeySym touche;
    ecrans::Page page;
  };
  const std::vector<Raccourci> raccourcis = {{XK_comma, ecrans::Page::Parametres},
                                             {XK_2, ecrans::Page::ToutesLesApps}};
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Ctrl, Touche, Page };
  std::atomic<std::size_t> tour{0};
  std::atomic<int> page{-1};
  std::atomic<bool> perdu{false};
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        auto image = std::make_shared<int>(0);
        auto etape = std::make_shared<Etape>(Etape::Ctrl);
        return [&, app, image, etape](ImGuiContext* ctx, Clavier& clavier) {
          app->ui(ctx);
          page = app->page;
          if (++*image < 3 || tour >= raccourcis.size() || perdu) return;
          const Raccourci& r = raccourcis[tour];
          switch (*etape) {
            case Etape::Ctrl:
              clavier.touche(XK_Control_L, true);
              clavier.livrer();
              *etape = Etape::Touche;
              break;
            case Etape::Touche:
              // This frame took Ctrl alone; the rest comes at once.
              if (!ctx->IO.KeyCtrl) return;
              clavier.touche(r.touche, true);
              clavier.touche(XK_Control_L, false);
              clavier.touche(r.touche, false);
              clavier.livrer();
              *etape = Etape::Page;
              break;
            case Etape::Page:
              // Ctrl is seen released only after the key's press, whose action ran in its frame.
              if (ctx->IO.KeyCtrl) return;
              if (app->page != static_cast<std::uint8_t>(r.page)) {
                perdu = true;
                return;
              }
              *etape = Etape::Ctrl;
              ++tour;
              break;
          }
        };
      },
      [&] { return tour >= raccourcis.size() || perdu; }, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "the shortcuts to act or one to be lost";
  EXPECT_FALSE(perdu) << "shortcut " << tour << " of " << raccourcis.size() << " lost: page " << page;
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// The picture the loop rests on after a change, and the next frame's. Once
// the change is made, each frame asks for another two seconds later, which
// ends the loop's rest; the frame that sees the loop's count of rests grown
// is the first after the rest, and the one before it is the picture it
// rested on. The frames' pictures are told apart as the loop does.
class Repos {
 public:
  explicit Repos(const entree::Creation& c) : repos_(c.repos) {
    for (const auto type : {ImGuiContextHookType_NewFramePre, ImGuiContextHookType_RenderPost}) {
      ImGuiContextHook crochet;
      crochet.Type = type;
      crochet.UserData = this;
      crochet.Callback = [](ImGuiContext*, ImGuiContextHook* h) { static_cast<Repos*>(h->UserData)->noter(h->Type); };
      ImGui::AddContextHook(c.ctx, &crochet);
    }
  }
  // Frames begun so far.
  std::size_t images() const { return rendus_.size(); }
  // In each frame from the change on: true once the frame after the rest is rendered.
  bool suivre(ImGuiContext* ctx) {
    if (apres_repos_) return true;
    velmora_shell::request_repaint(ctx, duree);
    if (!depart_) {
      depart_ = rendus_.back().repos;
    } else if (rendus_.back().repos > *depart_) {
      apres_repos_ = rendus_.size() - 1;
      velmora_shell::request_repaint(ctx);  // its picture is read in the next frame
    }
    return false;
  }
  // The picture at rest is the one the next frame drew.
  bool rien_ne_change() const {
    return apres_repos_ && rendus_[*apres_repos_ - 1].empreinte == rendus_[*apres_repos_].empreinte;
  }

 private:
  static constexpr double duree = 2.0;  // seconds
  struct Rendu {
    std::uint64_t empreinte = 0;
    std::uint64_t repos = 0;  // the loop's rests before the frame began
  };
  void noter(ImGuiContextHookType type) {
    if (type == ImGuiContextHookType_NewFramePre) {
      rendus_.push_back({0, *repos_});
    } else if (const ImDrawData* d = ImGui::GetDrawData(); d != nullptr && !rendus_.empty()) {
      rendus_.back().empreinte = entree::empreinte_image(*d, false, ImVec2(), 0);
    }
  }
  std::shared_ptr<const std::uint64_t> repos_;
  std::vector<Rendu> rendus_;
  std::optional<std::uint64_t> depart_;  // the rests when the change was made
  std::optional<std::size_t> apres_repos_;
};

// What a test of the picture at rest checks once its run ends: the run went
// through, a frame came after the loop rested (`ou`: on what), and the
// picture at rest is the next frame's.
void verifier_repos(const std::string& erreur, bool tenue, const Repos* repos, std::string_view ou, int etape) {
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "a frame after the loop rested " << ou << " (step " << etape << ")";
  EXPECT_TRUE(repos != nullptr && repos->rien_ne_change()) << "the picture at rest is not the next frame's";
}

// Started signed in (the sign-in screen was never drawn), signed out from the
// account menu, and left alone: the picture the loop rests on is the one a
// further frame draws (not a sign-in column placed by a first measure that the
// next frame corrects). Once signed out, each frame asks for another two
// seconds later, which ends the rest.
TEST(BoucleSousXvfb, AfterASignOutTheLoopRestsOnTheSettledSignInScreen) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  test_support::DossierTemporaire donnees;
  enregistrer_session(donnees.chemin());
  auto service = std::make_shared<ServiceTemoin>();
  enum class Etape { Compte, Deconnexion, Fini };
  std::atomic<Etape> etape{Etape::Compte};
  std::vector<float> hauts_colonne;  // the sign-in column's top in each frame since the sign-out
  std::shared_ptr<Repos> repos;  // outlives the run
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        repos = std::make_shared<Repos>(c);
        // The caret of the field that takes the keyboard blinks with the
        // clock, frame or no frame: held still, only the layout can differ.
        c.ctx->IO.ConfigInputTextCursorBlink = false;
        auto menu = std::make_shared<DeconnexionParLeMenu>();
        return [&, app, menu](ImGuiContext* ctx, Clavier& clavier) {
          app->ui(ctx);
          switch (etape.load()) {
            case Etape::Compte:
              // Once the pictures are decoded (the decoder's wake then long taken): nothing but
              // the loop's own cadence draws frames after the sign-out.
              if (repos->images() < 3 || !app->gate.compte() || !app->images.texture(images::Image::VelmoraAi)) return;
              if (menu->avancer(ctx, clavier)) etape = Etape::Deconnexion;
              return;
            case Etape::Deconnexion: {
              if (app->gate.compte()) return;
              const ImGuiWindow* colonne =
                  ImGui::FindWindowByName(std::string(velmora_shell::centered_column_id).c_str());
              hauts_colonne.push_back(colonne != nullptr && !colonne->Hidden ? colonne->Pos.y : -1.0f);
              if (repos->suivre(ctx)) etape = Etape::Fini;
              return;
            }
            case Etape::Fini:
              return;
          }
        };
      },
      etape, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "a frame after the loop rested on the sign-in screen (step " << static_cast<int>(etape.load())
                     << ")";
  std::string hauts;
  for (const float y : hauts_colonne) hauts += " " + std::to_string(static_cast<int>(y));
  EXPECT_TRUE(repos && repos->rien_ne_change())
      << "the picture at rest is not the next frame's; the sign-in column's top in each frame since the sign-out "
         "(-1: not shown):"
      << hauts;
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// The window resized in the frame after a click's release, as the hub does
// when the compact window's "Ouvrir Velmora Suite" brings the large one back:
// the window system's answer comes while the loop draws its settling frames,
// and a page laid out again for the new size (its scrollbar measured from
// text wrapped at the old width) must not be left half-settled.
TEST(BoucleSousXvfb, AfterTheWindowIsResizedTheLoopRestsOnTheSettledLayout) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  enum class Etape { Clic, Relache, Taille, Repos, Fini };
  std::atomic<Etape> etape{Etape::Clic};
  std::shared_ptr<Repos> repos;  // outlives the run
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        polices::installer(c.ctx);
        repos = std::make_shared<Repos>(c);
        std::string texte;
        for (int i = 0; i < 150; ++i) texte += "Une ligne de texte qui passe à la ligne selon la largeur. ";
        return [&, texte, fenetre = c.fenetre](ImGuiContext* ctx, Clavier& clavier) {
          if (etape == Etape::Taille) {
            // The window system's answer is in before the next frame, as a
            // window manager's is while the hub draws this one.
            glfwSetWindowSize(fenetre, 1000, 700);
            XSync(glfwGetX11Display(), False);
            etape = Etape::Repos;
          }
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(ctx->IO.DisplaySize);
          ImGui::Begin("velmora-test", nullptr, ImGuiWindowFlags_NoDecoration);
          ImGui::BeginChild("page");
          ImGui::TextWrapped("%s", texte.c_str());
          ImGui::EndChild();
          ImGui::End();
          switch (etape.load()) {
            case Etape::Clic:
              if (repos->images() < 3) return;
              clavier.cliquer();
              clavier.livrer();
              etape = Etape::Relache;
              return;
            case Etape::Relache:
              // The frame that acts on the click; the window is resized in the next one.
              if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) etape = Etape::Taille;
              return;
            case Etape::Taille:
              return;
            case Etape::Repos:
              if (repos->suivre(ctx)) etape = Etape::Fini;
              return;
            case Etape::Fini:
              return;
          }
        };
      },
      etape, erreur);
  verifier_repos(erreur, tenue, repos.get(), "on the resized window", static_cast<int>(etape.load()));
}

// A PNG of one colour, as the service serves a photo.
std::vector<std::uint8_t> png_uni(int cote, const std::array<std::uint8_t, 3>& couleur) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < cote * cote; ++i) pixels.insert(pixels.end(), couleur.begin(), couleur.end());
  std::vector<std::uint8_t> octets;
  stbi_write_png_to_func(
      [](void* o, void* donnees, int taille) {
        const auto* d = static_cast<const std::uint8_t*>(donnees);
        static_cast<std::vector<std::uint8_t>*>(o)->insert(static_cast<std::vector<std::uint8_t>*>(o)->end(), d,
                                                            d + taille);
      },
      &octets, cote, cote, 3, pixels.data(), cote * 3);
  return octets;
}

// The pixels of that colour in a picture of the window.
std::size_t pixels_de(const affichage_commun::Capture& image, const std::array<std::uint8_t, 3>& couleur) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    if (image.rgba[i] == couleur[0] && image.rgba[i + 1] == couleur[1] && image.rgba[i + 2] == couleur[2]) ++n;
  }
  return n;
}

// The frames from the first one after the loop slept: until it comes, each
// frame asks for one 0.6 s later (the window system's events may wake the
// loop before). Called once per frame: that frame's number from the rest on
// (0: the frame that ended it), none before.
class ApresRepos {
 public:
  explicit ApresRepos(const entree::Creation& c) : repos_(c.repos) {}
  std::optional<int> image(ImGuiContext* ctx) {
    if (compte_) return ++*compte_;
    if (!depart_) depart_ = *repos_;
    if (*repos_ == *depart_) {
      velmora_shell::request_repaint(ctx, 0.6);
      return std::nullopt;
    }
    return compte_ = 0;
  }

 private:
  std::shared_ptr<const std::uint64_t> repos_;
  std::optional<std::uint64_t> depart_;  // the rests at the first call
  std::optional<int> compte_;
};

// The test photo's colour, which nothing else in the hub has. The photo is
// shown once most of the avatar's disc (40 points across, 1,257 pixels) has it.
constexpr std::array<std::uint8_t, 3> couleur_photo{255, 0, 255};
constexpr std::size_t disque_photo = 1000;

// Signed in with a photo, signed out from the account menu, signed in again
// with the password and Return, and then left alone, no key, no pointer: the
// photo, which a worker downloads and hands over while the loop runs, is on
// the screen the loop rests on. The service sends it after `delai_ms`, or,
// with `image_apres_repos`, the worker hands it over during that frame of
// those the loop draws after a rest (0: the frame that came from the rest).
void photo_apres_connexion(int delai_ms, std::optional<int> image_apres_repos) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  Display* d = affichage_commun::ouvrir();
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  service->avatar = "https://brivane.cloud/photo.png";
  service->photo = png_uni(64, couleur_photo);
  service->delai_photo = std::chrono::milliseconds(delai_ms);
  enregistrer_session(donnees.chemin(), service->avatar);
  enum class Etape { Photo, Deconnexion, Connexion, Repos, Fini };
  std::atomic<Etape> etape{Etape::Photo};
  std::atomic<Window> fenetre{0};
  bool lue = false;  // the window read off-screen
  std::size_t vus = 0;
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& e) -> Course::Corps {
        fenetre = glfwGetX11Window(e.fenetre);
        auto app = hub(e, donnees.chemin(), service);
        auto menu = std::make_shared<DeconnexionParLeMenu>();
        auto repos = std::make_shared<ApresRepos>(e);
        return [&, app, menu, repos](ImGuiContext* ctx, Clavier& clavier) {
          app->ui(ctx);
          switch (etape.load()) {
            case Etape::Photo:
              // The first photo drawn, the pictures decoded: signed out from the menu.
              if (!app->gate.photo(nullptr) || !app->images.texture(images::Image::VelmoraAi)) return;
              if (menu->avancer(ctx, clavier)) etape = Etape::Deconnexion;
              return;
            case Etape::Deconnexion:
              // The sign-in screen gives the password field the keyboard (the e-mail stays).
              if (app->gate.compte() ||
                  ctx->ActiveId != velmora_shell::text_field_id(velmora_shell::sign_in_password_id)) {
                return;
              }
              if (image_apres_repos) service->porte_photo.fermer();
              clavier.taper("s3cret!Z");
              clavier.taper(XK_Return);
              clavier.livrer();
              etape = Etape::Connexion;
              return;
            case Etape::Connexion:
              if (app->gate.compte()) etape = image_apres_repos ? Etape::Repos : Etape::Fini;
              return;
            case Etape::Repos: {
              const std::optional<int> image = repos->image(ctx);
              if (!image || *image < *image_apres_repos) return;
              // The worker downloads, stores the photo and wakes the loop during this frame.
              const long avant = service.use_count();
              service->porte_photo.ouvrir();
              test_support::attendre_ou_echouer("the photo worker to hand the photo over", [&] {
                const std::lock_guard g(app->gate.partage()->verrou);
                return app->gate.partage()->shared.photo.has_value() && service.use_count() < avant;
              });
              etape = Etape::Fini;
              return;
            }
            case Etape::Fini:
              return;
          }
        };
      },
      [&] {
        // From the first frame on: the display's exposure, which makes the hub draw, comes long before the end.
        if (!lue) {
          affichage_commun::lire_hors_ecran(d, fenetre);
          lue = true;
        }
        if (etape != Etape::Fini) return false;
        vus = pixels_de(affichage_commun::capturer(d, fenetre), couleur_photo);
        return vus >= disque_photo;
      },
      erreur, [&] { return static_cast<int>(etape.load()); });
  XCloseDisplay(d);
  service->porte_photo.ouvrir();
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "signed in again (step " << static_cast<int>(etape.load())
                     << "), the window to show the photo: " << vus << " of its pixels shown";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

TEST(BoucleSousXvfb, ThePhotoSentAfterASignInIsShownWithoutInput) {
  for (const int delai : {0, 50, 300}) {
    SCOPED_TRACE("the photo sent after " + std::to_string(delai) + " ms");
    photo_apres_connexion(delai, std::nullopt);
  }
}

TEST(BoucleSousXvfb, ThePhotoHandedOverInAFrameAfterARestIsShownWithoutInput) {
  for (const int image : {0, 1, 2}) {
    SCOPED_TRACE("the photo handed over in frame " + std::to_string(image) + " after a rest");
    photo_apres_connexion(0, image);
  }
}

// A worker hands over what takes two frames to show (a new window, which
// ImGui measures in a hidden frame first) and wakes the loop while it draws
// one of the frames that follow a rest: the loop rests on the picture that
// shows it, whichever of those frames the wake came in.
TEST(BoucleSousXvfb, AWakeDuringTheFramesAfterARestGetsFramesOfItsOwn) {
  for (const int image : {0, 1, 2}) {
    SCOPED_TRACE("woken in frame " + std::to_string(image) + " after a rest");
    auto course = Course::ouvrir();
    if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
    enum class Etape { Attente, Remis, Fini };
    std::atomic<Etape> etape{Etape::Attente};
    std::atomic<bool> remis{false};  // what the worker hands over
    std::shared_ptr<Repos> repos;    // outlives the run
    std::string erreur;
    const bool tenue = course->executer(
        [&](const entree::Creation& c) -> Course::Corps {
          polices::installer(c.ctx);
          repos = std::make_shared<Repos>(c);
          auto apres_repos = std::make_shared<ApresRepos>(c);
          return [&, apres_repos, reveil = c.reveil](ImGuiContext* ctx, Clavier&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::Begin("velmora-test", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::TextUnformatted("page");
            ImGui::End();
            if (remis) {
              ImGui::SetNextWindowPos(ImVec2(100, 100));
              ImGui::Begin("velmora-remis", nullptr,
                           ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
              ImGui::TextUnformatted("remis par un travailleur");
              ImGui::End();
            }
            switch (etape.load()) {
              case Etape::Attente: {
                // The first frames, which bake the fonts, take long without a rest.
                if (repos->images() < 3) return;
                const std::optional<int> apres = apres_repos->image(ctx);
                if (!apres || *apres < image) return;
                std::thread travailleur([&, reveil] {
                  remis = true;
                  reveil->demander();
                });
                travailleur.join();
                etape = Etape::Remis;
                [[fallthrough]];
              }
              case Etape::Remis:
                if (repos->suivre(ctx)) etape = Etape::Fini;
                return;
              case Etape::Fini:
                return;
            }
          };
        },
        etape, erreur);
    verifier_repos(erreur, tenue, repos.get(), "", static_cast<int>(etape.load()));
  }
}

// Signed out from the account menu, whose button draws the photo: the frame
// of the sign-out, which drew the photo before the photo was let go, and the
// frames after it are drawn without a failed OpenGL call (no texture is
// deleted before the frame that draws it is on the screen).
TEST(BoucleSousXvfb, ASignOutFromTheAccountMenuDrawsWithoutAFailedCall) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  service->avatar = "https://brivane.cloud/photo.png";
  service->photo = png_uni(64, couleur_photo);
  enregistrer_session(donnees.chemin(), service->avatar);
  std::atomic<int> images_apres{-1};  // frames begun since the sign-out
  std::vector<GLenum> erreurs_gl;     // what the frames before had left, from the sign-out's on
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        auto menu = std::make_shared<DeconnexionParLeMenu>();
        return [&, app, menu](ImGuiContext* ctx, Clavier& clavier) {
          if (images_apres >= 0) {
            ++images_apres;
            erreurs_gl.push_back(glGetError());
          }
          app->ui(ctx);
          if (images_apres >= 0) {
            velmora_shell::request_repaint(ctx);
          } else if (!app->gate.compte()) {
            images_apres = 0;
          } else if (app->gate.photo(nullptr)) {
            menu->avancer(ctx, clavier);
          }
        };
      },
      [&] { return images_apres >= 3; }, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "signed out from the menu";
  EXPECT_EQ(erreurs_gl, std::vector<GLenum>(erreurs_gl.size(), GL_NO_ERROR))
      << "OpenGL errors after each frame from the sign-out's on";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// An OpenGL error that an earlier call left behind is not the upload's: the
// picture is uploaded all the same, in the frame that asks.
TEST(BoucleSousXvfb, AnErrorAnEarlierCallLeftDoesNotFailAnUpload) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  std::atomic<bool> fait{false};
  GLenum plantee = GL_NO_ERROR;
  bool televersee = false;
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        polices::installer(c.ctx);
        return [&](ImGuiContext* ctx, Clavier&) {
          if (fait) return;
          // No such capability: an error left for whoever asks next.
          glEnable(0);
          plantee = glGetError();
          glEnable(0);
          const std::uint8_t blanc[4 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                             255, 255, 255, 255, 255, 255, 255, 255};
          velmora_shell::Host& hote = *velmora_shell::shell(ctx).host;
          const std::optional<ImTextureID> texture = hote.upload_texture("essai", blanc, 2, 2);
          televersee = texture.has_value();
          if (texture) hote.release_texture(*texture);
          fait = true;
        };
      },
      [&] { return fait.load(); }, erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "a frame";
  EXPECT_EQ(plantee, static_cast<GLenum>(GL_INVALID_ENUM)) << "the error planted";
  EXPECT_TRUE(televersee) << "uploaded after an earlier call's error";
}

// Eighteen characters that arrive together (a password manager, keys typed
// while the hub drew a slow frame), the '@' typed with Shift among them, are
// all in the e-mail field a few frames later, not one frame per key change.
TEST(BoucleSousXvfb, EighteenCharactersThatArriveTogetherAreInTheFieldAFewFramesLater) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  test_support::DossierTemporaire donnees;
  auto service = std::make_shared<ServiceTemoin>();
  const std::string adresse = "camille@exemple.fr";
  ASSERT_EQ(adresse.size(), 18u);
  std::atomic<int> images{-1};  // frames begun since the one that sent the keys
  std::mutex m;
  std::string champ;  // under m
  std::string erreur;
  const bool tenue = course->executer(
      [&](const entree::Creation& c) -> Course::Corps {
        auto app = hub(c, donnees.chemin(), service);
        return [&, app](ImGuiContext* ctx, Clavier& clavier) {
          if (images >= 0) ++images;
          app->ui(ctx);
          {
            const std::lock_guard g(m);
            champ = app->gate.formulaire().email;
          }
          // Once the e-mail field has the keyboard, as the sign-in screen gives it at first.
          if (images >= 0 || ctx->ActiveId != velmora_shell::text_field_id(velmora_shell::sign_in_email_id)) return;
          clavier.taper(adresse);
          clavier.livrer();
          images = 0;
        };
      },
      [&] {
        const std::lock_guard g(m);
        return images > 0 && champ == adresse;
      },
      erreur);
  EXPECT_TRUE(erreur.empty()) << erreur;
  EXPECT_TRUE(tenue) << "the address in the field: \"" << champ << "\"";
  // One frame per change would take 18 frames and more.
  EXPECT_LE(images, 3) << "frames until the field held the address";
  EXPECT_TRUE(test_support::attendre_que([&] { return service.use_count() == 1; })) << "the gate's workers to end";
}

// Every call GLFW refuses reports through its error callback; after
// glfwTerminate, every call is refused.
std::atomic<int> appels_refuses{0};

// A worker may end after the window: the picture decoder when the hub quits
// at once, a sign-in's answer. Its wake then reaches nothing: the window
// system is gone, and GLFW would report, on the worker's thread, into state
// the process is tearing down.
TEST(BoucleSousXvfb, AWakeAfterTheLoopEndedCallsNoWindowSystem) {
  auto course = Course::ouvrir();
  if (!course) GTEST_SKIP() << "no display (run under Xvfb)";
  reveil::Poignee reveil;
  const auto r = entree::executer(entree::decrire_fenetre(false), [&](const entree::Creation& c) -> entree::Cadre {
    reveil = c.reveil;
    polices::installer(c.ctx);
    return [fenetre = c.fenetre](ImGuiContext*) { glfwSetWindowShouldClose(fenetre, GLFW_TRUE); };
  });
  ASSERT_TRUE(r) << r.erreur();
  ASSERT_NE(reveil, nullptr);
  glfwSetErrorCallback([](int, const char*) { ++appels_refuses; });
  std::thread travailleur([reveil] { reveil->demander(); });
  travailleur.join();
  glfwSetErrorCallback(nullptr);
  EXPECT_EQ(appels_refuses, 0) << "calls into GLFW after the loop ended";
}

}  // namespace
