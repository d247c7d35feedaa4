// The account service stand-in, driven by the real account client and the
// engine's catalogue reader over loopback TLS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pthread.h>
#include <time.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "banc.hpp"
#include "fichier.hpp"
#include "manifeste.hpp"
#include "processus.hpp"
#include "sha256.hpp"

namespace {

namespace vsb = velmora_suite_brivane;
using test_support::ecrire_fichier;
using test_support::lire_fichier;

const banc::CompteTest alice{"alice@exemple.fr", "mot de passe d'Alice", "Alice Martin", false, false,
                             "Cliente", "https://assets.velmorastudio.com/photos/alice.png"};
const banc::CompteTest bruno{"bruno@velmorastudio.com", "Bruno-2024!", "Bruno Roy", true, true, "Équipe", ""};

class ServiceTest : public ::testing::Test {
 protected:
  explicit ServiceTest(service::Limiteur::Reglages limites = {}) : banc_(limites) {
    banc::ajouter(banc_.donnees(), alice);
    banc::ajouter(banc_.donnees(), bruno);
    banc_.demarrer();
  }
  banc::Service banc_;
};

TEST_F(ServiceTest, LaConnexionRendLeProfilDuCompte) {
  // The address is matched whatever its case and surrounding spaces.
  auto a = vsb::login(banc::origine, "  Alice@Exemple.FR ", alice.mot_de_passe, banc_.transport());
  ASSERT_TRUE(a) << a.erreur().message();
  EXPECT_EQ(a->name, "Alice Martin");
  EXPECT_EQ(a->email, "alice@exemple.fr");
  EXPECT_EQ(a->label, "Cliente");
  EXPECT_EQ(a->avatar, alice.photo);
  EXPECT_FALSE(a->team);
  EXPECT_FALSE(a->beta_invited);
  EXPECT_GE(a->token.size(), 43u);  // 256 bits at least

  auto b = vsb::login(banc::origine, bruno.email, bruno.mot_de_passe, banc_.transport());
  ASSERT_TRUE(b);
  EXPECT_TRUE(b->team);
  EXPECT_TRUE(b->beta_invited);
  EXPECT_NE(a->token, b->token);

  // The token keeps working for later checks.
  auto c = vsb::check(banc::origine, a->token, banc_.transport());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->email, "alice@exemple.fr");
}

TEST_F(ServiceTest, SecretsGardesSeulementHaches) {
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
  ASSERT_TRUE(a);
  const std::string comptes = lire_fichier(banc_.donnees() / "comptes.json");
  const std::string jetons = lire_fichier(banc_.donnees() / "jetons.json");
  EXPECT_EQ(comptes.find(alice.mot_de_passe), std::string::npos);
  EXPECT_NE(comptes.find("$argon2id$"), std::string::npos);
  EXPECT_EQ(jetons.find(a->token), std::string::npos);
  EXPECT_NE(jetons.find(sha256::de_texte(a->token)), std::string::npos);
  EXPECT_EQ(std::filesystem::status(banc_.donnees() / "jetons.json").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ServiceTest, MauvaisIdentifiants) {
  struct Cas {
    const char* nom;
    std::string email, mot_de_passe;
  };
  for (const Cas& c : {Cas{"mauvais mot de passe", alice.email, "faux"},
                       Cas{"adresse inconnue", "personne@exemple.fr", alice.mot_de_passe},
                       Cas{"mot de passe d'un autre", alice.email, bruno.mot_de_passe},
                       Cas{"adresse sans @", "alice", alice.mot_de_passe}}) {
    auto r = vsb::login(banc::origine, c.email, c.mot_de_passe, banc_.transport());
    ASSERT_FALSE(r) << c.nom;
    EXPECT_TRUE(r.erreur().est<vsb::Error::BadCredentials>()) << c.nom;
  }
}

TEST_F(ServiceTest, JetonInconnuOuCompteRetireDonneSessionExpiree) {
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
  ASSERT_TRUE(a);
  for (const std::string& jeton : {std::string("inconnu"), a->token + "x", std::string(300, 'a')}) {
    auto r = vsb::check(banc::origine, jeton, banc_.transport());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.erreur().est<vsb::Error::SessionExpired>()) << jeton;
  }
  // Removing the account ends its sessions, even while the service runs.
  auto retire = service::Comptes(banc_.donnees()).retirer("ALICE@exemple.fr");
  ASSERT_TRUE(retire);
  EXPECT_TRUE(*retire);
  auto r = vsb::check(banc::origine, a->token, banc_.transport());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.erreur().est<vsb::Error::SessionExpired>());
  // Written right after the check, which did not wait for it.
  EXPECT_TRUE(test_support::attendre_que([&] {
    return lire_fichier(banc_.donnees() / "jetons.json").find(sha256::de_texte(a->token)) == std::string::npos;
  })) << "its token still on disk";
}

TEST(ServiceExpiration, UnJetonExpireDonneSessionExpiree) {
  // Tokens that expire at once: the sign-in's own access check already fails.
  banc::Service b({}, std::chrono::seconds(0));
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  auto r = vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.transport());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.erreur().est<vsb::Error::SessionExpired>());
}

