// The AI modules page (a module in every state), the library, the settings
// and help pages and the About dialog over the help page, for review by eye:
// the dark theme on the top row and the light one below.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane_about/about.hpp"
#include "constantes.hpp"
#include "ecrans/aide.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "rendu.hpp"
#include "velmora_shell.hpp"

namespace galerie {

namespace {

using namespace velmora_shell;
using modele::EtatModule;
using modele::VueModule;

// Size of each screen this file draws. The sheet is not sized from these constants but from the
// first captured image, five images wide and two high.
constexpr int largeur_ecran = 900, hauteur_ecran = 1750;
// Bytes in a mebibyte. 1024 * 1024 fits in an int, and every product with Mo below is computed as
// std::uint64_t. For example, 420 * Mo is 440401920 bytes, and 1200 * Mo does not overflow.
constexpr std::uint64_t Mo = 1024 * 1024;

// Only the order of the array in galerie_ai_reglages sets the columns. APropos draws the same page
// as Aide and then adds the card over it.
enum class Ecran { Ai, Bibliotheque, Parametres, Aide, APropos };

// Shared base for every sample module: the same description, version, machine and 420 Mo size,
// marked as suited to this computer. Callers then change the one field that sets each entry apart.
// The strings and the state are moved in.
VueModule module(std::string id, std::string nom, EtatModule etat, velmora_shell::VelmoraApp app) {
  VueModule m;
  m.id = std::move(id);
  m.nom = std::move(nom);
  m.etat = std::move(etat);
  m.app = app;
  m.description = "Sépare la voix, la musique et les bruits d'un enregistrement, sans rien envoyer en ligne.";
  m.version = "2.1.0";
  m.machine = "Mac à puce M";
  m.taille = 420 * Mo;
  m.pour_cet_ordinateur = true;
  return m;
}

// One module in every state the page shows.
modele::Instantane instantane() {
  using velmora_shell::VelmoraApp;
  modele::Instantane i;
  i.catalogue_en_ligne = true;
  // Not installed. It is the only entry with a licence and a hardware line filled in.
  VueModule detourage = module("kellis-detourage", "Détourage", {EtatModule::NonInstalle{}}, VelmoraApp::Kellis);
  detourage.licence = "Apache 2.0";
  detourage.materiel = "8 Go de mémoire";
  i.modules.push_back(detourage);
  // Installed at 380 Mo and version 2.1.0. These differ from the 420 Mo catalogue size set by
  // module().
  i.modules.push_back(module("kellis-voix", "Isolation de la voix", {EtatModule::Installe{380 * Mo, "2.1.0"}},
                             VelmoraApp::Kellis));
  i.modules.push_back(module("kellis-sous-titres", "Sous-titres automatiques",
                             {EtatModule::MiseAJour{1200 * Mo, "1.4.2"}}, VelmoraApp::Kellis));
  // Download in progress. The second value equals the 420 Mo size that module() gives every entry.
  i.modules.push_back(module("kellis-upscale", "Agrandissement", {EtatModule::Telechargement{130 * Mo, 420 * Mo}},
                             VelmoraApp::Kellis));
  VueModule erreur = module("morva-ciel", "Remplacement du ciel", {EtatModule::NonInstalle{}}, VelmoraApp::Morva);
  // The error text is set on a module that is not installed, so the page shows a failed attempt
  // rather than a distinct state.
  erreur.erreur = "Le fichier téléchargé ne correspond pas à celui du catalogue.";
  i.modules.push_back(erreur);
  VueModule lent = module("morva-retouche", "Retouche générative", {EtatModule::NonInstalle{}}, VelmoraApp::Morva);
  lent.lenteur = "ce module sera lent sur ton ordinateur (16 Go de mémoire conseillés).";
  i.modules.push_back(lent);
  VueModule ailleurs = module("morva-3d", "Relief 3D", {EtatModule::NonInstalle{}}, VelmoraApp::Morva);
  // The only entry flagged as unsuited to this computer.
  ailleurs.pour_cet_ordinateur = false;
  i.modules.push_back(ailleurs);
  VueModule bientot = module("harlo-mix", "Mixage assisté", {EtatModule::NonInstalle{}}, VelmoraApp::Harlo);
  // Coming-soon entries replace the shared description with their own.
  bientot.bientot = true;
  bientot.description = "Équilibre les pistes d'un podcast en un clic.";
  i.modules.push_back(bientot);
  VueModule bientot2 = module("harlo-voix", "Voix de synthèse", {EtatModule::NonInstalle{}}, VelmoraApp::Harlo);
  bientot2.bientot = true;
  bientot2.description = "Lis tes textes avec une voix naturelle.";
  i.modules.push_back(bientot2);
  return i;
}

// Builds the About card's contents. The logo passes through unchanged, so an absent texture stays
// std::nullopt. The version line is built from constantes::version. The three links take their
// addresses from the same functions in ecrans::autres that the help page uses.
brivane_about::Infos infos_a_propos(std::optional<ImTextureID> logo) {
  brivane_about::Infos i;
  i.logo = logo;
  i.ligne_version = std::string("Version ") + constantes::version + " · Velmora Labs";
  i.nom = "Velmora Suite";
  i.accroche = "Toutes les apps Velmora, au même endroit\u202f: installe-les, mets-les à jour et ouvre-les.";
  i.ligne_editeur = "Édité par Velmora";
  i.liens = {{"Velmora Labs sur Brivane", Color::hex(0xff9500), brivane_about::Icone::Bulle,
              ecrans::autres::adresse_brivane()},
             {"Site web de Velmora", Color::hex(0x0a84ff), brivane_about::Icone::Globe, ecrans::autres::adresse_site()},
             {"Signaler un problème", Color::hex(0x34c759), brivane_about::Icone::Alerte,
              ecrans::autres::adresse_signalement()}};
  return i;
}

// One state shared by all ten captures. The lambda in galerie_ai_reglages captures it by
// reference, and the page receives references to the search text and settings, plus a pointer to
// the open module's id. Anything a page writes to them during one capture is still there for the
// next.
struct Etat {
  // Qualified with galerie:: because the member is also named instantane. Unqualified, the name
  // would refer to the member itself.
  modele::Instantane instantane = galerie::instantane();
  // Every picture decoded before the first frame, as on the other pages: what
  // the page shows does not depend on how fast the frames come.
  std::shared_ptr<images::Images> images = std::make_shared<images::Images>(galerie::images_decodees());
  std::string recherche;
  reglages::Reglages reglages;
  connexion::Compte compte{"Élodie Marchand", "elodie@exemple.fr", "Talent", "", false, false};
  // Must equal one of the ids in instantane() for any module to appear open. The page gets its
  // address, so it can change it.
  std::string module_ouvert = "kellis-sous-titres";
};

// The page inside the large window's page frame (margins 36, 44 at the top), over the window's background.
void dessiner(Ecran ecran, Etat& etat) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Read anew each frame, after apply_style has set the row's theme, so the colours follow that
  // row.
  const Palette p = Palette::of(ctx);
  const ImGuiViewport* vue = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vue->Pos);
  // Padding is pushed before Begin, which reads it, and popped straight after, so it does not
  // reach the page's own widgets. NoBringToFrontOnFocus keeps this layer from rising above windows
  // drawn later, such as the About card.
  ImGui::SetNextWindowSize(vue->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::Begin("galerie-page", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar();
  {
    // The window is created with NoBackground, so the theme's background is painted here over the
    // whole viewport.
    ImGui::GetWindowDrawList()->AddRectFilled(vue->Pos, ImVec2(vue->Pos.x + vue->Size.x, vue->Pos.y + vue->Size.y),
                                              to_imgui(p.bg));
    Region racine = Region::of_window();
    const ImRect m = racine.max_rect();
    // Page frame inset by 36 on each side, 44 at the top and 40 at the bottom. A 900 by 1750
    // viewport leaves 828 by 1666.
    Region page = racine.child(ImRect(m.Min.x + 36, m.Min.y + 44, m.Max.x - 36, m.Max.y - 40));
    // Zero spacing, so only the gaps the pages add themselves separate their items.
    page.set_spacing(ImVec2(0, 0));
    // Rebuilt on every call, so journaux, set only for the help screens, never carries over to the
    // others. The page field is Ai for all five screens.
    ecrans::Contexte contexte{.instantane = etat.instantane,
                              .images = *etat.images,
                              .recherche = etat.recherche,
                              .reglages = etat.reglages,
                              .compte = etat.compte,
                              .module_ouvert = &etat.module_ouvert,
                              .page = static_cast<std::uint8_t>(ecrans::Page::Ai)};
    switch (ecran) {
      case Ecran::Ai: ecrans::ai::afficher(page, contexte); break;
      case Ecran::Bibliotheque: ecrans::ai::bibliotheque(page); break;
      case Ecran::Parametres: ecrans::autres::parametres(page, contexte); break;
      case Ecran::Aide:
      case Ecran::APropos:
        // A fixed sample folder, shown for display only.
        contexte.journaux = std::filesystem::path("/Users/elodie/Library/Application Support/Velmora-Suite/journaux");
        ecrans::autres::aide(page, contexte);
        break;
    }
  }
  ImGui::End();
  // Drawn after End, so the card lies over the finished page rather than inside its window.
  if (ecran == Ecran::APropos) {
    // Opened a while ago: the card has finished fading in.
    shell(ctx).memory.set(memory_id(brivane_about::id_ouverture), ctx->Time - 1.0);
    brivane_about::show(*ctx, infos_a_propos(etat.images->texture(images::Image::IconeSuite)),
                        {FontFamily::named("bold"), 26.0f});
  }
}

}  // namespace

// Returns the non-zero code from ouvrir if the window cannot open, 1 if the PNG cannot be written,
// and 0 otherwise.
int galerie_ai_reglages(const std::string& sortie) {
  Rendu rendu;
  if (const int code = rendu.ouvrir(largeur_ecran, hauteur_ecran, "Velmora Suite — modules et réglages"); code != 0) {
    return code;
  }
  const Brand brand = marque();
  Etat etat;
  // Settings are set once, before any capture. The settings page shows them. Each row's actual
  // theme comes from apply_style instead.
  etat.reglages.theme = reglages::Theme::Systeme;
  etat.reglages.maj_auto = true;
  etat.reglages.compact_au_demarrage = true;
  const Ecran ecrans[] = {Ecran::Ai, Ecran::Bibliotheque, Ecran::Parametres, Ecran::Aide, Ecran::APropos};
  constexpr int colonnes = static_cast<int>(std::size(ecrans));
  Image planche;
  // Row 0 is passed true to apply_style (the dark theme); row 1 is the light theme.
  for (int rang = 0; rang < 2; ++rang) {
    apply_style(rendu.ctx(), brand, rang == 0);
    for (int i = 0; i < colonnes; ++i) {
      const Image image = rendu.capturer([&] { dessiner(ecrans[i], etat); }, 6);
      // The sheet is allocated on the first capture, at 4 bytes per pixel. Every later capture is
      // taken to have the first one's width and height.
      if (planche.pixels.empty()) {
        planche.largeur = image.largeur * colonnes;
        planche.hauteur = image.hauteur * 2;
        planche.pixels.resize(static_cast<std::size_t>(planche.largeur) * planche.hauteur * 4);
      }
      const std::size_t ligne = static_cast<std::size_t>(image.largeur) * 4;
      // Row y of the capture in column i, row rang, goes to sheet row rang * height + y, at i *
      // width pixels from the left. With 900 by 1750 captures, the light row's third column at y =
      // 0 starts at byte (1750 * 4500 + 1800) * 4 = 31507200.
      for (int y = 0; y < image.hauteur; ++y) {
        std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * ligne, ligne,
                    planche.pixels.data() +
                        (static_cast<std::size_t>(rang * image.hauteur + y) * planche.largeur + i * image.largeur) * 4);
      }
    }
  }
  return ecrire_png(sortie, planche) ? 0 : 1;
}

}  // namespace galerie
