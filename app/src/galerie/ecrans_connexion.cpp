// The gate's screens for review by eye: checking, refused, and sign-in idle,
// busy and with an error, each over a whole window, the dark theme on the top
// row and the light one below.
#include <algorithm>
#include <optional>
#include <string>

#include <imgui.h>

#include "connexion/ecrans.hpp"
#include "rendu.hpp"
#include "velmora_shell.hpp"

namespace galerie {

namespace {

using namespace velmora_shell;

constexpr int largeur_ecran = 560, hauteur_ecran = 700;

enum class Ecran { Verification, Refus, Connexion, Occupe, Erreur };

// What the gate draws in one state (its own logic left out: no worker runs here).
void dessiner(Ecran ecran, const Brand& brand, SignInFields& champs) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const Palette palette = Palette::of(ctx);
  const Type type = Type::of(ctx, brand);
  switch (ecran) {
    case Ecran::Verification:
      connexion::montrer_fond(ctx, palette, brand);
      connexion::zone_attente(centered_column(ctx), ctx, {brand, palette, type});
      break;
    case Ecran::Refus:
      connexion::montrer_fond(ctx, palette, brand);
      connexion::zone_refus(centered_column(ctx), ctx,
                            {brand, palette, type,
                             "Impossible de joindre Brivane. Il faut te reconnecter à internet de temps en temps "
                             "(au moins tous les 3 jours).",
                             "Élodie Marchand", false});
      break;
    case Ecran::Connexion:
      sign_in(ctx, champs, {brand, std::nullopt, false});
      break;
    case Ecran::Occupe:
      sign_in(ctx, champs, {brand, std::nullopt, true});
      break;
    case Ecran::Erreur:
      sign_in(ctx, champs, {brand, "E-mail ou mot de passe incorrect.", false});
      break;
  }
  window_drag_strip(ctx, 30.0f);
}

}  // namespace

int galerie_connexion(const std::string& sortie) {
  Rendu rendu;
  if (const int code = rendu.ouvrir(largeur_ecran, hauteur_ecran, "Velmora Suite — écrans d'accès"); code != 0) {
    return code;
  }
  const Brand brand = marque();
  const Ecran ecrans[] = {Ecran::Verification, Ecran::Refus, Ecran::Connexion, Ecran::Occupe, Ecran::Erreur};
  constexpr int colonnes = static_cast<int>(std::size(ecrans));
  Image planche;
  for (int rang = 0; rang < 2; ++rang) {
    const bool sombre = rang == 0;
    apply_style(rendu.ctx(), brand, sombre);
    for (int i = 0; i < colonnes; ++i) {
      SignInFields champs;
      if (ecrans[i] != Ecran::Connexion) champs.email = "elodie@exemple.fr";
      if (ecrans[i] == Ecran::Erreur) champs.password = "secret";
      // Each screen starts afresh: no field still holds the keyboard from the one before.
      ImGui::SetCurrentContext(rendu.ctx());
      forget_text_edit(rendu.ctx(), sign_in_email_id);
      forget_text_edit(rendu.ctx(), sign_in_password_id);
      const Image image = rendu.capturer([&] { dessiner(ecrans[i], brand, champs); }, 4);
      if (planche.pixels.empty()) {
        planche.largeur = image.largeur * colonnes;
        planche.hauteur = image.hauteur * 2;
        planche.pixels.resize(static_cast<std::size_t>(planche.largeur) * planche.hauteur * 4);
      }
      const std::size_t ligne = static_cast<std::size_t>(image.largeur) * 4;
      for (int y = 0; y < image.hauteur; ++y) {
        std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * ligne, ligne,
                    planche.pixels.data() +
                        (static_cast<std::size_t>(rang * image.hauteur + y) * planche.largeur + i * image.largeur) *
                            4);
      }
    }
  }
  return ecrire_png(sortie, planche) ? 0 : 1;
}

}  // namespace galerie
