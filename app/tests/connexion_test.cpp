// The access gate driven by a backend of its own whose calls wait behind
// gates the test opens, so that every worker runs when the test says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stb/stb_image_write.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "connexion/brivane_reel.hpp"
#include "connexion/gate.hpp"
#include "fils.hpp"
#include "services/journal.hpp"
#include "services/reveil.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using connexion::EchecBackend;
using connexion::Etat;
using connexion::Session;
using velmora_suite_brivane::Account;
using Reponse = Resultat<Account, EchecBackend>;
using Octets = std::vector<std::uint8_t>;

// Fixed wall-clock now for the fake clock; grace cases are offsets from it.
constexpr std::uint64_t T0 = 1'700'000'000;
constexpr const char* serveur = "https://brivane.cloud";
// Appended to a temporary failure's message once the grace has run out. It starts with a space
// because the expected states concatenate it directly.
const std::string reconnexion = " Il faut te reconnecter à internet de temps en temps (au moins tous les 3 jours).";

using test_support::Porte;

// The account the fake backend answers with; the token is passed through so tests can see which
// one was checked.
Account compte_de(std::string token, std::string avatar = "") {
  return Account{std::move(token), "Ada Lovelace", "ada@x.fr", std::move(avatar), "Talent", true, false};
}

// Each call counts itself, waits at its Porte until the test opens it, then answers through a
// replaceable function. Counters are atomic and the lists sit under m, because the gate's workers
// call in while the test reads.
struct FauxBackend final : connexion::Backend {
  std::string adresse = serveur;
  // Mutable because the overridden methods are const.
  mutable Porte porte_check, porte_login, porte_photo;
  // By default a check echoes the token back as a valid account, so checks succeed unless a test
  // replaces this.
  std::function<Reponse(std::string_view)> sur_check = [](std::string_view t) { return Reponse(compte_de(std::string(t))); };
  std::function<Reponse(std::string_view, std::string_view)> sur_login = [](std::string_view, std::string_view) {
    return Reponse(compte_de("neuf"));
  };
  // By default a download yields no bytes.
  std::function<std::optional<Octets>(std::string_view)> sur_download = [](std::string_view) {
    return std::optional<Octets>();
  };
  mutable std::atomic<int> checks{0}, logins{0};
  mutable std::mutex m;
  mutable std::vector<std::string> identifiants;
  mutable std::map<std::string, int> telechargements;

  std::string_view server() const override { return adresse; }
  Reponse login(std::string_view email, std::string_view password) const override {
    // Counted before the Porte, so a test sees that a login has started while it is still held.
    ++logins;
    {
      const std::lock_guard g(m);
      // Recorded as email|password, so a test can check exactly what the gate sent.
      identifiants.push_back(std::string(email) + "|" + std::string(password));
    }
    porte_login.passer();
    return sur_login(email, password);
  }
  Reponse check(std::string_view token) const override {
    ++checks;
    porte_check.passer();
    return sur_check(token);
  }
  std::optional<Octets> download(std::string_view url) const override {
    {
      const std::lock_guard g(m);
      ++telechargements[std::string(url)];
    }
    porte_photo.passer();
    return sur_download(url);
  }
  std::vector<std::string> identifiants_vus() const {
    const std::lock_guard g(m);
    return identifiants;
  }
  int telechargements_de(const std::string& url) const {
    const std::lock_guard g(m);
    auto it = telechargements.find(url);
    // 0 for an address never downloaded.
    return it == telechargements.end() ? 0 : it->second;
  }
};

struct Ligne {
  journal::Niveau niveau;
  std::string cible;
  std::string message;
  bool operator==(const Ligne&) const = default;
};

class GateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is called from worker threads, hence the lock around lignes.
    journal::installer([this](journal::Niveau n, std::string_view c, std::string_view m) {
      const std::lock_guard g(lignes_m);
      lignes.push_back({n, std::string(c), std::string(m)});
    });
    // The Reveil's callback counts immediate wake requests in reveils.
    reveil = std::make_shared<reveil::Reveil>([this] { ++reveils; });
  }
  void TearDown() override {
    // Every worker holds a clone of the backend: when only ours remains, all have ended.
    EXPECT_TRUE(test_support::attendre_que([&] { return backend.use_count() == 1; })) << "the gate's workers to end";
    // Removing the sink matters because it captures this, which is about to be destroyed.
    journal::installer({});
  }

  connexion::Horloges horloges() {
    // Wall time comes from maintenant; monotonic time is monotone seconds from the steady clock's
    // epoch. Both are atomics, so the test can move time while workers read it.
    return connexion::Horloges{[this] { return maintenant.load(); },
                               [this] {
                                 return std::chrono::steady_clock::time_point(std::chrono::seconds(monotone.load()));
                               }};
  }
  fs::path chemin() const { return dossier / connexion::fichier_session; }
  void ecrire(const Session& s) { connexion::enregistrer_session(chemin(), s); }
  std::optional<Session> lue() const {
    std::error_code ec;
    // Anything other than a regular file reads as no session. The error_code keeps a missing path
    // from throwing.
    if (!fs::is_regular_file(chemin(), ec)) return std::nullopt;
    return connexion::lire_session(test_support::lire_fichier(chemin()));
  }
  static Session session(std::uint64_t last_ok, std::string avatar = "") {
    // The server is set to serveur, the fake backend's address; a session naming another server is
    // dropped at start.
    return Session{"jeton", "Ada Lovelace", "ada@x.fr", last_ok, std::move(avatar), serveur, "Talent", false, false};
  }
  connexion::Gate gate() {
    return connexion::Gate(dossier.chemin(), backend, horloges());
  }
  // Waits until no worker runs any more (`vivantes` gates still hold their own clone).
  void fin_des_fils(int vivantes = 1) {
    // The fixture holds one reference, and each live gate holds a clone of its own.
    test_support::attendre_ou_echouer("the gate's workers to end",
                                      [&] { return backend.use_count() <= 1 + vivantes; });
  }
  std::vector<Ligne> journal_lu() {
    const std::lock_guard g(lignes_m);
    return lignes;
  }

  test_support::DossierTemporaire dossier;
  // Shared so that use_count tells how many gates and workers still hold the backend.
  std::shared_ptr<FauxBackend> backend = std::make_shared<FauxBackend>();
  std::atomic<std::uint64_t> maintenant{T0};
  std::atomic<std::int64_t> monotone{1'000'000};
  std::atomic<int> reveils{0};
  reveil::Poignee reveil;
  std::mutex lignes_m;
  std::vector<Ligne> lignes;
};

TEST(Grace, Bounds) {
  struct Cas {
    std::uint64_t last_ok, maintenant;
    bool attendu;
  };
  // Inside the grace means last_ok is at most 259,199 s before now and at most 300 s after:
  // 259,200 s old is out, and so is 301 s ahead. last_ok 0 is out unless now is 0 too. The same
  // bounds hold at the very top of the 64-bit range.
  const Cas cas[] = {
      {T0 - 259'199, T0, true},      {T0 - 259'200, T0, false},      {T0, T0, true},
      {T0 + 300, T0, true},          {T0 + 301, T0, false},          {0, T0, false},
      {0, 0, true},                  {UINT64_MAX, UINT64_MAX - 300, true}, {UINT64_MAX, UINT64_MAX - 301, false},
      {UINT64_MAX - 5, UINT64_MAX, true},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(connexion::dans_la_grace(c.last_ok, c.maintenant), c.attendu) << c.last_ok << " " << c.maintenant;
  }
}

