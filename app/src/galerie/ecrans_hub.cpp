// Renders the hub's screens drawn from the sample snapshot, with the real
// embedded pictures uploaded as textures, the dark theme on the left and the
// light one on the right of each image.
#include "ecrans_hub.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "ecrans/bandeau_hub.hpp"
#include "ecrans/cartes.hpp"
#include "ecrans/compact.hpp"
#include "ecrans/nouveautes.hpp"
#include "ecrans/pages.hpp"
#include "echantillon.hpp"
#include "images/images.hpp"
#include "rendu.hpp"
#include "velmora_shell.hpp"

namespace galerie {

namespace {

using namespace velmora_shell;

constexpr int largeur_ecran = 1200, hauteur_ecran = 800;

// The sample snapshot. The account's last two flags are true, like the demo account's.
struct Donnees {
  modele::Instantane instantane = echantillon();
  reglages::Reglages reglages;
  connexion::Compte compte{"Élodie Marchand", "elodie@velmorastudio.com", "Talent", "", true, true};
  std::string recherche;
};

// A full-window layer in which the screen draws with a fresh context.
void ecran(Donnees& d, images::Images& images, std::uint8_t page, bool labs,
           const std::function<void(Region&, ecrans::Contexte&)>& corps) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(largeur_ecran, hauteur_ecran));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::Begin("##ecrans", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleVar(2);
  ecrans::Contexte ctx{.instantane = d.instantane,
                       .images = images,
                       .recherche = d.recherche,
                       .reglages = d.reglages,
                       .compte = d.compte,
                       .labs = labs,
                       .page = page};
  Region ui = Region::of_window();
  Region tout = ui.child(ImRect(0, 0, largeur_ecran, hauteur_ecran));
  corps(tout, ctx);
  ImGui::End();
}

// The card in every state, wide: two columns of five (the last a beta card).
void planche_cartes(Region& ui, ecrans::Contexte& ctx) {
  const Palette p = Palette::of(ui.ctx());
  paint_rect(ui.painter(), ui.max_rect(), CornerRadius::same(0), p.bg);
  // i runs one past the last state. That extra index draws the beta card, taken from the
  // snapshot's own entry for that app. i % 5 gives the row and i < 5 the column. For i = 7, y = 16
  // + 2 * 156 = 328 and x = 640.
  const auto etats = etats_carte();
  for (std::size_t i = 0; i <= etats.size(); ++i) {
    const float y = 16 + static_cast<float>(i % 5) * 156.0f;
    const float x = i < 5 ? 60.0f : 640.0f;
    const ImRect rect(x, y, x + 500, y + 146);
    const bool beta = i == etats.size();
    const modele::AppVue& app =
        beta ? ctx.instantane.apps[static_cast<std::size_t>(VelmoraApp::Qev)] : etats[i].second;
    ecrans::cartes::carte_app(ui, rect, ctx, app, beta);
    // The state's name, or "bêta", is painted small at the card's top, 88 in and 6 down.
    paint_galley(ui.painter(), ImVec2(x + 88, y + 6),
                 *galley(ui.ctx(), beta ? "bêta" : etats[i].first, {FontFamily::proportional(), 11.0f}, p.text_faint,
                         0.0f));
  }
}

// The same states as narrow cards, four columns, then what only a narrow card
// shows differently: an uninstall, an installed app's error, and the beta
// card while its app downloads on either channel.
void planche_etroites(Region& ui, ecrans::Contexte& ctx) {
  const Palette p = Palette::of(ui.ctx());
  paint_rect(ui.painter(), ui.max_rect(), CornerRadius::same(0), p.bg);
  // Each entry pairs an app with the beta flag passed to carte_app. The entries are the states,
  // the beta card, and copies of snapshot apps changed for an uninstall, an error on a closed app,
  // and a download on each channel. The snapshot itself is never modified.
  std::vector<std::pair<modele::AppVue, bool>> cartes;
  for (auto& [nom, app] : etats_carte()) cartes.emplace_back(app, false);
  const modele::AppVue& qev = ctx.instantane.apps[static_cast<std::size_t>(VelmoraApp::Qev)];
  cartes.emplace_back(qev, true);
  auto desinstallation = ctx.instantane.apps[static_cast<std::size_t>(VelmoraApp::Quenta)];
  desinstallation.desinstallation = true;
  cartes.emplace_back(desinstallation, false);
  auto erreur = ctx.instantane.apps[static_cast<std::size_t>(VelmoraApp::Fendle)];
  erreur.ouverte = false;
  erreur.erreur = "La mise à jour n'a pas pu être installée. Réessaie plus tard.";
  cartes.emplace_back(erreur, false);
  for (const modele::Canal canal : {modele::Canal::Beta, modele::Canal::Stable}) {
    auto telechargement = qev;
    // 9u << 20 and 61u << 20 are 9437184 and 63963136.
    telechargement.job.valeur = modele::EtatJob::Telechargement{9u << 20, 61u << 20, canal};
    cartes.emplace_back(telechargement, true);
  }
  for (std::size_t i = 0; i < cartes.size(); ++i) {
    // Four columns 292 apart and rows 194 apart, each card 276 by 184. For i = 5, x = 316 and y =
    // 210.
    const float x = 24 + static_cast<float>(i % 4) * 292.0f;
    const float y = 16 + static_cast<float>(i / 4) * 194.0f;
    ecrans::cartes::carte_app(ui, ImRect(x, y, x + 276, y + 184), ctx, cartes[i].first, cartes[i].second);
  }
}

// The same context over another snapshot, without the actions.
ecrans::Contexte sur(const ecrans::Contexte& ctx, const modele::Instantane& instantane) {
  // The result refers to the given snapshot, which must outlive it. The fields not named keep
  // their defaults.
  return {.instantane = instantane,
          .images = ctx.images,
          .recherche = ctx.recherche,
          .reglages = ctx.reglages,
          .compte = ctx.compte,
          .labs = ctx.labs,
          .page = ctx.page};
}

// Draws `corps` with its own snapshot in a region of the layer.
void avec_instantane(Region& ui, ecrans::Contexte& ctx, const modele::Instantane& instantane, const ImRect& rect,
                     const std::function<void(Region&, ecrans::Contexte&)>& corps) {
  ecrans::Contexte autre = sur(ctx, instantane);
  Region zone = ui.child(rect);
  corps(zone, autre);
}

// The hub's banner in each state, two columns of different widths, nothing busy
// (so the button is live) except in the last one.
void planche_bandeau(Region& ui, ecrans::Contexte& ctx) {
  const Palette p = Palette::of(ui.ctx());
  paint_rect(ui.painter(), ui.max_rect(), CornerRadius::same(0), p.bg);
  // Cleared on every call, so it holds only the five states built for this frame.
  static std::vector<modele::Instantane> etats;
  etats.clear();
  modele::Instantane base = ctx.instantane;
  // Every job is cleared so that no app looks busy. The fifth state restores the snapshot's
  // original apps.
  for (modele::AppVue& a : base.apps) a.job = {};
  auto avec = [&](modele::EtatHub etat, bool notes, bool occupe) {
    modele::Instantane i = base;
    // Dereferences the hub, so the sample snapshot must have one.
    i.hub->etat = std::move(etat);
    if (!notes) {
      // States built without notes have their notes and title emptied.
      i.hub->notes.clear();
      i.hub->titre.clear();
    }
    if (occupe) i.apps = ctx.instantane.apps;
    etats.push_back(std::move(i));
  };
  avec({modele::EtatHub::Disponible{}}, true, false);
  avec({modele::EtatHub::Disponible{"La signature de la nouvelle version ne correspond pas à celle de Velmora Studio. "
                                    "Réessaie plus tard ou contacte le support si le problème persiste."}},
       false, false);
  avec({modele::EtatHub::Preparation{}}, false, false);
  avec({modele::EtatHub::Pret{}}, false, false);
  avec({modele::EtatHub::Disponible{}}, false, true);
  // All five banners stack in one child region. The two columns draw the same states at widths of
  // 700 and 428.
  auto colonne = [&](float gauche, float droite) {
    Region zone = ui.child(ImRect(gauche, 24, droite, hauteur_ecran - 24));
    for (const modele::Instantane& i : etats) {
      ecrans::Contexte autre = sur(ctx, i);
      ecrans::bandeau_hub(zone, autre);
    }
  };
  colonne(24, 724);
  colonne(748, 1176);
}

// The recent news at two widths, and the updates page with nothing to update,
// where they close the page.
void planche_nouveautes(Region& ui, ecrans::Contexte& ctx) {
  const Palette p = Palette::of(ui.ctx());
  paint_rect(ui.painter(), ui.max_rect(), CornerRadius::same(0), p.bg);
  // The same snapshot at widths of 660 and 460.
  avec_instantane(ui, ctx, ctx.instantane, ImRect(24, 24, 684, hauteur_ecran - 24), ecrans::nouveautes::liste_recentes);
  avec_instantane(ui, ctx, ctx.instantane, ImRect(716, 24, 1176, hauteur_ecran - 24),
                  ecrans::nouveautes::liste_recentes);
}

}  // namespace

