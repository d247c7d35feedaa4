/*
 * Draws the bodies of the four confirmation dialogs and the toast's text. Each public fiche_*
 * function fills a Textes record by putting the app or module name into French templates, then
 * hands it to corps_fiche. corps_fiche lays out the title, body, optional extra rows and the
 * OK/cancel footer in a fixed 380-point column, and writes the clicked button into the caller's
 * Reponse. Reponse is written only on a click, so on other frames it keeps whatever value the
 * caller left in it. texte_message and hauteur_message share one wrapping rule through
 * galley_message, so the measured height matches the drawn text.
 */
#include "ecrans/dialogues.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "velmora_shell/bascule.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/shell_state.hpp"

namespace app {

namespace {

using velmora_shell::Region;

// The dialog column's fixed width, and also paragraphe's wrap width, so body text lines up with
// the footer buttons.
constexpr float largeur_fiche = 380.0f;

// Replaces only the first "{}"; a template without one comes back unchanged, and a second "{}"
// stays literal. Example: "Désinstaller {} ?" with "Kellis" gives "Désinstaller Kellis ?".
std::string remplir(std::string_view modele, std::string_view valeur) {
  std::string s(modele);
  if (const auto i = s.find("{}"); i != std::string::npos) s.replace(i, 2, valeur);
  return s;
}

// A plain label in the body text style, wrapping within the width.
void paragraphe(Region& ui, std::string_view texte) {
  ImGuiContext* ctx = ui.ctx();
  const velmora_shell::Style& style = velmora_shell::style_of(ctx);
  const velmora_shell::FontId police{velmora_shell::FontFamily::proportional(), style.body_size};
  velmora_shell::add_label(ui, velmora_shell::plain_text(ctx, texte, police, style.text_color(), largeur_fiche));
}

// The toast's text, wrapped within min(content width - 80, 520).
velmora_shell::GalleyRef galley_message(ImGuiContext* ctx, const ImRect& contenu, std::string_view texte,
                                        velmora_shell::Color couleur) {
  // Clamped to at least 1 so the wrap width is never zero or negative: a content 700 wide gives
  // min(620, 520) = 520, and one 60 wide gives max(1, -20) = 1.
  const float largeur = std::max(1.0f, std::min(contenu.GetWidth() - 80.0f, 520.0f));
  const velmora_shell::FontId police{velmora_shell::FontFamily::proportional(), 14.0f};
  return velmora_shell::layout_text(ctx, texte, police, couleur, largeur);
}

// principal and annuler are views; every caller passes string literals or a choice between two
// literals, which have static storage.
struct Textes {
  std::string titre;
  std::string corps;
  std::string_view principal;
  std::string_view annuler;
};

// The common frame: exactly 380 wide, title, 6, body text, extra rows, 16, footer.
void corps_fiche(Region& ui, const Textes& t, const velmora_shell::Brand& brand, Reponse& reponse,
                 const std::function<void(Region&)>& lignes = {}) {
  // Laid out on a column taller than the window: the modal window fits its
  // height to what was allocated, one frame later.
  const ImRect dispo = ui.available_rect();
  Region fiche = ui.child(ImRect(dispo.Min, ImVec2(dispo.Min.x + largeur_fiche,
                                                   dispo.Min.y + std::max(dispo.GetHeight(), 4000.0f))));
  // No vertical spacing, so only the explicit gaps (6, 12, 16 points) separate the rows.
  fiche.set_spacing(ImVec2(ui.spacing().x, 0.0f));
  velmora_shell::dialog_title(fiche, t.titre);
  fiche.add_space(6.0f);
  paragraphe(fiche, t.corps);
  if (lignes) lignes(fiche);
  fiche.add_space(16.0f);
  // Nothing is assigned when neither button is clicked, so an unset Reponse stays unset until the
  // user answers.
  const velmora_shell::DialogAnswer clic = velmora_shell::dialog_ok_cancel(fiche, brand, t.principal, t.annuler, true);
  if (clic.confirm.clicked) {
    reponse = true;
  } else if (clic.cancel.clicked) {
    reponse = false;
  }
  // Exactly as wide as the dialog's column, whatever it drew.
  ui.allocate_rect(ImRect(dispo.Min, ImVec2(dispo.Min.x + largeur_fiche, std::max(fiche.min_rect().Max.y, dispo.Min.y))));
}

}  // namespace

void fiche_fermer(Region& ui, std::string_view nom_app, const velmora_shell::Brand& brand, Reponse& reponse) {
  corps_fiche(ui,
              Textes{remplir("Ferme {} pour la mettre à jour", nom_app),
                     remplir("{} est ouverte. Enregistre ton travail\u202f: la mise à jour s'installera dès que "
                             "l'app sera fermée.",
                             nom_app),
                     "Fermer l'app", "Plus tard"},
              brand, reponse);
}

void fiche_module(Region& ui, std::string_view nom_module, velmora_shell::VelmoraApp app,
                  const velmora_shell::Brand& brand, Reponse& reponse) {
  // Qev gets its own wording; every other app gets the generic line with its short name.
  const std::string corps =
      app == velmora_shell::VelmoraApp::Qev
          ? std::string("Qev utilisera l'ancienne reconnaissance. Tu pourras réinstaller le module quand tu veux.")
          : remplir("{} n'aura plus cette fonction. Tu pourras réinstaller le module quand tu veux.",
                    velmora_shell::short_name(app));
  corps_fiche(ui, Textes{remplir("Désinstaller « {} » ?", nom_module), corps, "Désinstaller", "Annuler"}, brand,
              reponse);
}

void fiche_lien(Region& ui, std::string_view nom_app, const velmora_shell::Brand& brand, bool copie,
                Reponse& reponse, bool ouvert) {
  // ouvert picks which body is shown; copie only relabels the primary button.
  corps_fiche(ui,
              Textes{remplir("{} sur ton iPhone", nom_app),
                     remplir(ouvert ? "Le lien de l'app de test s'est ouvert dans ton navigateur. Ouvre-le sur ton "
                                      "iPhone ou ton iPad pour installer {}."
                                    : "Impossible d'ouvrir le navigateur. Copie le lien et ouvre-le sur ton iPhone "
                                      "ou ton iPad pour installer {}.",
                             nom_app),
                     copie ? "Lien copié" : "Copier le lien", "Fermer"},
              brand, reponse);
}

void fiche_desinstaller(Region& ui, std::string_view nom_app, bool ouverte, bool& avec_reglages,
                        const velmora_shell::Brand& brand, Reponse& reponse) {
  corps_fiche(ui,
              Textes{remplir("Désinstaller {} ?", nom_app), "Tes documents ne sont pas supprimés.",
                     ouverte ? "Fermer et désinstaller" : "Désinstaller", "Annuler"},
              brand, reponse, [&](Region& r) {
                // The extra warning appears only when the app is running; the toggle always
                // follows 12 points below and edits avec_reglages in place each frame.
                if (ouverte) {
                  r.add_space(6.0f);
                  paragraphe(r, remplir("{} est ouverte : elle va être fermée d'abord. Enregistre ton travail avant "
                                        "de continuer.",
                                        nom_app));
                }
                r.add_space(12.0f);
                velmora_shell::toggle(r, avec_reglages, "Supprimer aussi les réglages et les modules de l'app");
              });
}

void texte_message(Region& ui, const ImRect& contenu, std::string_view texte, velmora_shell::Color couleur) {
  velmora_shell::add_label(ui, galley_message(ui.ctx(), contenu, texte, couleur));
}

float hauteur_message(ImGuiContext* ctx, const ImRect& contenu, std::string_view texte) {
  // Measured with a default colour because the colour does not change the size; the 20 added
  // points are the toast frame's margins around the wrapped text.
  return galley_message(ctx, contenu, texte, velmora_shell::Color{})->size.y + 20.0f;
}

}  // namespace app
