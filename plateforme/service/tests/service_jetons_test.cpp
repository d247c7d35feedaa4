// The service's session tokens on a real file in a temporary folder: which
// tokens an account keeps, and what the file holds across restarts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "jetons.hpp"
#include "sha256.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t plafond = 20;
const std::string alice = "alice@exemple.fr";
const std::string bruno = "bruno@exemple.fr";
// The identities of their accounts (Compte::identite).
const std::string compte_alice = "a1", compte_bruno = "b1";

// Which of the tokens, numbered from 1 in the order they were issued, are refused.
std::vector<std::size_t> refuses(service::Jetons& j, const std::vector<std::string>& jetons) {
  std::vector<std::size_t> r;
  for (std::size_t i = 0; i < jetons.size(); ++i) {
    if (!j.valider(jetons[i])) r.push_back(i + 1);
  }
  return r;
}

std::vector<std::size_t> de(std::size_t premier, std::size_t dernier) {
  std::vector<std::size_t> r;
  for (std::size_t i = premier; i <= dernier; ++i) r.push_back(i);
  return r;
}

TEST(Jetons, UnCompteGardeSesJetonsLesPlusRecentsDansLOrdreDEmission) {
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  std::vector<std::string> emis;
  {
    service::Jetons j(fichier, 1h);
    // Issued within a second or so: their expiries tie, their order does not.
    for (std::size_t i = 0; i < plafond + 5; ++i) {
      auto jeton = j.creer(alice, compte_alice);
      ASSERT_TRUE(jeton) << jeton.erreur();
      emis.push_back(*jeton);
    }
    EXPECT_EQ(refuses(j, emis), de(1, 5));
  }
  // The order outlives a restart: the next five push out the next five oldest.
  service::Jetons j(fichier, 1h);
  for (int i = 0; i < 5; ++i) {
    auto jeton = j.creer(alice, compte_alice);
    ASSERT_TRUE(jeton) << jeton.erreur();
    emis.push_back(*jeton);
  }
  EXPECT_EQ(refuses(j, emis), de(1, 10));
}

TEST(Jetons, UnFichierSansOrdreDEmissionSeChargeEtSesJetonsSontLesPlusAnciens) {
  // A file as it was written before tokens carried their order of issue:
  // only the hash, the address and the expiry, in the order of the hashes.
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  const auto expire = std::chrono::duration_cast<std::chrono::seconds>(
                          (std::chrono::system_clock::now() + 2h).time_since_epoch())
                          .count();
  std::vector<std::string> anciens;
  std::string liste;
  for (std::size_t i = 0; i < plafond; ++i) {
    anciens.push_back("ancien-" + std::to_string(i));
    if (!liste.empty()) liste += ",";
    // The first one expires first: it is the oldest.
    liste += R"({"sha256":")" + sha256::de_texte(anciens.back()) + R"(","email":")" + alice + R"(","expire":)" +
             std::to_string(expire + static_cast<long>(i)) + "}";
  }
  test_support::ecrire_fichier(fichier, R"({"format":1,"jetons":[)" + liste + "]}\n");

  service::Jetons j(fichier, 1h);
  EXPECT_TRUE(refuses(j, anciens).empty()) << "every token of the file is valid";
  // Issued after every token of the file, though they expire before them (the
  // duration was longer then): the new tokens stay, the file's oldest go.
  std::vector<std::string> nouveaux;
  for (int i = 0; i < 2; ++i) {
    auto jeton = j.creer(alice, compte_alice);
    ASSERT_TRUE(jeton) << jeton.erreur();
    nouveaux.push_back(*jeton);
  }
  EXPECT_TRUE(refuses(j, nouveaux).empty());
  EXPECT_EQ(refuses(j, anciens), de(1, 2));
}

