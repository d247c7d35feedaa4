// The process entry's pieces: the log, the command line, the window
// description, the Ctrl-click rule, the drain of the menu-bar codes and
// the loop's test of a frame that changed nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "entree/boucle.hpp"
#include "entree/clic.hpp"
#include "entree/dossiers.hpp"
#include "entree/enveloppe.hpp"
#include "entree/journal.hpp"
#include "entree/ligne_commande.hpp"
#include "entree/transport.hpp"
#include "harnais.hpp"
#include "images/images.hpp"
#include "reseau.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using journal::Niveau;

constexpr auto Debug = static_cast<Niveau>(4);
constexpr auto Trace = static_cast<Niveau>(5);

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

TEST(LigneCommande, Table) {
  struct Cas {
    std::vector<std::string> args;
    entree::Options attendu;
  };
  auto opts = [](bool compact, std::optional<std::string> module) {
    entree::Options o;
    o.compact = compact;
    o.module = std::move(module);
    return o;
  };
  const std::vector<Cas> cas = {
      {{"/opt/hub"}, opts(false, std::nullopt)},
      {{"/opt/hub", "--module"}, opts(false, std::nullopt)},
      {{"/opt/hub", "--module", "vorn", "--module", "kellis"}, opts(false, "vorn")},
      {{"/opt/hub", "--module", "--compact"}, opts(true, "--compact")},
      {{"/opt/hub", "x", "--compact", "y"}, opts(true, std::nullopt)},
      {{"--compact"}, opts(true, std::nullopt)},
      {{"--module", "kellis"}, opts(false, "kellis")},
      {{"/opt/hub", "--compact=1", "--Compact", "-compact"}, opts(false, std::nullopt)},
      {{"/opt/hub", "--compact\xFF"}, opts(false, std::nullopt)},
      {{"/opt/hub", "--module", "a\xFFz"}, opts(false, "a\xEF\xBF\xBDz")},
      {{"/opt/hub", "--module", ""}, opts(false, "")},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(entree::lire_options(c.args), c.attendu) << ::testing::PrintToString(c.args);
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
  const auto exe = entree::chemin_executable();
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
