// The access gate: nothing of the hub shows until the account service says
// that the signed-in account may use the suite. The gate keeps the session
// (in memory and in the session file), runs the sign-in, the access checks and
// the photo download on worker threads, grants three days of offline grace
// and checks again every ten minutes while open.
//
// Workers write their results into the shared state under its one mutex and
// ask the window for a repaint; a result that arrives late is recognised by
// its content (the token checked, the photo's address), never by a counter.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "connexion/backend.hpp"
#include "connexion/photo.hpp"
#include "connexion/session.hpp"
#include "resultat.hpp"
#include "services/reveil.hpp"
#include "velmora_shell/sign_in.hpp"
#include "velmora_suite_brivane.hpp"

namespace connexion {

inline constexpr const char* cible_journal = "velmora_suite::connexion";

// Offline grace: a session confirmed less than three days ago opens the hub
// without waiting for the service, and keeps it open through temporary failures.
inline constexpr std::uint64_t grace_secondes = 259'200;
// How far in the future a confirmation may lie (clocks of two machines differ).
inline constexpr std::uint64_t avance_toleree_secondes = 300;
inline constexpr std::chrono::seconds intervalle_verification{600};

// The gate's state.
struct Etat {
  enum Genre : std::uint8_t {
    Verification,  // a session without recent confirmed access: a check decides
    Deconnecte,    // no session: the sign-in screen
    Autorise,      // access granted: the application shows
    Refuse,        // refused, or not confirmed for too long: the refused screen with `message`
  };
  Genre genre = Deconnecte;
  std::string message;  // only for Refuse

  Etat(Genre g = Deconnecte) : genre(g) {}
  static Etat refuse(std::string message) {
    Etat e(Refuse);
    e.message = std::move(message);
    return e;
  }
  bool operator==(const Etat&) const = default;
};

// The allowed account as the application sees it.
struct Compte {
  std::string name;
  std::string email;
  std::string label;
  std::string token;
  bool beta_invited = false;
  bool equipe = false;

  // The first word of the trimmed name; the e-mail address when there is none.
  std::string prenom() const;
  // "Ada L." for "Ada King Lovelace"; the one word of a one-word name; the e-mail address without a name.
  std::string nom_court() const;

  bool operator==(const Compte&) const = default;
};

// What the interface thread and the gate's workers share.
struct Shared {
  std::optional<Session> session;
  std::optional<std::string> message;  // the last sign-in's error, or why the service ended the session
  std::optional<std::pair<std::string, std::shared_ptr<const ImagePhoto>>> photo;  // (address, image)
  std::optional<std::string> photo_demandee;  // the address whose download was started last
  Etat etat;
  bool occupe = false;  // a check or a sign-in is running
};

// The shared state with its one mutex. Nobody holds it during a network call
// or while drawing.
struct Partage {
  std::mutex verrou;
  Shared shared;
};
using SharedPartage = std::shared_ptr<Partage>;

// The two clocks of the gate; tests give their own.
struct Horloges {
  // Seconds since the Unix epoch; 0 when the clock is set before it.
  std::function<std::uint64_t()> systeme;
  std::function<std::chrono::steady_clock::time_point()> monotone;

  static Horloges reelles();
};

std::uint64_t secondes_systeme();

// True when a confirmation at `last_ok` still opens the hub at `maintenant`:
// less than three days old and not more than five minutes in the future.
bool dans_la_grace(std::uint64_t last_ok, std::uint64_t maintenant);

// Applies an access check's result for `token` to the locked shared state:
// saves, removes or keeps the session file at `chemin` and logs the two
// warnings (refusal, temporary failure).
void appliquer_verification(Shared& shared, const std::optional<std::filesystem::path>& chemin,
                            std::string_view token,
                            const Resultat<velmora_suite_brivane::Account, EchecBackend>& resultat,
                            std::uint64_t maintenant = secondes_systeme());

// Team membership: the service's flag, or an address in the maker's own mail domain.
bool est_equipe(std::string_view email, bool team);

// The sign-in form the sign-in screen edits; the gate owns it.
using Formulaire = velmora_shell::SignInFields;

// What the gate's screens show in one frame, copied under the lock.
struct Apercu {
  Etat etat;
  std::optional<std::string> ligne_compte;  // the session's name, else its e-mail; none without a session
  bool occupe = false;
  std::optional<std::string> message;
};

// Owned by the application state; every operation runs on the interface
// thread and none waits on the network.
class Gate {
 public:
  // Reads and checks the session file of `dossier` (none: no data folder),
  // chooses the first state and, unless signed out, starts the first check
  // (which wakes nobody when it ends). Never fails.
  Gate(std::optional<std::filesystem::path> dossier, BackendPartage backend,
       Horloges horloges = Horloges::reelles());

  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  Gate(Gate&&) = default;
  Gate& operator=(Gate&&) = default;

  // Each frame, before the application draws: while the account is not let in,
  // draws the checking, refused or sign-in screen over the whole window, acts
  // on what the user asked and returns true; once it is, only keeps the photo
  // and the periodic check going and returns false. `reveil` is woken by the
  // workers when their result lands.
  bool frame(ImGuiContext* ctx, const velmora_shell::Brand& brand, const reveil::Poignee& reveil);

  // The account, only while access is granted and there is a session.
  std::optional<Compte> compte() const;
  // The photo's texture, uploaded once per photo address; none before a photo has arrived.
  Texture photo(const Televerseur& televerser);
  // Forgets the session on disk and in memory; the typed e-mail stays in the form.
  void sign_out();

  // Starts an access check if there is a session; `reveil` (may be none) is woken when its result is applied.
  void spawn_check(reveil::Poignee reveil);
  // The sign-in form's submission; ignored while a check or a sign-in runs.
  void spawn_login(reveil::Poignee reveil);
  // Each frame, with the state read at the frame's start: starts one download per photo address.
  void sync_photo(Etat::Genre etat_du_frame, reveil::Poignee reveil);
  // Each frame while access is granted: repaints while busy, the ten-minute check.
  void etape_autorisee(const reveil::Poignee& reveil);

  Etat etat() const;
  Apercu apercu() const;
  Formulaire& formulaire() { return formulaire_; }
  const std::optional<std::filesystem::path>& chemin() const { return chemin_; }
  const SharedPartage& partage() const { return shared_; }

 private:
  BackendPartage backend_;
  SharedPartage shared_;
  std::optional<std::filesystem::path> chemin_;
  Horloges horloges_;
  std::chrono::steady_clock::time_point derniere_verification_;
  Formulaire formulaire_;
  bool connexion_envoyee_ = false;  // the form was submitted; its outcome not yet seen
  std::optional<std::pair<std::string, Texture>> texture_photo_;
};

}  // namespace connexion
