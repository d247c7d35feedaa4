/*
 * Draws the updates page. It collects installed apps that have a stable update, then shows a
 * header with their count, the hub banner when present, a "Tout mettre à jour" row and one card
 * per app matching the search. With no update it shows instead an empty-state message, the check
 * line and, once the catalogue is online, the recent release notes. Each card picks at most one
 * button through bouton_maj and sizes itself from the notes' height before allocating. Clicks only
 * append to ctx.actions, so the snapshot read here is left unchanged. ligne_verification and
 * date_verification build the "last checked" block, which this page shows in both states.
 */
#include "ecrans/mises_a_jour.hpp"

#include <algorithm>
#include <ctime>
#include <vector>

#include "ecrans/autres.hpp"
#include "ecrans/bandeau_hub.hpp"
#include "ecrans/cartes.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/nouveautes.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "texte.hpp"
#include "velmora_shell.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans {

namespace {

using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::FontFamily;
using velmora_shell::Palette;
using widgets::Bouton;

// The update card's one button: label, kind and the action it appends.
struct BoutonMaj {
  std::string_view libelle;
  Bouton genre;
  Action action;
};

// The first matching case wins, so the order decides the button. An app with an error during a
// download gets "Annuler", because the download is tested first. An installed app with an error
// gets "Ouvrir", not "Réessayer". No button appears while uninstalling, while installing, or for
// an uninstalled app without a stable release.
std::optional<BoutonMaj> bouton_maj(const modele::AppVue& v) {
  using modele::Canal;
  if (v.statut.bientot()) return BoutonMaj{"Me prévenir", Bouton::Gris, Action::Prevenir{{v.app}, true}};
  if (v.statut.mobile()) return BoutonMaj{"Envoyer le lien", Bouton::Contour, Action::EnvoyerLien{v.app}};
  if (v.desinstallation) return std::nullopt;
  if (std::holds_alternative<modele::EtatJob::Telechargement>(v.job.valeur)) {
    return BoutonMaj{"Annuler", Bouton::Contour, Action::Annuler{v.app}};
  }
  if (std::holds_alternative<modele::EtatJob::Installation>(v.job.valeur)) return std::nullopt;
  if (v.erreur && v.installee) return BoutonMaj{"Ouvrir", Bouton::Contour, Action::Ouvrir{v.app}};
  if (v.erreur) return BoutonMaj{"Réessayer", Bouton::Plein, Action::Installer{Canal::Stable, v.app}};
  if (!v.installee && v.stable) return BoutonMaj{"Installer", Bouton::Plein, Action::Installer{Canal::Stable, v.app}};
  if (!v.installee) return std::nullopt;
  if (v.maj_stable && v.stable) {
    return BoutonMaj{"Mettre à jour", Bouton::Plein, Action::Installer{Canal::Stable, v.app}};
  }
  return BoutonMaj{"Ouvrir", Bouton::Contour, Action::Ouvrir{v.app}};
}

void carte_maj(Region& ui, Contexte& ctx, const modele::AppVue& v) {
  const Palette p = Palette::of(ui.ctx());
  const std::optional<BoutonMaj> bouton = bouton_maj(v);
  // S is 0 without a button, so the text column then takes that space.
  const float S = bouton ? widgets::largeur_bouton(ui, bouton->libelle, 14) : 0.0f;
  const float W = ui.available_size().x;
  // Text width is the card minus the 88-point logo column, the button and 40 of margins, with 80
  // as the floor. Example: W = 800 and S = 120 give T = 552.
  const float T = std::max(W - 88 - S - 40, 80.0f);
  // Dereferenced without a check: callers pass only apps that have a stable release, as
  // mises_a_jour's filter does.
  const modele::Version& stable = *v.stable;
  const nouveautes::Proprietaire qui{v.app};
  const float h = nouveautes::hauteur(ui, qui, stable, T);
  const float n = h > 0 ? h + 10 : 0.0f;
  const std::optional<float> fraction = cartes::fraction_job(v.job);
  // Height = notes block + 60 for name and version + 30 for progress + 18 bottom margin, at least
  // 92. Without notes or progress: 78, raised to 92. Notes of 100 with progress: 110 + 60 + 30 +
  // 18 = 218.
  const float H = std::max(n + 60 + (fraction ? 30.0f : 0.0f) + 18, 92.0f);
  const ImRect bloc = ui.allocate(ImVec2(positif(W), H));
  const float x0 = bloc.Min.x, y0 = bloc.Min.y, x1 = bloc.Max.x;
  cadre_carte(ui, bloc);
  images::dessiner_logo(ui, ImRect(x0 + 20, y0 + 20, x0 + 72, y0 + 72), v.app, ctx.images.texture(images::logo(v.app)));
  widgets::texte_coupe(ui, ImRect(x0 + 88, y0 + 18, x0 + 88 + T, y0 + 39), velmora_shell::display_name(v.app),
                       {FontFamily::named("semibold"), 16}, p.text);
  // An uninstalled app has an empty old version, which gives "Version  → 2.0".
  std::string ligne = "Version " + (v.installee ? v.installee->version : std::string()) + " \u2192 " + stable.version;
  if (stable.taille != 0) ligne += " · " + modele::taille_lisible(stable.taille);
  if (!texte::rogner(stable.date).empty()) ligne += " · " + nouveautes::date_lisible(stable.date);
  widgets::texte_coupe(ui, ImRect(x0 + 88, y0 + 42, x0 + 88 + T, y0 + 60), ligne, {FontFamily::proportional(), 13.5f},
                       p.text_muted);
  // y tracks the bottom of what is drawn so far, so the progress bar follows the notes when
  // present and the subtitle otherwise.
  float y = y0 + 62;
  if (h > 0) {
    nouveautes::dessiner(ui, qui, stable, ImVec2(x0 + 88, y + 10), T);
    y += 10 + h;
  }
  if (fraction) {
    barre_progression(ui, ImRect(x0 + 88, y + 10, x0 + 88 + T, y + 15), *fraction);
    widgets::texte_coupe(ui, ImRect(x0 + 88, y + 20, x0 + 88 + T, y + 36), cartes::texte_progression(v, true),
                         {FontFamily::proportional(), 12.5f}, p.text_muted);
  }
  if (bouton) {
    // Scopes ImGui ids by app, so buttons with the same label on several cards get distinct ids.
    ImGui::PushID(static_cast<int>(v.app));
    // The button is 34 tall, 29 points below the card top and 20 from its right edge. Its
    // placement does not depend on the notes' height.
    const ImRect r(x1 - 20 - S, y0 + 29, x1 - 20, y0 + 63);
    if (widgets::bouton_dans(ui, r, bouton->libelle, bouton->genre, true).clicked) ctx.actions.push_back(bouton->action);
    ImGui::PopID();
  }
}

}  // namespace

