// The HTTP agent of one request to the account service or a photo host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resultat.hpp"
#include "velmora_suite_brivane.hpp"

namespace velmora_suite_brivane::agent {

struct Requete {
  std::string url;
  std::vector<std::string> en_tetes;  // whole header lines, "Name: value"
  std::optional<std::string> corps;   // present: a POST with this body
  // Redirects followed only to the request's own origin (scheme, host and
  // port): the others are the answer. For a body that must not leave it.
  bool meme_origine = false;
};

struct Reponse {
  std::uint16_t statut = 0;
  std::string corps;
  bool corps_lu = false;  // the whole body arrived, within the limit
  std::string detail;     // why it did not, for the log
};

// Sends the request: the process's transport (reseau) unless the given one
// names its own authority or routes, TLS verified, redirects followed (at
// most 10, https only), the transport's time limits. Any status is an answer;
// the failure (the transport's description) is only for a request that got
// none. The body is kept up to `plafond` bytes: a longer one is cut off and
// not read.
Resultat<Reponse, std::string> envoyer(const Requete& requete, const Transport& transport, std::size_t plafond);

// True when both addresses have the same scheme, host and port.
bool meme_origine(const std::string& a, const std::string& b);

}  // namespace velmora_suite_brivane::agent
