/*
 * Gives Error its copy, move, assignment and destructor, each defaulted, and its message(), which
 * visits the case held in the variant with one overload per alternative and returns the French
 * sentence for it. Only Http's status and TooManyAttempts' wait feed into the text; Network's
 * detail never does.
 */
#include "velmora_suite_brivane.hpp"

#include <string>

namespace velmora_suite_brivane {

Error::Error(const Error&) = default;
Error::Error(Error&&) noexcept = default;
Error& Error::operator=(const Error&) = default;
Error& Error::operator=(Error&&) noexcept = default;
Error::~Error() = default;

std::string Error::message() const {
  struct Visiteur {
    std::string operator()(const BadCredentials&) const { return "E-mail ou mot de passe incorrect."; }
    std::string operator()(const TooManyAttempts& c) const {
      // Rounds up to whole minutes, then shows at least one: 61 s gives 1 + 1 = 2 minutes, and 0 s
      // gives 0, shown as 1. Dividing before adding keeps the largest value from overflowing.
      const std::uint64_t minutes = c.seconds / 60 + (c.seconds % 60 != 0 ? 1 : 0);
      return "Trop d'essais. Réessaie dans " + std::to_string(minutes < 1 ? 1 : minutes) + " minute" +
             (minutes > 1 ? "s" : "") + ".";
    }
    std::string operator()(const SuiteDisabled&) const {
      return "Ton accès à la suite Velmora n'est pas activé. Demande à Velmora de l'activer dans Brivane.";
    }
    std::string operator()(const AccountPending&) const {
      return "Ton compte Brivane n'est pas encore actif (en attente de validation ou suspendu).";
    }
    std::string operator()(const ComplianceLock&) const {
      return "Ton compte Brivane est en pause\u202F: des documents légaux sont à régulariser sur Brivane.";
    }
    std::string operator()(const TermsRequired&) const {
      return "Accepte d'abord les nouvelles conditions d'utilisation sur Brivane.";
    }
    std::string operator()(const SessionExpired&) const { return "Ta session a expiré. Reconnecte-toi."; }
    std::string operator()(const Network&) const {
      return "Impossible de joindre Brivane. Vérifie ta connexion internet.";
    }
    std::string operator()(const Http& c) const {
      return "Brivane ne répond pas correctement (erreur " + std::to_string(c.status) +
             "). Réessaie dans un instant.";
    }
  };
  return std::visit(Visiteur{}, cas);
}

}  // namespace velmora_suite_brivane
