// The account's session across runs: the file "brivane-session.json" in the
// data folder, its exact bytes, and what a reader of it accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace connexion {

inline constexpr const char* fichier_session = "brivane-session.json";

struct Session {
  std::string token;
  std::string name;
  std::string email;
  std::uint64_t last_ok = 0;  // seconds since the epoch of the last granted check; 0 after a refusal
  std::string avatar;
  std::string server;  // the service's base address the session was made for
  std::string label;
  bool beta_invited = false;
  bool team = false;

  bool operator==(const Session&) const = default;
};

// The file's bytes: one compact JSON object, the keys in the order above.
std::string texte_session(const Session& session);

// The session in a file's bytes, or nothing when they are not a valid
// session file: an object (keys in any order, the first four required, the
// others defaulted, no key twice, unknown keys skipped) or an array of four
// to nine values in the order above; every value of its exact type.
std::optional<Session> lire_session(std::string_view contenu);

// Writes the session atomically at `chemin`, or removes the file when there
// is no session. Nothing happens without a path; failures are silent (the
// previous file, if any, stays as it was).
void enregistrer_session(const std::optional<std::filesystem::path>& chemin, const std::optional<Session>& session);

}  // namespace connexion