void autres::mises_a_jour(Region& ui, Contexte& ctx) {
  const modele::Instantane& inst = ctx.instantane;
  std::vector<const modele::AppVue*> a_jour, montrees;
  for (const modele::AppVue& v : inst.apps) {
    // a_jour counts every update for the subtitle and the global button. montrees holds only those
    // matching the search, so the subtitle's count ignores the search.
    if (v.installee && v.maj_stable && v.stable) {
      a_jour.push_back(&v);
      if (v.correspond(ctx.recherche)) montrees.push_back(&v);
    }
  }
  const std::size_t N = a_jour.size();
  const std::string sous_titre = N == 0   ? std::string("Les nouvelles versions de tes apps arrivent ici.")
                                 : N == 1 ? std::string("1 mise à jour disponible.")
                                          : std::to_string(N) + " mises à jour disponibles.";
  entete(ui, ctx, "Mises à jour", sous_titre, true);
  if (inst.hub) {
    ui.add_space(20);
    bandeau_hub(ui, ctx);
  }
  ui.add_space(28);
  if (N == 0) {
    ui.add_space(60);
    if (inst.catalogue_en_ligne) {
      ligne_message(ui, {velmora_shell::Ph::check_circle}, "Tout est à jour.", "");
    } else {
      ligne_message(ui, {velmora_shell::Ph::clock}, "Le catalogue arrive bientôt.",
                    "Les mises à jour de tes apps apparaîtront ici dès qu'il sera en ligne.");
    }
    ui.add_space(14);
    ligne_verification(ui, ctx, true);
    if (inst.catalogue_en_ligne) {
      ui.add_space(44);
      nouveautes::liste_recentes(ui, ctx);
    }
    return;
  }

  const ImRect rangee = ui.allocate(ImVec2(positif(ui.available_size().x), 34));
  const std::string_view tout = "Tout mettre à jour";
  const float bw = widgets::largeur_bouton(ui, tout, 14);
  const ImRect rb(rangee.Max.x - bw, rangee.Min.y, rangee.Max.x, rangee.Min.y + 34);
  // The global button is enabled only if at least one app has no job running and is not being
  // uninstalled.
  const bool actif = std::any_of(a_jour.begin(), a_jour.end(),
                                 [](const modele::AppVue* v) { return v->job.aucun() && !v->desinstallation; });
  // Testing actif again ignores a click reported on the disabled button.
  if (widgets::bouton_dans(ui, rb, tout, Bouton::Plein, actif).clicked && actif) {
    ctx.actions.push_back(Action::ToutMettreAJour{});
  }
  // The title takes the row left of the button, with a 12-point gap. The max keeps the right edge
  // from falling before the left one when the button is wider than the row. The row's allocation
  // above already covers this region.
  Region gauche = ui.child(ImRect(rangee.Min.x, rangee.Min.y, std::max(rangee.Min.x, rb.Min.x - 12), rangee.Max.y),
                           velmora_shell::Direction::LeftToRight, velmora_shell::CrossAlign::Center);
  widgets::titre_section(gauche, "À mettre à jour · " + std::to_string(montrees.size()));
  ui.add_space(14);
  for (const modele::AppVue* v : montrees) {
    carte_maj(ui, ctx, *v);
    ui.add_space(12);
  }
  // With updates present but none matching the search, the "nothing found" message replaces the
  // cards.
  if (montrees.empty()) rien_trouve(ui, ctx.recherche);
  ui.add_space(20);
  ligne_verification(ui, ctx, false);
}