TEST(Jetons, UnControleNAttendPasLEcritureDUneConnexion) {
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  // A slow disk: each write waits at the door while it is closed.
  test_support::Porte disque;
  std::atomic<int> ecritures{0};
  service::Jetons j(fichier, 1h, [&](const fs::path& f, std::string_view texte) {
    ++ecritures;
    disque.passer();
    return service::ecrire_donnees(f, texte);
  });
  auto premier = j.creer(alice, compte_alice);
  ASSERT_TRUE(premier) << premier.erreur();

  disque.fermer();
  auto connexion = std::async(std::launch::async, [&] { return j.creer(bruno, compte_bruno); });
  std::future<std::optional<service::Session>> controle;
  struct Ouvrir {
    test_support::Porte& porte;
    ~Ouvrir() { porte.ouvrir(); }
  } ouvrir_a_la_fin{disque};
  test_support::attendre_ou_echouer("a sign-in writing its token", [&] { return ecritures == 2; });
  controle = std::async(std::launch::async, [&] { return j.valider(*premier); });
  const bool controle_repondu = controle.wait_for(test_support::delai_attente) == std::future_status::ready;
  const bool connexion_repondue = connexion.wait_for(0s) == std::future_status::ready;
  disque.ouvrir();
  ASSERT_TRUE(controle_repondu) << "waited " << test_support::delai_attente.count()
                                << " s for an access check while a sign-in's token was being written";
  const auto session = controle.get();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->email, alice);
  EXPECT_EQ(session->compte, compte_alice);
  EXPECT_FALSE(connexion_repondue) << "a sign-in answered before its token was on disk";
  auto jeton = connexion.get();
  ASSERT_TRUE(jeton) << jeton.erreur();
  EXPECT_NE(test_support::lire_fichier(fichier).find(sha256::de_texte(*jeton)), std::string::npos);
}

// What a check forgets (an expired token, the sessions of an account that
// ended) reaches the file without the check waiting for the write: checks
// run on an event loop that serves other connections meanwhile. What is
// still to be written when the tokens end is written then.
TEST(Jetons, CeQuUnControleOublieVaAuFichierSansQuIlAttendeLEcriture) {
  struct Cas {
    const char* nom;
    std::chrono::seconds duree;
    // The check; true when it refused the token.
    bool (*controle)(service::Jetons&, const std::string& jeton);
  };
  for (const Cas& c :
       {Cas{"an expired token", 0s, [](service::Jetons& j, const std::string& t) { return !j.valider(t); }},
        Cas{"the sessions of an account that ended", 1h, [](service::Jetons& j, const std::string& t) {
              j.oublier(alice, [](std::string_view) { return false; });
              return !j.valider(t);
            }}}) {
    SCOPED_TRACE(c.nom);
    test_support::DossierTemporaire tmp;
    const fs::path fichier = tmp / "jetons.json";
    std::string h;
    {
      // A slow disk: each write waits at the door while it is closed.
      test_support::Porte disque;
      service::Jetons j(fichier, c.duree, [&](const fs::path& f, std::string_view texte) {
        disque.passer();
        return service::ecrire_donnees(f, texte);
      });
      auto jeton = j.creer(alice, compte_alice);
      ASSERT_TRUE(jeton) << jeton.erreur();
      h = sha256::de_texte(*jeton);
      disque.fermer();
      struct Ouvrir {
        test_support::Porte& porte;
        ~Ouvrir() { porte.ouvrir(); }
      } ouvrir_a_la_fin{disque};
      auto controle = std::async(std::launch::async, [&] { return c.controle(j, *jeton); });
      const bool repondu = controle.wait_for(test_support::delai_attente) == std::future_status::ready;
      disque.ouvrir();
      ASSERT_TRUE(repondu) << "waited " << test_support::delai_attente.count()
                           << " s for a check while the file was being written";
      EXPECT_TRUE(controle.get()) << "the token accepted";
    }
    EXPECT_EQ(test_support::lire_fichier(fichier).find(h), std::string::npos) << "the forgotten token still in the file";
  }
}

