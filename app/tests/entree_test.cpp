// The process entry's pieces: the log, the command line, the window
// description, the Ctrl-click rule, the input queue, the keys read as their
// labels, the drain of the menu-bar codes and the loop's test of a frame
// that changed nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "entree/boucle.hpp"
#include "entree/clic.hpp"
#include "entree/disposition.hpp"
#include "entree/dossiers.hpp"
#include "entree/entrees.hpp"
#include "entree/enveloppe.hpp"
#include "entree/etat_imgui.hpp"
#include "entree/journal.hpp"
#include "entree/ligne_commande.hpp"
#include "entree/transport.hpp"
#include "fichier.hpp"
#include "harnais.hpp"
#include "images/images.hpp"
#include "reseau.hpp"
#include "support.hpp"
#include "systeme.hpp"

namespace {

namespace fs = std::filesystem;
using journal::Niveau;

constexpr auto Debug = static_cast<Niveau>(4);
constexpr auto Trace = static_cast<Niveau>(5);

// What ImGui's GLFW backend does with a key change.
void comme_le_backend(ImGuiIO& io, const entree::Changement& t) {
  io.KeysDown[t.code] = t.appui;
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
}

// ImGui's GLFW backend's key map.
void carte_du_backend(ImGuiIO& io) {
  const std::pair<ImGuiKey, int> carte[] = {
      {ImGuiKey_Tab, GLFW_KEY_TAB},          {ImGuiKey_LeftArrow, GLFW_KEY_LEFT}, {ImGuiKey_RightArrow, GLFW_KEY_RIGHT},
      {ImGuiKey_UpArrow, GLFW_KEY_UP},       {ImGuiKey_DownArrow, GLFW_KEY_DOWN}, {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
      {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},    {ImGuiKey_End, GLFW_KEY_END},
      {ImGuiKey_Insert, GLFW_KEY_INSERT},    {ImGuiKey_Delete, GLFW_KEY_DELETE}, {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
      {ImGuiKey_Space, GLFW_KEY_SPACE},      {ImGuiKey_Enter, GLFW_KEY_ENTER},   {ImGuiKey_Escape, GLFW_KEY_ESCAPE},
      {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER}, {ImGuiKey_A, GLFW_KEY_A},       {ImGuiKey_C, GLFW_KEY_C},
      {ImGuiKey_V, GLFW_KEY_V},              {ImGuiKey_X, GLFW_KEY_X},           {ImGuiKey_Y, GLFW_KEY_Y},
      {ImGuiKey_Z, GLFW_KEY_Z}};
  for (const auto& [cle, glfw] : carte) io.KeyMap[cle] = glfw;
}

entree::Changement appui(int touche, int mods = 0) {
  return {entree::Changement::Genre::Touche, touche, 0, true, mods};
}
entree::Changement relache(int touche, int mods = 0) {
  return {entree::Changement::Genre::Touche, touche, 0, false, mods};
}
// Lower-case letters and digits on their keys, as GLFW reports them: the press, the character, the release.
std::vector<entree::Changement> texte_tape(std::string_view t) {
  std::vector<entree::Changement> v;
  for (const char c : t) {
    const int cle = c >= 'a' && c <= 'z' ? GLFW_KEY_A + (c - 'a') : GLFW_KEY_0 + (c - '0');
    v.insert(v.end(), {appui(cle), entree::Changement{entree::Changement::Genre::Caractere, c, 0, true, 0}, relache(cle)});
  }
  return v;
}

// A text field that has the keyboard, in headless frames, fed by the input
// layer as the loop feeds it.
class ChampAuClavier {
 public:
  ChampAuClavier() : h_(harnais::Options{.polices = false, .sombre = std::nullopt}) {
    carte_du_backend(h_.ctx()->IO);
    image();
    image();
  }
  // The field's id while it has the keyboard; 0 once it lost it.
  ImGuiID actif() const { return h_.ctx()->ActiveId; }
  ImGuiIO& io() const { return h_.ctx()->IO; }
  const char* texte() const { return champ_; }
  // Hands the changes to the input layer, then draws frames until none is
  // left waiting (two at least), up to `images`.
  void livrer(const std::vector<entree::Changement>& changements, int images) {
    ImGuiIO& io = h_.ctx()->IO;
    for (const auto& e : changements) entrees_.recevoir(e);
    for (int i = 0; i < images && (entrees_.en_attente() || i < 2); ++i) {
      entrees_.avant_cadre(io, [&](const entree::Changement& t) { comme_le_backend(io, t); });
      entrees_.appliquer(io);
      image();
    }
  }

 private:
  void image() {
    h_.frame([&] {
      if (premier_) ImGui::SetKeyboardFocusHere();
      premier_ = false;
      ImGui::InputText("##champ", champ_, sizeof champ_);
    });
  }

  harnais::Harnais h_;
  entree::Entrees entrees_;
  char champ_[64] = "";
  bool premier_ = true;
};

// Standard error captured into a file for the duration of a block.
class CaptureErreurs {
 public:
  explicit CaptureErreurs(const fs::path& fichier) : fichier_(fichier) {
    std::fflush(stderr);
    sauvegarde_ = ::dup(STDERR_FILENO);
    std::FILE* f = std::fopen(fichier.c_str(), "wb");
    ::dup2(::fileno(f), STDERR_FILENO);
    std::fclose(f);
  }
  std::string terminer() {
    std::fflush(stderr);
    ::dup2(sauvegarde_, STDERR_FILENO);
    ::close(sauvegarde_);
    return test_support::lire_fichier(fichier_);
  }

 private:
  fs::path fichier_;
  int sauvegarde_ = -1;
};

TEST(Journal, LineFormat) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(entree::ligne_journal(1714555800, Niveau::Warn, "velmora_suite::barre", "icône : x"),
            "2024-05-01 09:30:00 WARN velmora_suite::barre: icône : x\n");
  EXPECT_EQ(entree::ligne_journal(0, Niveau::Error, "velmora", ""), "1970-01-01 00:00:00 ERROR velmora: \n");
  EXPECT_EQ(entree::ligne_journal(0, Niveau::Info, "velmora_suite", "a\nb"),
            "1970-01-01 00:00:00 INFO velmora_suite: a\nb\n");
}

TEST(Journal, FilterReachesBothOrNeither) {
  test_support::DossierTemporaire d;
  const int fd = entree::Journal::ouvrir(d.chemin());
  ASSERT_GE(fd, 0);
  entree::Journal j(fd);
  struct Cas {
    Niveau niveau;
    const char* cible;
    bool ecrit;
  };
  const Cas cas[] = {
      {Niveau::Warn, "velmora_suite::barre", true},
      {Niveau::Error, "velmora_suite::pont", true},
      {Niveau::Info, "velmora", true},
      {Debug, "velmora_suite", false},
      {Trace, "velmora_suite", false},
      {Niveau::Info, "hyper::client", false},
      {Niveau::Info, "velmor", false},
      {Niveau::Info, "Velmora_suite", false},
      {Niveau::Error, "", false},
  };
  CaptureErreurs capture(d / "stderr");
  for (const Cas& c : cas) j.ecrire(c.niveau, c.cible, "message");
  const std::string erreurs = capture.terminer();
  const std::string fichier = test_support::lire_fichier(d / "journaux/velmora-suite.log");
  EXPECT_EQ(erreurs, fichier);
  for (const Cas& c : cas) {
    const std::string morceau = std::string(" ") + c.cible + ": message\n";
    EXPECT_EQ(fichier.find(morceau) != std::string::npos, c.ecrit) << c.cible;
  }
  EXPECT_EQ(std::count(fichier.begin(), fichier.end(), '\n'), 3);
  EXPECT_TRUE(entree::Journal::actif(Niveau::Info));
  EXPECT_FALSE(entree::Journal::actif(Debug));
}

TEST(Journal, OldLogAboveTwoMebibytesIsDeleted) {
  for (const std::uintmax_t taille : {std::uintmax_t{2'097'152}, std::uintmax_t{2'097'153}}) {
    test_support::DossierTemporaire d;
    const fs::path log = d / "journaux/velmora-suite.log";
    fs::create_directories(log.parent_path());
    test_support::ecrire_fichier(log, std::string(taille, 'x'));
    entree::Journal j(entree::Journal::ouvrir(d.chemin()));
    CaptureErreurs capture(d / "stderr");
    j.ecrire(Niveau::Info, "velmora_suite", "Velmora Suite 0.1.6 démarre");
    (void)capture.terminer();
    const std::string contenu = test_support::lire_fichier(log);
    const std::size_t ligne = contenu.size() - contenu.find_last_of('x') - 1;
    if (taille == 2'097'152) {
      EXPECT_EQ(contenu.size(), taille + ligne) << "appended to";
      EXPECT_TRUE(contenu.ends_with(" INFO velmora_suite: Velmora Suite 0.1.6 démarre\n"));
    } else {
      EXPECT_EQ(contenu.find('x'), std::string::npos) << "deleted first";
      EXPECT_TRUE(contenu.ends_with(" INFO velmora_suite: Velmora Suite 0.1.6 démarre\n"));
      EXPECT_EQ(std::count(contenu.begin(), contenu.end(), '\n'), 1);
    }
  }
}

TEST(Journal, NoFolderMeansStandardErrorOnly) {
  test_support::DossierTemporaire d;
  test_support::ecrire_fichier(d / "journaux", "un fichier");
  EXPECT_EQ(entree::Journal::ouvrir(d.chemin()), -1);
  entree::Journal j(-1);
  CaptureErreurs capture(d / "stderr");
  j.ecrire(Niveau::Warn, "velmora_suite", "seul");
  EXPECT_TRUE(capture.terminer().ends_with(" WARN velmora_suite: seul\n"));
}

// Whatever was planted at the log's path, the hub opens no file through it:
// it neither waits (a FIFO with no reader would block the start for ever) nor
// writes through a link into the link's target, and a device is no log.
TEST(Journal, OnlyARegularFileIsOpenedAndNeverThroughALink) {
  test_support::DossierTemporaire d;
  const fs::path log = d / "journaux/velmora-suite.log";
  const fs::path cible = d / "cible.txt";
  struct Cas {
    const char* nom;
    std::function<void()> planter;
  };
  const Cas cas[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", log); }},
      {"link to a file", [&] { fs::create_symlink(cible, log); }},
      {"link to nothing", [&] { fs::create_symlink(d / "absent", log); }},
      {"folder", [&] { fs::create_directory(log); }},
  };
  for (const Cas& c : cas) {
    fs::remove_all(d / "journaux");
    test_support::ecrire_fichier(cible, "intact");
    fs::create_directories(log.parent_path());
    c.planter();
    EXPECT_EQ(entree::Journal::ouvrir(d.chemin()), -1) << c.nom;
    EXPECT_EQ(test_support::lire_fichier(cible), "intact") << c.nom;
    EXPECT_FALSE(fs::exists(d / "absent")) << c.nom;
  }

  // A FIFO that a reader holds open would take the lines: refused too.
  fs::remove_all(d / "journaux");
  fs::create_directories(log.parent_path());
  ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
  fichier::Descripteur lecteur(::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(lecteur.fd, 0);
  EXPECT_EQ(entree::Journal::ouvrir(d.chemin()), -1);
}

// ImGui's state file is read by the hub's capped reader and written by its
// atomic writer: a FIFO, a link to an endless device or a file past 1 MiB
// leave ImGui's defaults at once; the save replaces whatever stood there and
// never writes through a link.
TEST(EtatImgui, LoadsOnlyARegularFileWithinTheCapAndSavesAFileOfItsOwn) {
  test_support::DossierTemporaire d;
  const fs::path chemin = d / "imgui.ini";
  const fs::path copie = d / "copie.ini";
  const fs::path cible = d / "a-moi.txt";
  const std::string etat = "[Window][Velmora]\nPos=123,45\nSize=300,200\nCollapsed=0\n";
  struct Cas {
    const char* nom;
    std::function<void()> planter;
    bool lu;
  };
  const Cas cas[] = {
      {"regular file", [&] { test_support::ecrire_fichier(chemin, etat); }, true},
      {"at the cap", [&] { test_support::ecrire_fichier(chemin, etat + std::string((1 << 20) - etat.size(), '\n')); },
       true},
      {"past the cap",
       [&] { test_support::ecrire_fichier(chemin, etat + std::string((1 << 20) - etat.size() + 1, '\n')); }, false},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(chemin.c_str(), 0600), 0); }, false},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", chemin); }, false},
      {"link to a file", [&] { fs::create_symlink(cible, chemin); }, false},
  };
  for (const Cas& c : cas) {
    fs::remove(chemin);
    test_support::ecrire_fichier(cible, "intact");
    c.planter();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    entree::charger_etat_imgui(chemin);
    entree::enregistrer_etat_imgui(copie, true);
    EXPECT_EQ(test_support::lire_fichier(copie).find("[Window][Velmora]\nPos=123,45\n") != std::string::npos,
              c.lu)
        << c.nom;

    // Asked by ImGui or not, the save at exit puts a file of the hub's own in place.
    const fs::file_type avant = fs::symlink_status(chemin).type();
    ImGui::GetIO().WantSaveIniSettings = false;
    entree::enregistrer_etat_imgui(chemin, false);
    EXPECT_EQ(fs::symlink_status(chemin).type(), avant) << c.nom << ": written without ImGui asking";
    entree::enregistrer_etat_imgui(chemin, true);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chemin))) << c.nom;
    EXPECT_EQ(test_support::lire_fichier(chemin), test_support::lire_fichier(copie)) << c.nom;
    EXPECT_EQ(test_support::lire_fichier(cible), "intact") << c.nom;
    ImGui::DestroyContext(ctx);
  }
}

