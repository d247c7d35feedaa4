// The app card: one app of the snapshot with its logo, name, pills, sentence,
// version or progress and error, and exactly one main button chosen by the
// app's state. An ordinary card acts on the stable channel, a beta card on the
// beta channel. The card only appends actions.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "ecrans/contexte.hpp"
#include "velmora_shell/color.hpp"
#include "velmora_shell/region.hpp"
#include "velmora_shell/widgets.hpp"

namespace ecrans::cartes {

using velmora_shell::Region;

// The state that chooses the card's one main button.
enum class EtatCarte : std::uint8_t {
  Prevenir,
  Prevenu,
  Ouvrir,
  MettreAJour,
  Installer,
  Annuler,
  EnvoyerLien,
  Reessayer,
  Aucun,
};

// The main button of a state: its label and kind; none for EtatCarte::Aucun.
struct BoutonCarte {
  std::string_view libelle;
  widgets::Bouton genre;
};
std::optional<BoutonCarte> bouton_carte(EtatCarte etat);

// The action a click on the main button appends; none for EtatCarte::Aucun.
std::optional<Action> action_carte(EtatCarte etat, const modele::AppVue& app, bool beta);

EtatCarte etat_carte(const modele::Instantane& instantane, const std::set<std::string>& prevenir,
                     const modele::AppVue& app, bool beta);

// The state line: a text (empty: none) and a colour only for the error (#e5484d).
struct TexteEtat {
  std::string texte;
  std::optional<velmora_shell::Color> couleur;
  bool operator==(const TexteEtat&) const = default;
};
TexteEtat texte_etat(const modele::AppVue& app, bool beta, bool catalogue_en_ligne);

// "Installation… 42 %" (short), "Installation… 42 % · 12 Mo sur 30 Mo" (detailed),
// "Vérification et installation…", or empty without a job.
std::string texte_progression(const modele::AppVue& app, bool detaille);
// The job's fraction for the progress bar: received / total capped at 1 (0
// without a total) while downloading, 1 while installing; none without a job.
std::optional<float> fraction_job(const modele::EtatJob& job);

// The catalogue tagline when it is not blank, else the built-in one.
std::string phrase(const modele::AppVue& app);
// On a beta card the beta notes when not blank, else phrase.
std::string phrase_etat(const modele::AppVue& app, bool beta);

struct Pastille {
  std::string texte;
  widgets::Pastille genre;
  bool operator==(const Pastille&) const = default;
};
std::vector<Pastille> pastilles(const modele::AppVue& app, bool beta);

// The more-actions button in the card's top right corner and its menu ("Désinstaller…").
void menu_carte(float haut, float droite, Region& ui, Contexte& ctx, const modele::AppVue& app, bool beta);
// Whether the card shows its more-actions button.
bool a_menu(const modele::AppVue& app);

// The card in `rect` (wide from 400 points, narrow below); allocates nothing.
void carte_app(Region& ui, const ImRect& rect, Contexte& ctx, const modele::AppVue& app, bool beta);

}  // namespace ecrans::cartes