TEST(ServiceLimite, EssaisRepetesBloquesAvecDelai) {
  service::Limiteur::Reglages limites;
  limites.max_echecs = 3;
  limites.blocage = std::chrono::seconds(600);
  banc::Service b(limites);
  banc::ajouter(b.donnees(), alice);
  banc::ajouter(b.donnees(), bruno);
  b.demarrer();
  for (int i = 0; i < 3; ++i) {
    auto r = vsb::login(banc::origine, alice.email, "faux", b.transport());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.erreur().est<vsb::Error::BadCredentials>()) << i;
  }
  // Now even the right password waits, with the time left.
  auto r = vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.transport());
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.erreur().est<vsb::Error::TooManyAttempts>());
  const auto s = std::get<vsb::Error::TooManyAttempts>(r.erreur().cas).seconds;
  EXPECT_GE(s, 590u);
  EXPECT_LE(s, 600u);
  // The raw answer carries the code and the delay.
  auto c = b.client();
  auto brut = c->Post("/api/auth/login", R"({"email":"alice@exemple.fr","password":"x"})", "application/json");
  ASSERT_TRUE(brut);
  EXPECT_EQ(brut->status, 429);
  auto j = nlohmann::json::parse(brut->body);
  EXPECT_EQ(j["error"], "TOO_MANY_ATTEMPTS");
  EXPECT_TRUE(j["retryAfterSeconds"].is_number_unsigned());
  // Another address is not affected.
  EXPECT_TRUE(vsb::login(banc::origine, bruno.email, bruno.mot_de_passe, b.transport()));
}

TEST(ServiceLimite, UneConnexionReussieEffaceLesEchecs) {
  service::Limiteur::Reglages limites;
  limites.max_echecs = 2;
  banc::Service b(limites);
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  for (int tour = 0; tour < 3; ++tour) {
    EXPECT_FALSE(vsb::login(banc::origine, alice.email, "faux", b.transport()));
    EXPECT_TRUE(vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.transport())) << tour;
  }
}

// Made-up addresses filling the limiter's table do not give an address the
// tries it already used back: its count runs on, and a new address waits
// for room instead.
TEST(ServiceLimite, UneTablePleineNOubliePasLesEssaisEnCours) {
  service::Limiteur::Reglages limites;  // 5 tries
  limites.max_adresses = 20;
  banc::Service b(limites);
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  struct Bilan {
    int verifies = 0;  // passwords checked (and wrong)
    int retenus = 0;   // held back before any check
  };
  const auto essayer = [&](const std::string& email, Bilan& bilan) {
    auto r = vsb::login(banc::origine, email, "faux", b.transport());
    ASSERT_FALSE(r) << email;
    if (r.erreur().est<vsb::Error::BadCredentials>()) {
      ++bilan.verifies;
    } else {
      ASSERT_TRUE(r.erreur().est<vsb::Error::TooManyAttempts>()) << email << ": " << r.erreur().message();
      ++bilan.retenus;
    }
  };
  Bilan alice_bilan, inventees;
  for (int i = 0; i < 4; ++i) essayer(alice.email, alice_bilan);
  // More made-up addresses than the table holds beside alice's.
  for (int i = 0; i < 30; ++i) essayer("inventee" + std::to_string(i) + "@exemple.fr", inventees);
  for (int i = 0; i < 6; ++i) essayer(alice.email, alice_bilan);
  EXPECT_EQ(alice_bilan.verifies, 5) << "alice's passwords checked";
  EXPECT_EQ(alice_bilan.retenus, 5);
  EXPECT_EQ(inventees.verifies, 19) << "the table's room beside alice";
  EXPECT_EQ(inventees.retenus, 11);
}

TEST(Limiteur, UneTablePleineSeLibereQuandSesComptesFinissent) {
  using std::chrono::seconds;
  service::Limiteur l({.max_echecs = 3, .fenetre = seconds(60), .blocage = seconds(600), .max_adresses = 2});
  const auto t0 = service::Horloge::time_point{} + std::chrono::hours(1000);
  struct Pas {
    const char* email;
    int quand;  // seconds after t0
    std::optional<std::uint64_t> attente;
  };
  for (const Pas& p : std::vector<Pas>{
           {"a", 0, std::nullopt},
           {"b", 10, std::nullopt},  // the table is full
           {"c", 20, 41},            // a's count runs through 60 s
           {"a", 20, std::nullopt},  // an address in the table goes on counting
           {"a", 30, std::nullopt},  // its third failure: blocked until 630 s
           {"a", 31, 599},
           {"c", 40, 21},            // the earliest end known when the table filled: a's count, since blocked
           {"c", 61, 10},            // looked at again: b's count runs through 70 s
           {"c", 71, std::nullopt},  // b's has ended: its room is c's
           {"d", 72, 60},            // a blocked until 630 s, c's count through 131 s
           {"d", 132, std::nullopt},
       }) {
    EXPECT_EQ(l.reserver(p.email, t0 + seconds(p.quand)), p.attente) << p.email << " at " << p.quand << " s";
  }
}

