/*
 * Draws the app cards of the page grids. carte_app derives an EtatCarte for the card from the
 * snapshot, the saved "prevenir" set and the beta flag, paints the frame and the "more actions"
 * menu, then lays the card out wide (400 points and over) or narrow. The same EtatCarte chooses
 * both the main button's label and style (bouton_carte) and the Action a click appends to
 * ctx.actions (action_carte), so the two always agree. The state line, the sentence and the pills
 * come from texte_etat, phrase_etat and pastilles. With the beta flag, each of these follows the
 * app's beta release instead of its stable one.
 */
#include "ecrans/cartes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ecrans/commun.hpp"
#include "images/images.hpp"
#include "texte.hpp"
#include "velmora_shell/icones.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/peintres.hpp"
#include "velmora_shell/shell_state.hpp"

namespace ecrans::cartes {

namespace {

using velmora_shell::Color;
using velmora_shell::control_color;
using velmora_shell::ControlColor;
using velmora_shell::Palette;

// A failure's text: its role is the same colour in both themes.
const Color rouge_erreur = control_color(ControlColor::ErrorText, true);

// A text counts as blank when it is empty once trimmed, so whitespace-only hooks and notes fall
// back to defaults.
bool est_blanc(std::string_view t) { return texte::rogner(t).empty(); }

// Only download and install jobs carry a channel; any other job state gives none.
std::optional<modele::Canal> canal_job(const modele::EtatJob& job) {
  if (const auto* t = std::get_if<modele::EtatJob::Telechargement>(&job.valeur)) return t->canal;
  if (const auto* i = std::get_if<modele::EtatJob::Installation>(&job.valeur)) return i->canal;
  return std::nullopt;
}

bool telecharge(const modele::AppVue& app) {
  return std::holds_alternative<modele::EtatJob::Telechargement>(app.job.valeur);
}
bool installe_en_cours(const modele::AppVue& app) {
  return std::holds_alternative<modele::EtatJob::Installation>(app.job.valeur);
}

// Whether the card shows the job's progress bar.
bool barre_visible(const modele::AppVue& app, bool beta) {
  // The bar needs a job with a channel. On a beta card, that job must be on the beta channel, so a
  // stable download never shows its progress on the app's beta card.
  const std::optional<modele::Canal> canal = canal_job(app.job);
  return canal.has_value() && (!beta || *canal == modele::Canal::Beta);
}

// Draws the main button in the rectangle and appends its action on a click.
void bouton_principal(Region& ui, const ImRect& rect, Contexte& ctx, const modele::AppVue& app, bool beta,
                      EtatCarte etat) {
  // The Aucun state has no button: nothing is drawn and no click is possible.
  const std::optional<BoutonCarte> b = bouton_carte(etat);
  if (!b) return;
  const velmora_shell::Response r = widgets::bouton_dans(ui, rect, b->libelle, b->genre, true);
  if (r.clicked) {
    if (std::optional<Action> a = action_carte(etat, app, beta)) ctx.actions.push_back(std::move(*a));
  }
}

// An empty text draws nothing. Without its own colour, the text is muted. A single line is cut,
// and more lines wrap up to the given count.
void ligne_etat(Region& ui, const ImRect& rect, const TexteEtat& etat, const Palette& p, std::size_t lignes) {
  if (etat.texte.empty()) return;
  const Color couleur = etat.couleur.value_or(p.text_muted);
  if (lignes == 1) {
    widgets::texte_coupe(ui, rect, etat.texte, regulier(12.5f), couleur);
  } else {
    widgets::texte_lignes(ui, rect, etat.texte, regulier(12.5f), couleur, lignes);
  }
}

// Pills from the left edge, 6 apart: the first always, the others while they fit.
void rangee_pastilles(Region& ui, const std::vector<Pastille>& liste, float gauche, float haut, float limite) {
  float x = gauche;
  for (std::size_t i = 0; i < liste.size(); ++i) {
    const float l = widgets::largeur_pastille(ui, liste[i].texte);
    // The first pill is drawn even if it overflows the limit. The row stops at the first later
    // pill that does not fit, and shorter pills after it are not tried.
    if (i > 0 && x + l > limite) break;
    widgets::pastille(ui, liste[i].texte, liste[i].genre, ImVec2(x, haut));
    velmora_shell::describe(ui.ctx(), velmora_shell::Role::Label, liste[i].texte, ui.enabled(),
                            ImRect(x, haut, x + l, haut + 20.0f));
    x += l + 6.0f;
  }
}

std::optional<images::Texture> logo(Contexte& ctx, const modele::AppVue& app) {
  return ctx.images.texture(images::logo(app.app));
}

// In the wide layout, a 52-point logo is centred vertically at the left. The button is
// right-aligned, and the text column runs from x0 + 88 to 14 points before the button, at least 40
// wide. The column is centred on the card. With a two-line sentence of 36 points, pills and a
// state line but no bar, the height is 25 + 26 + 36 + 20 = 107, so y starts at c - 53.5.
void carte_large(Region& ui, const ImRect& rect, Contexte& ctx, const modele::AppVue& app, bool beta,
                 EtatCarte etat, const Palette& p) {
  const float x0 = rect.Min.x, x1 = rect.Max.x;
  const float c = (rect.Min.y + rect.Max.y) / 2;
  images::dessiner_logo(ui, ImRect(x0 + 20, c - 26, x0 + 72, c + 26), app.app, logo(ctx, app));

  float droite_texte = x1 - 20;
  if (const std::optional<BoutonCarte> b = bouton_carte(etat)) {
    const float l = widgets::largeur_bouton(ui, b->libelle, 14.0f);
    const ImRect bouton(x1 - 20 - l, c - 17, x1 - 20, c + 17);
    bouton_principal(ui, bouton, ctx, app, beta, etat);
    droite_texte = bouton.Min.x - 14;
  }
  const float gauche = x0 + 88;
  const float w = std::max(droite_texte - gauche, 40.0f);
  // Beta cards allow a third line of text, since they may show release notes.
  const std::size_t lignes = beta ? 3 : 2;
  const std::string texte_phrase = phrase_etat(app, beta);
  const float h = widgets::hauteur_lignes(ui, texte_phrase, regulier(13.5f), lignes, w);
  const std::vector<Pastille> liste = pastilles(app, beta);
  const bool barre = barre_visible(app, beta);
  const TexteEtat etat_texte = texte_etat(app, beta, ctx.instantane.catalogue_en_ligne);
  float hauteur = h + 25;
  if (!liste.empty()) hauteur += 26;
  if (barre) hauteur += 12;
  if (!etat_texte.texte.empty()) hauteur += 20;
  float y = c - hauteur / 2;

  widgets::texte_coupe(ui, ImRect(gauche, y, gauche + w, y + 21), velmora_shell::display_name(app.app), semibold(16),
                       p.text);
  y += 25;
  if (!liste.empty()) {
    rangee_pastilles(ui, liste, gauche, y, gauche + w);
    y += 26;
  }
  widgets::texte_lignes(ui, ImRect(gauche, y, gauche + w, y + h), texte_phrase, regulier(13.5f), p.text_muted, lignes);
  y += h;
  if (barre) {
    barre_progression(ui, ImRect(gauche, y + 6, gauche + w, y + 11), fraction_job(app.job).value_or(0.0f));
    y += 12;
  }
  ligne_etat(ui, ImRect(gauche, y + 4, gauche + w, y + 20), etat_texte, p, 1);
}

// In the narrow layout, a 44-point logo sits at the top left. The name sits to its right:
// vertically centred on the logo when there are no pills, otherwise at the logo's top with the
// pills 24 points lower. m keeps 24 points free for the menu button that menu_carte draws in the
// top-right corner.
void carte_etroite(Region& ui, const ImRect& rect, Contexte& ctx, const modele::AppVue& app, bool beta,
                   EtatCarte etat, const Palette& p) {
  const float x0 = rect.Min.x, y0 = rect.Min.y, x1 = rect.Max.x, y1 = rect.Max.y;
  const ImRect carre(x0 + 18, y0 + 18, x0 + 62, y0 + 62);
  images::dessiner_logo(ui, carre, app.app, logo(ctx, app));

  const std::vector<Pastille> liste = pastilles(app, beta);
  const float m = a_menu(app) ? 24.0f : 0.0f;
  const float largeur_nom = std::max((x1 - 18) - (x0 + 74) - m, 40.0f);
  const float haut_nom = liste.empty() ? carre.GetCenter().y - 10.5f : carre.Min.y;
  widgets::texte_coupe(ui, ImRect(x0 + 74, haut_nom, x0 + 74 + largeur_nom, haut_nom + 21),
                       velmora_shell::display_name(app.app), semibold(15.5f), p.text);
  if (!liste.empty()) rangee_pastilles(ui, liste, x0 + 74, carre.Min.y + 24, x1 - 18);

  // A card narrower than its margins keeps an empty box rather than an inverted one.
  const float droite_phrase = std::max(x1 - 18, x0 + 18);
  // The sentence gets a 40-point box, two lines, 12 points below the logo, across the card's inner
  // width.
  widgets::texte_lignes(ui, ImRect(x0 + 18, carre.Max.y + 12, droite_phrase, carre.Max.y + 52), phrase_etat(app, beta),
                        regulier(13.5f), p.text_muted, 2);

  float r = x1 - 18;
  if (const std::optional<BoutonCarte> b = bouton_carte(etat)) {
    const float l = widgets::largeur_bouton(ui, b->libelle, 14.0f);
    const ImRect bouton(x1 - 18 - l, y1 - 52, x1 - 18, y1 - 18);
    bouton_principal(ui, bouton, ctx, app, beta, etat);
    r = bouton.Min.x - 10;
  }
  // The bar and the state line may lose all their room to a long button label.
  r = std::max(r, x0 + 18);
  const bool barre = barre_visible(app, beta);
  // The state line's box ends 14 above the card's edge and holds its two
  // lines whole, the bar 7 above it: a box shorter than its lines would cut
  // the second one in half.
  const float deux_lignes = std::ceil(2.0f * velmora_shell::pick_font(ui.ctx(), regulier(12.5f)).row_height());
  // The box starts at the lower of two tops: the fixed one (39 or 44 above the edge) and the one
  // that leaves room for two whole lines. If a row were 16 points, deux_lignes = 32 and y1 - 46
  // wins over y1 - 44 or y1 - 39.
  const float haut_boite = std::min(barre ? y1 - 39 : y1 - 44, y1 - 14 - deux_lignes);
  if (barre) {
    barre_progression(ui, ImRect(x0 + 18, haut_boite - 12, r, haut_boite - 7), fraction_job(app.job).value_or(0.0f));
  }
  ligne_etat(ui, ImRect(x0 + 18, haut_boite, r, y1 - 14), texte_etat(app, beta, ctx.instantane.catalogue_en_ligne), p, 2);
}

}  // namespace

// Each state except Aucun has a label and a style; Aucun gives no button.
std::optional<BoutonCarte> bouton_carte(EtatCarte etat) {
  using widgets::Bouton;
  switch (etat) {
    case EtatCarte::Prevenir: return BoutonCarte{"Me prévenir", Bouton::Gris};
    case EtatCarte::Prevenu: return BoutonCarte{"Tu seras prévenu", Bouton::Gris};
    case EtatCarte::Ouvrir: return BoutonCarte{"Ouvrir", Bouton::Contour};
    case EtatCarte::MettreAJour: return BoutonCarte{"Mettre à jour", Bouton::Plein};
    case EtatCarte::Installer: return BoutonCarte{"Installer", Bouton::Plein};
    case EtatCarte::Annuler: return BoutonCarte{"Annuler", Bouton::Contour};
    case EtatCarte::EnvoyerLien: return BoutonCarte{"Envoyer le lien", Bouton::Contour};
    case EtatCarte::Reessayer: return BoutonCarte{"Réessayer", Bouton::Plein};
    case EtatCarte::Aucun: break;
  }
  return std::nullopt;
}

// The channel follows the card: MettreAJour, Installer and Reessayer all send the same install
// request for that channel. Prevenir carries true to subscribe and Prevenu carries false to
// unsubscribe.
std::optional<Action> action_carte(EtatCarte etat, const modele::AppVue& app, bool beta) {
  const modele::Canal canal = beta ? modele::Canal::Beta : modele::Canal::Stable;
  switch (etat) {
    case EtatCarte::Prevenir: return Action(Action::Prevenir{{app.app}, true});
    case EtatCarte::Prevenu: return Action(Action::Prevenir{{app.app}, false});
    case EtatCarte::Ouvrir: return Action(Action::Ouvrir{app.app});
    case EtatCarte::MettreAJour:
    case EtatCarte::Installer:
    case EtatCarte::Reessayer: return Action(Action::Installer{canal, app.app});
    case EtatCarte::Annuler: return Action(Action::Annuler{app.app});
    case EtatCarte::EnvoyerLien: return Action(Action::EnvoyerLien{app.app});
    case EtatCarte::Aucun: break;
  }
  return std::nullopt;
}

// The checks are ordered, and the first match wins. On a beta card, an uninstall or an install in
// progress hides the button. A download offers Annuler whatever its channel, and installed apps
// offer an update only when a beta update is flagged. The catalogue and errors are not consulted
// there. On a stable card, coming-soon and mobile apps come first. An error on a non-installed app
// offers a retry only while the catalogue is online. Installing needs both the online catalogue
// and a stable release.
EtatCarte etat_carte(const modele::Instantane& instantane, const std::set<std::string>& prevenir,
                     const modele::AppVue& app, bool beta) {
  if (beta) {
    if (app.desinstallation) return EtatCarte::Aucun;
    if (telecharge(app)) return EtatCarte::Annuler;
    if (installe_en_cours(app)) return EtatCarte::Aucun;
    if (!app.installee) return EtatCarte::Installer;
    return app.maj_beta ? EtatCarte::MettreAJour : EtatCarte::Ouvrir;
  }
  if (app.statut.bientot()) {
    return prevenir.contains(std::string(velmora_shell::id(app.app))) ? EtatCarte::Prevenu : EtatCarte::Prevenir;
  }
  if (app.statut.mobile() != nullptr) return EtatCarte::EnvoyerLien;
  if (app.desinstallation) return EtatCarte::Aucun;
  if (telecharge(app)) return EtatCarte::Annuler;
  if (installe_en_cours(app)) return EtatCarte::Aucun;
  if (app.erreur) {
    if (app.installee) return EtatCarte::Ouvrir;
    return instantane.catalogue_en_ligne ? EtatCarte::Reessayer : EtatCarte::Aucun;
  }
  if (app.installee) return app.maj_stable && app.stable ? EtatCarte::MettreAJour : EtatCarte::Ouvrir;
  return instantane.catalogue_en_ligne && app.stable ? EtatCarte::Installer : EtatCarte::Aucun;
}

// The install phase has a fixed text. For a download, the fraction is capped at 1, and an unknown
// total (0) gives 0 %. For example, 512 of 1024 received gives "Installation… 50 %" with a narrow
// no-break space before the sign. The sizes are added only when detaille is set and the total is
// known.
std::string texte_progression(const modele::AppVue& app, bool detaille) {
  if (installe_en_cours(app)) return "Vérification et installation…";
  const auto* t = std::get_if<modele::EtatJob::Telechargement>(&app.job.valeur);
  if (t == nullptr) return {};
  const double part = t->total == 0 ? 0.0 : std::min(static_cast<double>(t->recu) / static_cast<double>(t->total), 1.0);
  const auto pourcent = static_cast<unsigned>(std::round(static_cast<float>(part) * 100.0f));
  std::string texte = "Installation… " + std::to_string(pourcent) + "\u202F%";
  if (detaille && t->total != 0) {
    texte += " · " + modele::taille_lisible(t->recu) + " sur " + modele::taille_lisible(t->total);
  }
  return texte;
}

// A download gives its capped ratio, or 0 while the total is unknown; installing counts as full.
// Any other state gives nothing, which the callers turn into an empty bar.
std::optional<float> fraction_job(const modele::EtatJob& job) {
  if (const auto* t = std::get_if<modele::EtatJob::Telechargement>(&job.valeur)) {
    if (t->total == 0) return 0.0f;
    return static_cast<float>(std::min(static_cast<double>(t->recu) / static_cast<double>(t->total), 1.0));
  }
  if (std::holds_alternative<modele::EtatJob::Installation>(job.valeur)) return 1.0f;
  return std::nullopt;
}

// On a beta card, a job on another channel sets textes_beta, so the card shows its beta version
// rather than that job's progress. Otherwise, progress comes first, then an error in red. A stable
// card then shows no line for coming-soon and mobile apps, and the catalogue notice only for an
// uninstalled app while offline. It then shows the update arrow or "à jour". A beta card without
// such progress falls through to the beta texts. For example, installed 2.0 with beta 2.1 gives
// "Version 2.0 → 2.1".
TexteEtat texte_etat(const modele::AppVue& app, bool beta, bool catalogue_en_ligne) {
  if (app.desinstallation) return {"Désinstallation…", std::nullopt};
  const std::string progression = texte_progression(app, true);
  const bool textes_beta = beta && !progression.empty() && canal_job(app.job) != modele::Canal::Beta;
  if (!textes_beta) {
    if (!progression.empty()) return {progression, std::nullopt};
    if (app.erreur) return {*app.erreur, rouge_erreur};
    if (!beta) {
      if (app.statut.bientot() || app.statut.mobile() != nullptr) return {};
      if (!app.installee) return {catalogue_en_ligne ? std::string() : "Le catalogue arrive bientôt.", std::nullopt};
      if (app.maj_stable && app.stable) {
        return {"Version " + app.installee->version + " → " + app.stable->version, std::nullopt};
      }
      return {"Version " + app.installee->version + " · à jour", std::nullopt};
    }
  }
  // Without a beta release, the version string is empty.
  const std::string b = app.beta ? app.beta->version : std::string();
  if (!app.installee) return {"Version " + b, std::nullopt};
  if (app.installee->version == b) return {"Version " + b + " · installée", std::nullopt};
  return {"Version " + app.installee->version + " → " + b, std::nullopt};
}

// A blank hook falls back to the app's built-in tagline.
std::string phrase(const modele::AppVue& app) {
  if (!est_blanc(app.accroche)) return app.accroche;
  return std::string(velmora_shell::builtin_tagline(app.app));
}

// Beta notes replace the sentence only on a beta card and only when they are not blank.
std::string phrase_etat(const modele::AppVue& app, bool beta) {
  if (beta && app.beta && !est_blanc(app.beta->notes)) return app.beta->notes;
  return phrase(app);
}

// The pill order matters, since the first is always drawn: Bêta, then coming-soon or mobile (never
// both), then Mac-only.
std::vector<Pastille> pastilles(const modele::AppVue& app, bool beta) {
  std::vector<Pastille> liste;
  if (beta || app.version_beta()) liste.push_back({"Bêta", widgets::Pastille::Bleue});
  if (app.statut.bientot()) liste.push_back({"Bientôt", widgets::Pastille::Grise});
  else if (app.statut.mobile() != nullptr) liste.push_back({"iPhone · iPad", widgets::Pastille::Grise});
  if (app.mac_uniquement) liste.push_back({"Mac uniquement", widgets::Pastille::Grise});
  return liste;
}

// The menu exists only for an installed app with no job and no uninstall in progress, so it can
// only offer uninstalling an idle app.
bool a_menu(const modele::AppVue& app) { return app.installee && app.job.aucun() && !app.desinstallation; }

void menu_carte(float haut, float droite, Region& ui, Contexte& ctx, const modele::AppVue& app, bool beta) {
  if (!a_menu(app)) return;
  ImGuiContext* gctx = ui.ctx();
  const std::string_view id_app = velmora_shell::id(app.app);
  // The id mixes the app's id with the beta flag, so the same app's stable and beta cards get
  // separate menus and popups.
  const unsigned char drapeau = beta ? 1 : 0;
  const ImGuiID id = ImHashData(&drapeau, 1, ImHashStr(id_app.data(), id_app.size(),
                                                        velmora_shell::memory_id("velmora-suite-menu-app")));
  const ImGuiID id_popup = ImHashStr("popup", 0, id);
  const ImRect carre(droite - 38, haut + 10, droite - 10, haut + 38);
  ImRect sensible = carre;
  // The hit area is clipped to the region, so the part of a scrolled card outside the view cannot
  // be clicked.
  sensible.ClipWithFull(ui.clip_rect());
  const velmora_shell::Response r = velmora_shell::interact(ui, sensible, id, velmora_shell::Sense::click_only());
  std::string libelle = "Plus d'actions pour ";
  libelle += velmora_shell::display_name(app.app);
  widgets::libelle(r, velmora_shell::Role::Button, libelle);
  const Palette p = Palette::of(gctx);
  if (r.hovered) velmora_shell::set_hand_cursor();
  // The background stays while the popup is open, keeping the button marked after the pointer
  // moves into the menu.
  if (r.hovered || menu_ouvert(gctx, id_popup)) {
    velmora_shell::ClipScope clip(ui);
    velmora_shell::paint_rect(ui.painter(), carre, velmora_shell::CornerRadius::same(14),
                              control_color(ControlColor::Quiet, p.dark));
  }
  {
    velmora_shell::ClipScope clip(ui);
    velmora_shell::paint_icon(ui.painter(), velmora_shell::Ph::dots_three, velmora_shell::IconStyle::Regular,
                              p.text_muted, carre.GetCenter(), 20.0f);
  }
  // The row's callback returns true once "Désinstaller…" was clicked and its action appended,
  // false otherwise.
  menu_attache(ui, id_popup, r, Sens::Dessous, [&](Region& menu) {
    if (velmora_shell::menu_row(menu, velmora_shell::Ph::trash, "Désinstaller…", std::nullopt).clicked) {
      ctx.actions.push_back(Action::Desinstaller{app.app});
      return true;
    }
    return false;
  });
}

// The two pushed ids (app, then beta flag) keep the widgets of identical cards apart across grids,
// and they are popped in reverse order. The 400-point switch matches the height that the apps
// page's section picks for its grid.
void carte_app(Region& ui, const ImRect& rect, Contexte& ctx, const modele::AppVue& app, bool beta) {
  ImGui::PushID(static_cast<int>(app.app));
  ImGui::PushID(beta ? 1 : 0);
  const Palette p = Palette::of(ui.ctx());
  const EtatCarte etat = etat_carte(ctx.instantane, ctx.reglages.prevenir, app, beta);
  cadre_carte(ui, rect);
  menu_carte(rect.Min.y, rect.Max.x, ui, ctx, app, beta);
  if (rect.GetWidth() >= 400.0f) {
    carte_large(ui, rect, ctx, app, beta, etat, p);
  } else {
    carte_etroite(ui, rect, ctx, app, beta, etat, p);
  }
  ImGui::PopID();
  ImGui::PopID();
}

}  // namespace ecrans::cartes
