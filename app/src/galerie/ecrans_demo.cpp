// Renders every page of the hub from the demo-like snapshot, the dark theme on
// the left and the light one on the right of each image, with the real
// embedded pictures uploaded as textures, and the four confirmation dialogs
// with their backdrop over the updates page.
#include "ecrans_demo.hpp"

#include <array>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "application/hub_app.hpp"
#include "ecrans/dialogues.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "rendu.hpp"
#include "velmora_shell.hpp"

namespace galerie {

namespace {

using namespace velmora_shell;

// Fixed size of every layer. ecran() sizes its window from these constants rather than from the
// viewport.
constexpr int largeur_ecran = 1200, hauteur_ecran = 800;

// Plain builder; the strings are moved into the version.
modele::Version version(std::string v, std::string date, std::string titre, std::string notes, std::uint64_t taille) {
  modele::Version r;
  r.version = std::move(v);
  r.date = std::move(date);
  r.titre = std::move(titre);
  r.notes = std::move(notes);
  r.taille = taille;
  return r;
}

// An app that can be downloaded, with only a stable version. Every other field keeps its default.
modele::AppVue disponible(VelmoraApp app, std::string accroche, std::string description, modele::Version stable) {
  modele::AppVue a;
  a.app = app;
  a.accroche = std::move(accroche);
  a.description = std::move(description);
  a.stable = std::move(stable);
  return a;
}

// An announced app: a status and a tagline, with no version.
modele::AppVue annoncee(VelmoraApp app, std::string accroche, modele::Statut statut) {
  modele::AppVue a;
  a.app = app;
  a.accroche = std::move(accroche);
  a.statut = std::move(statut);
  return a;
}

// The module's state is left at its default. Callers that need it installed set etat themselves.
modele::VueModule module(VelmoraApp app, std::string id, std::string nom, std::string version,
                         std::string description, std::string licence, std::uint64_t taille) {
  modele::VueModule m;
  m.app = app;
  m.id = std::move(id);
  m.nom = std::move(nom);
  m.version = std::move(version);
  m.description = std::move(description);
  m.licence = std::move(licence);
  m.taille = taille;
  m.pour_cet_ordinateur = true;
  m.machine = "Mac à puce M";
  return m;
}

// Shared by every capture through ecran(). The Labs flag in each Contexte comes from
// compte.beta_invited.
struct Donnees {
  modele::Instantane instantane = instantane_demo();
  reglages::Reglages reglages;
  connexion::Compte compte{"Léa Moreau", "lea@velmorastudio.com", "Équipe Velmora", "", true, true};
  std::string recherche;
};

// A full-window layer in which the screen draws with a fresh context.
void ecran(Donnees& d, images::Images& images, std::uint8_t page,
           const std::function<void(Region&, ecrans::Contexte&)>& corps) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(largeur_ecran, hauteur_ecran));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // The ## prefix makes the title an id only. The same name every frame means the same window is
  // reused each time.
  ImGui::Begin("##ecrans-demo", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar(2);
  ecrans::Contexte ctx{.instantane = d.instantane,
                       .images = images,
                       .recherche = d.recherche,
                       .reglages = d.reglages,
                       .compte = d.compte,
                       .labs = d.compte.beta_invited,
                       .page = page};
  // The child covers the whole layer, from (0, 0) to 1200 by 800.
  Region ui = Region::of_window();
  Region tout = ui.child(ImRect(0, 0, largeur_ecran, hauteur_ecran));
  corps(tout, ctx);
  ImGui::End();
}

// The compact window at its own size, on the sidebar's colour.
void fenetre_compacte(Region& ui, ecrans::Contexte& ctx) {
  const Palette p = Palette::of(ui.ctx());
  paint_rect(ui.painter(), ui.max_rect(), CornerRadius::same(0), p.sidebar);
  // The compact window occupies 380 by 560 from (40, 40), over a layer painted in the sidebar's
  // colour.
  Region fenetre = ui.child(ImRect(40, 40, 420, 600));
  ecrans::compact::afficher(fenetre, ctx);
}

// One confirmation dialog over the updates page, as the frame loop shows it.
void fiche(Donnees& d, images::Images& images, int quelle) {
  // The updates page is drawn in full first, so the dialog and its dimmed backdrop sit over it.
  ecran(d, images, static_cast<std::uint8_t>(ecrans::Page::MisesAJour), ecrans::grande_fenetre);
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  // Opened a while ago: the backdrop has finished fading in.
  ctx->DimBgRatio = 1.0f;
  const Brand brand = marque();
  const std::string_view kellis = display_name(VelmoraApp::Kellis);
  app::Reponse reponse;
  // Static, so the reference handed to the uninstall dialog stays valid. Any change the dialog
  // makes to it lasts across frames and both themes.
  static bool avec_reglages = true;
  // 0, 1 and 2 pick the closing, module and link dialogs. Every other value shows the uninstall
  // dialog. Each dialog has its own window name.
  switch (quelle) {
    case 0:
      app::fenetre_fiche(ctx, "velmora-suite-fiche-fermer",
                         [&](Region& r) { app::fiche_fermer(r, kellis, brand, reponse); });
      break;
    case 1:
      app::fenetre_fiche(ctx, "velmora-suite-fiche-module", [&](Region& r) {
        app::fiche_module(r, "Voix française", VelmoraApp::Kellis, brand, reponse);
      });
      break;
    case 2:
      app::fenetre_fiche(ctx, "velmora-suite-fiche-lien", [&](Region& r) {
        app::fiche_lien(r, display_name(VelmoraApp::Fendle), brand, false, reponse);
      });
      break;
    default:
      app::fenetre_fiche(ctx, "velmora-suite-fiche-desinstaller", [&](Region& r) {
        app::fiche_desinstaller(r, kellis, true, avec_reglages, brand, reponse);
      });
      break;
  }
}

}  // namespace