// A sign-in the service could not judge (its accounts file unreadable) is
// not a failed try: once the file is back, the right password still passes.
TEST(ServiceLimite, UnEchecDuServiceNEstPasUnEssai) {
  service::Limiteur::Reglages limites;
  limites.max_echecs = 2;
  banc::Service b(limites);
  banc::ajouter(b.donnees(), alice);
  b.demarrer();
  const auto fichier = b.donnees() / "comptes.json";
  const std::string comptes = lire_fichier(fichier);
  ecrire_fichier(fichier, "pas du JSON");
  for (int i = 0; i < 3; ++i) {
    auto c = b.client();
    auto r = c->Post("/api/auth/login", R"({"email":"alice@exemple.fr","password":"x"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500) << i;
  }
  ecrire_fichier(fichier, comptes);
  EXPECT_TRUE(vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.transport()));
}

// The catalogue as the hub reads it: the engine's validation of the body.
manifeste::Manifest lire_catalogue(banc::Service& b, const std::string& jeton) {
  auto c = b.client();
  httplib::Headers h = {{"X-Client", "desktop"}, {"Accept", "application/json"}};
  if (!jeton.empty()) h.emplace("Authorization", "Bearer " + jeton);
  auto r = c->Get("/api/labs/suite/catalogue", h);
  if (!r || r->status != 200) throw std::runtime_error("catalogue : " + std::to_string(r ? r->status : 0));
  auto m = manifeste::Manifest::parse(r->body, policy::Policy{});
  if (!m) throw std::runtime_error(m.erreur().detail());
  return *m;
}

TEST_F(ServiceTest, LeCatalogueSuitLeCompte) {
  auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport());
  auto b = vsb::login(banc::origine, bruno.email, bruno.mot_de_passe, banc_.transport());
  ASSERT_TRUE(a && b);

  const auto anonyme = lire_catalogue(banc_, "");
  const auto cliente = lire_catalogue(banc_, a->token);
  const auto equipe = lire_catalogue(banc_, b->token);
  for (const auto* m : {&anonyme, &cliente}) {
    ASSERT_EQ(m->apps.size(), 1u);  // no team-only app
    EXPECT_EQ(m->apps[0].key, catalogue::AppKey::Kellis);
    EXPECT_FALSE(m->beta_invited);
    EXPECT_FALSE(m->apps[0].beta.slots[0]);
  }
  ASSERT_EQ(equipe.apps.size(), 2u);
  EXPECT_TRUE(equipe.beta_invited);
  ASSERT_TRUE(equipe.apps[0].beta.slots[0]);
  EXPECT_EQ(equipe.apps[0].beta.slots[0]->version.fmt(), "1.1.0-beta.1");
  EXPECT_EQ(equipe.apps[1].key, catalogue::AppKey::Vorn);

  // The service's own marker never leaves it.
  auto brut = banc_.client()->Get("/api/labs/suite/catalogue", {{"Authorization", "Bearer " + b->token}});
  ASSERT_TRUE(brut);
  EXPECT_EQ(brut->body.find("equipeSeulement"), std::string::npos);

  // A token that is no longer valid is a 401, not the public catalogue.
  auto expire = banc_.client()->Get("/api/labs/suite/catalogue", {{"Authorization", "Bearer perdu"}});
  ASSERT_TRUE(expire);
  EXPECT_EQ(expire->status, 401);
}

