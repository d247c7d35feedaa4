/*
 * Draws the access gate's checking and refused columns, and picks each frame which screen to show.
 * Gate::frame reads the shared state once under the lock. In the authorised state it runs the
 * periodic step and returns false. Otherwise it draws the backdrop with the checking column, the
 * refused column or the design system's sign-in card, and returns true. Clicks become worker
 * launches (check, login) or a sign-out. The forgotten-password link hands an address to the host,
 * and the host's callback writes any failure into the same shared message the workers use.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "connexion/ecrans.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "connexion/gate.hpp"
#include "services/journal.hpp"
#include "velmora_shell/boutons.hpp"
#include "velmora_shell/shell_state.hpp"
#include "velmora_shell/menus.hpp"
#include "velmora_shell/galley.hpp"
#include "velmora_shell/peintres.hpp"

namespace connexion {

namespace {

using velmora_shell::Region;
using velmora_shell::Response;

// A plain label: the text laid out as it stands, wrapped at the width.
void etiquette(Region& region, std::string_view texte, float taille, velmora_shell::Color couleur,
               float largeur = velmora_shell::column_width) {
  // The text goes as one run in the proportional family at the given size and colour; the wrap
  // width bounds it, so a long message breaks into several lines.
  velmora_shell::LayoutJob job = velmora_shell::LayoutJob::single(
      std::string(texte), velmora_shell::TextFormat({velmora_shell::FontFamily::proportional(), taille}, couleur));
  job.wrap.max_width = largeur;
  velmora_shell::add_label(region, velmora_shell::layout(region.ctx(), std::move(job)));
}

// The toolkit's spinner: an arc that turns once a second and breathes
// between nothing and two thirds of a turn, in the strong text colour.
void toupie(Region& region, float taille) {
  ImGuiContext* ctx = region.ctx();
  const ImRect r = region.allocate(ImVec2(taille, taille));
  // The repaint is asked before the visibility test, so frames keep coming and the arc keeps
  // turning even while clipped.
  velmora_shell::request_repaint(ctx);
  if (!region.is_visible(r)) return;
  // Two pixels less than half the side keep the 3-wide stroke inside the square.
  const float rayon = taille / 2 - 2.0f;
  const double t = ctx->Time;
  const double debut = t * 2.0 * std::numbers::pi;
  // The sweep is 240° × sin(t): at t = π/2 s the arc spans two thirds of a turn; where sin is
  // negative it runs the other way from its start.
  const double fin = debut + 240.0 / 180.0 * std::numbers::pi * std::sin(t);
  constexpr int n = 20;
  std::vector<ImVec2> points;
  points.reserve(n + 1);
  for (int i = 0; i <= n; ++i) {
    // Twenty-one points split the sweep into 20 equal segments.
    const double a = debut + (fin - debut) * i / n;
    points.emplace_back(r.GetCenter().x + rayon * static_cast<float>(std::cos(a)),
                        r.GetCenter().y + rayon * static_cast<float>(std::sin(a)));
  }
  velmora_shell::ClipScope clip(region);
  region.painter()->AddPolyline(points.data(), static_cast<int>(points.size()),
                                velmora_shell::to_imgui(velmora_shell::style_of(ctx).active.fg_stroke.color), 0, 3.0f);
}

// A column of the gate: exactly 380 wide, laid out top to bottom, centred,
// with no gap but those its screen names.
template <class F>
void colonne(Region& region, F&& corps) {
  // With zero spacing, only the explicit add_space calls separate items.
  region.set_spacing(ImVec2(0, 0));
  region.scope(velmora_shell::Direction::TopDown, velmora_shell::CrossAlign::Center, corps);
}

}  // namespace

Response zone_attente(const velmora_shell::Layer& area, ImGuiContext* ctx, const Attente& ecran) {
  return velmora_shell::show_layer(ctx, area, [&](Region& region) {
    colonne(region, [&](Region& col) {
      velmora_shell::centered_header(col, ecran.brand, "Vérification de ton accès…", ecran.palette, ecran.type);
      col.horizontal([&](Region& ligne) {
        // A group 160 wide, centred.
        const float avance = std::max(0.0f, (ligne.available_size().x - 160.0f) / 2);
        // Example: a 380-wide row gives (380 − 160) / 2 = 110; a row narrower than 160 gives 0.
        // The lead is rounded to a multiple of 1/32.
        ligne.add_space(std::round(avance * 32.0f) / 32.0f);
        // The spinner is as tall as an interactive row in the current style.
        toupie(ligne, velmora_shell::style_of(ctx).interact_size_y);
        ligne.add_space(8.0f);
        etiquette(ligne, "Connexion à Brivane", 13.0f, ecran.palette.text_muted);
      });
    });
  });
}

ReponseRefus zone_refus(const velmora_shell::Layer& area, ImGuiContext* ctx, const Refus& ecran) {
  ReponseRefus r;
  r.zone = velmora_shell::show_layer(ctx, area, [&](Region& region) {
    colonne(region, [&](Region& col) {
      velmora_shell::centered_header(col, ecran.brand, "Accès indisponible", ecran.palette, ecran.type);
      etiquette(col, ecran.message, 14.0f, ecran.palette.text);
      if (ecran.ligne_compte) {
        col.add_space(6.0f);
        // A narrow no-break space (U+202F) goes before the colon, as French typography sets it.
        etiquette(col, "Compte\u202f: " + std::string(*ecran.ligne_compte), 12.5f, ecran.palette.text_muted);
      }
      col.add_space(24.0f);
      const Response reessayer = velmora_shell::accent_button(
          col, ecran.brand, ecran.occupe ? "Vérification…" : "Réessayer", !ecran.occupe);
      // The busy flag is tested again, so a click never becomes a retry while a check runs.
      if (reessayer.clicked && !ecran.occupe) r.choix = ChoixRefus::Reessayer;
      col.add_space(10.0f);
      // Tested after the retry: if both buttons report a click in one frame, changing account
      // wins.
      if (velmora_shell::secondary_button(col, ecran.brand, "Changer de compte", true).clicked) {
        r.choix = ChoixRefus::ChangerDeCompte;
      }
    });
  });
  return r;
}

std::string adresse_mot_de_passe_oublie(std::string_view serveur) {
  while (serveur.ends_with('/')) serveur.remove_suffix(1);
  return std::string(serveur) + "/login";
}

bool Gate::frame(ImGuiContext* ctx, const velmora_shell::Brand& brand, const reveil::Poignee& reveil) {
  // The state is read once; workers may change it meanwhile, and this frame draws what was read.
  const Etat etat = this->etat();
  // Photo sync runs on every frame, and leaving the authorised state drops the photo and its
  // pending request.
  sync_photo(etat.genre, reveil);
  if (etat.genre == Etat::Autorise) {
    etape_autorisee(reveil);
    // False tells the caller that the gate drew nothing this frame.
    return false;
  }
  const Apercu apercu = this->apercu();
  // While a worker runs, a repaint is asked within 0.1 s so its outcome shows without input.
  if (apercu.occupe) velmora_shell::request_repaint(ctx, 0.1);

  const velmora_shell::Palette palette = velmora_shell::Palette::of(ctx);
  const velmora_shell::Type type = velmora_shell::Type::of(ctx, brand);
  switch (etat.genre) {
    case Etat::Verification:
      montrer_fond(ctx, palette, brand);
      zone_attente(velmora_shell::centered_column(ctx), ctx, Attente{brand, palette, type});
      break;
    case Etat::Refuse: {
      montrer_fond(ctx, palette, brand);
      std::optional<std::string_view> compte;
      // The view borrows the preview's string; apercu lives to the end of the frame, so the view
      // stays valid.
      if (apercu.ligne_compte) compte = *apercu.ligne_compte;
      const ReponseRefus r = zone_refus(velmora_shell::centered_column(ctx), ctx,
                                        Refus{brand, palette, type, etat.message, compte, apercu.occupe});
      if (r.choix == ChoixRefus::Reessayer) {
        // Retry starts a check; spawn_check returns at once if no session remains.
        spawn_check(reveil);
      } else if (r.choix == ChoixRefus::ChangerDeCompte) {
        sign_out();
        // ImGui keeps its own copy of the password field's text; forgetting it keeps the wiped
        // password from coming back.
        velmora_shell::forget_text_edit(ctx, velmora_shell::sign_in_password_id);
      }
      break;
    }
    case Etat::Deconnecte: {
      // A sign-in that failed: the card places the keyboard again, as on the first frames.
      if (connexion_envoyee_ && !apercu.occupe) {
        connexion_envoyee_ = false;
        if (apercu.message) formulaire_.focus_given = false;
      }
      const velmora_shell::SignInView vue{brand, apercu.message, apercu.occupe};
      switch (velmora_shell::sign_in(ctx, formulaire_, vue)) {
        case velmora_shell::SignInResult::ForgotPassword:
          // The opener answers later, from its thread, as the gate's workers do.
          velmora_shell::shell(ctx).host->open_url(
              adresse_mot_de_passe_oublie(backend_->server()),
              [partage = shared_, reveil](Resultat<void, std::string> r) {
                if (r) return;
                // Said where the form says what went wrong; the next sign-in clears it.
                journal::avertissement(cible_journal, "ouverture de la page du mot de passe impossible : " + r.erreur());
                {
                  const std::lock_guard garde(partage->verrou);
                  partage->shared.message = "Impossible d'ouvrir le navigateur.";
                }
                // Wakes the frame loop so the message appears without waiting for input.
                if (reveil) reveil->demander();
              });
          break;
        case velmora_shell::SignInResult::Submit:
          spawn_login(reveil);
          // Set whether or not a worker started; the next frame that finds nothing busy clears it.
          connexion_envoyee_ = true;
          // Taken by the sign-in (not ignored as busy): ImGui's copy goes too.
          if (formulaire_.password.empty()) {
            velmora_shell::forget_text_edit(ctx, velmora_shell::sign_in_password_id);
          }
          break;
        case velmora_shell::SignInResult::Nothing:
          break;
      }
      break;
    }
    case Etat::Autorise:
      break;
  }
  // Keeps the window draggable by a 30-high strip at the top on every gate screen.
  velmora_shell::window_drag_strip(ctx, 30.0f);
  return true;
}

}  // namespace connexion
