// Which addresses the engine may fetch, and which may receive the session token.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "resultat.hpp"

namespace policy {

// One flag: plain http to this computer allowed (tests and local tools only;
// the hub always passes it off).
struct Policy {
  bool http_local = false;

  // True when the catalogue request to `url` may carry the session token:
  // the address passes the validator with no extra hosts, and is either a
  // plain address to this computer that the flag allowed, or https to the
  // account service's own hosts.
  bool token_allowed(std::string_view url) const;
};

using Hotes = std::span<const std::string_view>;

// Accepted, or refused with one of the French reason texts.
Resultat<void, std::string> verifier_url(Policy p, std::string_view url, Hotes extra = {});

// White space, a control character or a backslash: never allowed in an address.
bool caractere_interdit(char32_t c);

// The account-service domain or one of its subdomains (host already lower-cased).
bool hote_du_compte(std::string_view host);

// The host equals one of the extra hosts, ignoring the case of ASCII letters.
bool hote_supplementaire(Hotes extra, std::string_view host);

}  // namespace policy