namespace autres {

// Compares calendar dates in local time, not elapsed hours. 23:59 on one day against 00:01 the
// next day gives "hier".
std::string date_verification(std::chrono::system_clock::time_point quand,
                              std::chrono::system_clock::time_point maintenant) {
  const std::time_t t = std::chrono::system_clock::to_time_t(quand);
  const std::time_t n = std::chrono::system_clock::to_time_t(maintenant);
  std::tm lt{}, ln{};
  localtime_r(&t, &lt);
  localtime_r(&n, &ln);
  char minutes[8];
  std::strftime(minutes, sizeof minutes, "%M", &lt);
  // %M pads the minutes to two digits, but the hour is not padded: "9 h 05".
  const std::string heure = std::to_string(lt.tm_hour) + " h " + minutes;
  // Calendar days between the two local dates, whatever the hours.
  auto jour = [](const std::tm& d) {
    std::tm midi{};
    midi.tm_year = d.tm_year;
    midi.tm_mon = d.tm_mon;
    midi.tm_mday = d.tm_mday;
    midi.tm_hour = 12;
    // timegm reads these fields as UTC, so no DST shift applies. Dividing by 86400 gives a whole
    // day number that can be subtracted.
    return static_cast<long long>(timegm(&midi) / 86400);
  };
  const long long d = jour(ln) - jour(lt);
  if (d == 0) return "aujourd'hui à " + heure;
  if (d == 1) return "hier à " + heure;
  // Two or more days back, or a negative difference when quand is later than maintenant, falls
  // through to the "le dd/mm" form.
  char date[16];
  std::strftime(date, sizeof date, "%d/%m", &lt);
  return "le " + std::string(date) + " à " + heure;
}

void ligne_verification(Region& ui, Contexte& ctx, bool centree) {
  const modele::Instantane& inst = ctx.instantane;
  const Palette p = Palette::of(ui.ctx());
  std::string texte;
  // A running check takes priority over the stored last check time.
  if (inst.verification_en_cours) {
    texte = "Vérification en cours…";
  } else if (inst.derniere_verification) {
    texte = "Dernière vérification\u202F: " + date_verification(*inst.derniere_verification) + ".";
  } else {
    texte = "Pas encore vérifié.";
  }
  const auto aligne = centree ? velmora_shell::CrossAlign::Center : velmora_shell::CrossAlign::Start;
  ui.scope(velmora_shell::Direction::TopDown, aligne, [&](Region& bloc) {
    velmora_shell::add_label(bloc, velmora_shell::plain_text(ui.ctx(), texte, {FontFamily::proportional(), 14},
                                                             p.text_muted));
    bloc.add_space(14);
    const std::string_view libelle = "Vérifier maintenant";
    const ImRect r = bloc.allocate(ImVec2(widgets::largeur_bouton(bloc, libelle, 14), 34));
    // The button stays enabled during a check, but a click is dropped until the check ends, so
    // only one Verifier is queued.
    if (widgets::bouton_dans(bloc, r, libelle, widgets::Bouton::Contour, true).clicked &&
        !inst.verification_en_cours) {
      ctx.actions.push_back(Action::Verifier{});
    }
  });
  // The catalogue error appears under the block with the same alignment, whichever of the three
  // texts is shown.
  if (inst.erreur_catalogue) {
    ui.add_space(10);
    ui.scope(velmora_shell::Direction::TopDown, aligne, [&](Region& bloc) {
      velmora_shell::add_label(bloc, velmora_shell::galley(ui.ctx(), *inst.erreur_catalogue,
                                                           {FontFamily::proportional(), 13.5f},
                                                           control_color(ControlColor::ErrorText, p.dark), 0.0f));
    });
  }
}

}  // namespace autres
}  // namespace ecrans