// The options the hub has keep their rules (--compact anywhere, the text
// after the first --module, whatever it is); -h and --help anywhere ask for
// the usage, which no other argument prevents; any other argument is refused
// with its reason, the first one on the line.
TEST(LigneCommande, Table) {
  struct Cas {
    std::vector<std::string> args;
    std::variant<entree::Options, std::string> attendu;  // the options, or the refusal's reason
  };
  auto opts = [](bool compact, std::optional<std::string> module, bool aide = false) {
    entree::Options o;
    o.compact = compact;
    o.module = std::move(module);
    o.aide = aide;
    return o;
  };
  const std::vector<Cas> cas = {
      {{"/opt/hub"}, opts(false, std::nullopt)},
      {{}, opts(false, std::nullopt)},
      {{"/opt/hub", "--module"}, opts(false, std::nullopt)},
      {{"/opt/hub", "--module", "vorn", "--module", "kellis"}, opts(false, "vorn")},
      {{"/opt/hub", "--module", "--compact"}, opts(true, "--compact")},
      {{"/opt/hub", "--compact", "--module", "vorn", "--compact"}, opts(true, "vorn")},
      {{"--compact"}, opts(true, std::nullopt)},
      {{"--module", "kellis"}, opts(false, "kellis")},
      {{"/opt/hub", "--module", "a\xFFz"}, opts(false, "a\xEF\xBF\xBDz")},
      {{"/opt/hub", "--module", ""}, opts(false, "")},
      {{"/opt/hub", "--module", "-x"}, opts(false, "-x")},
      {{"-x"}, opts(false, std::nullopt)},
      // The usage.
      {{"/opt/hub", "--help"}, opts(false, std::nullopt, true)},
      {{"/opt/hub", "-h"}, opts(false, std::nullopt, true)},
      {{"/opt/hub", "--compact", "--inconnue", "-h"}, opts(true, std::nullopt, true)},
      {{"/opt/hub", "--module", "--help"}, opts(false, "--help", true)},
      {{"--help"}, opts(false, std::nullopt)},
      // Refused.
      {{"/opt/hub", "--inconnue"}, std::string("option inconnue : --inconnue")},
      {{"/opt/hub", "--compact=1", "--Compact", "-compact"}, std::string("option inconnue : --compact=1")},
      {{"/opt/hub", "-compact"}, std::string("option inconnue : -compact")},
      {{"/opt/hub", "--Compact"}, std::string("option inconnue : --Compact")},
      {{"/opt/hub", "--aide"}, std::string("option inconnue : --aide")},
      {{"/opt/hub", "-H"}, std::string("option inconnue : -H")},
      {{"/opt/hub", "--module=vorn"}, std::string("option inconnue : --module=vorn")},
      {{"/opt/hub", "--compact\xFF"}, std::string("option inconnue : --compact\xEF\xBF\xBD")},
      {{"/opt/hub", "--module", "vorn", "kellis"}, std::string("argument en trop : kellis")},
      {{"/opt/hub", "x", "--compact", "y"}, std::string("argument en trop : x")},
      {{"/opt/hub", "--compact", "-"}, std::string("option inconnue : -")},
      {{"/opt/hub", "--compact", "--"}, std::string("option inconnue : --")},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto r = entree::lire_options(c.args);
    if (const auto* o = std::get_if<entree::Options>(&c.attendu)) {
      ASSERT_TRUE(r.ok()) << r.erreur();
      EXPECT_EQ(*r, *o);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.erreur(), std::get<std::string>(c.attendu));
    }
  }
}

