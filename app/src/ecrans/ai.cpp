// The AI modules page: the header, the summary row, a card per module grouped
// by app, and the coming-soon cards.
#include "ecrans/ai.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "ecrans/carte_bientot.hpp"
#include "ecrans/commun.hpp"
#include "ecrans/pages.hpp"
#include "images/images.hpp"
#include "velmora_shell.hpp"

namespace ecrans::ai {

using namespace velmora_shell;
using modele::EtatModule;
using modele::VueModule;
using widgets::Bouton;
using widgets::Pastille;

namespace {

// Detail lines starting with this prefix are drawn in the warning colour: lignes_detail prepends
// it to the slowness line and carte_module tests it with starts_with, so both sides must use this
// one constant.
constexpr std::string_view prefixe_attention = "Attention : ";

// Lays the text out on a single unwrapped line and returns its width; the colour has no effect on
// size, so a default Color is passed.
float largeur_texte(Region& region, std::string_view texte, const FontId& police) {
  return layout(region.ctx(), LayoutJob::single(std::string(texte), TextFormat(police, Color{})))->size.x;
}

// A label wrapped at the available width, allocated at the cursor.
void libelle_enveloppe(Region& region, std::string_view texte, const FontId& police, Color couleur) {
  // The wrap width is the region's remaining horizontal space when called, so the label's height
  // follows the current column width.
  add_label(region, layout_text(region.ctx(), texte, police, couleur, region.available_size().x));
}

// Fixed tiles of the closing "coming soon" grid. afficher flags one tile by comparing its title
// text with a literal, so changing that title here changes which tile gets the flag.
constexpr Tuile bientot_suite[] = {
    {"Collaboration en direct", "Travaille à plusieurs sur le même fichier, en même temps."},
    {"Velmora Link", "Intégré aux apps, à activer dans Réglages."},
    {"Oyra, l'assistante", "Une aide qui comprend ce que tu fais, dans toutes les apps."},
};

// A module counts for the summary only in the Installe or MiseAJour states and only with a nonzero
// size; an installed module of size 0 is left out of both the count and the total.
bool installe_compte(const VueModule& m) {
  if (const auto* i = std::get_if<EtatModule::Installe>(&m.etat.valeur)) return i->taille > 0;
  if (const auto* u = std::get_if<EtatModule::MiseAJour>(&m.etat.valeur)) return u->taille > 0;
  return false;
}

// Reads the size from the same two states as installe_compte, else 0; ligne_resume calls it only
// after installe_compte succeeded.
std::uint64_t taille_disque(const VueModule& m) {
  if (const auto* i = std::get_if<EtatModule::Installe>(&m.etat.valeur)) return i->taille;
  if (const auto* u = std::get_if<EtatModule::MiseAJour>(&m.etat.valeur)) return u->taille;
  return 0;
}

// Decides both whether the update-all button appears and which modules one click on it queues.
bool a_mise_a_jour(const VueModule& m) { return std::holds_alternative<EtatModule::MiseAJour>(m.etat.valeur); }

// Reserves a 64-px row: a 56-px tile at its left, then the title and the subtitle starting 74 px
// in. Only the tile and title are skipped when the row is off-screen; the subtitle goes through
// texte_coupe regardless.
void entete(Region& region, Contexte& ctx) {
  ImGuiContext* g = region.ctx();
  const Palette p = Palette::of(g);
  const ImRect rang = region.allocate(ImVec2(region.available_size().x, 64.0f));
  const ImRect tuile(rang.Min.x, rang.Min.y, rang.Min.x + 56.0f, rang.Min.y + 56.0f);
  if (region.is_visible(rang)) {
    ClipScope clip(region);
    ImDrawList* d = region.painter();
    images::dessiner_tuile_ai(region, tuile, ctx.images.texture(images::Image::VelmoraAi), 13);
    // The title is painted 2 px above the row top with no wrap width.
    paint_galley(d, ImVec2(rang.Min.x + 74.0f, rang.Min.y - 2.0f), *galley(g, "Velmora AI", gras(32.0f), p.text, 0.0f));
  }
  // The subtitle box runs from 38 to 58 px down; its right edge is clamped to at least the text's
  // left edge, so a narrow row yields an empty box rather than an inverted one.
  widgets::texte_coupe(region,
                       ImRect(rang.Min.x + 74.0f, rang.Min.y + 38.0f, std::max(rang.Max.x, rang.Min.x + 74.0f),
                              rang.Min.y + 58.0f),
                       "Les modules d'IA de tes apps, à installer un par un. Ils fonctionnent sur ton ordinateur.",
                       regulier(15.0f), p.text_muted);
}

// The row is filled from the right: the check button at the right edge, then, if any module can
// update, the update-all button 10 px to its left, then the summary text from the left edge up to
// bord, which tracks the last button's left edge minus the gap.
void ligne_resume(Region& region, Contexte& ctx, std::span<const VueModule> modules) {
  const Palette p = Palette::of(region.ctx());
  const modele::Instantane& inst = ctx.instantane;
  const ImRect rang = region.allocate(ImVec2(region.available_size().x, 34.0f));

  // While a check runs, the button shows a progress label and is disabled through bouton_dans'
  // last argument, so it cannot queue a second Verifier.
  const std::string_view verifier = inst.verification_en_cours ? "Recherche en cours…" : "Rechercher des mises à jour";
  const float l_verifier = widgets::largeur_bouton(region, verifier, 14.0f);
  const ImRect r_verifier(rang.Max.x - l_verifier, rang.Min.y, rang.Max.x, rang.Min.y + 34.0f);
  if (widgets::bouton_dans(region, r_verifier, verifier, Bouton::Contour, !inst.verification_en_cours).clicked) {
    ctx.actions.emplace_back(Action::Verifier{});
  }
  float bord = r_verifier.Min.x - 10.0f;

  if (std::any_of(modules.begin(), modules.end(), a_mise_a_jour)) {
    constexpr std::string_view tout = "Tout mettre à jour";
    const float l_tout = widgets::largeur_bouton(region, tout, 14.0f);
    const ImRect r_tout(bord - l_tout, rang.Min.y, bord, rang.Min.y + 34.0f);
    // One click queues one InstallerModule per module in the update state, in list order.
    if (widgets::bouton_dans(region, r_tout, tout, Bouton::Plein, true).clicked) {
      for (const VueModule& m : modules) {
        if (a_mise_a_jour(m)) ctx.actions.emplace_back(Action::InstallerModule{m.id});
      }
    }
    bord = r_tout.Min.x - 10.0f;
  }

  // Example: modules installed with sizes 100 and 240 give "Espace utilisé : " +
  // taille_lisible(340) + " · 2 modules installés"; one module takes the singular phrase, zero the
  // separate message.
  std::size_t installes = 0;
  std::uint64_t espace = 0;
  for (const VueModule& m : modules) {
    if (!installe_compte(m)) continue;
    ++installes;
    espace += taille_disque(m);
  }
  std::string resume;
  if (installes == 0) {
    resume = "Aucun module installé.";
  } else if (installes == 1) {
    resume = "Espace utilisé : " + modele::taille_lisible(espace) + " · 1 module installé";
  } else {
    resume = "Espace utilisé : " + modele::taille_lisible(espace) + " · " + std::to_string(installes) +
             " modules installés";
  }
  const float milieu = rang.GetCenter().y;
  // The buttons may take the whole row: the text's box then has no width, never a negative one.
  widgets::texte_coupe(region, ImRect(rang.Min.x, milieu - 10.0f, std::max(bord, rang.Min.x), milieu + 10.0f), resume,
                       semibold(14.5f), p.text_secondary);
}

// The card's height is worked out before it is allocated: the taller of the text column and the
// button column. Only then is it scrolled to if requested, skipped if off-screen, and drawn with
// the same measurements.
void carte_module(Region& region, Contexte& ctx, const VueModule& m) {
  ImGuiContext* g = region.ctx();
  const Palette p = Palette::of(g);
  const float largeur = region.available_size().x;
  const std::vector<BoutonModule> boutons = boutons_module(m);
  // All buttons share the widest label's width at semibold 14 plus 26.6 px, so they line up in one
  // column.
  float colonne_boutons = 0.0f;
  for (const BoutonModule& b : boutons) {
    colonne_boutons = std::max(colonne_boutons, largeur_texte(region, b.libelle, semibold(14.0f)) + 26.6f);
  }
  // The text column is what remains after 88 px for the logo, the button column and 44 px of
  // margins, floored at 120 px. Example: width 500 with a 110-px button column gives 258; width
  // 300 gives 58, raised to 120.
  const float colonne_texte = std::max(largeur - 88.0f - colonne_boutons - 44.0f, 120.0f);

  // The description is capped at 3 lines and each detail at 2, measured at colonne_texte, the same
  // width used when drawing, so the allocated height matches what is painted.
  const float bloc_description =
      m.description.empty() ? 0.0f : widgets::hauteur_lignes(region, m.description, regulier(14.0f), 3, colonne_texte) + 6.0f;
  const std::vector<std::string> details = lignes_detail(m);
  std::vector<float> hauteurs;
  float somme_details = 0.0f;
  for (const std::string& d : details) {
    hauteurs.push_back(widgets::hauteur_lignes(region, d, regulier(12.5f), 2, colonne_texte));
    somme_details += hauteurs.back() + 3.0f;
  }
  const bool telechargement = std::holds_alternative<EtatModule::Telechargement>(m.etat.valeur);
  // Text height: 62 for name and meta line, description, 6, each detail plus 3, 30 while
  // downloading, 22 with an error, 18 bottom margin. Button height: 58 plus 34 per button (two
  // buttons give 126), or 92 with none.
  const float hauteur_textes = 62.0f + bloc_description + 6.0f + somme_details + (telechargement ? 30.0f : 0.0f) +
                               (m.erreur ? 22.0f : 0.0f) + 18.0f;
  const float hauteur_boutons = boutons.empty() ? 92.0f : 58.0f + 34.0f * static_cast<float>(boutons.size());
  const float hauteur = std::max(hauteur_textes, hauteur_boutons);

  const ImRect carte = region.allocate(ImVec2(largeur, hauteur));
  ImDrawList* d = region.painter();
  // When module_ouvert names this module, the card is centred by scrolling on every frame it stays
  // set and gets a warning-coloured outline. The scroll comes before the visibility test so an
  // off-screen card is still brought into view.
  const bool demande = ctx.module_ouvert != nullptr && *ctx.module_ouvert == m.id;
  if (demande) {
    ImGui::ScrollToRect(region.window(), carte, ImGuiScrollFlags_AlwaysCenterX | ImGuiScrollFlags_AlwaysCenterY);
  }
  // Everything below only paints and handles clicks; an off-screen card keeps its allocated height
  // but its buttons are not drawn.
  if (!region.is_visible(carte)) return;
  cadre_carte(region, carte);
  if (demande) {
    ClipScope clip(region);
    paint_rect_stroke(d, carte, CornerRadius::same(18), Stroke{2.5f, control_color(ControlColor::Warning, p.dark)});
  }
  images::dessiner_logo(region, ImRect(carte.Min.x + 20.0f, carte.Min.y + 20.0f, carte.Min.x + 72.0f, carte.Min.y + 72.0f),
                        m.app, ctx.images.texture(images::logo(m.app)));

  const float x = carte.Min.x + 88.0f;
  const float haut = carte.Min.y + 18.0f;
  const EtatAffiche etat = etat_affiche(m.etat);
  // A long state label on a narrow card would leave the name a negative width: it gets none.
  const float largeur_nom = positif(std::min(largeur_texte(region, m.nom, semibold(17.0f)),
                                                    colonne_texte - widgets::largeur_pastille(region, etat.libelle) - 10.0f));
  // The name box gets 2 px of slack and the pill starts 10 px after the measured name width.
  widgets::texte_coupe(region, ImRect(x, haut, x + largeur_nom + 2.0f, haut + 22.0f), m.nom, semibold(17.0f), p.text);
  widgets::pastille(region, etat.libelle, etat.pastille, ImVec2(x + largeur_nom + 10.0f, haut + 2.0f));
  widgets::texte_coupe(region, ImRect(x, haut + 24.0f, x + colonne_texte, haut + 42.0f), ligne_meta(m), regulier(13.5f),
                       p.text_muted);

  if (!m.description.empty()) {
    widgets::texte_lignes(region,
                          ImRect(x, carte.Min.y + 68.0f, x + colonne_texte, carte.Min.y + 68.0f + bloc_description),
                          m.description, regulier(14.0f), p.text_secondary, 3);
  }
  // y starts under the description and advances by each detail's height plus 3, the same steps
  // summed into somme_details.
  float y = carte.Min.y + 68.0f + bloc_description;
  for (std::size_t i = 0; i < details.size(); ++i) {
    const Color couleur =
        details[i].starts_with(prefixe_attention) ? control_color(ControlColor::Warning, p.dark) : p.text_muted;
    widgets::texte_lignes(region, ImRect(x, y, x + colonne_texte, y + hauteurs[i]), details[i], regulier(12.5f), couleur, 2);
    y += hauteurs[i] + 3.0f;
  }

  // A total of 0 gives an empty bar, and the ratio is capped at 1 if fait passes total. Example:
  // 150 of 600 gives 0.25; the division is done in double before narrowing to float.
  if (const auto* t = std::get_if<EtatModule::Telechargement>(&m.etat.valeur)) {
    const float fraction =
        t->total == 0 ? 0.0f : std::min(1.0f, static_cast<float>(static_cast<double>(t->fait) / static_cast<double>(t->total)));
    barre_progression(region, ImRect(x, y + 8.0f, x + colonne_texte, y + 13.0f), fraction);
    widgets::texte_coupe(region, ImRect(x, y + 18.0f, x + colonne_texte, y + 34.0f),
                         modele::taille_lisible(t->fait) + " sur " + modele::taille_lisible(t->total), regulier(12.5f),
                         p.text_muted);
    // The error line below is placed 6 px under this advance.
    y += 24.0f;
  }
  if (m.erreur) {
    widgets::texte_coupe(region, ImRect(x, y + 6.0f, x + colonne_texte, y + 24.0f), *m.erreur, regulier(13.0f),
                         control_color(ControlColor::ErrorText, p.dark));
  }

  const float droite = carte.Max.x - 20.0f;
  // Shown only for an uninstalled module not built for this computer and not coming soon;
  // boutons_module gives no buttons then, so the text takes the top-right slot. Its left edge is
  // clamped to the text column's start.
  if (std::holds_alternative<EtatModule::NonInstalle>(m.etat.valeur) && !m.pour_cet_ordinateur && !m.bientot) {
    constexpr std::string_view pas_encore = "Pas encore pour ton ordinateur";
    const float l = largeur_texte(region, pas_encore, regulier(13.0f));
    widgets::texte_coupe(region, ImRect(std::max(droite - l, x), carte.Min.y + 30.0f, droite, carte.Min.y + 48.0f),
                         pas_encore, regulier(13.0f), p.text_muted);
  }
  // Buttons stack from 20 px below the card top, 42 px apart (34-px button, 8-px gap); a click
  // appends the button's prepared action.
  float haut_bouton = carte.Min.y + 20.0f;
  for (const BoutonModule& b : boutons) {
    const ImRect r(droite - colonne_boutons, haut_bouton, droite, haut_bouton + 34.0f);
    if (widgets::bouton_dans(region, r, b.libelle, b.genre, true).clicked) ctx.actions.push_back(b.action);
    haut_bouton += 42.0f;
  }
}

}  // namespace

// Each state alternative maps to its pill text and colour: not installed and installing are grey,
// installed and update available are blue.
EtatAffiche etat_affiche(const EtatModule& etat) {
  return std::visit(
      [](const auto& e) -> EtatAffiche {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, EtatModule::NonInstalle>) return {"Non installé", Pastille::Grise};
        if constexpr (std::is_same_v<T, EtatModule::Installe>) return {"Installé", Pastille::Bleue};
        if constexpr (std::is_same_v<T, EtatModule::MiseAJour>) return {"Mise à jour disponible", Pastille::Bleue};
        if constexpr (std::is_same_v<T, EtatModule::Telechargement>) return {"Installation…", Pastille::Grise};
      },
      etat.valeur);
}

