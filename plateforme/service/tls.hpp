// The service's TLS side: the server context (certificate chain and key;
// TLS 1.2 and 1.3 only, and in TLS 1.2 only AEAD suites with forward
// secrecy, so no CBC suite is ever offered).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <openssl/ssl.h>

#include "resultat.hpp"

namespace service {

struct LibererContexte {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
using ContexteTls = std::unique_ptr<SSL_CTX, LibererContexte>;

// The server context of a PEM certificate chain and its PEM private key;
// the failure names what could not be read or does not match.
Resultat<ContexteTls, std::string> contexte_serveur(const std::filesystem::path& certificat,
                                                    const std::filesystem::path& cle);

}  // namespace service