TEST(Jetons, DesConnexionsSimultaneesTrouventChacuneLeurJetonDansLeFichier) {
  // Sign-ins that come during a write share the next one: none may be
  // answered before a write that holds its token, nor lose it to a later write.
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  service::Jetons j(fichier, 1h);
  constexpr int comptes = 4, connexions = 8;
  std::atomic<int> absents{0}, echecs{0};
  std::vector<std::string> donnes[comptes];
  std::vector<std::thread> fils;
  for (int c = 0; c < comptes; ++c) {
    fils.emplace_back([&, c] {
      for (int i = 0; i < connexions; ++i) {
        auto jeton = j.creer("compte" + std::to_string(c) + "@exemple.fr", "identite" + std::to_string(c));
        if (!jeton) {
          ++echecs;
          continue;
        }
        if (test_support::lire_fichier(fichier).find(sha256::de_texte(*jeton)) == std::string::npos) ++absents;
        donnes[c].push_back(*jeton);
      }
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(echecs, 0);
  EXPECT_EQ(absents, 0) << "sign-ins answered before their token was on disk";
  service::Jetons relu(fichier, 1h);
  for (int c = 0; c < comptes; ++c) EXPECT_TRUE(refuses(relu, donnes[c]).empty()) << "account " << c;
}

TEST(Jetons, UneConnexionDontLeJetonNEstPasEcritNeDonneRien) {
  test_support::DossierTemporaire tmp;
  // A file where the data folder should be: the token file cannot be written.
  const fs::path dossier = tmp / "donnees";
  test_support::ecrire_fichier(dossier, "pas un dossier");
  service::Jetons j(dossier / "jetons.json", 1h);
  EXPECT_FALSE(j.creer(alice, compte_alice));

  std::error_code ec;
  fs::remove(dossier, ec);
  ASSERT_TRUE(fs::create_directory(dossier, ec)) << ec.message();
  auto jeton = j.creer(alice, compte_alice);
  ASSERT_TRUE(jeton) << jeton.erreur();
  // The file holds the token given, and nothing of the one refused.
  const std::string texte = test_support::lire_fichier(dossier / "jetons.json");
  EXPECT_NE(texte.find(sha256::de_texte(*jeton)), std::string::npos);
  EXPECT_EQ(texte.find("sha256"), texte.rfind("sha256")) << texte;
}

TEST(Jetons, UneEcritureRateeRendLesJetonsQueLePlafondAvaitOublies) {
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  // The real writer, sent to a folder that does not exist while the disk is down.
  std::atomic<bool> en_panne{false};
  service::Jetons j(fichier, 1h, [&](const fs::path& f, std::string_view texte) {
    return service::ecrire_donnees(en_panne ? tmp / "absent" / f.filename() : f, texte);
  });
  std::vector<std::string> emis;
  for (std::size_t i = 0; i < plafond; ++i) {
    auto jeton = j.creer(alice, compte_alice);
    ASSERT_TRUE(jeton) << jeton.erreur();
    emis.push_back(*jeton);
  }

  en_panne = true;
  ::testing::internal::CaptureStderr();
  const auto refuse = j.creer(alice, compte_alice);
  const std::string journal = ::testing::internal::GetCapturedStderr();
  en_panne = false;
  EXPECT_FALSE(refuse);
  EXPECT_TRUE(refuses(j, emis).empty()) << "the oldest token, which the cap forgot for the sign-in that failed";
  // The write's failure, once, in the service's words: the path and the reason, no token.
  EXPECT_TRUE(journal.starts_with("velmora_service : jetons non enregistrés : " + (tmp / "absent").string()))
      << journal;
  EXPECT_EQ(journal.find('\n'), journal.size() - 1) << journal;
  for (const auto& jeton : emis) {
    EXPECT_EQ(journal.find(jeton), std::string::npos);
    EXPECT_EQ(journal.find(sha256::de_texte(jeton)), std::string::npos);
  }

  // The next sign-in forgets the oldest one, in memory and on disk.
  auto jeton = j.creer(alice, compte_alice);
  ASSERT_TRUE(jeton) << jeton.erreur();
  emis.push_back(*jeton);
  EXPECT_EQ(refuses(j, emis), de(1, 1));
  service::Jetons relu(fichier, 1h);
  EXPECT_EQ(refuses(relu, emis), de(1, 1));
}

// ---- writers in processes of their own -------------------------------------------------

// The names of the token file's temporary files in the folder.
std::vector<std::string> temporaires(const fs::path& dossier) {
  std::vector<std::string> r;
  for (const auto& nom : test_support::noms_dans(dossier)) {
    if (nom.starts_with(".jetons.json.") && nom.ends_with(".tmp")) r.push_back(nom);
  }
  return r;
}

// A child process that signs alice in again and again on the token file,
// each write made longer by `rembourrage` bytes of white space after the
// document, until it has signed in `fois` times (then it ends with the
// number of sign-ins that failed as its status) or, for `fois` < 0, is killed.
pid_t ecrivain(const fs::path& fichier, std::size_t rembourrage, int fois) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int echecs = 0;
  {
    service::Jetons j(fichier, 1h, [rembourrage](const fs::path& f, std::string_view texte) {
      return service::ecrire_donnees(f, std::string(texte) + std::string(rembourrage, ' '));
    });
    for (int i = 0; fois < 0 || i < fois; ++i) {
      if (!j.creer(alice, compte_alice)) ++echecs;
    }
  }
  ::_exit(std::min(echecs, 100));
}

// The temporary of a writer killed in the middle of a write is no writer's
// any more: a start removes it. The start comes once the killed writer is
// reaped, so that its lock is gone whatever the machine's pace (a start
// tries a locked one again only for half a second).
TEST(Jetons, UnDemarrageRetireLeTemporaireDUnEcrivainTueEnPleineEcriture) {
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  // Long writes; stopped while its temporary is there, it is in the middle of one.
  test_support::Enfant enfant{ecrivain(fichier, 4u << 20, -1)};
  ASSERT_GT(enfant.pid, 0);
  int statut = 0;
  test_support::attendre_ou_echouer("the writer stopped in the middle of a write", [&] {
    if (temporaires(tmp.chemin()).empty()) return false;
    if (::kill(enfant.pid, SIGSTOP) != 0 || ::waitpid(enfant.pid, &statut, WUNTRACED) != enfant.pid) return false;
    if (!temporaires(tmp.chemin()).empty()) return true;
    ::kill(enfant.pid, SIGCONT);
    return false;
  });
  ASSERT_EQ(::kill(enfant.pid, SIGKILL), 0);
  test_support::attendre_ou_echouer("the killed writer reaped",
                                    [&] { return ::waitpid(enfant.pid, &statut, WNOHANG) == enfant.pid; });
  enfant.pid = 0;
  ASSERT_EQ(temporaires(tmp.chemin()).size(), 1u);
  service::Jetons redemarre(fichier, 1h);
  EXPECT_EQ(temporaires(tmp.chemin()), std::vector<std::string>{});
}

TEST(Jetons, DesDemarragesACoteDUnEcrivainAuTravailNeCassentAucuneDeSesEcritures) {
  test_support::DossierTemporaire tmp;
  const fs::path fichier = tmp / "jetons.json";
  test_support::Enfant enfant{ecrivain(fichier, 64u << 10, 200)};
  ASSERT_GT(enfant.pid, 0);
  // Starts one after another while it writes: none may take its file for
  // abandoned, nor lose one of its writes.
  int demarrages = 0, statut = 0;
  const auto fin = std::chrono::steady_clock::now() + test_support::delai_attente;
  pid_t fini = 0;
  while ((fini = ::waitpid(enfant.pid, &statut, WNOHANG)) == 0 && std::chrono::steady_clock::now() < fin) {
    service::Jetons j(fichier, 1h);
    ++demarrages;
  }
  ASSERT_EQ(fini, enfant.pid) << "waited " << test_support::delai_attente.count() << " s for the writer's 200 sign-ins";
  enfant.pid = 0;
  ASSERT_TRUE(WIFEXITED(statut));
  EXPECT_EQ(WEXITSTATUS(statut), 0) << "sign-ins that failed";
  EXPECT_GT(demarrages, 0);
  EXPECT_EQ(temporaires(tmp.chemin()), std::vector<std::string>{});
}

}  // namespace
