// A headless stage for the screens: the harness, a snapshot, settings, an
// account and the images (no decoder thread: every logo is its lettered
// tile), with one screen context built per frame as the application does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ecrans/contexte.hpp"
#include "fils.hpp"
#include "harnais.hpp"
#include "images/images.hpp"
#include "velmora_shell/region.hpp"

namespace scene {

inline modele::Version version(std::string v) {
  modele::Version r;
  r.version = std::move(v);
  return r;
}

inline modele::AppVue app(velmora_shell::VelmoraApp cle) {
  modele::AppVue a;
  a.app = cle;
  a.stable = version("1.0.0");
  return a;
}

inline modele::AppVue installee(velmora_shell::VelmoraApp cle, std::string v = "1.0.0") {
  modele::AppVue a = app(cle);
  a.installee = modele::Installee{std::move(v), "/Applications/App.app"};
  return a;
}

inline images::Images sans_decodeur() {
  fils::refuser_demarrages_pour_tests(1);
  return images::Images(nullptr);
}

struct Scene {
  harnais::Harnais h;
  images::Images images = sans_decodeur();
  modele::Instantane instantane;
  reglages::Reglages reglages;
  connexion::Compte compte{"Ada Lovelace", "ada@exemple.fr", "Talent", "jeton", false, false};
  std::string recherche;
  bool labs = false;
  std::uint8_t page = 0;
  std::vector<ecrans::Action> actions;  // appended by the frames since the last call to vider

  explicit Scene(bool sombre = true, ImVec2 taille = ImVec2(1200, 800)) : h(options(sombre, taille)) {
    instantane.catalogue_en_ligne = true;
  }
  static harnais::Options options(bool sombre, ImVec2 taille) {
    harnais::Options o;
    o.taille = taille;
    o.sombre = sombre;
    return o;
  }

  // A frame body running the screen on the whole window's region with a fresh context.
  std::function<void()> ecran(std::function<void(velmora_shell::Region&, ecrans::Contexte&)> corps) {
    return [this, corps] {
      ecrans::Contexte ctx{.instantane = instantane,
                           .images = images,
                           .recherche = recherche,
                           .reglages = reglages,
                           .compte = compte,
                           .labs = labs,
                           .page = page};
      velmora_shell::Region ui = velmora_shell::Region::of_window();
      corps(ui, ctx);
      for (ecrans::Action& a : ctx.actions) actions.push_back(std::move(a));
    };
  }
  // Frames until the layout settles (auto-sized popups, scroll areas).
  void montrer(const std::function<void()>& corps, int frames = 3) {
    for (int i = 0; i < frames; ++i) h.frame(corps);
  }
  std::vector<ecrans::Action> cliquer(ImVec2 pos, const std::function<void()>& corps) {
    actions.clear();
    h.cliquer(pos, corps);
    h.souris(ImVec2(-100, -100));
    h.frame(corps);
    return std::exchange(actions, {});
  }
  // The centre of the first journal entry of that role and text.
  ImVec2 centre(velmora_shell::Role role, std::string_view texte) const {
    const auto e = h.trouver(role, texte);
    return e.empty() ? ImVec2(-1000, -1000) : e[0].rect.GetCenter();
  }
};

}  // namespace scene