int galerie_ecrans(const std::string& sortie) {
  Rendu rendu;
  if (const int code = rendu.ouvrir(largeur_ecran, hauteur_ecran, "Velmora Suite — écrans"); code != 0) return code;
  images::Images images = images_decodees();

  Donnees d;
  bool ok = true;
  auto page = [&](std::uint8_t n, bool labs, const std::function<void(Region&, ecrans::Contexte&)>& corps) {
    // The closure keeps references to the data and images, and copies of the page number, Labs
    // flag and body. It stays valid while galerie_ecrans runs.
    return [&d, &images, n, labs, corps] { ecran(d, images, n, labs, corps); };
  };
  ok &= ecrire_png(sortie, capturer_themes(rendu, page(1, true, ecrans::grande_fenetre)));
  ok &= ecrire_png(suffixe(sortie, "cartes"), capturer_themes(rendu, page(1, true, planche_cartes)));
  ok &= ecrire_png(suffixe(sortie, "etroites"), capturer_themes(rendu, page(1, true, planche_etroites)));
  ok &= ecrire_png(suffixe(sortie, "labs"), capturer_themes(rendu, page(3, true, ecrans::grande_fenetre)));
  // The same page as the line above, but with the Labs flag cleared.
  ok &= ecrire_png(suffixe(sortie, "invitation"), capturer_themes(rendu, page(3, false, ecrans::grande_fenetre)));
  ok &= ecrire_png(suffixe(sortie, "compact"), capturer_themes(rendu, page(0, false, [](Region& ui,
                                                                                        ecrans::Contexte& ctx) {
                     const Palette p = Palette::of(ui.ctx());
                     paint_rect(ui.painter(), ui.max_rect(), CornerRadius::same(0), p.sidebar);
                     Region fenetre = ui.child(ImRect(40, 40, 420, 600));
                     ecrans::compact::afficher(fenetre, ctx);
                     // The same window with nothing but coming apps and no catalogue.
                     static modele::Instantane vide;
                     vide.apps.clear();
                     for (const auto& a : ctx.instantane.apps) {
                       if (a.statut.bientot()) vide.apps.push_back(a);
                     }
                     ecrans::Contexte autre{.instantane = vide,
                                            .images = ctx.images,
                                            .recherche = ctx.recherche,
                                            .reglages = ctx.reglages,
                                            .compte = ctx.compte};
                     // Its own window: the compact list's scroll area has one fixed id per window.
                     ImGui::SetNextWindowPos(ImVec2(480, 40));
                     ImGui::SetNextWindowSize(ImVec2(380, 560));
                     ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
                     ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
                     ImGui::Begin("##compact-vide", nullptr,
                                  ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground |
                                      ImGuiWindowFlags_NoSavedSettings);
                     ImGui::PopStyleVar(2);
                     Region racine = Region::of_window();
                     Region seconde = racine.child(ImRect(480, 40, 860, 600));
                     ecrans::compact::afficher(seconde, autre);
                     ImGui::End();
                   })));
  return ok ? 0 : 1;
}

