/*
 * Keeps the signed-in session and decides whether the app may run. One Partage, holding a mutex
 * and the Shared state, is shared by the gate and every worker. The interface thread starts a
 * check, a login or a photo download on a thread of its own, and each worker writes its outcome
 * under the lock and then wakes the frame loop. The session is read from a capped file at
 * construction, saved after each successful check or login, and removed when it proves invalid or
 * on sign-out. Access stays granted offline while the last good check is within the grace period.
 */
#include "connexion/gate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <vector>

#include "casse.hpp"
#include "constantes.hpp"
#include "fichier.hpp"
#include "fils.hpp"
#include "services/journal.hpp"
#include "systeme.hpp"
#include "texte.hpp"

namespace connexion {
namespace {

using velmora_suite_brivane::Account;

// Appended to a temporary failure's message once the grace period has run out.
constexpr const char* phrase_reconnexion =
    " Il faut te reconnecter à internet de temps en temps (au moins tous les 3 jours).";

// Far above any real session; a bigger file is not one.
constexpr std::size_t plafond_session = 64 * 1024;

// Removes the session file. A plain unlink: whatever else stands at the path
// (a folder) is left alone, and a failure is ignored.
void supprimer(const std::optional<std::filesystem::path>& chemin) {
  if (chemin) ::unlink(chemin->c_str());
}

// Removes a session file found unusable at start, only when it is a regular
// file: a FIFO, a device or a link someone put there is not ours to remove.
void supprimer_si_fichier(const std::optional<std::filesystem::path>& chemin) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path is seen as a link and is kept.
  if (chemin && ::lstat(chemin->c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(chemin->c_str());
}

Session session_de(const Account& compte, std::string token, std::string server, std::uint64_t last_ok) {
  return Session{std::move(token), compte.name,   compte.email,        last_ok,    compte.avatar,
                 std::move(server), compte.label, compte.beta_invited, compte.team};
}

// A password held in a buffer of its own on the heap, wiped when dropped
// (also when the worker that should use it never starts).
struct Secret {
  explicit Secret(std::string_view source) {
    // With the capacity reserved first, assign fills that one heap buffer without reallocating, so
    // no stale copy escapes the wipe.
    texte.reserve(std::max<std::size_t>(source.size(), 32));  // past the in-object buffer
    texte.assign(source);
  }
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { oublier(); }
  void oublier() { systeme::oublier(texte); }
  std::string texte;
};

// The white-space-separated words of a text (empty pieces skipped).
std::vector<std::string_view> mots(std::string_view s) {
  std::vector<std::string_view> r;
  std::size_t pos = 0;
  std::size_t debut = std::string_view::npos;
  // Each pass reads one character with texte::suivant, which advances pos; avant keeps where it
  // began. Example: "  a  b " gives "a" and "b".
  while (pos < s.size()) {
    const std::size_t avant = pos;
    if (texte::est_espace(texte::suivant(s, pos))) {
      if (debut != std::string_view::npos) r.push_back(s.substr(debut, avant - debut));
      debut = std::string_view::npos;
    } else if (debut == std::string_view::npos) {
      debut = avant;
    }
  }
  // A word that runs to the end of the text has no space after it to close it.
  if (debut != std::string_view::npos) r.push_back(s.substr(debut));
  return r;
}

}  // namespace

std::uint64_t secondes_systeme() {
  const auto depuis = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(depuis).count();
  // A clock set before the epoch gives 0.
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

Horloges Horloges::reelles() { return Horloges{secondes_systeme, [] { return std::chrono::steady_clock::now(); }}; }

bool dans_la_grace(std::uint64_t last_ok, std::uint64_t maintenant) {
  // A last_ok in the future counts as age 0; the limit below bounds how far ahead it may be.
  const std::uint64_t age = last_ok > maintenant ? 0 : maintenant - last_ok;
  // now + tolerance saturates at UINT64_MAX instead of wrapping round.
  const std::uint64_t limite = maintenant > UINT64_MAX - avance_toleree_secondes ? UINT64_MAX
                                                                                : maintenant + avance_toleree_secondes;
  // last_ok = 0, as saved after a refusal, makes the age equal to now itself, which is outside the
  // grace period.
  return age < grace_secondes && last_ok <= limite;
}

void appliquer_verification(Shared& shared, const std::optional<std::filesystem::path>& chemin,
                            std::string_view token, const Resultat<Account, EchecBackend>& resultat,
                            std::uint64_t maintenant) {
  if (resultat.ok()) {
    std::string server = shared.session ? shared.session->server : std::string();
    Session session = session_de(*resultat, std::string(token), std::move(server), maintenant);
    // The session is saved with last_ok = now, which restarts the grace period. The caller holds
    // the lock during this call.
    enregistrer_session(chemin, session);
    shared.session = std::move(session);
    shared.etat = Etat::Autorise;
    shared.message.reset();
    return;
  }
  const EchecBackend& echec = resultat.erreur();
  switch (echec.genre) {
    case EchecBackend::Invalide:
      // An invalid token ends the session: the file is removed and sign-in shows the service's
      // message.
      supprimer(chemin);
      shared.session.reset();
      shared.etat = Etat::Deconnecte;
      shared.message = echec.message;
      return;
    case EchecBackend::Refuse:
      journal::avertissement(cible_journal, "accès Brivane refusé : " + echec.message);
      if (shared.session) {
        // last_ok = 0 ends the grace period, so after a restart the gate waits on a check instead
        // of opening offline.
        shared.session->last_ok = 0;
        enregistrer_session(chemin, shared.session);
      }
      shared.etat = Etat::refuse(echec.message);
      return;
    case EchecBackend::Temporaire:
      journal::avertissement(cible_journal, "vérification Brivane impossible : " + echec.message);
      // Within the grace period a failed check changes nothing, and the current state stands.
      if (shared.session && dans_la_grace(shared.session->last_ok, maintenant)) return;
      shared.etat = Etat::refuse(echec.message + phrase_reconnexion);
      return;
  }
}

bool est_equipe(std::string_view email, bool team) {
  if (team) return true;
  const std::string adresse = casse::minuscules(texte::rogner(email));
  const std::string suffixe = std::string("@") + constantes::domaine_courriel;
  // Trimmed and lower-cased first. The address needs at least one character before "@" plus the
  // domain; "@" plus the domain alone fails.
  if (adresse.size() <= suffixe.size() || !adresse.ends_with(suffixe)) return false;
  const std::string_view locale(adresse.data(), adresse.size() - suffixe.size());
  // A local part holding another "@" or any white space is refused.
  return locale.find('@') == std::string_view::npos && !texte::contient_si(locale, texte::est_espace);
}

std::string Compte::prenom() const {
  const auto m = mots(name);
  return m.empty() ? email : std::string(m.front());
}

std::string Compte::nom_court() const {
  const auto m = mots(name);
  if (m.empty()) return email;
  if (m.size() == 1) return std::string(m.front());
  // Example: "ab cd ef" gives "ab E."; the last word's first character is upper-cased by the full
  // mapping.
  return std::string(m.front()) + " " + casse::majuscules(texte::premiers_caracteres(m.back(), 1)) + ".";
}

Gate::Gate(std::optional<std::filesystem::path> dossier, BackendPartage backend, Horloges horloges)
    : backend_(std::move(backend)), shared_(std::make_shared<Partage>()), horloges_(std::move(horloges)) {
  // Without a folder chemin_ stays empty: nothing is read, and supprimer skips it.
  if (dossier) chemin_ = *dossier / fichier_session;
  std::optional<Session> session;
  if (chemin_) {
    if (auto contenu = fichier::lire_plafonne(*chemin_, plafond_session)) session = lire_session(*contenu);
    // A session without a token, or made for another server, is discarded, so a token only goes
    // back to the address it was saved with.
    if (session && (session->token.empty() || session->server != backend_->server())) session.reset();
    // The unusable file is removed here, so the next start does not read it again.
    if (!session) supprimer_si_fichier(chemin_);
  }

  Etat etat = Etat::Deconnecte;
  if (session) {
    // Within grace the app opens at once while a check runs behind it; otherwise the checking
    // screen waits for the result.
    etat = dans_la_grace(session->last_ok, horloges_.systeme()) ? Etat::Autorise : Etat::Verification;
    formulaire_.email = session->email;
  }
  shared_->shared = Shared{std::move(session), std::nullopt, std::nullopt, std::nullopt, etat, false};
  derniere_verification_ = horloges_.monotone();
  // The startup check has no wake handle; its result shows on a later frame.
  if (etat.genre != Etat::Deconnecte) spawn_check(nullptr);
}

std::optional<Compte> Gate::compte() const {
  const std::lock_guard garde(shared_->verrou);
  const Shared& s = shared_->shared;
  if (s.etat.genre != Etat::Autorise || !s.session) return std::nullopt;
  return Compte{s.session->name,  s.session->email,        s.session->label,
                s.session->token, s.session->beta_invited, est_equipe(s.session->email, s.session->team)};
}

Texture Gate::photo(const Televerseur& televerser) {
  std::string adresse;
  std::shared_ptr<const ImagePhoto> image;
  {
    const std::lock_guard garde(shared_->verrou);
    // Only the address and the image pointer are copied under the lock; the upload runs outside
    // it.
    const auto& photo = shared_->shared.photo;
    if (!photo) return nullptr;
    adresse = photo->first;
    image = photo->second;
  }
  if (texture_photo_ && texture_photo_->first == adresse) return texture_photo_->second;
  if (!televerser || !image) return nullptr;
  Texture texture = televerser(image->largeur, image->hauteur, image->rgba);
  // A failed upload is not cached, so the next frame tries again.
  if (!texture) return nullptr;
  texture_photo_.emplace(std::move(adresse), texture);
  return texture;
}

void Gate::sign_out() {
  supprimer(chemin_);
  {
    const std::lock_guard garde(shared_->verrou);
    Shared& s = shared_->shared;
    s.session.reset();
    s.etat = Etat::Deconnecte;
    s.message.reset();
  }
  // The form's password is wiped in place, and the uploaded texture is dropped with the session.
  systeme::oublier(formulaire_.password);
  formulaire_.show_password = false;
  formulaire_.focus_given = false;
  texture_photo_.reset();
}

void Gate::spawn_check(reveil::Poignee reveil) {
  std::string token;
  // Notes the busy flag before this launch, so it can be restored if no worker starts.
  bool etait_occupe = false;
  {
    const std::lock_guard garde(shared_->verrou);
    Shared& s = shared_->shared;
    if (!s.session) return;
    token = s.session->token;
    etait_occupe = s.occupe;
    s.occupe = true;
  }
  auto corps = [token, chemin = chemin_, backend = backend_, shared = shared_, reveil,
                systeme = horloges_.systeme] {
    const auto resultat = backend->check(token);
    bool applique = false;
    {
      const std::lock_guard garde(shared->verrou);
      Shared& s = shared->shared;
      s.occupe = false;
      // Signed out or signed in again meanwhile: the result is for nobody.
      if (s.session && s.session->token == token) {
        // The clock is read after the answer arrives, so last_ok is the time of the answer.
        appliquer_verification(s, chemin, token, resultat, systeme());
        applique = true;
      }
    }
    if (applique && reveil) reveil->demander();
  };
  if (!fils::lancer("velmora-brivane-check", std::move(corps))) {
    // No worker will clear the flag: put it back as it was.
    const std::lock_guard garde(shared_->verrou);
    shared_->shared.occupe = etait_occupe;
  }
}

void Gate::spawn_login(reveil::Poignee reveil) {
  {
    const std::lock_guard garde(shared_->verrou);
    Shared& s = shared_->shared;
    // A submit while busy is ignored and leaves the form's password in place.
    if (s.occupe) return;
    s.occupe = true;
    s.message.reset();
  }
  std::string email(texte::rogner(formulaire_.email));
  // One heap buffer shared by every copy of the worker's closure: copying or
  // moving the closure never copies the password, even a short one that would
  // otherwise sit inside the string object itself.
  auto password = std::make_shared<Secret>(formulaire_.password);
  // The form's copy is wiped at once; only the Secret holds the password until the worker ends.
  systeme::oublier(formulaire_.password);
  formulaire_.show_password = false;

  auto corps = [email = std::move(email), password, chemin = chemin_, backend = backend_, shared = shared_, reveil,
                systeme = horloges_.systeme] {
    const auto resultat = backend->login(email, password->texte);
    password->oublier();
    const std::lock_guard garde(shared->verrou);
    Shared& s = shared->shared;
    s.occupe = false;
    if (!resultat) {
      // A failed login leaves the state as it was and shows the service's message on the form,
      // whatever its kind.
      s.message = resultat.erreur().message;
    } else {
      Session session = session_de(*resultat, resultat->token, std::string(backend->server()), systeme());
      enregistrer_session(chemin, session);
      s.session = std::move(session);
      s.etat = Etat::Autorise;
    }
    if (reveil) reveil->demander();
  };
  if (!fils::lancer("velmora-brivane-login", std::move(corps))) {
    const std::lock_guard garde(shared_->verrou);
    // No worker started: clearing the busy flag lets the form be submitted again; the password is
    // already wiped.
    shared_->shared.occupe = false;
  }
}

void Gate::sync_photo(Etat::Genre etat_du_frame, reveil::Poignee reveil) {
  std::string adresse;
  {
    const std::lock_guard garde(shared_->verrou);
    Shared& s = shared_->shared;
    // Forgetting the request here lets a later authorised frame download the photo again.
    if (etat_du_frame != Etat::Autorise || !s.session || s.session->avatar.empty()) {
      s.photo.reset();
      s.photo_demandee.reset();
      return;
    }
    adresse = s.session->avatar;
    if (s.photo && s.photo->first == adresse) return;
    s.photo.reset();
    // Running, or already failed: one download per address while the gate stays open.
    if (s.photo_demandee == adresse) return;
    s.photo_demandee = adresse;
  }
  auto corps = [adresse, backend = backend_, shared = shared_, reveil] {
    const auto octets = backend->download(adresse);
    // A failed download or decode leaves photo_demandee set, so this address is not tried again.
    if (!octets) return;
    auto image = decoder_photo(*octets);
    if (!image) return;
    auto partagee = std::make_shared<const ImagePhoto>(std::move(*image));
    bool range = false;
    {
      const std::lock_guard garde(shared->verrou);
      Shared& s = shared->shared;
      // Stored only if the session still points at this avatar address; after a sign-out or
      // account change it is dropped.
      if (s.session && s.session->avatar == adresse) {
        s.photo.emplace(adresse, std::move(partagee));
        range = true;
      }
    }
    if (range && reveil) reveil->demander();
  };
  (void)fils::lancer("velmora-brivane-photo", std::move(corps));
}

void Gate::etape_autorisee(const reveil::Poignee& reveil) {
  bool occupe = false;
  {
    const std::lock_guard garde(shared_->verrou);
    occupe = shared_->shared.occupe;
  }
  // While a worker runs, the loop is asked to wake again within 250 ms.
  if (occupe && reveil) reveil->demander_dans(std::chrono::milliseconds(250));
  const auto maintenant = horloges_.monotone();
  // A clock that went backwards counts as no time passed.
  if (maintenant >= derniere_verification_ && maintenant - derniere_verification_ >= intervalle_verification) {
    derniere_verification_ = maintenant;
    // The timestamp is reset before the launch, so a launch that fails waits a full interval
    // before the next try.
    spawn_check(reveil);
  }
  // Asked on every authorised frame, so the loop comes back for the next check even without input.
  if (reveil) reveil->demander_dans(intervalle_verification);
}

Etat Gate::etat() const {
  const std::lock_guard garde(shared_->verrou);
  return shared_->shared.etat;
}

Apercu Gate::apercu() const {
  const std::lock_guard garde(shared_->verrou);
  const Shared& s = shared_->shared;
  Apercu a{s.etat, std::nullopt, s.occupe, s.message};
  // The account line is the name, or the e-mail when the name is empty.
  if (s.session) a.ligne_compte = s.session->name.empty() ? s.session->email : s.session->name;
  return a;
}

}  // namespace connexion