// Uninstalled modules not meant for this computer get no button. An update offers two buttons,
// update first; it queues the same InstallerModule action as Installer.
std::vector<BoutonModule> boutons_module(const VueModule& m) {
  return std::visit(
      [&](const auto& e) -> std::vector<BoutonModule> {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, EtatModule::NonInstalle>) {
          if (!m.pour_cet_ordinateur) return {};
          return {{"Installer", Bouton::Plein, Action::InstallerModule{m.id}}};
        }
        if constexpr (std::is_same_v<T, EtatModule::Installe>) {
          return {{"Désinstaller", Bouton::Gris, Action::DesinstallerModule{m.id}}};
        }
        if constexpr (std::is_same_v<T, EtatModule::MiseAJour>) {
          return {{"Mettre à jour", Bouton::Plein, Action::InstallerModule{m.id}},
                  {"Désinstaller", Bouton::Gris, Action::DesinstallerModule{m.id}}};
        }
        if constexpr (std::is_same_v<T, EtatModule::Telechargement>) {
          return {{"Annuler", Bouton::Contour, Action::AnnulerModule{m.id}}};
        }
      },
      m.etat.valeur);
}

// Example: MiseAJour with version "1.2" and m.version "1.3" gives "Velmora " + short name + " ·
// Version 1.2 → 1.3", then " · " and the readable size when m.taille is nonzero. Other states show
// m.version only when it is not empty.
std::string ligne_meta(const VueModule& m) {
  std::string meta = "Velmora " + std::string(short_name(m.app));
  if (const auto* i = std::get_if<EtatModule::Installe>(&m.etat.valeur)) {
    meta += " · Version " + i->version;
  } else if (const auto* u = std::get_if<EtatModule::MiseAJour>(&m.etat.valeur)) {
    meta += " · Version " + u->version + " → " + m.version;
  } else if (!m.version.empty()) {
    meta += " · Version " + m.version;
  }
  if (m.taille != 0) meta += " · " + modele::taille_lisible(m.taille);
  return meta;
}