int galerie_accueil(const std::string& sortie) {
  Rendu rendu;
  if (const int code = rendu.ouvrir(largeur_ecran, hauteur_ecran, "Velmora Suite — accueil"); code != 0) return code;
  // The wait returns once the wake-up callback has run. A second call to set_value would throw
  // std::future_error.
  auto fini = std::make_shared<std::promise<void>>();
  auto reveil = std::make_shared<reveil::Reveil>([fini] { fini->set_value(); });
  images::Images images(reveil);
  fini->get_future().wait();

  Donnees d;
  // The same snapshot with every update done: the updates page's empty state and its news.
  Donnees a_jour;
  // Every app loses its pending stable update and its job. The hub update is removed, and the last
  // check is set to three hours ago.
  for (modele::AppVue& a : a_jour.instantane.apps) {
    a.maj_stable = false;
    a.job = {};
  }
  a_jour.instantane.hub.reset();
  a_jour.instantane.derniere_verification = std::chrono::system_clock::now() - std::chrono::hours(3);
  // Takes the data to draw from, so the normal and up-to-date snapshots share one helper. Labs is
  // always set.
  auto page = [&images](Donnees& donnees, ecrans::Page n, const std::function<void(Region&, ecrans::Contexte&)>& corps) {
    return [&donnees, &images, n, corps] { ecran(donnees, images, static_cast<std::uint8_t>(n), true, corps); };
  };
  using ecrans::Page;
  bool ok = true;
  ok &= ecrire_png(sortie, capturer_themes(rendu, page(d, Page::Accueil, ecrans::grande_fenetre)));
  ok &= ecrire_png(suffixe(sortie, "maj"), capturer_themes(rendu, page(d, Page::MisesAJour, ecrans::grande_fenetre)));
  ok &= ecrire_png(suffixe(sortie, "a-jour"),
                   capturer_themes(rendu, page(a_jour, Page::MisesAJour, ecrans::grande_fenetre)));
  // The banner and news sheets are drawn with the updates page as the current page.
  ok &= ecrire_png(suffixe(sortie, "bandeau"), capturer_themes(rendu, page(d, Page::MisesAJour, planche_bandeau)));
  ok &= ecrire_png(suffixe(sortie, "nouveautes"),
                   capturer_themes(rendu, page(d, Page::MisesAJour, planche_nouveautes)));
  return ok ? 0 : 1;
}

}  // namespace galerie
