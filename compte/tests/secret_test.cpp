// No copy of the password is left in memory freed by a real sign-in over TLS:
// every block freed on the signing-in thread, by our code (operator delete),
// by libcurl or by OpenSSL (free), is searched for it just before it goes.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support.hpp"
#include "velmora_suite_brivane.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOUS_SANITIZER 1
// The sanitizers' allocator interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*sur_allocation)(const volatile void*, std::size_t),
                                              void (*sur_liberation)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace {

thread_local bool SURVEILLE = false;
std::atomic<int> COPIES{0};
const char* CHERCHE = nullptr;
std::size_t LONGUEUR = 0;

void examiner(const void* p) {
  // Only the signing-in thread looks, and only it sets what is searched.
  if (!SURVEILLE || !p || !CHERCHE) return;
#ifdef SOUS_SANITIZER
  const std::size_t n = __sanitizer_get_allocated_size(p);
#else
  const std::size_t n = ::malloc_usable_size(const_cast<void*>(p));
#endif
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

#ifdef SOUS_SANITIZER
// The sanitizer owns malloc: its free hook runs before a block is released.
namespace {
void sur_allocation(const volatile void*, std::size_t) {}
void sur_liberation(const volatile void* p) { examiner(const_cast<const void*>(p)); }
const int HOOKS = __sanitizer_install_malloc_and_free_hooks(sur_allocation, sur_liberation);
}  // namespace
#else
// glibc's allocator stays; free (libcurl's and OpenSSL's included) looks at
// the block first. realloc always moves, so that the block it leaves is
// looked at too.
extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);

void free(void* p) {
  examiner(p);
  __libc_free(p);
}

void* realloc(void* p, std::size_t n) {
  if (!p) return __libc_malloc(n);
  if (n == 0) {
    free(p);
    return nullptr;
  }
  void* q = __libc_malloc(n);
  if (!q) return nullptr;
  std::memcpy(q, p, std::min(n, ::malloc_usable_size(p)));
  free(p);
  return q;
}
}
#endif

namespace {

namespace b = velmora_suite_brivane;

struct Cas {
  const char* nom;
  int statut;  // of the sign-in's answer
  bool reussie;
};

TEST(Secret, RealSignInOverTlsLeavesNoCopyOfThePasswordInFreedMemory) {
#ifdef SOUS_SANITIZER
  ASSERT_NE(HOOKS, 0) << "the sanitizer's free hook is not installed";
#endif
  test_support::DossierTemporaire d;
  const auto certificats = test_support::creer_certificats(d.chemin());
  b::Transport transport;
  transport.ca_file = certificats.ca.string();
  const Cas tous[] = {{"accepted", 200, true}, {"refused", 401, false}};
  for (const Cas& cas : tous) {
    test_support::ServeurLocal serveur(certificats);
    std::atomic<int> recues{0};
    serveur.serveur().Post("/api/auth/login", [&](const httplib::Request& req, httplib::Response& res) {
      if (req.body.find("\"password\":") != std::string::npos) ++recues;
      res.status = cas.statut;
      res.set_content(cas.reussie ? R"({"token":"jeton"})" : R"({"error":"INVALID_CREDENTIALS"})",
                      "application/json");
    });
    serveur.serveur().Get("/api/labs/access", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"access":true,"user":{"name":"Ada"}})", "application/json");
    });
    serveur.demarrer();
    // Short and long, with characters the JSON writer escapes.
    for (const std::string& mot_de_passe :
         {std::string("c0urt\u00e9"), std::string("un mot de passe assez long \"pour\" le tas \\ 123456789")}) {
      const std::string marque = mot_de_passe.substr(0, 5);
      const int avant = recues.load();
      CHERCHE = marque.c_str();
      LONGUEUR = marque.size();
      COPIES = 0;
      SURVEILLE = true;
      auto r = b::login(serveur.base(), "ada@x.fr", mot_de_passe, transport);
      SURVEILLE = false;
      CHERCHE = nullptr;
      EXPECT_EQ(recues.load(), avant + 1) << cas.nom << ": the server got the sign-in";
      if (cas.reussie) {
        ASSERT_TRUE(r.ok()) << r.erreur().message();
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.erreur(), b::Error(b::Error::BadCredentials{})) << r.erreur().message();
      }
      EXPECT_EQ(COPIES.load(), 0) << cas.nom << ", " << mot_de_passe;
    }
  }
}

}  // namespace