// The machine line appears only when the module is meant for this computer; the optional slowness
// note is prefixed so it draws as a warning.
std::vector<std::string> lignes_detail(const VueModule& m) {
  std::vector<std::string> lignes;
  if (!m.licence.empty()) lignes.push_back("Licence : " + m.licence);
  if (!m.materiel.empty()) lignes.push_back("Matériel : " + m.materiel);
  if (!m.machine.empty() && m.pour_cet_ordinateur) lignes.push_back("Ton ordinateur : " + m.machine);
  if (m.lenteur) lignes.push_back(std::string(prefixe_attention) + *m.lenteur);
  return lignes;
}

// Header, summary row and optional catalogue error, then one section per app with its module cards
// followed by a grid of its coming-soon modules, and finally the fixed suite tiles shown whatever
// the catalogue holds.
void afficher(Region& region, Contexte& ctx) {
  const Palette p = Palette::of(region.ctx());
  const std::vector<VueModule>& modules = ctx.instantane.modules;

  entete(region, ctx);
  region.add_space(22.0f);
  ligne_resume(region, ctx, modules);
  if (ctx.instantane.erreur_catalogue) {
    region.add_space(10.0f);
    libelle_enveloppe(region, *ctx.instantane.erreur_catalogue, regulier(13.5f),
                      control_color(ControlColor::ErrorText, p.dark));
  }
  region.add_space(26.0f);

  // With no modules, the message depends on whether the catalogue was fetched online: either
  // nothing exists yet or the user is told to check once connected.
  if (modules.empty()) {
    libelle_enveloppe(region,
                      ctx.instantane.catalogue_en_ligne
                          ? "Aucun module pour l'instant."
                          : "Le catalogue des modules arrive bientôt : clique sur « Rechercher des mises à jour » une "
                            "fois connecté.",
                      regulier(15.0f), p.text_muted);
    region.add_space(30.0f);
  } else {
    // Apps are kept in order of first appearance: modules of apps A, B, A, C give sections A, B,
    // C.
    std::vector<VelmoraApp> groupes;
    for (const VueModule& m : modules) {
      if (std::find(groupes.begin(), groupes.end(), m.app) == groupes.end()) groupes.push_back(m.app);
    }
    for (const VelmoraApp app : groupes) {
      widgets::titre_section(region, "Velmora " + std::string(short_name(app)));
      region.add_space(12.0f);
      // Coming-soon modules are collected instead of drawn as cards, so they appear together in a
      // grid after that app's regular cards; the pointers point into modules, which this function
      // does not change.
      std::vector<const VueModule*> bientot;
      for (const VueModule& m : modules) {
        if (m.app != app) continue;
        if (m.bientot) {
          bientot.push_back(&m);
          continue;
        }
        carte_module(region, ctx, m);
        region.add_space(12.0f);
      }
      if (!bientot.empty()) {
        grille(region, bientot.size(), 118.0f, [&](std::size_t i, const ImRect& r) {
          carte_bientot(region, r, bientot[i]->nom, bientot[i]->description, false, true);
        });
      }
      region.add_space(14.0f);
    }
  }

  widgets::titre_section(region, "Bientôt dans la suite");
  region.add_space(12.0f);
  // The fourth argument is true only for the tile whose title equals the literal.
  grille(region, std::size(bientot_suite), 118.0f, [&](std::size_t i, const ImRect& r) {
    carte_bientot(region, r, bientot_suite[i].titre, bientot_suite[i].texte, bientot_suite[i].titre == "Velmora Link",
                  true);
  });
}

}  // namespace ecrans::ai
