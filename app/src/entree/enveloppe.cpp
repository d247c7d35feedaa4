/*
 * Connects the window's per-frame callback to the application. creer_app builds a shared channel,
 * the status item, the account backend, the engine and the hub, and hands the hub to Enveloppe
 * inside two closures. On each frame, operator() first empties the channel, passing each code to
 * the system closure, and only then runs the interface closure, so menu-bar codes act before the
 * frame draws.
 */
#include "entree/enveloppe.hpp"

#include "application/hub_app.hpp"
#include "connexion/brivane_reel.hpp"
#include "constantes.hpp"
#include "entree/transport.hpp"
#include "images/images.hpp"
#include "pont/pont.hpp"

namespace entree {

void Enveloppe::operator()(ImGuiContext* ctx) {
  // The loop ends only when recevoir gives an empty value, so a code that arrives during the drain
  // is still taken this frame.
  while (auto code = recepteur_->recevoir()) {
    if (systeme_recu_) systeme_recu_(ctx, *code);
  }
  if (ui_) ui_(ctx);
}

Cadre creer_app(const Creation& creation, Lancement lancement) {
  auto canal = std::make_shared<app::Canal>();
  reveil::Poignee reveil = creation.reveil;
  // The status item asks the loop for a frame only when a wake-up handle exists; the handle is
  // captured by copy.
  auto statut = barre::creer(images::png_icone_barre(), canal, [reveil] {
    if (reveil) reveil->demander();
  });

  connexion::BackendPartage backend =
      std::make_shared<brivane_reel::Brivane>(constantes::origine_compte, transport_compte());
  // The bridge's worker threads start here.
  modele::MoteurPartage moteur = std::make_shared<pont::Pont>();

  app::Lancement l;
  l.recepteur = canal;
  l.donnees = std::move(lancement.donnees);
  l.demarrage = std::move(lancement.demarrage);
  l.ouverture_au_demarrage_possible = lancement.ouverture_au_demarrage_possible;
  l.module = std::move(lancement.module);
  l.compact = lancement.compact;
  // Without a status item, element_statut stays unset.
  if (statut) l.element_statut = [statut] { return statut->inscrit(); };
  auto hub = std::make_shared<app::HubApp>(std::move(l), std::move(backend), std::move(moteur), reveil);
  // Both closures share the hub, so it lives at least as long as this Enveloppe.
  return Enveloppe(
      std::move(statut), canal, [hub](ImGuiContext* ctx, std::uint8_t code) { hub->systeme_recu(ctx, code); },
      [hub](ImGuiContext* ctx) { hub->ui(ctx); });
}

}  // namespace entree