TEST(Fenetre, SizesPerMode) {
  const auto grande = entree::decrire_fenetre(false);
  EXPECT_EQ(grande.titre, "Velmora Suite");
  EXPECT_EQ(grande.id_application, "fr.velmorastudio.suite");
  EXPECT_EQ(grande.taille.x, 1200);
  EXPECT_EQ(grande.taille.y, 800);
  EXPECT_EQ(grande.taille_min.x, 960);
  EXPECT_EQ(grande.taille_min.y, 640);
  const auto compacte = entree::decrire_fenetre(true);
  EXPECT_EQ(compacte.taille.x, 380);
  EXPECT_EQ(compacte.taille.y, 560);
  EXPECT_EQ(compacte.taille_min.x, 380);
  EXPECT_EQ(compacte.taille_min.y, 560);

  // Both windows carry the hub's own icon, a picture the decoder reads.
  for (const auto& d : {grande, compacte}) {
    const auto attendu = images::png(images::Image::IconeSuite);
    ASSERT_FALSE(d.icone_png.empty());
    EXPECT_EQ(d.icone_png.data(), attendu.data());
    EXPECT_EQ(d.icone_png.size(), attendu.size());
    const auto icone = images::decoder(d.icone_png, 256);
    ASSERT_TRUE(icone.has_value());
    EXPECT_GT(icone->largeur, 0);
  }

  // The clear colour stays in sRGB: ImGui's renderer writes its colours unconverted.
  const ImVec4 sombre = entree::couleur_fond(true);
  EXPECT_FLOAT_EQ(sombre.x * 255.0f, 22.0f);
  EXPECT_FLOAT_EQ(sombre.z * 255.0f, 24.0f);
  EXPECT_FLOAT_EQ(entree::couleur_fond(false).y, 1.0f);
}

TEST(Dossiers, StorageFolderKeepsTheMacLayout) {
  EXPECT_EQ(entree::dossier_stockage(fs::path("/home/ada")),
            fs::path("/home/ada/Library/Application Support/Velmora-Suite"));
  EXPECT_EQ(entree::dossier_stockage(std::nullopt), std::nullopt);
  const auto exe = systeme::chemin_executable();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(exe->filename(), "entree_test");
}

TEST(ClicCtrl, TableAcrossFrames) {
  using E = entree::EvenementBouton;
  constexpr int G = GLFW_MOUSE_BUTTON_LEFT, D = GLFW_MOUSE_BUTTON_RIGHT, M = GLFW_MOUSE_BUTTON_MIDDLE;
  constexpr int C = GLFW_MOD_CONTROL, A = GLFW_MOD_ALT, S = GLFW_MOD_SUPER, Sh = GLFW_MOD_SHIFT;
  struct Cas {
    const char* nom;
    std::vector<std::vector<E>> frames;  // events of each frame, in order
    std::vector<std::vector<E>> attendu;
  };
  const std::vector<Cas> cas = {
      {"ctrl-click in one frame", {{{G, true, C}, {G, false, C}}}, {{{D, true, 0}, {D, false, 0}}}},
      {"release in the next frame", {{{G, true, C}}, {}, {{G, false, 0}}}, {{{D, true, 0}}, {}, {{D, false, 0}}}},
      {"ctrl with alt stays primary", {{{G, true, C | A}, {G, false, C | A}}}, {{{G, true, C | A}, {G, false, C | A}}}},
      {"ctrl with super stays primary", {{{G, true, C | S}, {G, false, C}}}, {{{G, true, C | S}, {G, false, C}}}},
      {"shift is kept", {{{G, true, C | Sh}, {G, false, Sh}}}, {{{D, true, Sh}, {D, false, Sh}}}},
      {"plain click", {{{G, true, 0}, {G, false, C}}}, {{{G, true, 0}, {G, false, C}}}},
      {"a plain press clears the flag",
       {{{G, true, C}}, {{G, true, 0}}, {{G, false, 0}}},
       {{{D, true, 0}}, {{G, true, 0}}, {{G, false, 0}}}},
      {"other buttons untouched", {{{D, true, C}, {M, false, C}}}, {{{D, true, C}, {M, false, C}}}},
      {"release clears in every case",
       {{{G, true, C}, {G, false, 0}, {G, false, C}}},
       {{{D, true, 0}, {D, false, 0}, {G, false, C}}}},
  };
  for (const Cas& c : cas) {
    entree::ClicCtrl clic;
    std::vector<std::vector<E>> vu;
    for (const auto& frame : c.frames) {
      vu.emplace_back();
      for (const E& e : frame) vu.back().push_back(clic.traduire(e));
    }
    EXPECT_EQ(vu, c.attendu) << c.nom;
  }
}