// Apps are written into a vector with nombre_apps slots, indexed by their VelmoraApp value. The
// order of the poser calls therefore does not matter, and any app never posed keeps a default
// entry.
modele::Instantane instantane_demo() {
  modele::Instantane i;
  i.catalogue_en_ligne = true;
  i.beta_invite = true;
  // Taken when the snapshot is built, so the last check always reads as just now.
  i.derniere_verification = std::chrono::system_clock::now();
  std::vector<modele::AppVue> par_app(nombre_apps);
  auto poser = [&](modele::AppVue a) { par_app[static_cast<std::size_t>(a.app)] = std::move(a); };

  auto kellis = disponible(VelmoraApp::Kellis, "Tes carnets, partout.",
                           "Kellis range tes notes en carnets, les synchronise et les partage.\nExport PDF et Markdown.",
                           version("1.4.0", "2025-02-12", "Carnets partagés",
                                   "Nouveautés :\n- carnets partagés entre plusieurs comptes ;\n- recherche plus "
                                   "rapide.\n\nCorrections :\n- l'export PDF garde les marges.",
                                   412u << 10));
  // Installed at an older version than the stable 1.4.0, with maj_stable set, so the app is
  // offered an update.
  kellis.installee = modele::Installee{"1.3.2", "~/Applications/Velmora Kellis.app"};
  kellis.maj_stable = true;
  poser(std::move(kellis));
  auto zindo = disponible(VelmoraApp::Zindo, "Le montage vidéo sans détour.", "Zindo monte tes vidéos en quelques gestes.",
                          version("2.0.1", "2025-01-20", "Stabilité", "Corrige un blocage au démarrage.", 408u << 10));
  // The only app here with a beta version besides its stable one.
  zindo.beta = version("2.1.0-beta.2", "2025-03-01", "Bêta : nouveau montage",
                       "Version bêta.\n- montage en pistes multiples ;\n- aperçu en direct.", 409u << 10);
  poser(std::move(zindo));
  poser(disponible(VelmoraApp::Morva, "Retouche photo, filtres et calques.",
                   "Morva retouche tes photos avec des calques et des filtres.",
                   version("3.2.0", "2025-02-28", "Filtres", "Ajoute six filtres et le mode plein écran.", 410u << 10)));
  poser(disponible(VelmoraApp::Quenta, "Tes comptes au clair.", "Quenta suit tes dépenses et tes budgets.",
                   version("1.0.0", "2024-12-15", "Première version", "Première version publique de Quenta.",
                           405u << 10)));
  poser(disponible(VelmoraApp::Pimrod, "Un aperçu de ce qui vient.", "Pimrod est un aperçu technique.",
                   version("0.9.4", "2025-01-05", "Aperçu", "Aperçu technique : tout peut encore changer.",
                           404u << 10)));
  poser(disponible(VelmoraApp::Qev, "Le lanceur au clavier.", "Qev lance tout au clavier.",
                   version("1.1.0", "2025-02-02", "Raccourcis", "Raccourcis clavier personnalisables.", 406u << 10)));
  poser(annoncee(VelmoraApp::Lurne, "Bientôt : ton lecteur de flux.", modele::Statut{modele::Statut::Bientot{}}));
  poser(annoncee(VelmoraApp::Harlo, "Bientôt : la musique en équipe.", modele::Statut{modele::Statut::Bientot{}}));
  poser(annoncee(VelmoraApp::Fendle, "Sur iPhone, en bêta publique.",
                 modele::Statut{modele::Statut::Mobile{"https://testflight.apple.com/join/VlmrS8Bt"}}));
  poser(annoncee(VelmoraApp::Vorn, "Réservé à l'équipe.",
                 modele::Statut{modele::Statut::Mobile{"https://testflight.apple.com/join/VornEq42"}}));
  i.apps = std::move(par_app);

  // (1u << 20) + 4096 = 1052672. The installed state repeats the catalogue's size and version, so
  // the installed module matches what is offered.
  auto voix = module(VelmoraApp::Kellis, "kellis-voix-fr", "Voix française", "1.0.0", "Dictée en français, hors ligne.",
                     "CC BY 4.0", (1u << 20) + 4096);
  voix.materiel = "8 Go de mémoire";
  voix.etat.valeur = modele::EtatModule::Installe{(1u << 20) + 4096, "1.0.0"};
  i.modules.push_back(std::move(voix));
  i.modules.push_back(module(VelmoraApp::Morva, "morva-filtres", "Filtres avancés", "1.2.0",
                             "Douze filtres supplémentaires.", "MIT", 512u << 10));
  // Coming soon, with an empty version and licence and a size of 0.
  auto sous_titres =
      module(VelmoraApp::Zindo, "zindo-sous-titres", "Sous-titres automatiques", "", "Bientôt disponible.", "", 0);
  sous_titres.bientot = true;
  i.modules.push_back(std::move(sous_titres));

  modele::VueHub hub;
  hub.version = "0.2.0";
  hub.titre = "Le hub se met à jour";
  hub.date = "2025-03-02";
  // The hub update makes the snapshot carry a pending update for the hub itself.
  i.hub = hub;
  return i;
}

