#include "tls.hpp"

#include <openssl/err.h>

namespace service {
namespace {

// TLS 1.2 suites: ECDHE key exchange and an AEAD cipher only. TLS 1.3 keeps
// OpenSSL's own list, which holds nothing else.
constexpr const char* suites_tls12 =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

}  // namespace

Resultat<ContexteTls, std::string> contexte_serveur(const std::filesystem::path& certificat,
                                                    const std::filesystem::path& cle) {
  ERR_clear_error();
  ContexteTls ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return Echec{std::string("OpenSSL ne crée pas de contexte TLS")};
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // A write that must be retried may come from another buffer address (the
  // connection's output buffer grows between tries); an idle connection
  // gives its record buffers back (tens of KiB each, with thousands open).
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  // One read from the socket per burst of records, not two per record.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  if (SSL_CTX_set_cipher_list(ctx.get(), suites_tls12) != 1) return Echec{std::string("suites TLS refusées")};
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), certificat.c_str()) != 1) {
    return Echec{certificat.string() + " : certificat illisible"};
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), cle.c_str(), SSL_FILETYPE_PEM) != 1) {
    return Echec{cle.string() + " : clé illisible"};
  }
  if (SSL_CTX_check_private_key(ctx.get()) != 1) return Echec{std::string("la clé ne va pas avec le certificat")};
  ERR_clear_error();
  return ctx;
}

}  // namespace service
