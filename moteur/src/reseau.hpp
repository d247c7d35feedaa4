// The one place where libcurl is set up: the process-wide start-up, the
// process's transport (trusted authorities and connection routes), and the
// base options every transfer of the hub starts from. Callers add only what
// is their own (time limits, redirects, headers, callbacks), each through the
// checked `reseau::regler` of reseau_option.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "resultat.hpp"

// libcurl's own declarations, so that users of the transport setting need
// not see libcurl.
typedef void CURL;
struct curl_slist;

namespace reseau {

// How this process reaches the network. A production run never sets it: the
// system's trust store and direct connections. A demo build sets it once at
// start; nothing here is ever read from the environment, and certificate
// checks are never switched off.
struct Acheminement {
  // PEM file of the only authorities trusted, replacing the system's store; empty: the system's.
  std::filesystem::path autorite;
  // libcurl CONNECT_TO routes, "HOST:PORT:CONNECT-HOST:CONNECT-PORT"; empty: direct connections.
  std::vector<std::string> routes;
};

// Sets the process's transport. Call it once at start, before any thread
// runs; a second call changes nothing and returns false.
bool fixer_acheminement(Acheminement acheminement);

// The process's transport: the defaults until it is set.
const Acheminement& acheminement();

// Which libraries wipe the blocks they free, so that no request body (a
// password) or answer (a token) stays readable in freed memory.
struct Effacement {
  bool openssl = false;  // OpenSSL took the wiping allocators
  bool curl = false;     // libcurl took them
  bool complet() const { return openssl && curl; }
  // What is not wiped and why, for the log; empty when complet().
  std::string manque() const;
  friend bool operator==(const Effacement&, const Effacement&) = default;
};

// Initialises libcurl for the process, once; call first, before any thread
// starts (every handle made below calls it too, for programs that forgot).
// libcurl and OpenSSL get allocators that wipe every block they free. Each
// takes them only before its first allocation: a library started earlier in
// the process keeps its own, and the answer says so (every call returns the
// first call's answer).
Effacement initialiser();

// What a caller chooses of the base options.
struct Base {
  const char* protocoles = "https";               // schemes a request may use
  const char* protocoles_redirection = "https";   // schemes a followed redirect may lead to
  // Replace the process's transport for this handle only (tests, and callers
  // given their own settings); none: the process's.
  std::optional<std::filesystem::path> autorite;
  std::optional<std::vector<std::string>> routes;
};

// A libcurl easy handle with the base options set: user agent, no signals,
// TLS peer and host verification, the protocols, the trusted authorities and
// the routes. It owns the lists handed to libcurl.
class Poignee {
 public:
  // Fails, with the reason, when libcurl cannot make a handle or refuses an
  // option that carries a security rule.
  static Resultat<Poignee, std::string> creer(const Base& base = {});

  Poignee(Poignee&& autre) noexcept;
  Poignee& operator=(Poignee&& autre) noexcept;
  Poignee(const Poignee&) = delete;
  Poignee& operator=(const Poignee&) = delete;
  ~Poignee();

  CURL* curl() const { return curl_; }
  // Keeps a list given to libcurl alive as long as the handle.
  void garder(curl_slist* liste);

 private:
  Poignee() = default;
  void liberer();

  CURL* curl_ = nullptr;
  std::vector<curl_slist*> listes_;
};

}  // namespace reseau
