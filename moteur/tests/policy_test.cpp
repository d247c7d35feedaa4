// Which addresses the engine fetches, and where the session token may go.
#include <gtest/gtest.h>

#include "policy.hpp"

namespace {

using policy::Policy;

// One URL, whether local http is allowed, and the expected refusal message.
struct Cas {
  std::string url;
  bool http_local;
  std::string raison;  // empty: accepted
};

// Builds a URL of exactly n bytes by padding the path with 'a'. n must be at least the prefix
// length.
std::string avec_longueur(std::size_t n) {
  std::string base = "https://dl.brivane.cloud/";
  return base + std::string(n - base.size(), 'a');
}

// Rules checked: at most 2048 bytes; no space, tab, newline, backslash, U+00A0 or U+0085;
// lowercase scheme only; no credentials, empty host or bracketed host; https only on port 443
// written without a leading zero; the account domain or its subdomains, matched case-insensitively
// but reported in lowercase, with empty or underscore labels rejected.
TEST(Policy, VerifierUrl) {
  const Cas cas[] = {
      {avec_longueur(2048), false, ""},
      {avec_longueur(2049) + " ", false, "adresse trop longue"},
      {"https://brivane.cloud/a b", false, "caractère interdit dans l'adresse"},
      {"https://brivane.cloud/?q=a\tb", false, "caractère interdit dans l'adresse"},
      {"https://brivane.cloud/#x\n", false, "caractère interdit dans l'adresse"},
      {"https://brivane.cloud/a\\b", false, "caractère interdit dans l'adresse"},
      {"https://brivane.cloud/a\u00A0b", false, "caractère interdit dans l'adresse"},
      {"https://brivane.cloud/a\u0085b", false, "caractère interdit dans l'adresse"},
      {"HTTPS://brivane.cloud/", false, "ni https ni http"},
      {"ftp://brivane.cloud/", false, "ni https ni http"},
      {"https://user@brivane.cloud/", false, "hôte absent ou avec identifiants"},
      {"https:///chemin", false, "hôte absent ou avec identifiants"},
      {"https://", false, "hôte absent ou avec identifiants"},
      {"https://[::1]/", false, "hôte absent ou avec identifiants"},
      {"https://dl.brivane.cloud:443/x", false, ""},
      {"https://dl.brivane.cloud:8443/x", false, "port 8443 non autorisé"},
      {"https://dl.brivane.cloud:/x", false, "port  non autorisé"},
      {"https://dl.brivane.cloud:0443/x", false, "port 0443 non autorisé"},
      {"https://BRIVANE.Cloud/api", false, ""},
      {"https://evilbrivane.cloud/", false, "hôte evilbrivane.cloud non autorisé"},
      {"https://a..brivane.cloud/", false, "hôte a..brivane.cloud non autorisé"},
      {"https://a_b.brivane.cloud/", false, "hôte a_b.brivane.cloud non autorisé"},
      {"https://.brivane.cloud/", false, "hôte .brivane.cloud non autorisé"},
      {"https://x.y-z.brivane.cloud?x", false, ""},
      {"https://Example.COM/", false, "hôte example.com non autorisé"},
      {"http://localhost:8080/x", false, "http refusé : https obligatoire"},
      {"http://brivane.cloud/x", false, "http refusé : https obligatoire"},
      {"http://localhost:8080/x", true, ""},
      {"http://127.0.0.1:1/x", true, ""},
      {"http://LOCALHOST:99999", true, ""},
      {"http://localhost/x", true, "http seulement vers cet ordinateur, avec un port"},
      {"http://localhost:/x", true, "http seulement vers cet ordinateur, avec un port"},
      {"http://localhost:123456/x", true, "http seulement vers cet ordinateur, avec un port"},
      {"http://localhost:8a/x", true, "http seulement vers cet ordinateur, avec un port"},
      {"http://brivane.cloud:80/x", true, "http seulement vers cet ordinateur, avec un port"},
      {"http://huggingface.co:80/x", true, "http seulement vers cet ordinateur, avec un port"},
  };
  for (const auto& c : cas) {
    auto r = policy::verifier_url(Policy{c.http_local}, c.url);
    EXPECT_EQ(r.ok() ? std::string() : r.erreur(), c.raison) << c.url;
  }
}

// Extra hosts match exactly and case-insensitively, never as a suffix or parent domain. They still
// do not open plain http.
TEST(Policy, HotesSupplementaires) {
  const std::string_view extra[] = {"huggingface.co", "github.com"};
  EXPECT_TRUE(policy::verifier_url({}, "https://HuggingFace.co/m/f.bin", extra).ok());
  EXPECT_FALSE(policy::verifier_url({}, "https://huggingface.co.evil/", extra).ok());
  EXPECT_FALSE(policy::verifier_url({}, "https://sub.github.com/", extra).ok());
  EXPECT_EQ(policy::verifier_url({true}, "http://github.com:80/", extra).erreur(),
            "http seulement vers cet ordinateur, avec un port");
  EXPECT_TRUE(policy::hote_supplementaire(extra, "GITHUB.COM"));
  EXPECT_FALSE(policy::hote_supplementaire(extra, "github.co"));
}

// Matches the account domain and its subdomains only. It expects lowercase input and rejects an
// empty host.
TEST(Policy, HoteDuCompte) {
  EXPECT_TRUE(policy::hote_du_compte("brivane.cloud"));
  EXPECT_TRUE(policy::hote_du_compte("a-1.b.brivane.cloud"));
  EXPECT_FALSE(policy::hote_du_compte("xbrivane.cloud"));
  EXPECT_FALSE(policy::hote_du_compte("a.brivane.cloud.evil"));
  EXPECT_FALSE(policy::hote_du_compte("BRIVANE.CLOUD"));  // callers lower-case first
  EXPECT_FALSE(policy::hote_du_compte(""));
}

// The token goes only to https account hosts on the default port, or to local http with a port
// when local http is allowed.
TEST(Policy, TokenAllowed) {
  const Policy off{}, on{true};
  EXPECT_TRUE(off.token_allowed("https://brivane.cloud/api/labs/suite/catalogue"));
  EXPECT_TRUE(off.token_allowed("https://Api.Brivane.cloud/x"));
  EXPECT_FALSE(off.token_allowed("https://huggingface.co/x"));
  EXPECT_FALSE(off.token_allowed("https://brivane.cloud:8443/x"));
  EXPECT_FALSE(off.token_allowed("http://localhost:8080/x"));
  EXPECT_TRUE(on.token_allowed("http://localhost:8080/x"));
  EXPECT_FALSE(on.token_allowed("http://localhost/x"));
}

}  // namespace
