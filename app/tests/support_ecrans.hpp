// A page of the large window drawn headless with a context of the test's own:
// a snapshot, settings and an account the test sets, the actions of the last frame.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ecrans/contexte.hpp"
#include "harnais.hpp"
#include "images/images.hpp"
#include "services/reveil.hpp"
#include "velmora_shell.hpp"

namespace support_ecrans {

using Ecran = std::function<void(velmora_shell::Region&, ecrans::Contexte&)>;

struct Page {
  explicit Page(Ecran e, ImVec2 taille = {1200, 800}, bool sombre = false)
      : h(harnais::Options{.taille = taille, .polices = true, .sombre = sombre}), ecran(std::move(e)) {}

  // One frame: the page laid out from (marge, marge), `largeur` wide (the display's width less the margins when 0).
  void image() {
    h.frame([&] {
      // From the window's scrolled origin, as in the page's scroll area.
      ImGui::SetCursorPos(ImVec2(marge, marge));
      velmora_shell::Region racine = velmora_shell::Region::of_window();
      const ImVec2 o = racine.max_rect().Min;
      const float l = largeur > 0.0f ? largeur : racine.max_rect().GetWidth() - marge;
      velmora_shell::Region r = racine.child(ImRect(o.x, o.y, o.x + l, o.y + 100000.0f));
      r.set_spacing(ImVec2(0, 0));
      ecrans::Contexte ctx{.instantane = instantane,
                           .images = images,
                           .recherche = recherche,
                           .reglages = reglages,
                           .compte = compte,
                           .journaux = journaux,
                           .module_ouvert = module_ouvert ? &*module_ouvert : nullptr,
                           .page = 4,
                           .ouverture_au_demarrage_possible = ouverture_au_demarrage_possible};
      ecran(r, ctx);
      racine.allocate_rect(ImRect(o, r.cursor()));
      actions = std::move(ctx.actions);
    });
  }
  // Two frames to settle, then a click on the point; the actions of the click's frame.
  std::vector<ecrans::Action> cliquer(ImVec2 p) {
    h.souris(p);
    image();
    h.bouton(true);
    image();
    h.bouton(false);
    image();
    auto r = actions;
    h.souris(ImVec2(-100, -100));
    image();
    return r;
  }
  velmora_shell::JournalEntry un(velmora_shell::Role role, std::string_view texte) const {
    const auto e = h.trouver(role, texte);
    EXPECT_EQ(e.size(), 1u) << texte;
    return e.empty() ? velmora_shell::JournalEntry{} : e.front();
  }
  std::vector<ecrans::Action> cliquer_sur(velmora_shell::Role role, std::string_view texte) {
    image();
    const auto e = h.trouver(role, texte);
    EXPECT_FALSE(e.empty()) << texte;
    if (e.empty()) return {};
    return cliquer(e.front().rect.GetCenter());
  }
  bool montre(std::string_view texte) const {
    using velmora_shell::Role;
    return !h.trouver(Role::Label, texte).empty() || !h.trouver(Role::Text, texte).empty();
  }

  harnais::Harnais h;
  Ecran ecran;
  float marge = 20.0f;
  float largeur = 0.0f;
  modele::Instantane instantane;
  reveil::Poignee reveil = std::make_shared<reveil::Reveil>();
  images::Images images{reveil};
  std::string recherche;
  reglages::Reglages reglages;
  connexion::Compte compte{"Ada King Lovelace", "ada@exemple.fr", "Talent", "jeton", false, false};
  std::optional<std::filesystem::path> journaux;
  std::optional<std::string> module_ouvert;
  bool ouverture_au_demarrage_possible = true;
  std::vector<ecrans::Action> actions;
};

}  // namespace support_ecrans
