// The dispatcher: every action a screen, a shortcut or a dialog produced in a
// frame is carried out here, after the frame, against the frame's snapshot.

#include <filesystem>
#include <system_error>
#include <type_traits>

#include "application/hub_app.hpp"
#include "commandes.hpp"
#include "velmora_shell/shell_state.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;

const modele::AppVue* trouver(const modele::Instantane& instantane, VelmoraApp app) {
  for (const auto& v : instantane.apps) {
    if (v.app == app) return &v;
  }
  return nullptr;
}

}  // namespace

void HubApp::traiter_action(ImGuiContext* ctx, const modele::Instantane& instantane, ecrans::Action action) {
  using A = ecrans::Action;
  velmora_shell::Host& hote = *velmora_shell::shell(ctx).host;
  const auto installer = [&](modele::Canal canal, VelmoraApp app) {
    const modele::AppVue* v = trouver(instantane, app);
    if (v != nullptr && v->installee && v->ouverte) {
      fiche = Fiche::Fermer{canal, app};
    } else {
      moteur->installer(app, canal, reveil_);
    }
  };
  std::visit(
      [&](auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Page>) {
          page = static_cast<std::uint8_t>(a.page);
          compact = false;
        } else if constexpr (std::is_same_v<T, A::Ouvrir>) {
          const modele::Resultat r = moteur->ouvrir(a.app);
          if (!r) message.emplace(r.erreur(), maintenant());
        } else if constexpr (std::is_same_v<T, A::Installer>) {
          installer(a.canal, a.app);
        } else if constexpr (std::is_same_v<T, A::ToutMettreAJour>) {
          for (const auto& v : instantane.apps) {
            if (v.installee && v.maj_stable && v.stable && v.job.aucun() && !v.desinstallation) {
              installer(modele::Canal::Stable, v.app);
            }
          }
        } else if constexpr (std::is_same_v<T, A::Annuler>) {
          moteur->annuler(a.app);
        } else if constexpr (std::is_same_v<T, A::EnvoyerLien>) {
          const modele::AppVue* v = trouver(instantane, a.app);
          const modele::Statut::Mobile* mobile = v != nullptr ? v->statut.mobile() : nullptr;
          if (mobile != nullptr) {
            (void)hote.open_url(mobile->lien);
            fiche = Fiche::Lien{mobile->lien, false, a.app};
          }
        } else if constexpr (std::is_same_v<T, A::Prevenir>) {
          for (const VelmoraApp app : a.apps) {
            const std::string id(velmora_shell::id(app));
            if (a.ajouter) {
              reglages.prevenir.insert(id);
            } else {
              reglages.prevenir.erase(id);
            }
          }
          enregistrer();
        } else if constexpr (std::is_same_v<T, A::Verifier>) {
          derniere_verification = maintenant();
          moteur->verifier(reveil_);
        } else if constexpr (std::is_same_v<T, A::PreparerHub>) {
          moteur->preparer_hub(reveil_);
        } else if constexpr (std::is_same_v<T, A::InstallerModule>) {
          moteur->installer_module(a.id, reveil_);
        } else if constexpr (std::is_same_v<T, A::AnnulerModule>) {
          moteur->annuler_module(a.id);
        } else if constexpr (std::is_same_v<T, A::Desinstaller>) {
          const modele::AppVue* v = trouver(instantane, a.app);
          if (v != nullptr && v->installee && v->job.aucun() && !v->desinstallation) {
            fiche = Fiche::Desinstaller{false, v->ouverte, a.app};
          }
        } else if constexpr (std::is_same_v<T, A::DesinstallerModule>) {
          for (const auto& m : instantane.modules) {
            if (m.id == a.id) {
              fiche = Fiche::Module{m.id, m.nom, m.app};
              break;
            }
          }
        } else if constexpr (std::is_same_v<T, A::Compact>) {
          compact = a.compact;
        } else if constexpr (std::is_same_v<T, A::Quitter>) {
          hote.close_window();
        } else if constexpr (std::is_same_v<T, A::SeDeconnecter>) {
          gate.sign_out();
          jeton_envoye.reset();
          moteur->regler_jeton(std::nullopt);
          equipe_envoyee.reset();
          moteur->regler_equipe(false);
        } else if constexpr (std::is_same_v<T, A::OuvrirLien>) {
          // The host hands the address to the desktop's opener as one argument, never to a shell.
          (void)hote.open_url(a.adresse);
        } else if constexpr (std::is_same_v<T, A::APropos>) {
          fiche = Fiche::APropos{};
        } else if constexpr (std::is_same_v<T, A::OuvrirJournaux>) {
          if (donnees) {
            const fs::path journaux = *donnees / "journaux";
            std::error_code ec;
            fs::create_directories(journaux, ec);
            commandes::open_folder(journaux);
          }
        } else if constexpr (std::is_same_v<T, A::Theme>) {
          reglages.theme = a.theme;
          enregistrer();
        } else if constexpr (std::is_same_v<T, A::OuvrirAuDemarrage>) {
          if (demarrage) {
            const auto r = demarrage->regler(a.oui);
            if (r) {
              reglages.ouvrir_au_demarrage = a.oui;
            } else {
              message.emplace(r.erreur(), maintenant());
            }
          } else {
            reglages.ouvrir_au_demarrage = a.oui;
          }
          enregistrer();
        } else if constexpr (std::is_same_v<T, A::CompactAuDemarrage>) {
          reglages.compact_au_demarrage = a.oui;
          enregistrer();
        } else if constexpr (std::is_same_v<T, A::MajAuto>) {
          reglages.maj_auto = a.oui;
          enregistrer();
        }
      },
      action.valeur);
}

}  // namespace app