// A press and its release delivered between two frames reach the interface:
// the key or button is down in one frame and up in the next; each key and
// button changes once per frame, in arrival order, and Ctrl-click stays a
// secondary click with Ctrl cleared. Typed characters wait in the same queue:
// they share a frame with the keys that just type them and with Shift and
// AltGr (whose changes nobody else reads, so a whole word takes one frame),
// never with Tab, Backspace, a shortcut or a click, and whatever comes after
// a change that waits for the next frame waits too.
TEST(Entrees, QuickTapsAreSeenOneChangePerFrame) {
  using G = entree::Changement::Genre;
  constexpr int Echap = GLFW_KEY_ESCAPE, Entree = GLFW_KEY_ENTER, Deux = GLFW_KEY_2, Trois = GLFW_KEY_3,
                Quatre = GLFW_KEY_4, Ctrl = GLFW_KEY_LEFT_CONTROL, Tab = GLFW_KEY_TAB, M = GLFW_KEY_M, A = GLFW_KEY_A,
                B = GLFW_KEY_B, X = GLFW_KEY_X, Retour = GLFW_KEY_BACKSPACE, Virgule = GLFW_KEY_COMMA,
                Shift = GLFW_KEY_LEFT_SHIFT, Espace = GLFW_KEY_SPACE, F = GLFW_KEY_F, Q = GLFW_KEY_Q,
                Zero = GLFW_KEY_0, E = GLFW_KEY_E, AltG = GLFW_KEY_LEFT_ALT, AltD = GLFW_KEY_RIGHT_ALT,
                Gauche = GLFW_KEY_LEFT, C = GLFW_KEY_C;
  const auto clic = [](bool a, int mods = 0) { return entree::Changement{G::Bouton, GLFW_MOUSE_BUTTON_LEFT, 0, a, mods}; };
  const auto car = [](char32_t c) { return entree::Changement{G::Caractere, static_cast<int>(c), 0, true, 0}; };
  // A key typed as GLFW reports it: the press, its character, the release.
  const auto tape = [&](int t, char32_t c) { return std::vector<entree::Changement>{appui(t), car(c), relache(t)}; };
  // A capital: the key typed with Shift held around it.
  const auto majuscule = [&](int t, char32_t c) {
    return std::vector<entree::Changement>{appui(Shift), appui(t, GLFW_MOD_SHIFT), car(c), relache(t, GLFW_MOD_SHIFT),
                                           relache(Shift, GLFW_MOD_SHIFT)};
  };
  const auto suite = [](std::initializer_list<std::vector<entree::Changement>> morceaux) {
    std::vector<entree::Changement> v;
    for (const auto& m : morceaux) v.insert(v.end(), m.begin(), m.end());
    return v;
  };
  // A character typed with AltGr, as GLFW reports it on a French layout: the
  // Right Alt key held around the key, and no Alt in the mods (X11 reports
  // AltGr as a modifier GLFW does not name).
  const auto altgr = [&](int t, char32_t c) {
    return std::vector<entree::Changement>{appui(AltD), appui(t), car(c), relache(t), relache(AltD)};
  };
  // The same key with an Alt, on the left or on a layout where Right Alt is one: in the mods.
  const auto alt = [&](int a, int t) {
    return std::vector<entree::Changement>{appui(a), appui(t, GLFW_MOD_ALT), relache(t, GLFW_MOD_ALT),
                                           relache(a, GLFW_MOD_ALT)};
  };
  const auto raccourci = [&](int t) {
    return std::vector<entree::Changement>{appui(Ctrl), appui(t, GLFW_MOD_CONTROL), relache(t, GLFW_MOD_CONTROL),
                                           relache(Ctrl, GLFW_MOD_CONTROL)};
  };
  struct Cas {
    const char* quoi;
    std::vector<entree::Changement> entre_deux_cadres;
    std::vector<std::string> cadres;  // what each following frame sees
    std::vector<entree::Changement> deja_vus = {};  // seen in a frame before
  };
  const Cas cas[] = {
      {"Escape tapped", {appui(Echap), relache(Echap)}, {"+256", "-256"}},
      {"Ctrl+2",
       {appui(Ctrl), appui(Deux, GLFW_MOD_CONTROL), relache(Deux, GLFW_MOD_CONTROL), relache(Ctrl, GLFW_MOD_CONTROL)},
       {"+341 +50 ctrl", "-341 -50"}},
      {"Enter twice", {appui(Entree), relache(Entree), appui(Entree), relache(Entree)}, {"+257", "-257", "+257", "-257"}},
      {"click", {clic(true), clic(false)}, {"+clic0", "-clic0"}},
      {"ctrl-click",
       {appui(Ctrl), clic(true, GLFW_MOD_CONTROL), clic(false, GLFW_MOD_CONTROL), relache(Ctrl)},
       {"+341 +clic1", "-341 -clic1"}},
      {"release of a key already seen down", {relache(Echap)}, {"-256"}, {appui(Echap)}},
      // A modifier whose release went to another client (a window manager's
      // grab takes Alt's at the end of Alt+Tab) is up once a key says so.
      {"Ctrl+A after an Alt let go unseen", suite({raccourci(A)}), {"+341 +65 -342 ctrl", "-341 -65"}, {appui(AltG)}},
      {"Ctrl+A after a Shift let go unseen", suite({raccourci(A)}), {"+341 +65 -340 ctrl", "-341 -65"},
       {appui(Shift)}},
      // A later key never overtakes one that waits: each shortcut is seen with Ctrl held.
      {"Ctrl+2 Ctrl+3 Ctrl+4",
       suite({raccourci(Deux), raccourci(Trois), raccourci(Quatre)}),
       {"+341 +50 ctrl", "-341 -50", "+341 +51 ctrl", "-341 -51", "+341 +52 ctrl", "-341 -52"}},
      {"Ctrl+A then Backspace",
       suite({raccourci(A), {appui(Retour), relache(Retour)}}),
       {"+341 +65 ctrl", "-341 -65 +259", "-259"}},
      {"Tab then m", suite({{appui(Tab), relache(Tab)}, tape(M, U'm')}), {"+258", "-258 +77", "-77 'm'"}},
      // Nobody reads a key that only types: typed quickly, a word is one frame's text.
      {"typing", suite({tape(A, U'a'), tape(B, U'b')}), {"'ab'"}},
      {"capitals and a doubled letter",
       suite({majuscule(A, U'A'), tape(B, U'b'), tape(B, U'b'), majuscule(A, U'A'), tape(M, U'm')}), {"'AbbAm'"}},
      {"characters alone share a frame", {car(U'é'), car(U'à'), car(U'€')}, {"'éà€'"}},
      {"a click, then typing", suite({{clic(true), clic(false)}, tape(X, U'x')}), {"+clic0", "+88 -clic0", "-88 'x'"}},
      {"typing, then Backspace", suite({tape(A, U'a'), {appui(Retour), relache(Retour)}}), {"'a'", "+259", "-259"}},
      // Shift goes with the text before it; the Tab that follows waits, and is seen with Shift held.
      {"typing, then Shift+Tab",
       suite({tape(A, U'a'), {appui(Shift), appui(Tab, GLFW_MOD_SHIFT), relache(Tab, GLFW_MOD_SHIFT),
                              relache(Shift, GLFW_MOD_SHIFT)}}),
       {"+340 'a' shift", "+258 shift", "-258 -340"}},
      // Shift changed after a Tab's press waits for the next frame, as Ctrl does.
      {"Shift pressed after a Tab", {appui(Tab), appui(Shift), relache(Tab, GLFW_MOD_SHIFT), relache(Shift)},
       {"+258", "-258 +340 shift", "-340"}},
      // Space activates the focused control: its press and release keep a frame each.
      {"spaces typed", suite({tape(Espace, U' '), tape(Espace, U' ')}), {"+32 ' '", "-32", "+32 ' '", "-32"}},
      // Held with Ctrl, a letter is a shortcut: never in the frame of a character.
      {"a character, then Ctrl+A",
       suite({{car(U'z')}, {appui(Ctrl), appui(A, GLFW_MOD_CONTROL), relache(A, GLFW_MOD_CONTROL), relache(Ctrl)}}),
       {"'z'", "+341 +65 ctrl", "-341 -65"}},
      // ImGui reads modifiers once per frame: one that changes after a press waits, so that it
      // reaches only what comes after it. Ctrl held from a frame before, then ',' and Ctrl let go:
      {"Ctrl let go after the comma of Ctrl+,",
       {appui(Virgule, GLFW_MOD_CONTROL), relache(Ctrl, GLFW_MOD_CONTROL), relache(Virgule)},
       {"+44 ctrl", "-341 -44"},
       {appui(Ctrl)}},
      {"Ctrl pressed after a 2",
       {appui(Deux), appui(Ctrl), relache(Deux, GLFW_MOD_CONTROL), relache(Ctrl, GLFW_MOD_CONTROL)},
       {"+50", "+341 -50 ctrl", "-341"}},
      // AltGr changes what a key types, as Shift does: its text keeps one frame.
      {"a@b€ typed with AltGr", suite({tape(Q, U'a'), altgr(Zero, U'@'), tape(B, U'b'), altgr(E, U'€')}),
       {"'a@b€'"}},
      // AltGr let go before its key (as xdotool types): the Tab after the text is seen without Alt.
      {"@ typed with AltGr let go first, then Tab",
       suite({{appui(AltD), appui(Zero), car(U'@'), relache(AltD), relache(Zero)}, {appui(Tab), relache(Tab)}}),
       {"'@'", "+258", "-258"}},
      // An Alt, either side, keeps its order: it waits after a press and is held for the key after it.
      {"typing, then Left Alt+F", suite({tape(A, U'a'), alt(AltG, F)}), {"'a'", "+70 +342 alt", "-70 -342"}},
      {"typing, then Right Alt+F where Right Alt is an Alt", suite({tape(A, U'a'), alt(AltD, F)}),
       {"'a'", "+70 +346 alt", "-70 -346"}},
      {"Right Alt, an Alt here, pressed after an f",
       {appui(F), appui(AltD), relache(F, GLFW_MOD_ALT), relache(AltD, GLFW_MOD_ALT)},
       {"+70", "-70 +346 alt", "-346"}},
      // ImGui's text field acts on one key a frame: a second press someone
      // acts on waits for the next, whatever was let go meanwhile.
      {"Backspace pressed while Left is held", {appui(Gauche), appui(Retour), relache(Gauche), relache(Retour)},
       {"+263", "+259 -263", "-259"}},
      {"Enter pressed while Backspace is held", {appui(Retour), appui(Entree), relache(Entree), relache(Retour)},
       {"+259", "+257", "-259 -257"}},
      {"Escape pressed while Backspace is held", {appui(Retour), appui(Echap), relache(Retour), relache(Echap)},
       {"+259", "-259 +256", "-256"}},
      {"Ctrl+C pressed before the A of Ctrl+A is let go",
       {appui(Ctrl), appui(A, GLFW_MOD_CONTROL), appui(C, GLFW_MOD_CONTROL), relache(A, GLFW_MOD_CONTROL),
        relache(C, GLFW_MOD_CONTROL), relache(Ctrl, GLFW_MOD_CONTROL)},
       {"+341 +65 ctrl", "-65 +67 ctrl", "-341 -67"}},
      {"Backspace pressed while a click is held", {clic(true), appui(Retour), clic(false), relache(Retour)},
       {"+clic0", "+259 -clic0", "-259"}},
      // A character after a press that waits waits too, so it lands after that key.
      {"Backspace and Left pressed together, then x",
       suite({{appui(Retour), appui(Gauche), relache(Retour), relache(Gauche)}, tape(X, U'x')}),
       {"+259", "-259 +263", "+88 -263", "-88 'x'"}},
  };
  for (const Cas& c : cas) {
    harnais::Harnais h(harnais::Options{.polices = false, .sombre = std::nullopt});
    ImGuiIO& io = h.ctx()->IO;
    entree::Entrees entrees;
    const auto touche = [&](const entree::Changement& t) { comme_le_backend(io, t); };
    if (!c.deja_vus.empty()) {
      for (const auto& e : c.deja_vus) entrees.recevoir(e);
      entrees.avant_cadre(io, touche);
      h.frame_nue([] {});
    }
    for (const auto& e : c.entre_deux_cadres) entrees.recevoir(e);
    std::vector<std::string> vu;
    for (std::size_t i = 0; i < c.cadres.size() + 1; ++i) {
      entrees.avant_cadre(io, touche);
      entrees.appliquer(io);
      std::string cadre;
      h.frame_nue([&] {
        const auto noter = [&](const std::string& t) { cadre += (cadre.empty() ? "" : " ") + t; };
        for (int t : {Ctrl, Deux, Trois, Quatre, Tab, M, A, B, X, Retour, Echap, Entree, Virgule, Shift, Espace, F, Q,
                      Zero, E, AltG, AltD, Gauche, C}) {
          if (ImGui::IsKeyPressed(t, false)) noter("+" + std::to_string(t));
          if (ImGui::IsKeyReleased(t)) noter("-" + std::to_string(t));
        }
        for (int b : {0, 1}) {
          if (ImGui::IsMouseClicked(b)) noter("+clic" + std::to_string(b));
          if (ImGui::IsMouseReleased(b)) noter("-clic" + std::to_string(b));
        }
        if (!io.InputQueueCharacters.empty()) {
          const ImVector<ImWchar>& q = io.InputQueueCharacters;
          std::string texte(static_cast<std::size_t>(q.Size) * 4 + 1, '\0');
          texte.resize(static_cast<std::size_t>(
              ImTextStrToUtf8(texte.data(), static_cast<int>(texte.size()), q.Data, q.Data + q.Size)));
          noter("'" + texte + "'");
        }
        if (io.KeyCtrl) noter("ctrl");
        if (io.KeyShift) noter("shift");
        if (io.KeyAlt) noter("alt");
      });
      if (i < c.cadres.size() || !cadre.empty()) vu.push_back(cadre);
    }
    EXPECT_EQ(vu, c.cadres) << c.quoi;
    EXPECT_FALSE(entrees.en_attente()) << c.quoi;
  }
}

