// The dispatcher: every action a screen, a shortcut or a dialog produced in a
// frame is carried out here, after the frame, against the frame's snapshot.

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "application/hub_app.hpp"
#include "commandes.hpp"
#include "services/journal.hpp"
#include "velmora_shell/shell_state.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;
using A = ecrans::Action;

constexpr std::string_view cible_journal = "velmora_suite::application";

// What the toast says when an address could not be handed over: a mail
// address goes to the mail client, any other to the browser.
std::string echec_ouverture(std::string_view adresse) {
  return adresse.starts_with("mailto:") ? "Impossible d'ouvrir la messagerie." : "Impossible d'ouvrir le navigateur.";
}

}  // namespace

// One handler per action, with what the frame gives them: the window's host
// and the snapshot every action of the frame is carried out against.
struct HubApp::Traitement {
  HubApp& app;
  velmora_shell::Host& hote;
  const modele::Instantane& instantane;

  // Hands the address to the desktop and goes on without waiting: when no
  // opener takes it, the reason is logged and `refus` runs at a later frame.
  void ouvrir_adresse(std::string_view adresse, SuitesOuverture::Suite refus) {
    // The host hands the address to the desktop's opener as one argument, never to a shell.
    hote.open_url(adresse, app.apres_ouverture("ouverture d'une adresse impossible", std::move(refus)));
  }

  // An install or update, unless the app is running: then the dialog that asks to close it.
  void installer(modele::Canal canal, VelmoraApp cle) {
    const modele::AppVue* v = instantane.vue(cle);
    if (v != nullptr && v->installee && v->ouverte) {
      app.fiche = Fiche::Fermer{canal, cle};
    } else {
      app.moteur->installer(cle, canal, app.reveil_);
    }
  }

  void operator()(const A::Page& a) {
    app.page = static_cast<std::uint8_t>(a.page);
    app.compact = false;
  }
  void operator()(const A::Ouvrir& a) {
    const modele::Resultat r = app.moteur->ouvrir(a.app);
    if (!r) app.message.emplace(r.erreur(), app.maintenant());
  }
  void operator()(const A::Installer& a) { installer(a.canal, a.app); }
  void operator()(const A::ToutMettreAJour&) {
    for (const auto& v : instantane.apps) {
      if (v.installee && v.maj_stable && v.stable && v.job.aucun() && !v.desinstallation) {
        installer(modele::Canal::Stable, v.app);
      }
    }
  }
  void operator()(const A::Annuler& a) { app.moteur->annuler(a.app); }
  void operator()(const A::EnvoyerLien& a) {
    const modele::AppVue* v = instantane.vue(a.app);
    const modele::Statut::Mobile* mobile = v != nullptr ? v->statut.mobile() : nullptr;
    if (mobile == nullptr) return;
    const std::string lien = mobile->lien;
    app.fiche = Fiche::Lien{lien, false, a.app, true};
    // Not opened, the dialog (if still open) says so and still offers to copy the link.
    ouvrir_adresse(lien, [lien](HubApp& h) {
      Fiche::Lien* l = h.fiche ? h.fiche->si<Fiche::Lien>() : nullptr;
      if (l != nullptr && l->lien == lien) l->ouvert = false;
    });
  }
  void operator()(const A::Prevenir& a) {
    for (const VelmoraApp cle : a.apps) {
      const std::string id(velmora_shell::id(cle));
      if (a.ajouter) {
        app.reglages.prevenir.insert(id);
      } else {
        app.reglages.prevenir.erase(id);
      }
    }
    app.enregistrer();
  }
  void operator()(const A::Verifier&) { app.lancer_verification(); }
  void operator()(const A::PreparerHub&) { app.moteur->preparer_hub(app.reveil_); }
  void operator()(const A::InstallerModule& a) { app.moteur->installer_module(a.id, app.reveil_); }
  void operator()(const A::AnnulerModule& a) { app.moteur->annuler_module(a.id); }
  void operator()(const A::Desinstaller& a) {
    const modele::AppVue* v = instantane.vue(a.app);
    if (v != nullptr && v->installee && v->job.aucun() && !v->desinstallation) {
      app.fiche = Fiche::Desinstaller{false, v->ouverte, a.app};
    }
  }
  void operator()(const A::DesinstallerModule& a) {
    for (const auto& m : instantane.modules) {
      if (m.id == a.id) {
        app.fiche = Fiche::Module{m.id, m.nom, m.app};
        return;
      }
    }
  }
  void operator()(const A::Compact& a) { app.compact = a.compact; }
  void operator()(const A::Quitter&) { hote.close_window(); }
  void operator()(const A::SeDeconnecter&) {
    app.gate.sign_out();
    app.jeton_envoye.reset();
    app.moteur->regler_jeton(std::nullopt);
    app.equipe_envoyee.reset();
    app.moteur->regler_equipe(false);
  }
  void operator()(const A::OuvrirLien& a) {
    ouvrir_adresse(a.adresse,
                   [texte = echec_ouverture(a.adresse)](HubApp& h) { h.message.emplace(texte, h.maintenant()); });
  }
  void operator()(const A::APropos&) { app.fiche = Fiche::APropos{}; }
  void operator()(const A::OuvrirJournaux&) {
    if (!app.donnees) return;
    const fs::path journaux = *app.donnees / "journaux";
    std::error_code ec;
    fs::create_directories(journaux, ec);
    commandes::open_folder(journaux,
                           app.apres_ouverture("ouverture du dossier des journaux impossible",
                                               [](HubApp& h) {
                                                 h.message.emplace("Impossible d'ouvrir le dossier des journaux.",
                                                                   h.maintenant());
                                               }),
                           app.attente_ouvreur_);
  }
  void operator()(const A::Theme& a) {
    app.reglages.theme = a.theme;
    app.enregistrer();
  }
  void operator()(const A::OuvrirAuDemarrage& a) {
    // A demo build writes no launch agent or autostart entry at all.
    if (!app.ouverture_au_demarrage_possible) return;
    if (app.demarrage) {
      const auto r = app.demarrage->regler(a.oui);
      if (r) {
        app.reglages.ouvrir_au_demarrage = a.oui;
      } else {
        app.message.emplace(r.erreur(), app.maintenant());
      }
    } else {
      app.reglages.ouvrir_au_demarrage = a.oui;
    }
    app.enregistrer();
  }
  void operator()(const A::CompactAuDemarrage& a) {
    app.reglages.compact_au_demarrage = a.oui;
    app.enregistrer();
  }
  void operator()(const A::MajAuto& a) {
    app.reglages.maj_auto = a.oui;
    app.enregistrer();
  }
};

processus::Issue HubApp::apres_ouverture(std::string quoi, SuitesOuverture::Suite refus) {
  // Runs on the opener's thread (or before open_url returns): it only posts
  // and wakes; the log line and the change come with the next frame.
  return [suites = ouvertures_, reveil = reveil_, quoi = std::move(quoi),
          refus = std::move(refus)](Resultat<void, std::string> r) {
    if (r) return;
    suites->poster([quoi, refus, raison = std::move(r).erreur()](HubApp& app) {
      journal::avertissement(cible_journal, quoi + " : " + raison);
      refus(app);
    });
    if (reveil) reveil->demander();
  };
}

void HubApp::traiter_action(ImGuiContext* ctx, const modele::Instantane& instantane, ecrans::Action action) {
  std::visit(Traitement{*this, *velmora_shell::shell(ctx).host, instantane}, action.valeur);
}

}  // namespace app
