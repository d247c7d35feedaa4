// The real account backend: the client library, with the service's address.
#pragma once

#include <string>

#include "connexion/backend.hpp"
#include "velmora_suite_brivane.hpp"

namespace brivane_reel {

class Brivane final : public connexion::Backend {
 public:
  // `base` is an https origin without a trailing "/"; `transport` stays at
  // its defaults in production (system trust store, direct connections).
  explicit Brivane(std::string base, velmora_suite_brivane::Transport transport = {});

  std::string_view server() const override { return base_; }
  Resultat<velmora_suite_brivane::Account, connexion::EchecBackend> login(std::string_view email,
                                                                          std::string_view password) const override;
  Resultat<velmora_suite_brivane::Account, connexion::EchecBackend> check(std::string_view token) const override;
  std::optional<std::vector<std::uint8_t>> download(std::string_view url) const override;

 private:
  const std::string base_;
  const velmora_suite_brivane::Transport transport_;
};

// The kind of a client error, with the error's own French message.
connexion::EchecBackend erreur_backend(const velmora_suite_brivane::Error& erreur);

}  // namespace brivane_reel