TEST_F(ServiceTest, FichiersDesHotesEtPhotos) {
  const auto hotes = banc_.donnees() / "hotes";
  std::filesystem::create_directories(hotes / "assets.velmorastudio.com" / "photos");
  std::filesystem::create_directories(hotes / "dl.brivane.cloud" / "paquets");
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x01');
  ecrire_fichier(hotes / "assets.velmorastudio.com" / "photos" / "alice.png", png);
  std::string paquet(300'000, '\0');
  for (std::size_t i = 0; i < paquet.size(); ++i) paquet[i] = static_cast<char>(i * 7);
  ecrire_fichier(hotes / "dl.brivane.cloud" / "paquets" / "k-1.0.0.dmg", paquet);
  ecrire_fichier(hotes / "dl.brivane.cloud" / ".cache", "caché");
  std::filesystem::create_symlink(banc_.donnees() / "comptes.json", hotes / "dl.brivane.cloud" / "lien.json");

  // The photo through the account client, as the gate fetches it.
  auto photo = vsb::download_image(alice.photo, banc_.transport());
  ASSERT_TRUE(photo);
  EXPECT_EQ(std::string(photo->begin(), photo->end()), png);

  auto c = banc_.client();
  auto r = c->Get("/paquets/k-1.0.0.dmg", {{"Host", "dl.brivane.cloud"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, paquet);

  // Only files under the host's own folder, never hidden ones, links or data.
  for (const auto& [hote, chemin] : std::vector<std::pair<std::string, std::string>>{
           {"dl.brivane.cloud", "/../comptes.json"},
           {"dl.brivane.cloud", "/%2e%2e/comptes.json"},
           {"dl.brivane.cloud", "/.cache"},
           {"dl.brivane.cloud", "/lien.json"},
           {"dl.brivane.cloud", "/paquets"},
           {"dl.brivane.cloud", "/paquets//k-1.0.0.dmg"},
           {"..", "/comptes.json"},
           {"brivane.cloud", "/k-1.0.0.dmg"},
           {"assets.velmorastudio.com", "/paquets/k-1.0.0.dmg"}}) {
    auto refuse = c->Get(chemin.c_str(), {{"Host", hote}});
    ASSERT_TRUE(refuse) << hote << chemin;
    EXPECT_EQ(refuse->status, 404) << hote << chemin;
    EXPECT_NE(refuse->body.find("\"error\""), std::string::npos);
  }
}

TEST_F(ServiceTest, RequetesInvalidesRefuseesAvecUneErreur) {
  auto c = banc_.client();
  struct Cas {
    const char* nom;
    std::string corps;
    int statut;
  };
  for (const Cas& cas : std::vector<Cas>{
           {"pas du JSON", "email=a&password=b", 400},
           {"JSON tronqué", R"({"email":"alice@exemple.fr","password":)", 400},
           {"tableau", R"(["alice@exemple.fr","x"])", 400},
           {"clé répétée", R"({"email":"alice@exemple.fr","password":"a","password":"b"})", 400},
           {"mot de passe non texte", R"({"email":"alice@exemple.fr","password":12})", 400},
           {"mot de passe vide", R"({"email":"alice@exemple.fr","password":""})", 400},
           {"UTF-8 invalide", "{\"email\":\"\xff\",\"password\":\"a\"}", 400},
           {"corps trop grand", R"({"email":"alice@exemple.fr","password":")" + std::string(40'000, 'a') + "\"}",
            413},
       }) {
    auto r = c->Post("/api/auth/login", cas.corps, "application/json");
    ASSERT_TRUE(r) << cas.nom;
    EXPECT_EQ(r->status, cas.statut) << cas.nom;
    auto j = nlohmann::json::parse(r->body, nullptr, false);
    ASSERT_TRUE(j.is_object()) << cas.nom << ": " << r->body;
    EXPECT_TRUE(j["error"].is_string()) << cas.nom;
  }
  // A bearer header of another kind, and none at all.
  for (const httplib::Headers& h : {httplib::Headers{{"Authorization", "Basic YTpi"}}, httplib::Headers{}}) {
    auto r = c->Get("/api/labs/access", h);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
  }
  auto page = c->Get("/login");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("ajouter-compte"), std::string::npos);
}

TEST_F(ServiceTest, DesOctetsQuelconquesNeLArretentPas) {
  // Plain bytes on the TLS port, a broken handshake and a half request.
  for (const std::string& octets : {std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), std::string(2000, '\x16'),
                                    std::string("\x16\x03\x01\x00\x05hello", 10)}) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(banc_.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    (void)::send(s, octets.data(), octets.size(), MSG_NOSIGNAL);
    ::shutdown(s, SHUT_WR);
    char tampon[256];
    while (::recv(s, tampon, sizeof tampon, 0) > 0) {
    }
    ::close(s);
  }
  EXPECT_TRUE(vsb::login(banc::origine, alice.email, alice.mot_de_passe, banc_.transport()));
}

// ---- the program itself ------------------------------------------------------------