// Typing and editing keys delivered in one burst, between two frames, to a
// real ImGui text field through the queue and ImGui's GLFW key map: the
// field ends as if each key had come in a frame of its own.
TEST(Entrees, ABurstOfTypingAndEditingEndsAsTypedKeyByKey) {
  using G = entree::Changement::Genre;
  const auto touche = [&](int t, int mods = 0) { return std::vector<entree::Changement>{appui(t, mods), relache(t, mods)}; };
  const auto ctrl_a = std::vector<entree::Changement>{appui(GLFW_KEY_LEFT_CONTROL), appui(GLFW_KEY_A, GLFW_MOD_CONTROL),
                                                      relache(GLFW_KEY_A, GLFW_MOD_CONTROL),
                                                      relache(GLFW_KEY_LEFT_CONTROL, GLFW_MOD_CONTROL)};
  const auto suite = [](std::initializer_list<std::vector<entree::Changement>> morceaux) {
    std::vector<entree::Changement> v;
    for (const auto& m : morceaux) v.insert(v.end(), m.begin(), m.end());
    return v;
  };
  constexpr int Retour = GLFW_KEY_BACKSPACE;
  struct Cas {
    const char* quoi;
    std::vector<entree::Changement> rafale;
    std::string attendu;
  };
  const Cas cas[] = {
      {"a typo put right", suite({texte_tape("abd"), touche(Retour), texte_tape("c")}), "abc"},
      {"Ctrl+A then Backspace empties the field", suite({texte_tape("abc"), ctrl_a, touche(Retour), texte_tape("z")}), "z"},
      {"a letter put back", suite({texte_tape("ac"), touche(GLFW_KEY_LEFT), texte_tape("b")}), "abc"},
      {"Home and End", suite({texte_tape("12"), touche(GLFW_KEY_HOME), texte_tape("0"), touche(GLFW_KEY_END), texte_tape("3")}),
       "0123"},
      {"more Backspaces than letters", suite({texte_tape("x"), touche(Retour), touche(Retour), texte_tape("yz")}), "yz"},
      // Shift goes along with the text, and is still held for the arrow that selects.
      {"the last letter selected with Shift+Left and typed over",
       suite({texte_tape("abc"),
              {appui(GLFW_KEY_LEFT_SHIFT), appui(GLFW_KEY_LEFT, GLFW_MOD_SHIFT), relache(GLFW_KEY_LEFT, GLFW_MOD_SHIFT),
               relache(GLFW_KEY_LEFT_SHIFT, GLFW_MOD_SHIFT)},
              texte_tape("x")}),
       "abx"},
      // A character with no key of its own (an input method's) while Backspace is down.
      {"a character while Backspace is down",
       suite({texte_tape("ab"), {appui(Retour), entree::Changement{G::Caractere, 'c', 0, true, 0}, relache(Retour)}}), "ac"},
      // Two editing keys pressed together (the second before the first is let go) both act.
      {"Left and Backspace pressed together",
       suite({texte_tape("abc"), {appui(GLFW_KEY_LEFT), appui(Retour), relache(GLFW_KEY_LEFT), relache(Retour)}}), "ac"},
      {"Backspace and Left pressed together, then x",
       suite({texte_tape("abc"), {appui(Retour), appui(GLFW_KEY_LEFT), relache(Retour), relache(GLFW_KEY_LEFT)},
              texte_tape("x")}),
       "axb"},
      {"Home pressed while Delete is held",
       suite({texte_tape("abc"), {appui(GLFW_KEY_LEFT), relache(GLFW_KEY_LEFT), appui(GLFW_KEY_DELETE), appui(GLFW_KEY_HOME),
                                  relache(GLFW_KEY_DELETE), relache(GLFW_KEY_HOME)},
              texte_tape("x")}),
       "xab"},
      // ImGui holds Alt while AltGr is down: the field still takes its text.
      {"@ typed with AltGr",
       suite({texte_tape("a"),
              {appui(GLFW_KEY_RIGHT_ALT), appui(GLFW_KEY_0), entree::Changement{G::Caractere, '@', 0, true, 0},
               relache(GLFW_KEY_0), relache(GLFW_KEY_RIGHT_ALT)},
              texte_tape("b")}),
       "a@b"},
  };
  for (const Cas& c : cas) {
    ChampAuClavier champ;
    ASSERT_NE(champ.actif(), 0u) << c.quoi;
    champ.livrer(c.rafale, 200);
    EXPECT_EQ(std::string(champ.texte()), c.attendu) << c.quoi;
  }
}

// Enter or Escape pressed while Backspace is held, in the read of
// Backspace's press or once Backspace has been held for frames, ends the
// editing, and Backspace acts as long as it is held before it. ImGui repeats
// a held key here in every frame after its press, as it would once the key
// has been held long, whatever the frames' pace: its repeat never takes the
// frame of a key pressed meanwhile.
TEST(Entrees, EnterOrEscapePressedWhileBackspaceIsHeldEndsTheEditing) {
  constexpr int Retour = GLFW_KEY_BACKSPACE;
  struct Cas {
    const char* quoi;
    int touche;
    bool retour_tenu_avant;  // Backspace held in frames of its own before the key comes
    std::string attendu;     // ImGui puts back the text a field had when Escape lets go of it
  };
  const Cas cas[] = {
      {"Enter in the read of Backspace's press", GLFW_KEY_ENTER, false, "abcde"},
      {"Enter once Backspace has repeated", GLFW_KEY_ENTER, true, "abcd"},
      {"Escape in the read of Backspace's press", GLFW_KEY_ESCAPE, false, ""},
      {"Escape once Backspace has repeated", GLFW_KEY_ESCAPE, true, ""},
  };
  for (const Cas& c : cas) {
    ChampAuClavier champ;
    ASSERT_NE(champ.actif(), 0u) << c.quoi;
    champ.livrer(texte_tape("abcdef"), 20);
    champ.io().KeyRepeatDelay = 0.0f;
    champ.io().KeyRepeatRate = 1e-4f;
    std::vector<entree::Changement> touches = {appui(Retour)};
    if (c.retour_tenu_avant) {
      // Its press and its first repeat, in a frame each.
      champ.livrer(touches, 2);
      touches.clear();
    }
    touches.insert(touches.end(), {appui(c.touche), relache(c.touche), relache(Retour)});
    champ.livrer(touches, 20);
    EXPECT_EQ(champ.actif(), 0u) << c.quoi << ": the field kept the keyboard, holding \"" << champ.texte() << "\"";
    EXPECT_EQ(std::string(champ.texte()), c.attendu) << c.quoi;
  }
}

