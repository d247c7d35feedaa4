// No copy of the password is left in memory freed by the sign-in: every
// block freed on the signing-in thread is searched for it.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "support.hpp"
#include "velmora_suite_brivane.hpp"

namespace {

thread_local bool SURVEILLE = false;
std::atomic<int> COPIES{0};
const char* CHERCHE = nullptr;
std::size_t LONGUEUR = 0;

void examiner(void* p) {
  if (!SURVEILLE || !p || !CHERCHE) return;
  const std::size_t n = ::malloc_usable_size(p);
  if (::memmem(p, n, CHERCHE, LONGUEUR) != nullptr) ++COPIES;
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  examiner(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  examiner(p);
  std::free(p);
}

namespace {

namespace b = velmora_suite_brivane;

TEST(Secret, SignInLeavesNoCopyOfThePasswordInFreedMemory) {
  test_support::ServeurLocal serveur;
  serveur.serveur().Post("/api/auth/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"token":"jeton"})", "application/json");
  });
  serveur.serveur().Get("/api/labs/access", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"access":true,"user":{"name":"Ada"}})", "application/json");
  });
  serveur.demarrer();
  // Short and long, with characters the JSON writer escapes.
  for (const std::string& mot_de_passe : {std::string("c0urt\u00e9"), std::string("un mot de passe assez long \"pour\" le tas \\ 123456789")}) {
    const std::string marque = mot_de_passe.substr(0, 5);
    CHERCHE = marque.c_str();
    LONGUEUR = marque.size();
    COPIES = 0;
    SURVEILLE = true;
    auto r = b::login(serveur.base(), "ada@x.fr", mot_de_passe);
    SURVEILLE = false;
    ASSERT_TRUE(r.ok()) << r.erreur().message();
    EXPECT_EQ(COPIES.load(), 0) << mot_de_passe;
  }
  CHERCHE = nullptr;
}

}  // namespace
