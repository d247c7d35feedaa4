#include "entree/enveloppe.hpp"

#include <cmath>
#include <vector>

#include <stb/stb_image_write.h>

#include "application/hub_app.hpp"
#include "connexion/brivane_reel.hpp"
#include "constantes.hpp"
#include "entree/transport.hpp"
#include "pont/pont.hpp"

namespace entree {

void Enveloppe::operator()(ImGuiContext* ctx) {
  while (auto code = recepteur_->recevoir()) {
    if (systeme_recu_) systeme_recu_(ctx, *code);
  }
  if (ui_) ui_(ctx);
}

std::span<const unsigned char> icone_barre() {
  // A disc in white on transparent, drawn once: the tray tints it like a template image.
  static const std::vector<unsigned char> png = [] {
    constexpr int cote = 44;
    std::vector<unsigned char> rgba(cote * cote * 4, 0);
    for (int y = 0; y < cote; ++y) {
      for (int x = 0; x < cote; ++x) {
        const float d = std::hypot(x + 0.5f - cote / 2.0f, y + 0.5f - cote / 2.0f);
        const float a = std::clamp(18.5f - d, 0.0f, 1.0f);
        unsigned char* p = &rgba[static_cast<std::size_t>((y * cote + x) * 4)];
        p[0] = p[1] = p[2] = 255;
        p[3] = static_cast<unsigned char>(std::lround(a * 255.0f));
      }
    }
    std::vector<unsigned char> sortie;
    stbi_write_png_to_func(
        [](void* c, void* data, int n) {
          auto* v = static_cast<std::vector<unsigned char>*>(c);
          v->insert(v->end(), static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + n);
        },
        &sortie, cote, cote, 4, rgba.data(), cote * 4);
    return sortie;
  }();
  return png;
}

Cadre creer_app(const Creation& creation, Lancement lancement) {
  auto canal = std::make_shared<app::Canal>();
  reveil::Poignee reveil = creation.reveil;
  auto statut = barre::creer(icone_barre(), canal, [reveil] {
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
  l.module = std::move(lancement.module);
  l.compact = lancement.compact;
  auto hub = std::make_shared<app::HubApp>(std::move(l), std::move(backend), std::move(moteur), reveil);
  return Enveloppe(
      std::move(statut), canal, [hub](ImGuiContext* ctx, std::uint8_t code) { hub->systeme_recu(ctx, code); },
      [hub](ImGuiContext* ctx) { hub->ui(ctx); });
}

}  // namespace entree