// An Alt tapped while a text field has the keyboard, as GLFW reports it (left
// or right, alone or with a key that then types nothing, and AltGr alone, which
// GLFW reports as Right Alt without Alt in the mods), changes nothing in the
// field: it keeps the keyboard, and what is typed after it lands there. ImGui's
// keyboard navigation would take each for a move to a menu layer, which the
// hub's windows do not have, and take the keyboard from the field.
TEST(Entrees, AnAltTapKeepsTheFocusedFieldAndWhatIsTypedAfterIt) {
  constexpr int AltG = GLFW_KEY_LEFT_ALT, AltD = GLFW_KEY_RIGHT_ALT, F = GLFW_KEY_F;
  struct Cas {
    const char* quoi;
    std::vector<entree::Changement> tape;
  };
  const Cas cas[] = {
      {"Left Alt alone", {appui(AltG), relache(AltG, GLFW_MOD_ALT)}},
      {"Right Alt alone, an Alt on this layout", {appui(AltD), relache(AltD, GLFW_MOD_ALT)}},
      {"Left Alt with F",
       {appui(AltG), appui(F, GLFW_MOD_ALT), relache(F, GLFW_MOD_ALT), relache(AltG, GLFW_MOD_ALT)}},
      {"Right Alt with F",
       {appui(AltD), appui(F, GLFW_MOD_ALT), relache(F, GLFW_MOD_ALT), relache(AltD, GLFW_MOD_ALT)}},
      {"AltGr alone", {appui(AltD), relache(AltD)}},
  };
  for (const Cas& c : cas) {
    ChampAuClavier champ;
    const ImGuiID id = champ.actif();
    ASSERT_NE(id, 0u) << c.quoi;
    champ.livrer(texte_tape("ab"), 20);
    // A tap lasts a few frames: each change of it comes after the frames of the one before.
    for (const auto& e : c.tape) champ.livrer({e}, 20);
    champ.livrer(texte_tape("cd"), 20);
    EXPECT_EQ(std::string(champ.texte()), "abcd") << c.quoi;
    EXPECT_EQ(champ.actif(), id) << c.quoi << ": the field lost the keyboard";
  }
}

// Each printable key reads as the key of the letter or sign it carries on
// the layout's Latin group: the table gives, for the keys that tell the
// layouts apart, the place GLFW names and the first-level character of that
// key on each (from the layout's own tables).
TEST(Disposition, EachKeyReadsAsTheLetterOrSignOfItsLabel) {
  struct Touche {
    int position;
    char32_t caractere;
    int lue;
  };
  struct Cas {
    const char* disposition;
    std::vector<Touche> touches;
  };
  const Cas cas[] = {
      {"us",
       {{GLFW_KEY_A, U'a', GLFW_KEY_A}, {GLFW_KEY_Q, U'q', GLFW_KEY_Q}, {GLFW_KEY_Z, U'z', GLFW_KEY_Z},
        {GLFW_KEY_COMMA, U',', GLFW_KEY_COMMA}, {GLFW_KEY_1, U'1', GLFW_KEY_1},
        {GLFW_KEY_APOSTROPHE, U'\'', GLFW_KEY_APOSTROPHE}, {GLFW_KEY_GRAVE_ACCENT, U'`', GLFW_KEY_GRAVE_ACCENT}}},
      {"fr (AZERTY)",
       {{GLFW_KEY_Q, U'a', GLFW_KEY_A}, {GLFW_KEY_A, U'q', GLFW_KEY_Q}, {GLFW_KEY_W, U'z', GLFW_KEY_Z},
        {GLFW_KEY_Z, U'w', GLFW_KEY_W}, {GLFW_KEY_SEMICOLON, U'm', GLFW_KEY_M}, {GLFW_KEY_M, U',', GLFW_KEY_COMMA},
        {GLFW_KEY_COMMA, U';', GLFW_KEY_SEMICOLON}, {GLFW_KEY_PERIOD, U':', GLFW_KEY_PERIOD},
        {GLFW_KEY_SLASH, U'!', GLFW_KEY_SLASH}, {GLFW_KEY_APOSTROPHE, U'ù', GLFW_KEY_APOSTROPHE},
        {GLFW_KEY_MINUS, U')', GLFW_KEY_MINUS}, {GLFW_KEY_EQUAL, U'=', GLFW_KEY_EQUAL},
        {GLFW_KEY_LEFT_BRACKET, U'^', GLFW_KEY_LEFT_BRACKET}, {GLFW_KEY_RIGHT_BRACKET, U'$', GLFW_KEY_RIGHT_BRACKET},
        // The number row: its digits are a level above, its first level is no key's label.
        {GLFW_KEY_1, U'&', GLFW_KEY_1}, {GLFW_KEY_2, U'é', GLFW_KEY_2}, {GLFW_KEY_3, U'"', GLFW_KEY_3},
        {GLFW_KEY_4, U'\'', GLFW_KEY_4}, {GLFW_KEY_6, U'-', GLFW_KEY_6}, {GLFW_KEY_8, U'_', GLFW_KEY_8},
        {GLFW_KEY_0, U'à', GLFW_KEY_0}}},
      {"de (QWERTZ)",
       {{GLFW_KEY_Y, U'z', GLFW_KEY_Z}, {GLFW_KEY_Z, U'y', GLFW_KEY_Y}, {GLFW_KEY_Q, U'q', GLFW_KEY_Q},
        {GLFW_KEY_MINUS, U'ß', GLFW_KEY_MINUS}, {GLFW_KEY_SLASH, U'-', GLFW_KEY_MINUS},
        {GLFW_KEY_SEMICOLON, U'ö', GLFW_KEY_SEMICOLON}, {GLFW_KEY_RIGHT_BRACKET, U'+', GLFW_KEY_RIGHT_BRACKET},
        {GLFW_KEY_GRAVE_ACCENT, U'^', GLFW_KEY_GRAVE_ACCENT}, {GLFW_KEY_WORLD_1, U'<', GLFW_KEY_WORLD_1},
        {GLFW_KEY_COMMA, U',', GLFW_KEY_COMMA}, {GLFW_KEY_1, U'1', GLFW_KEY_1}}},
      {"us dvorak",
       {{GLFW_KEY_X, U'q', GLFW_KEY_Q}, {GLFW_KEY_B, U'x', GLFW_KEY_X}, {GLFW_KEY_I, U'c', GLFW_KEY_C},
        {GLFW_KEY_PERIOD, U'v', GLFW_KEY_V}, {GLFW_KEY_SLASH, U'z', GLFW_KEY_Z}, {GLFW_KEY_T, U'y', GLFW_KEY_Y},
        {GLFW_KEY_Y, U'f', GLFW_KEY_F}, {GLFW_KEY_A, U'a', GLFW_KEY_A}, {GLFW_KEY_Q, U'\'', GLFW_KEY_APOSTROPHE},
        {GLFW_KEY_W, U',', GLFW_KEY_COMMA}, {GLFW_KEY_E, U'.', GLFW_KEY_PERIOD}, {GLFW_KEY_Z, U';', GLFW_KEY_SEMICOLON},
        {GLFW_KEY_MINUS, U'[', GLFW_KEY_LEFT_BRACKET}, {GLFW_KEY_LEFT_BRACKET, U'/', GLFW_KEY_SLASH},
        {GLFW_KEY_1, U'1', GLFW_KEY_1}}},
      // Keys that are not printable keep their codes, whatever GLFW names them,
      // and so does a printable key GLFW cannot name.
      {"any",
       {{GLFW_KEY_SPACE, U' ', GLFW_KEY_SPACE}, {GLFW_KEY_KP_1, U'1', GLFW_KEY_KP_1},
        {GLFW_KEY_KP_ADD, U'+', GLFW_KEY_KP_ADD}, {GLFW_KEY_ENTER, 0, GLFW_KEY_ENTER},
        {GLFW_KEY_LEFT_CONTROL, 0, GLFW_KEY_LEFT_CONTROL}, {GLFW_KEY_UNKNOWN, 0, GLFW_KEY_UNKNOWN},
        {GLFW_KEY_LEFT_BRACKET, 0, GLFW_KEY_LEFT_BRACKET}}},
  };
  for (const Cas& c : cas) {
    for (const Touche& t : c.touches) {
      EXPECT_EQ(entree::touche_etiquetee(t.position, t.caractere), t.lue)
          << c.disposition << ": key " << t.position << " carrying U+" << std::hex
          << static_cast<unsigned>(t.caractere);
    }
  }
}

