/*
 * Puts the client library's login, check and image download behind the gate's backend interface.
 * Each call passes the stored base address and transport to the library. Client errors are reduced
 * to the three failure kinds, keeping the library's own message.
 */
#include "connexion/brivane_reel.hpp"

#include <utility>

namespace brivane_reel {
namespace {

using velmora_suite_brivane::Account;
using velmora_suite_brivane::Error;

Resultat<Account, connexion::EchecBackend> traduire(Resultat<Account, Error> r) {
  // A failed call becomes an EchecBackend of the matching kind; on success the account is moved
  // out unchanged.
  if (!r) return Echec{erreur_backend(r.erreur())};
  return std::move(*r);
}

}  // namespace

Brivane::Brivane(std::string base, velmora_suite_brivane::Transport transport)
    : base_(std::move(base)), transport_(std::move(transport)) {}

Resultat<Account, connexion::EchecBackend> Brivane::login(std::string_view email, std::string_view password) const {
  return traduire(velmora_suite_brivane::login(base_, email, password, transport_));
}

Resultat<Account, connexion::EchecBackend> Brivane::check(std::string_view token) const {
  return traduire(velmora_suite_brivane::check(base_, token, transport_));
}

std::optional<std::vector<std::uint8_t>> Brivane::download(std::string_view url) const {
  auto r = velmora_suite_brivane::download_image(url, transport_);
  // Any download error collapses to an empty optional, and its reason is dropped.
  if (!r) return std::nullopt;
  return std::move(*r);
}

connexion::EchecBackend erreur_backend(const Error& erreur) {
  using G = connexion::EchecBackend;
  // Any error not named below counts as temporary, so the gate keeps a session still inside its
  // grace period.
  G::Genre genre = G::Temporaire;
  if (erreur.est<Error::BadCredentials>() || erreur.est<Error::SessionExpired>()) {
    genre = G::Invalide;
  } else if (erreur.est<Error::SuiteDisabled>() || erreur.est<Error::AccountPending>() ||
             erreur.est<Error::ComplianceLock>() || erreur.est<Error::TermsRequired>()) {
    genre = G::Refuse;
  }
  return G{genre, erreur.message()};
}

}  // namespace brivane_reel