// Returns ouvrir's code on failure. Otherwise it returns 0 only if every PNG was written. Because
// ok &= does not stop the loop, every file is still attempted after a failure.
int galerie_demo(const std::string& sortie) {
  Rendu rendu;
  if (const int code = rendu.ouvrir(largeur_ecran, hauteur_ecran, "Velmora Suite — démo"); code != 0) return code;
  // Decoded once and passed by reference to every capture.
  images::Images images = images_decodees();

  Donnees d;
  bool ok = true;
  static constexpr std::array<std::pair<ecrans::Page, const char*>, 8> pages = {{
      {ecrans::Page::Accueil, "accueil"},
      {ecrans::Page::ToutesLesApps, "apps"},
      {ecrans::Page::MisesAJour, "mises-a-jour"},
      {ecrans::Page::Labs, "labs"},
      {ecrans::Page::Ai, "ai"},
      {ecrans::Page::Bibliotheque, "bibliotheque"},
      {ecrans::Page::Aide, "aide"},
      {ecrans::Page::Parametres, "parametres"},
  }};
  for (const auto& [page, nom] : pages) {
    // n is copied into the lambda, so each capture draws the page of its own loop turn.
    const auto n = static_cast<std::uint8_t>(page);
    const Image image = capturer_themes(rendu, [&, n] { ecran(d, images, n, ecrans::grande_fenetre); });
    // The first page under the name asked for, the others beside it.
    ok &= ecrire_png(page == ecrans::Page::Accueil ? sortie : suffixe(sortie, nom), image);
  }
  // Page 0 with the compact window instead of the large one.
  ok &= ecrire_png(suffixe(sortie, "compact"),
                   capturer_themes(rendu, [&] { ecran(d, images, 0, fenetre_compacte); }));
  const char* noms_fiches[] = {"fiche-fermer", "fiche-module", "fiche-lien", "fiche-desinstaller"};
  // Four dialogs. i is copied into each lambda so each capture draws its own.
  for (int i = 0; i < 4; ++i) {
    ok &= ecrire_png(suffixe(sortie, noms_fiches[i]), capturer_themes(rendu, [&, i] { fiche(d, images, i); }));
  }
  return ok ? 0 : 1;
}

}  // namespace galerie