// A layout of one or more groups, each given by the first-level characters
// of the keys in the US letters' places (A to Z) and of a few other keys.
struct GroupeReel {
  std::u32string lettres;  // at GLFW_KEY_A to GLFW_KEY_Z
  std::map<int, char32_t> autres;
};
entree::Groupes groupes(const std::vector<GroupeReel>& g, int actif) {
  return {actif, static_cast<int>(g.size()), [g](int position, int groupe) -> char32_t {
            const GroupeReel& r = g.at(static_cast<std::size_t>(groupe));
            if (position >= GLFW_KEY_A && position <= GLFW_KEY_Z) {
              return r.lettres.at(static_cast<std::size_t>(position - GLFW_KEY_A));
            }
            const auto a = r.autres.find(position);
            return a != r.autres.end() ? a->second : 0;
          }};
}

// The letter keys are read from the active group when its letter keys carry
// Latin letters, else from the first group that does (with "fr,ru" and the
// Russian group in use, the key labelled A on AZERTY is still Ctrl+A's); a
// layout with no such group keeps every key in its US place, signs included
// (on Greek the key in Q's place carries ';', on Hebrew '/': it stays Q).
TEST(Disposition, TheLetterKeysAreReadFromTheLayoutsLatinGroup) {
  const GroupeReel us{U"abcdefghijklmnopqrstuvwxyz", {{GLFW_KEY_SLASH, U'/'}, {GLFW_KEY_COMMA, U','}}};
  const GroupeReel fr{U"qbcdefghijkl,noparstuvzxyw", {{GLFW_KEY_SLASH, U'!'}, {GLFW_KEY_SEMICOLON, U'm'}}};
  const GroupeReel de{U"abcdefghijklmnopqrstuvwxzy", {{GLFW_KEY_SLASH, U'-'}}};
  const GroupeReel ru{U"фисвуапршолдьтщзйкыегмцчня", {{GLFW_KEY_SLASH, U'.'}, {GLFW_KEY_COMMA, U'б'}}};
  const GroupeReel gr{U"αβψδεφγηιξκλμνοπ;ρστθωςχυζ", {{GLFW_KEY_SLASH, U'/'}, {GLFW_KEY_COMMA, U','}}};
  const GroupeReel il{U"שנבגקכעיןחלךצמםפ/רדאוה'סטז", {{GLFW_KEY_SLASH, U'.'}, {GLFW_KEY_COMMA, U'ת'}}};
  struct Touche {
    int position;
    int lue;
  };
  struct Cas {
    const char* disposition;
    std::vector<GroupeReel> groupes;
    int actif;
    std::vector<Touche> touches;
  };
  const Cas cas[] = {
      {"ru", {ru}, 0, {{GLFW_KEY_Q, GLFW_KEY_Q}, {GLFW_KEY_A, GLFW_KEY_A}, {GLFW_KEY_SLASH, GLFW_KEY_SLASH}}},
      {"gr", {gr}, 0, {{GLFW_KEY_Q, GLFW_KEY_Q}, {GLFW_KEY_A, GLFW_KEY_A}, {GLFW_KEY_COMMA, GLFW_KEY_COMMA}}},
      {"il", {il}, 0, {{GLFW_KEY_Q, GLFW_KEY_Q}, {GLFW_KEY_W, GLFW_KEY_W}, {GLFW_KEY_SLASH, GLFW_KEY_SLASH}}},
      {"fr,ru with Russian in use", {fr, ru}, 1,
       {{GLFW_KEY_Q, GLFW_KEY_A},
        {GLFW_KEY_A, GLFW_KEY_Q},
        {GLFW_KEY_M, GLFW_KEY_COMMA},
        {GLFW_KEY_SLASH, GLFW_KEY_SLASH},
        {GLFW_KEY_SEMICOLON, GLFW_KEY_M}}},
      {"de,ru with Russian in use", {de, ru}, 1,
       {{GLFW_KEY_Y, GLFW_KEY_Z}, {GLFW_KEY_Z, GLFW_KEY_Y}, {GLFW_KEY_SLASH, GLFW_KEY_MINUS}}},
      {"us,ru with Russian in use", {us, ru}, 1, {{GLFW_KEY_Q, GLFW_KEY_Q}, {GLFW_KEY_SLASH, GLFW_KEY_SLASH}}},
      {"fr,ru with French in use", {fr, ru}, 0, {{GLFW_KEY_Q, GLFW_KEY_A}}},
      {"ru,fr with Russian in use", {ru, fr}, 0, {{GLFW_KEY_Q, GLFW_KEY_A}, {GLFW_KEY_SLASH, GLFW_KEY_SLASH}}},
      {"us,fr with French in use", {us, fr}, 1, {{GLFW_KEY_Q, GLFW_KEY_A}}},
      {"gr,il", {gr, il}, 1, {{GLFW_KEY_Q, GLFW_KEY_Q}, {GLFW_KEY_SLASH, GLFW_KEY_SLASH}}},
  };
  for (const Cas& c : cas) {
    for (const Touche& t : c.touches) {
      entree::Disposition d;
      const auto disposition = [&] { return groupes(c.groupes, c.actif); };
      for (const bool appui : {true, false}) {
        EXPECT_EQ(d.lire(t.position, 100 + t.position, appui, disposition), t.lue)
            << c.disposition << ": key " << t.position << (appui ? " pressed" : " released");
      }
    }
  }
}

// A key is read once, at its press: its release is read the same, even when
// the layout changed meanwhile (the interface never keeps a key down that was
// let go), and the layout is asked for only when needed.
TEST(Disposition, AReleaseIsReadAsItsPress) {
  entree::Disposition d;
  char32_t symbole = U'a';  // the key in Q's place on AZERTY
  int demandes = 0;
  const auto nommer = [&] {
    ++demandes;
    return entree::Groupes{0, 1, [&](int, int) { return symbole; }};
  };
  EXPECT_EQ(d.lire(GLFW_KEY_Q, 24, true, nommer), GLFW_KEY_A);
  EXPECT_EQ(demandes, 1);
  symbole = U'q';  // the layout is now US
  EXPECT_EQ(d.lire(GLFW_KEY_Q, 24, false, nommer), GLFW_KEY_A) << "released as pressed";
  EXPECT_EQ(demandes, 1);
  EXPECT_EQ(d.lire(GLFW_KEY_Q, 24, true, nommer), GLFW_KEY_Q) << "a new press is read anew";
  EXPECT_EQ(d.lire(GLFW_KEY_Q, 24, false, nommer), GLFW_KEY_Q);
  // Two keys held at once keep their own readings.
  symbole = U'z';
  EXPECT_EQ(d.lire(GLFW_KEY_W, 25, true, nommer), GLFW_KEY_Z);
  symbole = U'a';
  EXPECT_EQ(d.lire(GLFW_KEY_Q, 24, true, nommer), GLFW_KEY_A);
  symbole = U'w';
  EXPECT_EQ(d.lire(GLFW_KEY_W, 25, false, nommer), GLFW_KEY_Z);
  EXPECT_EQ(d.lire(GLFW_KEY_Q, 24, false, nommer), GLFW_KEY_A);
  // A release whose press came before the window had the keyboard is read as the layout says now.
  symbole = U'q';
  EXPECT_EQ(d.lire(GLFW_KEY_A, 38, false, nommer), GLFW_KEY_Q);
  // Keys that are not printable are never named.
  demandes = 0;
  for (const bool appui : {true, false}) {
    EXPECT_EQ(d.lire(GLFW_KEY_LEFT_CONTROL, 37, appui, nommer), GLFW_KEY_LEFT_CONTROL);
    EXPECT_EQ(d.lire(GLFW_KEY_UNKNOWN, 200, appui, nommer), GLFW_KEY_UNKNOWN);
  }
  EXPECT_EQ(demandes, 0);
}

