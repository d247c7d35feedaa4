// OpenSSL and libcurl take the wiping allocators only before their first
// allocation. This program may start one of them before reseau::initialiser,
// as a library started earlier in a process would, so it has an entry of its
// own (the shared one starts libcurl first, but the test programs also load
// cpp-httplib, whose own start-up already starts OpenSSL): the answer must
// say which library's freed memory is not wiped, rather than carry on
// silently. Like the hub, it links neither cpp-httplib nor anything else that
// starts OpenSSL on its own.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <string>

#include "reseau.hpp"

namespace {

std::string AVANT;  // what ran before reseau::initialiser: "rien", "openssl" or "curl"

TEST(EffacementTardif, LaBibliothequeDemarreeAvantEstSignalee) {
  const reseau::Effacement e = reseau::initialiser();
  // libcurl's start-up starts OpenSSL: after it both keep their own allocators.
  const reseau::Effacement attendu{.openssl = AVANT == "rien", .curl = AVANT != "curl"};
  EXPECT_EQ(e.openssl, attendu.openssl) << AVANT;
  EXPECT_EQ(e.curl, attendu.curl) << AVANT;
  EXPECT_EQ(e.complet(), AVANT == "rien");
  EXPECT_EQ(e.manque().find("OpenSSL") != std::string::npos, !attendu.openssl) << e.manque();
  EXPECT_EQ(e.manque().find("libcurl") != std::string::npos, !attendu.curl) << e.manque();
  // Every later call gives the first call's answer.
  EXPECT_EQ(reseau::initialiser(), e);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  AVANT = argc > 1 ? argv[1] : "";
  if (AVANT == "openssl") {
    // One block through OpenSSL's allocator, as any use of it makes.
    OPENSSL_free(OPENSSL_malloc(16));
  } else if (AVANT == "curl") {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 2;
  } else if (AVANT != "rien") {
    return 2;
  }
  return RUN_ALL_TESTS();
}
