// Client of Brivane, the maker's account service: sign-in, access check and
// profile photo. No state, no threads: every call builds its own HTTP agent,
// blocks until it has an answer and returns a value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "resultat.hpp"

namespace velmora_suite_brivane {

// The profile of an account that may use the suite.
struct Account {
  std::string token;   // the token the access check was made with
  std::string name;    // at most 200 characters
  std::string email;   // at most 200 characters
  std::string avatar;  // an allowed photo address of at most 1,000 characters, or empty
  std::string label;   // at most 60 characters, no control character, trimmed
  bool beta_invited = false;
  bool team = false;

  bool operator==(const Account&) const = default;
};

namespace detail {
template <class C, class V>
inline constexpr bool est_alternative = false;
template <class C, class... T>
inline constexpr bool est_alternative<C, std::variant<T...>> = (std::is_same_v<C, T> || ...);
}  // namespace detail

// The failure of an operation: nine cases, in this order (the variant's index
// is the case's number).
struct Error {
  struct BadCredentials {
    bool operator==(const BadCredentials&) const = default;
  };
  struct TooManyAttempts {
    std::uint64_t seconds = 0;
    bool operator==(const TooManyAttempts&) const = default;
  };
  struct SuiteDisabled {
    bool operator==(const SuiteDisabled&) const = default;
  };
  struct AccountPending {
    bool operator==(const AccountPending&) const = default;
  };
  struct ComplianceLock {
    bool operator==(const ComplianceLock&) const = default;
  };
  struct TermsRequired {
    bool operator==(const TermsRequired&) const = default;
  };
  struct SessionExpired {
    bool operator==(const SessionExpired&) const = default;
  };
  // No HTTP answer, or a photo body that could not be read. The text is the
  // transport's description, for the log; it is never shown to the user.
  struct Network {
    std::string detail;
    bool operator==(const Network&) const = default;
  };
  // An answer no other case explains; 0 when a photo address was refused.
  struct Http {
    std::uint16_t status = 0;
    bool operator==(const Http&) const = default;
  };

  using Cas = std::variant<BadCredentials, TooManyAttempts, SuiteDisabled, AccountPending, ComplianceLock,
                           TermsRequired, SessionExpired, Network, Http>;
  Cas cas;

  template <class C>
    requires detail::est_alternative<C, Cas>
  Error(C c) : cas(std::move(c)) {}
  // Defined in their own file: GCC 12, inlining a variant's move into an
  // enclosing variant, warns of a field it wrongly believes uninitialized.
  Error(const Error&);
  Error(Error&&) noexcept;
  Error& operator=(const Error&);
  Error& operator=(Error&&) noexcept;
  ~Error();

  template <class C>
  bool est() const {
    return std::holds_alternative<C>(cas);
  }

  // The French sentence shown to the user for this case.
  std::string message() const;

  bool operator==(const Error&) const = default;
};

// How requests reach the service. Production uses the defaults: the system's
// trust store, direct connections. A demo build or a test passes its own
// authority and routes the service's host to a local port; nothing here is
// ever read from the environment, and certificate checks are never off.
struct Transport {
  std::string ca_file;                  // PEM file of the only authorities trusted; empty: the system's
  std::vector<std::string> connect_to;  // "HOST:PORT:CONNECT-HOST:CONNECT-PORT" routes
  std::chrono::milliseconds total_timeout{25'000};
  std::chrono::milliseconds connect_timeout{10'000};
};

// Signs in with the e-mail address (trimmed) and the password (unchanged),
// then checks the account's access with the token received.
Resultat<Account, Error> login(std::string_view base, std::string_view email, std::string_view password,
                               const Transport& transport = {});

// Asks whether the account of the token may use the suite, and returns its
// profile. An empty token, or one holding a control character (it would break
// the request's headers), is SessionExpired without any request.
Resultat<Account, Error> check(std::string_view base, std::string_view token, const Transport& transport = {});

// The bytes of the photo at an allowed address, at most 3 MiB.
Resultat<std::vector<std::uint8_t>, Error> download_image(std::string_view url, const Transport& transport = {});

// True when the address may be fetched as a profile photo: https on the
// service's domain, one of its subdomains, or the maker's asset host.
bool photo_url_allowed(std::string_view url);

// The error for an answer that is not a success (body null when unread).
Error map_error(std::uint16_t status, const nlohmann::json& body);

// Every control character (U+0000–U+001F, U+007F–U+009F) becomes a space.
std::string clean_label(std::string_view label);

}  // namespace velmora_suite_brivane