// Runs the program through the shell with a password on standard input; the
// paths are the test's own temporary folders.
int lancer(const std::string& commande) {
  const int s = std::system(commande.c_str());
  return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

// The help asked for goes to standard output with status 0; a command line
// the program does not know is refused on standard error, the usage after
// the reason, with status 2. Nothing is read or served in either case.
TEST(ServiceProgramme, HelpAndRefusedCommandLines) {
  struct Cas {
    std::vector<std::string> arguments;
    int statut;
    std::string raison;  // empty: the help, on standard output
  };
  const Cas cas[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{}, 2, "commande manquante"},
      {{"aide"}, 2, "commande inconnue : aide"},
      {{"servir", "--aide"}, 2, "option inconnue : --aide"},
      {{"retirer-compte", "--donnees"}, 2, "--donnees attend une valeur"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.arguments.empty() ? "(rien)" : c.arguments.front() + " …");
    const auto r = processus::executer(VELMORA_SERVICE_PROGRAMME, c.arguments,
                                       {.delai = std::chrono::milliseconds(60'000)});
    ASSERT_TRUE(r.ok()) << r.erreur().detail;
    EXPECT_EQ(r->signal, 0);
    EXPECT_EQ(r->statut, c.statut) << r->erreurs;
    const std::string& usage = c.raison.empty() ? r->sortie : r->erreurs;
    const std::string attendu = c.raison.empty() ? "" : "velmora_service : " + c.raison + "\n";
    EXPECT_TRUE(usage.starts_with(attendu + "utilisation :\n  velmora_service servir --donnees DOSSIER"))
        << usage;
    EXPECT_NE(usage.find("  velmora_service -h | --help"), std::string::npos) << usage;
    EXPECT_EQ(c.raison.empty() ? r->erreurs : r->sortie, "");
  }
}

TEST(ServiceProgramme, AjouterServirRetirer) {
  test_support::DossierTemporaire tmp;
  const auto certs = test_support::creer_certificats(tmp / "tls", {"brivane.cloud"});
  const auto donnees = tmp / "donnees";
  const std::string prog = VELMORA_SERVICE_PROGRAMME;
  const std::string d = "'" + donnees.string() + "'";

  EXPECT_EQ(lancer("printf 'secret du programme\\n' | '" + prog + "' ajouter-compte --donnees " + d +
                   " --email Chloe@Exemple.fr --nom 'Chloé' --equipe --cout-hachage minimal 2>/dev/null"),
            0);
  // The hash keeps the cost it was made with (Argon2id's smallest here).
  EXPECT_NE(lire_fichier(donnees / "comptes.json").find("$argon2id$v=19$m=8,t=1,"), std::string::npos);
  EXPECT_EQ(lancer("'" + prog + "' ajouter-compte --donnees " + d + " --email x@y --nom X --cout-hachage bas 2>/dev/null"),
            2);
  EXPECT_EQ(lancer("'" + prog + "' ajouter-compte --donnees " + d + " --email x@y --nom X </dev/null 2>/dev/null"), 1);
  EXPECT_EQ(lancer("'" + prog + "' ajouter-compte --donnees " + d + " --email x@y 2>/dev/null"), 2);
  EXPECT_EQ(lancer("'" + prog + "' servir --donnees " + d + " 2>/dev/null"), 2);
  EXPECT_EQ(lancer("'" + prog + "' inconnu 2>/dev/null"), 2);

  const auto fichier_port = tmp / "port";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  rlimit fichiers{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &fichiers), 0);
  if (pid == 0) {
    // Started with a low soft limit of open files, it raises it to the hard one.
    fichiers.rlim_cur = std::min<rlim_t>(fichiers.rlim_max, 256);
    ::setrlimit(RLIMIT_NOFILE, &fichiers);
    ::execl(prog.c_str(), prog.c_str(), "servir", "--donnees", donnees.c_str(), "--certificat", certs.cert.c_str(),
            "--cle", certs.cle.c_str(), "--port", "0", "--fichier-port", fichier_port.c_str(), "--cout-hachage",
            "minimal", nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(test_support::attendre_que([&] { return std::filesystem::exists(fichier_port); }))
      << "the service's port file";
  const std::string port = lire_fichier(fichier_port);
  ASSERT_FALSE(port.empty());
  EXPECT_EQ(port.find_first_not_of("0123456789"), std::string::npos);
  const std::string limites = lire_fichier("/proc/" + std::to_string(pid) + "/limits");
  const auto ligne = limites.find("Max open files");
  ASSERT_NE(ligne, std::string::npos) << limites;
  std::istringstream valeurs(limites.substr(ligne + std::strlen("Max open files")));
  std::string souple, dure;
  valeurs >> souple >> dure;
  EXPECT_EQ(souple, dure) << "the service's soft limit of open files, raised to the hard one";

  vsb::Transport t;
  t.ca_file = certs.ca.string();
  t.connect_to = {"brivane.cloud:443:127.0.0.1:" + port};
  auto a = vsb::login(banc::origine, "chloe@exemple.fr", "secret du programme", t);
  ASSERT_TRUE(a) << a.erreur().message();
  EXPECT_EQ(a->name, "Chloé");
  EXPECT_TRUE(a->team);

  EXPECT_EQ(lancer("'" + prog + "' retirer-compte --donnees " + d + " --email chloe@exemple.fr 2>/dev/null"), 0);
  EXPECT_EQ(lancer("'" + prog + "' retirer-compte --donnees " + d + " --email chloe@exemple.fr 2>/dev/null"), 1);
  auto r = vsb::check(banc::origine, a->token, t);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.erreur().est<vsb::Error::SessionExpired>());

  ::kill(pid, SIGTERM);
  int statut = 0;
  ASSERT_EQ(::waitpid(pid, &statut, 0), pid);
  EXPECT_TRUE(WIFEXITED(statut));
  EXPECT_EQ(WEXITSTATUS(statut), 0);
}

TEST(ServiceProgramme, UneEcritureRateeDuFichierDesJetonsEstJournalisee) {
  test_support::DossierTemporaire tmp;
  const auto certs = test_support::creer_certificats(tmp / "tls", {"brivane.cloud"});
  const auto donnees = tmp / "donnees";
  // A folder where the token file goes: every write of it fails.
  std::filesystem::create_directories(donnees / "jetons.json");
  banc::ajouter(donnees, alice);
  const auto journal = tmp / "service.log";
  const auto fichier_port = tmp / "port";
  const int fd = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  processus::Demarrage d;
  d.erreurs_fd = fd;
  const auto lance = processus::demarrer(VELMORA_SERVICE_PROGRAMME,
                                         {"servir", "--donnees", donnees.string(), "--certificat", certs.cert.string(),
                                          "--cle", certs.cle.string(), "--port", "0", "--fichier-port",
                                          fichier_port.string(), "--cout-hachage", "minimal"},
                                         d);
  ::close(fd);
  ASSERT_TRUE(lance);
  test_support::Enfant service{*lance};
  test_support::attendre_ou_echouer("the service's port file",
                                    [&] { return !test_support::lire_fichier(fichier_port).empty(); });

  httplib::SSLClient c("127.0.0.1", std::stoi(lire_fichier(fichier_port)));
  c.set_ca_cert_path(certs.ca.c_str());
  c.enable_server_certificate_verification(true);
  c.set_read_timeout(30, 0);
  const std::string demande = R"({"email":"alice@exemple.fr","password":"mot de passe d'Alice"})";
  auto r = c.Post("/api/auth/login", demande, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_EQ(r->body.find("token"), std::string::npos);

  ASSERT_EQ(::kill(service.pid, SIGTERM), 0);
  int statut = 0;
  ASSERT_EQ(::waitpid(service.pid, &statut, 0), service.pid);
  service.pid = 0;
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  // In the service's words, on standard error: the file and the reason, no secret.
  const std::string texte = lire_fichier(journal);
  EXPECT_NE(texte.find("\nvelmora_service : jetons non enregistrés : " + (donnees / "jetons.json").string() + " : "),
            std::string::npos)
      << texte;
  EXPECT_EQ(texte.find(alice.mot_de_passe), std::string::npos);
}

// The service program serving the data folder on a port of the system's
// choice, written to `fichier_port` once it listens; its outputs on the null device.
Resultat<int, int> demarrer_service(const std::filesystem::path& donnees, const std::filesystem::path& certificat,
                                    const std::filesystem::path& cle, const std::filesystem::path& fichier_port) {
  return processus::demarrer(VELMORA_SERVICE_PROGRAMME,
                             {"servir", "--donnees", donnees.string(), "--certificat", certificat.string(), "--cle",
                              cle.string(), "--port", "0", "--fichier-port", fichier_port.string(), "--cout-hachage",
                              "minimal"});
}

// Waits for the child to end: its wait status.
int fin_de(test_support::Enfant& enfant, std::string_view quoi) {
  int statut = 0;
  test_support::attendre_ou_echouer(quoi, [&] { return ::waitpid(enfant.pid, &statut, WNOHANG) == enfant.pid; });
  enfant.pid = 0;
  return statut;
}

long long millisecondes(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A start never waits for a writer of the token file that holds its
// temporary file locked and goes no further (a process stopped or frozen
// mid-write): that file stays where it is, and the service listens. And
// SIGTERM ends a start wherever it is: here while it reads a certificate
// that does not come.
TEST(ServiceProgramme, UnDemarrageNAttendNiUnEcrivainArreteNiSaFin) {
  using Horloge = std::chrono::steady_clock;
  test_support::DossierTemporaire tmp;
  const auto certs = test_support::creer_certificats(tmp / "tls", {"brivane.cloud"});
  const auto donnees = tmp / "donnees";
  std::filesystem::create_directories(donnees);
  // Another process's write of the token file (this one's), held.
  const auto temporaire = donnees / (".jetons.json." + std::to_string(::getpid()) + "-1700000000000000000.tmp");
  ecrire_fichier(temporaire, "{");
  fichier::Descripteur tenu(::open(temporaire.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(tenu.fd, LOCK_EX), 0);

  const auto debut = Horloge::now();
  const auto lance = demarrer_service(donnees, certs.cert, certs.cle, tmp / "port");
  ASSERT_TRUE(lance);
  test_support::Enfant service{*lance};
  test_support::attendre_ou_echouer("the service listening beside a temporary token file another process holds locked",
                                    [&] { return !lire_fichier(tmp / "port").empty(); });
  const auto ecoute = Horloge::now() - debut;
  EXPECT_TRUE(std::filesystem::exists(temporaire)) << "the file of a writer that still holds it stays";
  ASSERT_EQ(::kill(service.pid, SIGTERM), 0);
  int statut = fin_de(service, "the service to end on SIGTERM");
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << "wait status " << statut;

  // Its certificate from a pipe whose writer sends nothing: the start waits.
  const auto tube = tmp / "certificat.pem";
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  const auto lance_bloque = demarrer_service(donnees, tube, certs.cle, tmp / "port-bloque");
  ASSERT_TRUE(lance_bloque);
  test_support::Enfant bloque{*lance_bloque};
  fichier::Descripteur ecrivain;
  // The pipe opens for writing once the service has opened it to read.
  test_support::attendre_ou_echouer("the service to open its certificate", [&] {
    ecrivain.fd = ::open(tube.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return ecrivain.fd >= 0;
  });
  const auto signal = Horloge::now();
  ASSERT_EQ(::kill(bloque.pid, SIGTERM), 0);
  statut = fin_de(bloque, "the service to end on SIGTERM in the middle of its start");
  const auto arret = Horloge::now() - signal;
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0) << "wait status " << statut;
  EXPECT_FALSE(std::filesystem::exists(tmp / "port-bloque")) << "it never listened";
  std::cout << "listening " << millisecondes(ecoute) << " ms after its start beside a held temporary file; ended "
            << millisecondes(arret) << " ms after SIGTERM during its start\n";
}

// The processor time a process's or a thread's clock has counted so far.
std::chrono::nanoseconds temps_processeur(clockid_t horloge) {
  timespec t{};
  if (::clock_gettime(horloge, &t) != 0) return std::chrono::nanoseconds::max();
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Out of descriptors, with a connection waiting to be accepted, each try
// fails at once: the service pauses its accepting between tries instead of
// spinning on them, and serves again once a descriptor is free.
TEST(ServiceProgramme, SansDescripteurLibreLAccueilAttendSansTourner) {
  test_support::DossierTemporaire tmp;
  const auto certs = test_support::creer_certificats(tmp / "tls", {"brivane.cloud"});
  const auto donnees = tmp / "donnees";
  std::filesystem::create_directories(donnees);
  const auto lance = demarrer_service(donnees, certs.cert, certs.cle, tmp / "port");
  ASSERT_TRUE(lance);
  test_support::Enfant service{*lance};
  test_support::attendre_ou_echouer("the service's port file", [&] { return !lire_fichier(tmp / "port").empty(); });
  const int port = std::stoi(lire_fichier(tmp / "port"));
  const auto client = [&] {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->set_ca_cert_path(certs.ca.c_str());
    c->enable_server_certificate_verification(true);
    c->set_connection_timeout(30, 0);
    c->set_read_timeout(30, 0);
    return c;
  };
  // Served once: its loops run, with every descriptor they keep.
  ASSERT_TRUE(client()->Get("/login", {{"Host", "brivane.cloud"}}));
  const std::string fd = "/proc/" + std::to_string(service.pid) + "/fd";
  const auto prises = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(fd, ec)) {
      n += std::filesystem::read_symlink(e.path(), ec).string().starts_with("socket:");
    }
    return n;
  };
  test_support::attendre_ou_echouer("the service to hold its listening socket only", [&] { return prises() == 1; });

  // Its lowest free descriptor becomes its limit: none below is free.
  std::set<int> ouverts;
  for (const auto& nom : test_support::noms_dans(fd)) ouverts.insert(std::stoi(nom));
  int libre = 0;
  while (ouverts.contains(libre)) ++libre;
  rlimit avant{};
  ASSERT_EQ(::prlimit(service.pid, RLIMIT_NOFILE, nullptr, &avant), 0);
  rlimit epuise = avant;
  epuise.rlim_cur = static_cast<rlim_t>(libre);
  ASSERT_EQ(::prlimit(service.pid, RLIMIT_NOFILE, &epuise, nullptr), 0);
  struct Rendre {
    pid_t pid;
    rlimit limite;
    ~Rendre() { ::prlimit(pid, RLIMIT_NOFILE, &limite, nullptr); }
  } rendre{service.pid, avant};

  // A connection the system has queued for the service to accept.
  fichier::Descripteur attente(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(attente.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Beside it, through the same window, a loop that never sleeps: the share
  // of the processor a service trying one accept after another would get,
  // however busy the machine. The window lasts until the loop has had a
  // second of it (or a minute has gone by, on a machine that starves it).
  clockid_t horloge_service{};
  ASSERT_EQ(::clock_getcpuclockid(service.pid, &horloge_service), 0);
  std::atomic<bool> assez{false};
  std::thread tourne([&] {
    while (!assez.load(std::memory_order_relaxed)) {
    }
  });
  clockid_t horloge_tourne{};
  const int horloge_lue = ::pthread_getcpuclockid(tourne.native_handle(), &horloge_tourne);
  const auto service_avant = temps_processeur(horloge_service);
  const auto tourne_avant = temps_processeur(horloge_tourne);
  (void)test_support::attendre_que(
      [&] { return horloge_lue != 0 || temps_processeur(horloge_tourne) - tourne_avant >= std::chrono::seconds(1); },
      std::chrono::minutes(1));
  const auto service_pendant = temps_processeur(horloge_service) - service_avant;
  const auto tourne_pendant = temps_processeur(horloge_tourne) - tourne_avant;
  assez = true;
  tourne.join();
  ASSERT_EQ(horloge_lue, 0);
  ASSERT_EQ(::prlimit(service.pid, RLIMIT_NOFILE, &avant, nullptr), 0);

  const auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::cout << "processor time of the service out of descriptors, a connection waiting: " << ms(service_pendant)
            << " ms, of a loop that never sleeps beside it: " << ms(tourne_pendant) << " ms\n";
  // A try every 100 ms costs next to nothing; tries one after another would
  // take as much as the loop, or more (one per loop of the service).
  EXPECT_LT(service_pendant, tourne_pendant / 4);
  const auto r = client()->Get("/login", {{"Host", "brivane.cloud"}});
  ASSERT_TRUE(r) << "a new connection, once a descriptor is free: " << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
}

// ---- sessions and the accounts they were opened for ------------------------------------

// The text in single quotes for the shell.
std::string cite(const std::string& texte) {
  std::string r = "'";
  for (const char c : texte) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// The program's commands on a data folder, as an operator runs them.
int ajouter_compte(const std::filesystem::path& donnees, const banc::CompteTest& c) {
  return lancer("printf '%s\\n' " + cite(c.mot_de_passe) + " | " + cite(VELMORA_SERVICE_PROGRAMME) +
                " ajouter-compte --donnees " + cite(donnees.string()) + " --email " + cite(c.email) + " --nom " +
                cite(c.nom) + " --cout-hachage minimal 2>/dev/null");
}
int retirer_compte(const std::filesystem::path& donnees, const std::string& email) {
  return lancer(cite(VELMORA_SERVICE_PROGRAMME) + " retirer-compte --donnees " + cite(donnees.string()) + " --email " +
                cite(email) + " 2>/dev/null");
}

const banc::CompteTest alice_refaite{alice.email, "nouveau secret", "Alice Nouvelle"};

// Removing an account, making it again, or setting its password (making it
// again over itself) ends the sessions opened for it, whether the commands
// ran while the service ran or while it was stopped.
TEST(ServiceSessions, UneSessionFinitAvecLeComptePourLequelElleAEteOuverte) {
  struct Cas {
    const char* nom;
    bool retirer, refaire, arrete;
  };
  for (const Cas& c : {Cas{"removed", true, false, false}, Cas{"removed while stopped", true, false, true},
                       Cas{"removed and made again", true, true, false},
                       Cas{"removed and made again while stopped", true, true, true},
                       Cas{"made again over itself", false, true, false},
                       Cas{"made again over itself while stopped", false, true, true}}) {
    SCOPED_TRACE(c.nom);
    banc::Service b;
    banc::ajouter(b.donnees(), alice);
    banc::ajouter(b.donnees(), bruno);
    b.demarrer();
    auto a = vsb::login(banc::origine, alice.email, alice.mot_de_passe, b.transport());
    auto autre = vsb::login(banc::origine, bruno.email, bruno.mot_de_passe, b.transport());
    ASSERT_TRUE(a && autre);
    if (c.arrete) b.arreter();
    if (c.retirer) {
      ASSERT_EQ(retirer_compte(b.donnees(), alice.email), 0);
    }
    if (c.refaire) {
      ASSERT_EQ(ajouter_compte(b.donnees(), alice_refaite), 0);
    }
    if (c.arrete) b.demarrer();

    auto r = vsb::check(banc::origine, a->token, b.transport());
    ASSERT_FALSE(r) << "the old session opened the account of " << r->name;
    EXPECT_TRUE(r.erreur().est<vsb::Error::SessionExpired>()) << r.erreur().message();
    EXPECT_TRUE(test_support::attendre_que([&] {
      return lire_fichier(b.donnees() / "jetons.json").find(sha256::de_texte(a->token)) == std::string::npos;
    })) << "its token still on disk";
    EXPECT_TRUE(vsb::check(banc::origine, autre->token, b.transport())) << "another account's session";
    if (c.refaire) {
      auto n = vsb::login(banc::origine, alice.email, alice_refaite.mot_de_passe, b.transport());
      ASSERT_TRUE(n) << n.erreur().message();
      EXPECT_EQ(n->name, alice_refaite.nom);
      EXPECT_TRUE(vsb::check(banc::origine, n->token, b.transport()));
    }
  }
}

// Accounts and tokens written before sessions were bound to their account:
// the tokens keep working for the accounts as they are, through rewrites of
// both files and a restart, until their account is made again.
TEST(ServiceSessions, LesFichiersDAvantGardentLeursSessionsTantQueLeCompteResteLeMeme) {
  banc::Service b;
  const auto d = b.donnees();
  std::string comptes, jetons;
  const auto expire = std::chrono::duration_cast<std::chrono::seconds>(
                          (std::chrono::system_clock::now() + std::chrono::hours(1)).time_since_epoch())
                          .count();
  int ordre = 0;
  for (const auto* c : {&alice, &bruno}) {
    auto h = service::hacher_mot_de_passe(c->mot_de_passe, service::CoutHachage::Minimal);
    ASSERT_TRUE(h);
    comptes += std::string(comptes.empty() ? "" : ",") + R"({"email":")" + c->email + R"(","nom":")" + c->nom +
               R"(","label":"","photo":"","equipe":false,"beta":false,"hachage":")" + *h + R"("})";
    jetons += std::string(jetons.empty() ? "" : ",") + R"({"sha256":")" + sha256::de_texte("ancien-" + c->email) +
              R"(","email":")" + c->email + R"(","expire":)" + std::to_string(expire) + R"(,"ordre":)" +
              std::to_string(++ordre) + "}";
  }
  ecrire_fichier(d / "comptes.json", R"({"format":1,"comptes":[)" + comptes + "]}\n");
  ecrire_fichier(d / "jetons.json", R"({"format":1,"jetons":[)" + jetons + "]}\n");
  b.demarrer();
  const auto valide = [&](const banc::CompteTest& c) {
    return vsb::check(banc::origine, "ancien-" + c.email, b.transport()).ok();
  };
  EXPECT_TRUE(valide(alice));
  EXPECT_TRUE(valide(bruno));

  // Both files rewritten: another account made, and its sign-in.
  const banc::CompteTest chloe{"chloe@exemple.fr", "secret de Chloé", "Chloé"};
  ASSERT_EQ(ajouter_compte(d, chloe), 0);
  ASSERT_TRUE(vsb::login(banc::origine, chloe.email, chloe.mot_de_passe, b.transport()));
  b.arreter();
  b.demarrer();
  EXPECT_TRUE(valide(alice));
  EXPECT_TRUE(valide(bruno));

  ASSERT_EQ(ajouter_compte(d, alice_refaite), 0);
  EXPECT_FALSE(valide(alice)) << "a session from before the account was made again";
  EXPECT_TRUE(valide(bruno));
}

}  // namespace