TEST_F(GateTest, StartStatesFromTheSessionFile) {
  struct Cas {
    const char* nom;
    std::optional<std::string> contenu;  // none: no file
    Etat::Genre etat;
    bool fichier_reste;
  };
  Session autre = session(T0);
  autre.server = "https://autre.example";
  Session vide = session(T0);
  vide.token.clear();
  // A due check keeps the file: Autorise inside the grace, Verification outside it. A file from
  // another server, with an empty token, or unreadable is deleted, giving Deconnecte with no
  // check.
  const Cas cas[] = {
      {"no file", std::nullopt, Etat::Deconnecte, false},
      {"259,199 s old", connexion::texte_session(session(T0 - 259'199)), Etat::Autorise, true},
      {"259,200 s old", connexion::texte_session(session(T0 - 259'200)), Etat::Verification, true},
      {"300 s ahead", connexion::texte_session(session(T0 + 300)), Etat::Autorise, true},
      {"301 s ahead", connexion::texte_session(session(T0 + 301)), Etat::Verification, true},
      {"refused before", connexion::texte_session(session(0)), Etat::Verification, true},
      {"another service", connexion::texte_session(autre), Etat::Deconnecte, false},
      {"empty token", connexion::texte_session(vide), Etat::Deconnecte, false},
      {"broken", std::string("{\"token\":"), Etat::Deconnecte, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::error_code ec;
    fs::remove(chemin(), ec);
    if (c.contenu) test_support::ecrire_fichier(chemin(), *c.contenu);
    // The check is held, so the state read below is the starting state, not the check's result.
    backend->porte_check.fermer();
    const int checks_avant = backend->checks;
    {
      connexion::Gate g = gate();
      EXPECT_EQ(g.etat(), Etat(c.etat));
      EXPECT_EQ(fs::exists(chemin()), c.fichier_reste);
      EXPECT_EQ(g.formulaire().email, c.etat == Etat::Deconnecte ? "" : "ada@x.fr");
      // Busy exactly while the starting check is in flight.
      EXPECT_EQ(g.apercu().occupe, c.etat != Etat::Deconnecte);
      backend->porte_check.ouvrir();
      fin_des_fils();
      EXPECT_EQ(backend->checks - checks_avant, c.etat == Etat::Deconnecte ? 0 : 1);
      EXPECT_FALSE(g.apercu().occupe);
    }
  }
  // Across all cases, starting logs nothing.
  EXPECT_TRUE(journal_lu().empty());
}

TEST_F(GateTest, NoDataFolderAndFolderAtThePath) {
  {
    // With no data folder there is no path, and signing out with nothing to remove is harmless.
    connexion::Gate sans(std::nullopt, backend, horloges());
    EXPECT_EQ(sans.etat(), Etat(Etat::Deconnecte));
    EXPECT_FALSE(sans.chemin());
    sans.sign_out();
  }
  // Something that is no file stands at the path: it is not a session, and it is left alone.
  test_support::ecrire_fichier(chemin() / "dedans", "garde");
  {
    connexion::Gate g = gate();
    EXPECT_EQ(g.etat(), Etat(Etat::Deconnecte));
    g.sign_out();
  }
  EXPECT_EQ(test_support::lire_fichier(chemin() / "dedans"), "garde");
  EXPECT_EQ(backend->checks, 0);
}

// What stands at the session's path is read without waiting and within a cap:
// a FIFO or a link to an endless device is no session and stays; a file past
// the cap is no session and goes.
TEST_F(GateTest, SessionPathThatIsNoSmallFile) {
  const std::string texte = connexion::texte_session(session(T0));
  // Session files are read up to 64 KiB.
  const std::size_t plafond = 64 * 1024;
  struct Cas {
    const char* nom;
    std::function<void()> creer;
    Etat::Genre etat;
    bool reste;
  };
  const Cas cas[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(chemin().c_str(), 0600), 0); }, Etat::Deconnecte, true},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", chemin()); }, Etat::Deconnecte, true},
      {"file at the cap", [&] { test_support::ecrire_fichier(chemin(), texte + std::string(plafond - texte.size(), ' ')); },
       Etat::Autorise, true},
      {"file past the cap",
       [&] { test_support::ecrire_fichier(chemin(), texte + std::string(plafond + 1 - texte.size(), ' ')); },
       Etat::Deconnecte, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::error_code ec;
    fs::remove(chemin(), ec);
    c.creer();
    connexion::Gate g = gate();
    EXPECT_EQ(g.etat(), Etat(c.etat));
    // symlink_status, so the link to /dev/zero counts as present without being followed.
    EXPECT_EQ(fs::exists(fs::symlink_status(chemin())), c.reste);
    fin_des_fils();
  }
}

TEST_F(GateTest, AppliquerVerificationByResult) {
  struct Cas {
    const char* nom;
    Reponse resultat;
    std::uint64_t last_ok;
    Etat etat;
    std::optional<std::string> message;
    std::optional<std::uint64_t> last_ok_fichier;  // none: no file
    std::string journal;                           // the warning, if any
  };
  // The returned account carries another name and an avatar, which must replace the session's
  // fields.
  Account nouveau = compte_de("jeton", "https://img.brivane.cloud/b.png");
  nouveau.name = "Ada King";
  const EchecBackend invalide{EchecBackend::Invalide, "Ta session a expiré. Reconnecte-toi."};
  const EchecBackend refuse{EchecBackend::Refuse, "Ton accès n'est pas activé."};
  const EchecBackend temporaire{EchecBackend::Temporaire, "Impossible de joindre Brivane."};
  // An account authorises, writes last_ok = now and clears the message. Invalid signs out and
  // deletes the file. Refused writes last_ok 0. A temporary failure keeps last_ok and authorises
  // only inside the grace, otherwise refuses with the reconnection advice. Refused and temporary
  // keep the old message and log one warning.
  const Cas cas[] = {
      {"account", nouveau, T0 - 10, Etat::Autorise, std::nullopt, T0, ""},
      {"account after refusal", nouveau, 0, Etat::Autorise, std::nullopt, T0, ""},
      {"invalid", Echec{invalide}, T0 - 10, Etat::Deconnecte, invalide.message, std::nullopt, ""},
      {"refused", Echec{refuse}, T0 - 10, Etat::refuse(refuse.message), "ancien", 0,
       "accès Brivane refusé : " + refuse.message},
      {"temporary within the grace", Echec{temporaire}, T0 - 259'199, Etat::Autorise, "ancien", T0 - 259'199,
       "vérification Brivane impossible : " + temporaire.message},
      {"temporary after the grace", Echec{temporaire}, T0 - 259'200, Etat::refuse(temporaire.message + reconnexion),
       "ancien", T0 - 259'200, "vérification Brivane impossible : " + temporaire.message},
      {"temporary after a refusal", Echec{temporaire}, 0, Etat::refuse(temporaire.message + reconnexion), "ancien",
       0, "vérification Brivane impossible : " + temporaire.message},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    {
      const std::lock_guard g(lignes_m);
      lignes.clear();
    }
    // File and memory start equal, so the check after the call shows both changed together.
    ecrire(session(c.last_ok));
    connexion::Shared s;
    s.session = session(c.last_ok);
    s.etat = Etat::Autorise;
    s.message = "ancien";
    // Called directly with now = T0, with no thread involved.
    connexion::appliquer_verification(s, chemin(), "jeton", c.resultat, T0);

    EXPECT_EQ(s.etat, c.etat);
    EXPECT_EQ(s.message, c.message);
    const auto fichier = lue();
    EXPECT_EQ(fichier.has_value(), c.last_ok_fichier.has_value());
    if (fichier && c.last_ok_fichier) {
      EXPECT_EQ(fichier->last_ok, *c.last_ok_fichier);
    }
    EXPECT_EQ(fichier, s.session);  // the file always says what memory says
    if (c.resultat.ok()) {
      EXPECT_EQ(s.session, (Session{"jeton", "Ada King", "ada@x.fr", T0, nouveau.avatar, serveur, "Talent", true,
                                    false}));
    }
    const auto l = journal_lu();
    if (c.journal.empty()) {
      EXPECT_TRUE(l.empty());
    } else {
      EXPECT_EQ(l, (std::vector<Ligne>{{journal::Niveau::Warn, "velmora_suite::connexion", c.journal}}));
    }
    // The token never appears in a log line.
    for (const auto& ligne : l) EXPECT_EQ(ligne.message.find("jeton"), std::string::npos);
  }
}

// Offline inside the grace the gate authorises. After it, access is refused, yet the account line
// still shows the stored name. Each start logs one warning.
TEST_F(GateTest, OfflineAtStartWithinAndAfterTheGrace) {
  backend->sur_check = [](std::string_view) {
    return Reponse(Echec{EchecBackend{EchecBackend::Temporaire, "Impossible de joindre Brivane."}});
  };
  ecrire(session(T0 - 1000));
  {
    connexion::Gate g = gate();
    fin_des_fils(1);
    EXPECT_EQ(g.etat(), Etat(Etat::Autorise));
    EXPECT_TRUE(g.compte());
  }
  ecrire(session(T0 - 259'200));
  {
    connexion::Gate g = gate();
    fin_des_fils();
    EXPECT_EQ(g.etat(), Etat::refuse("Impossible de joindre Brivane." + reconnexion));
    EXPECT_EQ(g.apercu().ligne_compte, "Ada Lovelace");
    EXPECT_FALSE(g.compte());
  }
  EXPECT_EQ(journal_lu().size(), 2u);
}

TEST_F(GateTest, PeriodicCheckAndLateResultAfterSignOut) {
  ecrire(session(T0 - 10));
  connexion::Gate g = gate();
  fin_des_fils();
  ASSERT_EQ(backend->checks, 1);

  // 599 s is short of the 600 s period.
  monotone += 599;
  g.etape_autorisee(reveil);
  EXPECT_EQ(backend->checks, 1);
  monotone -= 1000;  // a clock that went backwards: no check
  g.etape_autorisee(reveil);
  EXPECT_EQ(backend->checks, 1);
  EXPECT_TRUE(reveil->prendre_echeance());  // the 600 s repaint is asked for each frame
  monotone += 1000 + 1;                     // 600 s after the gate's creation

  backend->porte_check.fermer();
  g.etape_autorisee(reveil);
  // Waits on the counter because the worker increments it before blocking at the Porte.
  test_support::attendre_ou_echouer("the second access check", [&] { return backend->checks == 2; });
  EXPECT_TRUE(g.apercu().occupe);
  // Busy: a repaint within 250 ms.
  g.etape_autorisee(reveil);
  const auto echeance = reveil->prendre_echeance();
  ASSERT_TRUE(echeance);
  EXPECT_LE(*echeance, std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
  EXPECT_EQ(backend->checks, 2);  // no new check before another 600 s

  // Signing out while the check is held: the file goes at once.
  g.sign_out();
  EXPECT_FALSE(fs::exists(chemin()));
  backend->porte_check.ouvrir();
  fin_des_fils();
  // The account the check returned is for a session that is gone.
  EXPECT_EQ(g.etat(), Etat(Etat::Deconnecte));
  EXPECT_FALSE(g.apercu().occupe);
  EXPECT_FALSE(g.apercu().ligne_compte);
  EXPECT_FALSE(fs::exists(chemin()));
  // No immediate wake at any point, not even when the late result was thrown away.
  EXPECT_EQ(reveils, 0);
}

TEST_F(GateTest, SignIn) {
  connexion::Gate g = gate();
  ASSERT_EQ(g.etat(), Etat(Etat::Deconnecte));

  // A failure: its message on the card, the typed address kept, the password to type again.
  backend->sur_login = [](std::string_view, std::string_view) {
    return Reponse(Echec{EchecBackend{EchecBackend::Invalide, "E-mail ou mot de passe incorrect."}});
  };
  g.formulaire().email = "  ada@x.fr\n";
  g.formulaire().password = " secret ";
  g.formulaire().show_password = true;
  // Starting a login clears and hides the password at once, before any result arrives.
  g.spawn_login(reveil);
  EXPECT_EQ(g.formulaire().password, "");
  EXPECT_FALSE(g.formulaire().show_password);
  EXPECT_EQ(g.formulaire().email, "  ada@x.fr\n");
  fin_des_fils();
  EXPECT_EQ(g.apercu().message, "E-mail ou mot de passe incorrect.");
  EXPECT_EQ(g.etat(), Etat(Etat::Deconnecte));
  EXPECT_FALSE(fs::exists(chemin()));
  // A finished login asks for one wake.
  EXPECT_EQ(reveils, 1);

  // Success, with a second click while the first runs.
  backend->sur_login = [](std::string_view, std::string_view) { return Reponse(compte_de("neuf")); };
  backend->porte_login.fermer();
  g.formulaire().password = "encore";
  g.spawn_login(reveil);
  EXPECT_TRUE(g.apercu().occupe);
  EXPECT_FALSE(g.apercu().message);
  g.formulaire().password = "deux";
  // Ignored while busy, so logins ends at 2: the failed one and the first click of this pair.
  g.spawn_login(reveil);
  EXPECT_EQ(g.formulaire().password, "deux");  // ignored, form untouched
  backend->porte_login.ouvrir();
  fin_des_fils();
  EXPECT_EQ(backend->logins, 2);
  EXPECT_EQ(backend->identifiants_vus(), (std::vector<std::string>{"ada@x.fr| secret ", "ada@x.fr|encore"}));
  EXPECT_EQ(g.etat(), Etat(Etat::Autorise));
  EXPECT_FALSE(g.apercu().occupe);
  // last_ok comes from the fake clock, server from the backend, and beta_invited from the account.
  Session attendue{"neuf", "Ada Lovelace", "ada@x.fr", T0, "", serveur, "Talent", true, false};
  EXPECT_EQ(lue(), attendue);
  EXPECT_EQ(g.compte(), (connexion::Compte{"Ada Lovelace", "ada@x.fr", "Talent", "neuf", true, false}));
  EXPECT_TRUE(journal_lu().empty());

  g.sign_out();
  EXPECT_FALSE(g.compte());
  EXPECT_FALSE(fs::exists(chemin()));
  EXPECT_EQ(g.formulaire().email, "  ada@x.fr\n");
}

TEST_F(GateTest, WorkerThatCannotStartLeavesTheGateUsable) {
  connexion::Gate g = gate();
  g.formulaire().email = "ada@x.fr";
  g.formulaire().password = "pw";
  // Makes the next thread start fail.
  fils::refuser_demarrages_pour_tests(1);
  g.spawn_login(reveil);
  // A failed start leaves the gate idle with the backend never called, so the next click works.
  EXPECT_FALSE(g.apercu().occupe);
  EXPECT_EQ(backend->logins, 0);

  g.formulaire().password = "pw";
  g.spawn_login(reveil);
  fin_des_fils();
  EXPECT_EQ(backend->logins, 1);
  ASSERT_EQ(g.etat(), Etat(Etat::Autorise));

  fils::refuser_demarrages_pour_tests(1);
  g.spawn_check(reveil);
  EXPECT_FALSE(g.apercu().occupe);
  EXPECT_EQ(backend->checks, 0);
}

Octets png_uni(int cote) {
  Octets pixels(static_cast<std::size_t>(cote) * cote * 3, 200);
  Octets o;
  stbi_write_png_to_func(
      [](void* c, void* d, int n) {
        auto* v = static_cast<Octets*>(c);
        v->insert(v->end(), static_cast<std::uint8_t*>(d), static_cast<std::uint8_t*>(d) + n);
      },
      &o, cote, cote, 3, pixels.data(), cote * 3);
  return o;
}

TEST_F(GateTest, OnePhotoDownloadPerAddressAndOneTexture) {
  const std::string a = "https://img.brivane.cloud/a.png", b = "https://img.brivane.cloud/b.png",
                    c = "https://img.brivane.cloud/c.png";
  std::mutex avatar_m;
  std::string avatar = a;
  backend->sur_check = [&](std::string_view t) {
    const std::lock_guard garde(avatar_m);
    return Reponse(compte_de(std::string(t), avatar));
  };
  // a gives 300 px, capped to 128; b gives 40; c fails. The texture's width thus tells which photo
  // arrived.
  backend->sur_download = [&](std::string_view url) -> std::optional<Octets> {
    if (url == c) return std::nullopt;
    return png_uni(url == a ? 300 : 40);
  };
  int televersements = 0;
  // Each texture holds only the width as an int, so the test can read which photo was uploaded.
  const connexion::Televerseur televerser = [&](int l, int h, std::span<const std::uint8_t> rgba) {
    ++televersements;
    EXPECT_EQ(rgba.size(), static_cast<std::size_t>(l) * h * 4);
    return connexion::Texture(std::make_shared<int>(l));
  };
  auto photo_de = [&](connexion::Gate& g) {
    // The photo's address is read under the gate's own lock, because workers write it.
    const std::lock_guard garde(g.partage()->verrou);
    const auto& p = g.partage()->shared.photo;
    return p ? std::optional<std::string>(p->first) : std::nullopt;
  };

  ecrire(session(T0 - 10, a));
  connexion::Gate g = gate();
  fin_des_fils();
  // The service gives another address, and a check takes it into the session.
  auto nouvelle_adresse = [&](const std::string& url) {
    {
      const std::lock_guard garde(avatar_m);
      avatar = url;
    }
    g.spawn_check(reveil);
    fin_des_fils();
  };
  // No photo before any sync.
  EXPECT_FALSE(g.photo(televerser));

  backend->porte_photo.fermer();
  // Three syncs while the download is held still make only one download.
  for (int i = 0; i < 3; ++i) g.sync_photo(Etat::Autorise, reveil);
  backend->porte_photo.ouvrir();
  fin_des_fils();
  EXPECT_EQ(backend->telechargements_de(a), 1);
  EXPECT_EQ(photo_de(g), a);
  EXPECT_EQ(reveils, 1);
  const auto t1 = g.photo(televerser);
  ASSERT_TRUE(t1);
  EXPECT_EQ(*std::static_pointer_cast<const int>(t1), 128);
  // A second call returns the same texture without another upload.
  EXPECT_EQ(g.photo(televerser), t1);
  EXPECT_EQ(televersements, 1);

  // The service gives a new address: the next check replaces the session, the next frame the photo.
  nouvelle_adresse(b);
  for (int i = 0; i < 2; ++i) {
    g.sync_photo(Etat::Autorise, reveil);
    fin_des_fils();
  }
  EXPECT_EQ(backend->telechargements_de(b), 1);
  EXPECT_EQ(photo_de(g), b);
  EXPECT_EQ(*std::static_pointer_cast<const int>(g.photo(televerser)), 40);
  EXPECT_EQ(g.photo(televerser), g.photo(televerser));
  EXPECT_EQ(televersements, 2);

  // A failed download is not tried again while the gate stays open, but is after it closed and opened.
  nouvelle_adresse(c);
  for (int i = 0; i < 2; ++i) {
    g.sync_photo(Etat::Autorise, reveil);
    fin_des_fils();
  }
  EXPECT_EQ(backend->telechargements_de(c), 1);
  EXPECT_FALSE(photo_de(g));
  // Leaving Autorise and returning clears the memory of the failed download.
  g.sync_photo(Etat::Verification, reveil);
  g.sync_photo(Etat::Autorise, reveil);
  fin_des_fils();
  EXPECT_EQ(backend->telechargements_de(c), 2);

  // A photo that arrives after sign-out is dropped.
  nouvelle_adresse(a);
  backend->porte_photo.fermer();
  // The download of a starts, then sign-out happens while it is held.
  g.sync_photo(Etat::Autorise, reveil);
  g.sign_out();
  EXPECT_FALSE(g.photo(televerser));
  backend->porte_photo.ouvrir();
  fin_des_fils();
  EXPECT_FALSE(photo_de(g));
  // Syncing while signed out brings back no photo.
  g.sync_photo(Etat::Deconnecte, reveil);
  EXPECT_FALSE(g.photo(televerser));
}

// The team flag alone is enough. Otherwise the email, trimmed of surrounding Unicode spaces and
// compared case-insensitively, must be one non-empty local part with no space, then @, then
// exactly the one domain in the table. Look-alike, longer and sub-domains fail.
TEST(EstEquipe, Table) {
  struct Cas {
    std::string email;
    bool team;
    bool attendu;
  };
  const Cas cas[] = {
      {"ada@x.fr", true, true},
      {"", true, true},
      {"ada@velmorastudio.com", false, true},
      {"  Ada.King@VelmoraStudio.COM \n", false, true},
      {"\u00A0ada@velmorastudio.com\u3000", false, true},
      {"@velmorastudio.com", false, false},
      {"a@b@velmorastudio.com", false, false},
      {"ada king@velmorastudio.com", false, false},
      {"ada\u00A0king@velmorastudio.com", false, false},
      {"ada@evilvelmorastudio.com", false, false},
      {"ada@velmorastudio.com.evil", false, false},
      {"ada@sub.velmorastudio.com", false, false},
      {"velmorastudio.com", false, false},
      {"", false, false},
  };
  for (const auto& c : cas) EXPECT_EQ(connexion::est_equipe(c.email, c.team), c.attendu) << c.email;
}

TEST(Compte, PrenomEtNomCourt) {
  struct Cas {
    std::string name;
    std::string prenom;
    std::string nom_court;
  };
  // prenom is the first word, or the email when the name is blank. nom_court adds the last word's
  // first letter in upper case and a dot. Tabs and Unicode spaces separate words, and the upper
  // case can be several code points, as for ß and ΐ.
  const Cas cas[] = {
      {"", "ada@x.fr", "ada@x.fr"},
      {" \t\u00A0", "ada@x.fr", "ada@x.fr"},
      {"Ada", "Ada", "Ada"},
      {"  Ada  ", "Ada", "Ada"},
      {"Ada Lovelace", "Ada", "Ada L."},
      {"Ada King Lovelace", "Ada", "Ada L."},
      {"Ada\u2003King\tlovelace ", "Ada", "Ada L."},
      {"Jean ßmith", "Jean", "Jean SS."},
      {"Zoé élise", "Zoé", "Zoé É."},
      {"Ο ΐσος", "Ο", "Ο \u0399\u0308\u0301."},  // one letter, three in upper case
      {"Émile ǆ", "Émile", "Émile Ǆ."},
  };
  for (const auto& c : cas) {
    const connexion::Compte compte{c.name, "ada@x.fr", "", "t", false, false};
    EXPECT_EQ(compte.prenom(), c.prenom) << c.name;
    EXPECT_EQ(compte.nom_court(), c.nom_court) << c.name;
  }
}

TEST(Reveil, EarliestRequestWinsAndIsTaken) {
  int reveils = 0;
  // The callback counts immediate wakes.
  reveil::Reveil r([&] { ++reveils; });
  EXPECT_FALSE(r.prendre_echeance());
  const auto avant = std::chrono::steady_clock::now();
  r.demander_dans(std::chrono::seconds(600));
  // Of the three delays, the earliest (250 ms) is kept.
  r.demander_dans(std::chrono::milliseconds(250));
  r.demander_dans(std::chrono::seconds(5));
  const auto e = r.prendre_echeance();
  ASSERT_TRUE(e);
  // Bounds taken around the requests, so that a slow machine cannot move them.
  EXPECT_LE(*e, std::chrono::steady_clock::now() + std::chrono::milliseconds(250));
  EXPECT_GE(*e, avant + std::chrono::milliseconds(250));
  // Taking the deadline clears it.
  EXPECT_FALSE(r.prendre_echeance());
  EXPECT_EQ(reveils, 0);  // a delayed request does not break the wait now
  // An immediate request calls the callback at once and sets a deadline of now.
  r.demander();
  EXPECT_EQ(reveils, 1);
  EXPECT_LE(*r.prendre_echeance(), std::chrono::steady_clock::now());
}

// The real backend against a loopback service: sign in, then a new start finds the session.
TEST_F(GateTest, RealBackendOnALoopbackService) {
  test_support::ServeurLocal s;
  s.serveur().Post("/api/auth/login", [](const httplib::Request& req, httplib::Response& res) {
    // Login succeeds only for this exact body: the email arrives trimmed.
    if (req.body == R"({"email":"ada@velmorastudio.com","password":"pw"})") {
      res.set_content(R"({"token":"jeton-reel"})", "application/json");
    } else {
      res.status = 401;
    }
  });
  s.serveur().Get("/api/labs/access", [](const httplib::Request& req, httplib::Response& res) {
    // Access requires the bearer token that login returned.
    if (req.get_header_value("Authorization") != "Bearer jeton-reel") {
      res.status = 401;
      return;
    }
    res.set_content(R"({"access":true,"betaInvited":true,"user":{"name":"Ada King","email":"ada@velmorastudio.com"}})",
                    "application/json");
  });
  s.demarrer();
  auto reel = std::make_shared<brivane_reel::Brivane>(s.base());
  {
    connexion::Gate g(dossier.chemin(), reel, connexion::Horloges::reelles());
    g.formulaire().email = " ada@velmorastudio.com ";
    g.formulaire().password = "pw";
    g.spawn_login(reveil);
    // Two references means only this test's and the gate's own remain, so the worker has ended.
    test_support::attendre_ou_echouer("the gate's worker to end", [&] { return reel.use_count() == 2; });
    ASSERT_EQ(g.etat(), Etat(Etat::Autorise)) << g.apercu().message.value_or("");
    const auto compte = g.compte();
    ASSERT_TRUE(compte);
    EXPECT_TRUE(compte->equipe);
    EXPECT_EQ(compte->nom_court(), "Ada K.");
  }
  const auto fichier = lue();
  ASSERT_TRUE(fichier);
  // The file records the address of the local service the gate used.
  EXPECT_EQ(fichier->server, s.base());
  EXPECT_EQ(fichier->token, "jeton-reel");

  connexion::Gate encore(dossier.chemin(), reel, connexion::Horloges::reelles());
  // The fresh session is inside the grace, so a new gate authorises at once while its check runs,
  // and stays authorised afterwards.
  EXPECT_EQ(encore.etat(), Etat(Etat::Autorise));
  test_support::attendre_ou_echouer("the gate's worker to end", [&] { return reel.use_count() == 2; });
  EXPECT_EQ(encore.etat(), Etat(Etat::Autorise));
  EXPECT_FALSE(encore.apercu().occupe);
}

}  // namespace