// The keys held whose release went to another client: a change made in a
// state without a modifier held here says releases were missed; then that
// modifier's keys, and every key the keyboard says is up, are let go. Right
// Alt says nothing (AltGr is no Alt in the state), and without a missed
// release the keyboard is not asked.
TEST(Disposition, TheKeysLetGoElsewhereAreLetGoHere) {
  const auto sans_groupes = [] { return entree::Groupes{}; };
  const int fin = 115, alt_gauche = 64, alt_droit = 108, ctrl = 37, a = 38;  // scancodes
  struct Cas {
    const char* quoi;
    std::vector<std::pair<int, int>> tenues;  // GLFW key, scancode
    int mods;                                 // the state of the change that comes
    std::vector<int> en_haut;                 // scancodes the keyboard says are up
    std::vector<std::pair<int, int>> lachees;
    bool clavier_demande;
  };
  const Cas cas[] = {
      {"Alt let go during Alt+Tab, End held through it",
       {{GLFW_KEY_END, fin}, {GLFW_KEY_LEFT_ALT, alt_gauche}}, 0, {fin, alt_gauche},
       {{alt_gauche, GLFW_KEY_LEFT_ALT}, {fin, GLFW_KEY_END}}, true},
      {"Alt let go elsewhere, End still down", {{GLFW_KEY_END, fin}, {GLFW_KEY_LEFT_ALT, alt_gauche}}, 0, {alt_gauche},
       {{alt_gauche, GLFW_KEY_LEFT_ALT}}, true},
      {"Alt in the state: nothing missed", {{GLFW_KEY_END, fin}, {GLFW_KEY_LEFT_ALT, alt_gauche}}, GLFW_MOD_ALT,
       {fin, alt_gauche}, {}, false},
      {"Ctrl let go elsewhere", {{GLFW_KEY_LEFT_CONTROL, ctrl}}, GLFW_MOD_SHIFT, {}, {{ctrl, GLFW_KEY_LEFT_CONTROL}},
       true},
      {"AltGr held: no Alt in the state", {{GLFW_KEY_RIGHT_ALT, alt_droit}, {GLFW_KEY_A, a}}, 0, {alt_droit, a}, {},
       false},
  };
  for (const Cas& c : cas) {
    entree::Disposition d;
    for (const auto& [touche, scancode] : c.tenues) d.lire(touche, scancode, true, sans_groupes);
    bool demande = false;
    const auto clavier = [&] {
      demande = true;
      entree::Enfoncees e;
      for (const auto& [touche, scancode] : c.tenues) e[static_cast<std::size_t>(scancode)] = true;
      for (const int s : c.en_haut) e[static_cast<std::size_t>(s)] = false;
      return std::optional<entree::Enfoncees>(e);
    };
    EXPECT_EQ(d.perdues(c.mods, clavier), c.lachees) << c.quoi;
    EXPECT_EQ(demande, c.clavier_demande) << c.quoi;
    for (const auto& [scancode, touche] : c.lachees) EXPECT_FALSE(d.tenue(scancode)) << c.quoi;
    EXPECT_TRUE(d.perdues(c.mods, clavier).empty()) << c.quoi << ": let go once";
  }
}

// Two clicks on two buttons delivered in one burst, between two frames, the
// pointer already on the second when the frames come: each click lands
// where it was made, in its order, and the frames after them see the
// pointer where it is.
TEST(Entrees, ClicksThatWaitedLandWhereTheyWereMade) {
  using G = entree::Changement::Genre;
  harnais::Harnais h(harnais::Options{.polices = false, .sombre = std::nullopt});
  ImGuiIO& io = h.ctx()->IO;
  std::vector<std::string> cliques;
  const auto image = [&] {
    h.frame([&] {
      ImGui::SetCursorPos(ImVec2(10, 10));
      if (ImGui::Button("A", ImVec2(60, 30))) cliques.emplace_back("A");
      ImGui::SetCursorPos(ImVec2(200, 10));
      if (ImGui::Button("B", ImVec2(60, 30))) cliques.emplace_back("B");
    });
  };
  const ImVec2 sur_a(40, 25), sur_b(230, 25);
  const auto clic = [](bool a) { return entree::Changement{G::Bouton, GLFW_MOUSE_BUTTON_LEFT, 0, a, 0}; };
  // ImGui measures a new window before it can be clicked.
  image();
  image();
  entree::Entrees entrees;
  entrees.pointeur(sur_a.x, sur_a.y);
  entrees.recevoir(clic(true));
  entrees.recevoir(clic(false));
  entrees.pointeur(sur_b.x, sur_b.y);
  entrees.recevoir(clic(true));
  entrees.recevoir(clic(false));
  std::vector<float> abscisses;
  for (int i = 0; i < 6; ++i) {
    io.MousePos = sur_b;  // where ImGui's GLFW backend finds the pointer at each frame
    entrees.avant_cadre(io, {});
    entrees.appliquer(io);
    abscisses.push_back(io.MousePos.x);
    image();
  }
  EXPECT_EQ(cliques, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(abscisses, (std::vector<float>{sur_a.x, sur_a.x, sur_b.x, sur_b.x, sur_b.x, sur_b.x}));
}

TEST(Enveloppe, CodesOfSeveralFramesAreHandledInOrderBeforeTheFrame) {
  auto canal = std::make_shared<app::Canal>();
  std::vector<std::string> vu;
  entree::Enveloppe env(
      nullptr, canal, [&](ImGuiContext*, std::uint8_t code) { vu.push_back("code " + std::to_string(code)); },
      [&](ImGuiContext*) { vu.push_back("ui"); });
  // Clicks made while the interface was busy for two frames' time.
  for (std::uint8_t code : {1, 0, 1, 2}) canal->envoyer(code);
  env(nullptr);
  env(nullptr);
  EXPECT_EQ(vu, (std::vector<std::string>{"code 1", "code 0", "code 1", "code 2", "ui", "ui"}));
}

// The loop draws a frame only when what it shows changed: the same frame
// built again has the same digest; a moved or recoloured shape, another
// theme, window size or texture has another.
TEST(Boucle, AFrameIsDrawnOnlyWhenWhatItShowsChanged) {
  harnais::Harnais h{harnais::Options{.taille = {400, 300}, .polices = true, .sombre = false}};
  const auto empreinte = [&](ImVec2 coin, ImU32 couleur, bool sombre = false, ImVec2 pixels = {400, 300},
                             std::uint64_t textures = 0) {
    h.frame_nue([&] {
      ImGui::GetForegroundDrawList()->AddRectFilled(coin, ImVec2(coin.x + 50, coin.y + 20), couleur);
      ImGui::GetForegroundDrawList()->AddText(ImVec2(10, 10), couleur, "Bienvenue");
    });
    return entree::empreinte_image(*ImGui::GetDrawData(), sombre, pixels, textures);
  };
  const ImVec2 coin(20, 40);
  const ImU32 bleu = IM_COL32(10, 132, 255, 255);
  const std::uint64_t reference = empreinte(coin, bleu);
  EXPECT_EQ(empreinte(coin, bleu), reference);
  EXPECT_NE(empreinte(ImVec2(21, 40), bleu), reference);
  EXPECT_NE(empreinte(coin, IM_COL32(10, 132, 254, 255)), reference);
  EXPECT_NE(empreinte(coin, bleu, true), reference);
  EXPECT_NE(empreinte(coin, bleu, false, ImVec2(800, 600)), reference);
  EXPECT_NE(empreinte(coin, bleu, false, ImVec2(400, 300), 1), reference);
  EXPECT_EQ(empreinte(coin, bleu), reference);
}

TEST(Transport, AnOrdinaryBuildHasNoDemoRoutes) {
  test_support::DossierTemporaire d;
  test_support::ecrire_fichier(d / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
  test_support::ecrire_fichier(d / "port", "8443\n");
  ::setenv("VELMORA_DEMO_DIR", d.chemin().c_str(), 1);
  if (entree::build_demo()) {
    const auto demo = entree::demo();
    ASSERT_TRUE(demo.has_value());
    EXPECT_EQ(demo->port, 8443);
    EXPECT_EQ(entree::transport_compte().ca_file, (d / "ca.pem").string());
    EXPECT_EQ(entree::transport_compte().connect_to, std::vector<std::string>{"::127.0.0.1:8443"});
    entree::appliquer_demo();
    EXPECT_EQ(reseau::acheminement().autorite, d / "ca.pem");
    EXPECT_EQ(reseau::acheminement().routes, std::vector<std::string>{"::127.0.0.1:8443"});
    test_support::ecrire_fichier(d / "port", "84x3");
    EXPECT_FALSE(entree::demo().has_value());
  } else {
    EXPECT_FALSE(entree::demo().has_value());
    entree::appliquer_demo();
    EXPECT_TRUE(reseau::acheminement().autorite.empty());
    EXPECT_TRUE(reseau::acheminement().routes.empty());
    EXPECT_TRUE(entree::transport_compte().ca_file.empty());
    EXPECT_TRUE(entree::transport_compte().connect_to.empty());
  }
  ::unsetenv("VELMORA_DEMO_DIR");
}

}  // namespace
