/*
 * Builds fixed model data for looking at the screens. Small helpers make an 84 MiB version, an app
 * view whose stable version is 2.4.0, and an installed view at a chosen version. etats_carte sets
 * up one view per card state, each on a different app. echantillon places those views in their
 * apps' slots, then adds a tenth app with a beta, betas on two other apps, release notes on three
 * apps, and an update of the hub.
 */
#include "echantillon.hpp"

namespace galerie {

namespace {

using velmora_shell::VelmoraApp;

modele::Version version(std::string v, std::string notes = {}) {
  modele::Version r;
  r.version = std::move(v);
  r.notes = std::move(notes);
  // 84u << 20 is 84 × 1,048,576 bytes, that is 84 MiB; the progress values below use the same
  // total.
  r.taille = 84u << 20;
  return r;
}

modele::AppVue vue(VelmoraApp app, std::string accroche = {}) {
  modele::AppVue a;
  a.app = app;
  a.accroche = std::move(accroche);
  a.stable = version("2.4.0");
  return a;
}

// Every installed view gets the same install path; only the version changes, so passing "2.3.1"
// puts it behind the stable 2.4.0.
modele::AppVue installee(VelmoraApp app, std::string v = "2.4.0") {
  modele::AppVue a = vue(app);
  a.installee = modele::Installee{std::move(v), "/Applications/App.app"};
  return a;
}

}  // namespace

std::vector<std::pair<std::string, modele::AppVue>> etats_carte() {
  std::vector<std::pair<std::string, modele::AppVue>> e;
  e.emplace_back("non installée", vue(VelmoraApp::Zindo));
  auto dl = vue(VelmoraApp::Kellis);
  // 37 of 84 MiB, about 44 %, gives a bar that is partly filled.
  dl.job.valeur = modele::EtatJob::Telechargement{37u << 20, 84u << 20, modele::Canal::Stable};
  e.emplace_back("téléchargement", dl);
  auto inst = vue(VelmoraApp::Morva);
  // 84 of 84 MiB gives a full bar during installation.
  inst.job.valeur = modele::EtatJob::Installation{84u << 20, 84u << 20, modele::Canal::Stable};
  e.emplace_back("installation", inst);
  auto ok = installee(VelmoraApp::Quenta);
  ok.mac_uniquement = true;
  e.emplace_back("installée", ok);
  auto maj = installee(VelmoraApp::Lurne, "2.3.1");
  maj.maj_stable = true;
  e.emplace_back("mise à jour", maj);
  auto ouverte = installee(VelmoraApp::Fendle);
  ouverte.ouverte = true;
  e.emplace_back("ouverte", ouverte);
  auto erreur = vue(VelmoraApp::Pimrod);
  erreur.erreur = "Le téléchargement a échoué. Vérifie ta connexion internet.";
  e.emplace_back("erreur", erreur);
  auto bientot = vue(VelmoraApp::Harlo);
  // The coming-soon and mobile views remove the stable version that vue() set, which leaves them
  // with no version.
  bientot.stable.reset();
  bientot.statut.valeur = modele::Statut::Bientot{};
  e.emplace_back("bientôt", bientot);
  auto mobile = vue(VelmoraApp::Vorn);
  mobile.stable.reset();
  mobile.statut.valeur = modele::Statut::Mobile{"https://testflight.apple.com/join/VlmrS8Bt"};
  e.emplace_back("mobile", mobile);
  return e;
}

modele::Instantane echantillon() {
  modele::Instantane i;
  i.catalogue_en_ligne = true;
  i.beta_invite = true;
  // Slots are indexed by the app's enum value; a slot that nothing assigns keeps a
  // default-constructed view.
  std::vector<modele::AppVue> par_app(velmora_shell::nombre_apps);
  // Each view goes into the slot of its own app; the state names are not kept here.
  for (auto& [nom, a] : etats_carte()) par_app[static_cast<std::size_t>(a.app)] = a;
  // The tenth app: installed, with a beta offered and a catalogue text that
  // looks like a format string, which must show as it stands.
  auto qev = installee(VelmoraApp::Qev, "3.0.0-beta.2");
  // The "##" also matters if this text is ever passed as an ImGui label, since ImGui would hide
  // everything after it.
  qev.accroche = "100%s PDF ##signés";
  qev.beta = version("3.1.0-beta.1", "Signature à plusieurs et formulaires plus rapides.");
  qev.maj_beta = true;
  par_app[static_cast<std::size_t>(VelmoraApp::Qev)] = qev;
  // Betas on two more apps for the labs page.
  par_app[static_cast<std::size_t>(VelmoraApp::Zindo)].beta = version("1.0.0-beta.3");
  par_app[static_cast<std::size_t>(VelmoraApp::Quenta)].beta = version("2.5.0-beta.1");
  // Release notes for the news: dates in the catalogue's form, one release
  // with long notes (cut to five lines) and one with a long title.
  auto notes = [&](VelmoraApp app, std::string date, std::string titre, std::string texte) {
    auto& v = par_app[static_cast<std::size_t>(app)];
    // An app with no stable version gets no notes; the three calls below all name apps that have
    // one from vue().
    if (!v.stable) return;
    v.stable->date = std::move(date);
    v.stable->titre = std::move(titre);
    v.stable->notes = std::move(texte);
  };
  notes(VelmoraApp::Lurne, "2025-03-14", "Carnets partagés",
        "Partage un carnet avec ton équipe en un clic.\nLes pièces jointes se synchronisent plus vite.\n"
        "Recherche dans les PDF importés.\nNouveau thème sombre pour l'éditeur.\nCorrection d'un plantage à "
        "l'export quand un carnet contenait plus de mille pages.\nLes raccourcis clavier se personnalisent "
        "dans les réglages.\nDiverses améliorations de stabilité.");
  notes(VelmoraApp::Quenta, "2025-02-07", "Une version au titre particulièrement long pour voir comment il se coupe",
        "Les rappels arrivent à l'heure même quand le Mac sort de veille.");
  // An empty title covers a release that has notes but no title.
  notes(VelmoraApp::Fendle, "2025-01-20", "", "Import des relevés bancaires au format OFX.");
  i.apps = std::move(par_app);
  modele::VueHub hub;
  // The hub's own update is kept apart from the per-app views.
  hub.version = "0.2.0";
  hub.titre = "Plus rapide au démarrage";
  hub.date = "2025-03-20";
  hub.notes = "Le catalogue se charge deux fois plus vite.\nLes mises à jour reprennent là où elles s'étaient "
              "arrêtées après une coupure réseau.\nLa fenêtre compacte retient sa position.";
  i.hub = hub;
  return i;
}

}  // namespace galerie
