// The shared low-level helpers: text rules, the strict JSON reader, the
// process runner, named threads and temporary names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "fichier.hpp"
#include "fils.hpp"
#include "json_strict.hpp"
#include "nom_temporaire.hpp"
#include "processus.hpp"
#include "support.hpp"
#include "texte.hpp"

TEST(Texte, RognerRetireLesEspacesUnicode) {
  struct Cas { std::string entree, attendu; };
  const Cas cas[] = {
      {" \t1.2\n", "1.2"},
      {"\u00A0\u202F\u3000x\u2009", "x"},
      {"\u0085a b\u0085", "a b"},
      {"", ""},
      {"\u200B x", "\u200B x"},  // zero-width space is not White_Space
      {"   ", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(texte::rogner(c.entree), c.attendu) << c.entree;
}

TEST(Texte, ControlesEtCaracteres) {
  EXPECT_TRUE(texte::contient_controle("a\u0085b"));
  EXPECT_TRUE(texte::contient_controle("a\x7f"));
  EXPECT_TRUE(texte::contient_controle(std::string("a\0b", 3)));
  EXPECT_FALSE(texte::contient_controle("é\u00A0«»"));
  EXPECT_EQ(texte::nombre_caracteres("éàü"), 3u);
  EXPECT_EQ(texte::premiers_caracteres("éàü", 2), "éà");
  EXPECT_EQ(texte::premiers_caracteres("ab", 5), "ab");
}

TEST(Texte, DecodageAvecRemplacement) {
  struct Cas { std::string entree, attendu; bool valide; };
  const Cas cas[] = {
      {"ok é", "ok é", true},
      {"a\xff" "b", "a\uFFFD" "b", false},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD", false},  // a surrogate is never valid
      {"\xc0\xaf", "\uFFFD\uFFFD", false},            // overlong
      {"\xe2\x82", "\uFFFD", false},                  // truncated
      {"\uFFFD", "\uFFFD", true},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(texte::utf8_avec_remplacement(c.entree), c.attendu);
    EXPECT_EQ(texte::utf8_valide(c.entree), c.valide);
  }
}

TEST(JsonStrict, ClesRepeteesMarqueesEtDerniereGardee) {
  auto r = json_strict::lire(R"({"a":1,"b":{"x":1,"x":2},"c":[{"k":1,"k":3}]})");
  ASSERT_TRUE(r.ok()) << r.erreur();
  const auto& j = *r;
  EXPECT_FALSE(json_strict::cle_repetee(j));
  EXPECT_TRUE(json_strict::cle_repetee(j["b"]));
  EXPECT_EQ(j["b"]["x"], 2);
  EXPECT_EQ(json_strict::taille(j["b"]), 1u);
  EXPECT_TRUE(json_strict::cle_repetee(j["c"][0]));
  int n = 0;
  json_strict::pour_chaque_membre(j["b"], [&](const std::string& k, const json_strict::Json&) {
    EXPECT_EQ(k, "x");
    ++n;
  });
  EXPECT_EQ(n, 1);
  // Each repeated key is named once, in the order first repeated.
  auto d = json_strict::lire(R"({"z":1,"a":1,"z":2,"a":3,"z":4})");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(json_strict::cles_repetees(*d), (std::vector<std::string_view>{"z", "a"}));
  EXPECT_TRUE(json_strict::cle_repetee(*d, "a"));
  EXPECT_FALSE(json_strict::cle_repetee(j["b"], "y"));
  EXPECT_EQ((*d)["z"], 4);
}

TEST(JsonStrict, RefusSansException) {
  for (const char* doc : {"", "{", "{} x", "[1,]", "{\"a\":\"\xff\"}", "nul", "{\"a\":1}{}"}) {
    EXPECT_FALSE(json_strict::lire(doc).ok()) << doc;
  }
  // A NUL byte anywhere ends nothing: what follows it is still read and refused.
  using namespace std::string_view_literals;
  for (const auto doc : {"{\"a\":1}\0garbage"sv, "{\"a\":1}\0"sv, "\0{}"sv, "{\"a\":\"x\0y\"}"sv, "[1,\0 2]"sv}) {
    auto r = json_strict::lire(doc);
    ASSERT_FALSE(r.ok()) << doc.size();
    EXPECT_TRUE(r.erreur().starts_with("JSON invalide")) << r.erreur();
  }
  // Many nested arrays of objects: the builder keeps no stale pointer.
  std::string gros = "[";
  for (int i = 0; i < 2000; ++i) gros += std::string(i ? "," : "") + "{\"i\":[" + std::to_string(i) + "]}";
  gros += "]";
  auto r = json_strict::lire(gros);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[1999]["i"][0], 1999);
}

TEST(JsonStrict, EntiersExacts) {
  auto r = json_strict::lire(R"([1, 1.0, -1, 18446744073709551615, 18446744073709551616, 1e3, true, "1"])");
  ASSERT_TRUE(r.ok());
  const auto& a = *r;
  EXPECT_EQ(json_strict::entier_non_signe(a[0]), 1u);
  EXPECT_FALSE(json_strict::entier_non_signe(a[1]));
  EXPECT_FALSE(json_strict::entier_non_signe(a[2]));
  EXPECT_EQ(json_strict::entier_signe(a[2]), -1);
  EXPECT_EQ(json_strict::entier_non_signe(a[3]), UINT64_MAX);
  EXPECT_FALSE(json_strict::entier_non_signe(a[4]));
  EXPECT_FALSE(json_strict::entier_non_signe(a[5]));
  EXPECT_FALSE(json_strict::entier_non_signe(a[6]));
  EXPECT_FALSE(json_strict::entier_non_signe(a[7]));
  EXPECT_FALSE(json_strict::entier_signe(a[3]));
}

TEST(Processus, StatutSortiesEtEchecDeDemarrage) {
  auto ok = processus::executer("/bin/sh", {"-c", "printf out; printf ' err \\n' >&2; exit 3"});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->statut, 3);
  EXPECT_FALSE(ok->reussi());
  EXPECT_EQ(ok->sortie, "out");
  EXPECT_EQ(processus::texte_erreurs(*ok), "err");

  // Standard input is the null device: a reader sees end of file at once.
  auto lecture = processus::executer("/bin/cat", {});
  ASSERT_TRUE(lecture.ok());
  EXPECT_TRUE(lecture->reussi());
  EXPECT_EQ(lecture->sortie, "");

  // Arguments reach the tool as they are, never through a shell.
  auto arg = processus::executer("/bin/echo", {"$HOME; rm -rf /"});
  ASSERT_TRUE(arg.ok());
  EXPECT_EQ(arg->sortie, "$HOME; rm -rf /\n");

  EXPECT_FALSE(processus::executer("/nulle/part/outil", {}).ok());
  EXPECT_FALSE(processus::executer("relatif", {}).ok());
}

// Descriptors of ours that are not close-on-exec (as a library may leave
// them) never reach a started tool, whichever way it is started.
TEST(Processus, AucunDescripteurHerite) {
  const int fichier = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(fichier, 0);
  ASSERT_EQ(::dup2(fichier, 57), 57);
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  const std::string script =
      "for f in 57 " + std::to_string(fichier) + " " + std::to_string(tube[0]) + " " + std::to_string(tube[1]) +
      "; do [ -e /proc/$$/fd/$f ] && echo \"herite $f\"; done; readlink /proc/$$/fd/0";
  auto r = processus::executer("/bin/sh", {"-c", script});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sortie, "/dev/null\n");

  // Detached, with a session and folder of its own: it writes what it sees.
  test_support::DossierTemporaire dossier;
  const std::string rapport = (dossier / "rapport").string();
  processus::Demarrage d;
  d.nouvelle_session = true;
  d.dossier = "/";
  auto pid = processus::demarrer("/bin/sh", {"-c", "(" + script + "; pwd) > " + rapport}, d);
  ASSERT_TRUE(pid.ok());
  ::waitpid(*pid, nullptr, 0);
  EXPECT_EQ(test_support::lire_fichier(rapport), "/dev/null\n/\n");
  for (int f : {fichier, 57, tube[0], tube[1]}) ::close(f);
}

TEST(Processus, GrosseSortieSurLesDeuxFluxEtDelai) {
  // Both pipes drained together: a tool filling both never blocks.
  auto r = processus::executer("/bin/sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"},
                               {.plafond_sortie = 1000, .delai = {}});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->reussi());
  EXPECT_EQ(r->sortie.size(), 1000u);
  EXPECT_EQ(r->erreurs.size(), 1000u);

  const auto debut = std::chrono::steady_clock::now();
  auto lent = processus::executer("/bin/sleep", {"30"}, {.delai = std::chrono::milliseconds(200)});
  ASSERT_TRUE(lent.ok());
  EXPECT_NE(lent->signal, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(20));  // not the 30 s of sleep
}

TEST(Fils, LanceCaptureEtRefus) {
  std::atomic<int> fait{0};
  ASSERT_TRUE(fils::lancer("velmora-suite-test-long-nom", [&] {
    fait = 1;
    throw 42;  // never escapes
  }));
  test_support::attendre_ou_echouer("the thread's body", [&] { return fait == 1; });

  fils::refuser_demarrages_pour_tests(1);
  EXPECT_FALSE(fils::lancer("velmora-suite-x", [] {}));
  EXPECT_TRUE(fils::lancer("velmora-suite-x", [] {}));
}

TEST(NomTemporaire, FormeEtUnicite) {
  std::set<std::string> vus;
  for (int i = 0; i < 1000; ++i) vus.insert(nom_temporaire::creer("velmora"));
  EXPECT_EQ(vus.size(), 1000u);
  const auto n = nom_temporaire::creer("x");
  EXPECT_EQ(n.rfind("x-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(std::count(n.begin(), n.end(), '-'), 3);
}

// The capped reader: a file at the cap is whole, past it refused or cut at
// exactly the cap, and anything but a regular file refused without waiting.
TEST(Fichier, LecturePlafonnee) {
  test_support::DossierTemporaire d;
  test_support::ecrire_fichier(d / "court", "abcd");
  test_support::ecrire_fichier(d / "long", std::string(40000, 'x'));
  struct Cas {
    std::string nom;
    std::size_t plafond;
    fichier::AuDela au_dela;
    std::optional<std::size_t> taille;  // none: refused
  };
  const Cas cas[] = {
      {"court", 4, fichier::AuDela::Refuser, 4},
      {"court", 3, fichier::AuDela::Refuser, std::nullopt},
      {"court", 3, fichier::AuDela::Couper, 3},
      {"long", 20000, fichier::AuDela::Couper, 20000},
      {"long", 39999, fichier::AuDela::Refuser, std::nullopt},
      {"long", 40000, fichier::AuDela::Refuser, 40000},
  };
  for (const auto& c : cas) {
    const auto r = fichier::lire_plafonne(d / c.nom, c.plafond, fichier::Liens::Suivre, c.au_dela);
    ASSERT_EQ(r.ok(), c.taille.has_value()) << c.nom << " " << c.plafond;
    if (r) {
      EXPECT_EQ(r->size(), *c.taille) << c.nom << " " << c.plafond;
    }
  }
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  const auto fifo = fichier::lire_plafonne(d / "fifo", 10);
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.erreur(), std::make_error_code(std::errc::invalid_argument));
  std::filesystem::create_symlink(d / "court", d / "lien");
  EXPECT_TRUE(fichier::lire_plafonne(d / "lien", 10));
  EXPECT_FALSE(fichier::lire_plafonne(d / "lien", 10, fichier::Liens::Refuser));
}

// The atomic write: the target replaced whole or left as it was, the new
// file's mode, and no temporary file left behind on success or failure.
TEST(Fichier, EcritureAtomique) {
  using Etape = fichier::EchecEcriture::Etape;
  struct Cas {
    const char* quoi;
    std::string cible;  // relative to the test's folder
    fichier::Ecriture ecriture;
    std::optional<std::pair<Etape, std::errc>> echec;  // none: written
    std::string apres;                                 // the target's content afterwards
    mode_t mode;                                       // the target's mode afterwards, before the umask
  };
  const mode_t masque = ::umask(0);
  ::umask(masque);
  const Cas cas[] = {
      {"new file", "neuf", {}, std::nullopt, "octets", 0600},
      {"longer file replaced whole", "ancien", {}, std::nullopt, "octets", 0600},
      {"mode of the caller", "lisible", {.mode = 0644}, std::nullopt, "octets", 0644},
      {"no flush", "cache", {.durable = false}, std::nullopt, "octets", 0600},
      {"own temporary name", "recu", {.temporaire = "recu.1.part"}, std::nullopt, "octets", 0600},
      {"folders made", "a/b/c", {.creer_dossiers = true}, std::nullopt, "octets", 0600},
      {"missing folder", "x/y", {}, std::pair{Etape::Temporaire, std::errc::no_such_file_or_directory}, "", 0},
      {"file where a folder is expected", "fichier/sous/f", {.creer_dossiers = true},
       std::pair{Etape::Temporaire, std::errc::not_a_directory}, "", 0},
      {"target kept", "garde", {.remplacer = false}, std::pair{Etape::Placement, std::errc::file_exists},
       "premier", 0644},
      {"first writer", "premier", {.remplacer = false}, std::nullopt, "octets", 0600},
      {"folder at the target", "pris", {}, std::pair{Etape::Placement, std::errc::is_a_directory}, "", 0},
  };
  for (const Cas& c : cas) {
    test_support::DossierTemporaire d;
    for (const char* nom : {"ancien", "garde"}) {
      test_support::ecrire_fichier(d / nom, std::string(nom) == "ancien" ? std::string(100, 'z') : "premier");
      ::chmod((d / nom).c_str(), 0644 & ~masque);
    }
    test_support::ecrire_fichier(d / "fichier", "f");
    test_support::ecrire_fichier(d / "pris/dedans", "y");
    const std::set<std::string> avant = test_support::noms_dans(d.chemin());

    const auto r = fichier::ecrire_atomique(d / c.cible, "octets", c.ecriture);
    ASSERT_EQ(r.ok(), !c.echec) << c.quoi;
    if (c.echec) {
      EXPECT_EQ(r.erreur().etape, c.echec->first) << c.quoi;
      EXPECT_EQ(r.erreur().code, std::make_error_code(c.echec->second)) << c.quoi << ": " << r.erreur().code.message();
      EXPECT_FALSE(std::filesystem::exists(r.erreur().temporaire)) << c.quoi;
    }
    if (!c.apres.empty()) {
      EXPECT_EQ(test_support::lire_fichier(d / c.cible), c.apres) << c.quoi;
      struct stat st {};
      ASSERT_EQ(::stat((d / c.cible).c_str(), &st), 0) << c.quoi;
      EXPECT_EQ(st.st_mode & 07777, c.mode & ~masque) << c.quoi;
    }
    std::set<std::string> attendus = avant;
    if (!c.echec) attendus.insert(std::filesystem::path(c.cible).begin()->string());
    EXPECT_EQ(test_support::noms_dans(d.chemin()), attendus) << c.quoi << ": only the target may appear";
  }

  // No file name to write.
  for (const char* cible : {"/", "x/..", ""}) {
    const auto r = fichier::ecrire_atomique(cible, "x");
    ASSERT_FALSE(r) << cible;
    EXPECT_EQ(r.erreur().code, std::make_error_code(std::errc::invalid_argument)) << cible;
    EXPECT_TRUE(r.erreur().temporaire.empty()) << cible;
  }
}

// The private folder: made 0700 with its missing parents, a loose existing one
// restricted, and a file, a link or another user's folder refused.
TEST(Fichier, DossierPrive) {
  test_support::DossierTemporaire d;
  struct Cas {
    const char* quoi;
    std::string chemin;
    std::error_code attendu;
  };
  test_support::ecrire_fichier(d / "fichier", "f");
  std::filesystem::create_directory(d / "ouvert");
  ::chmod((d / "ouvert").c_str(), 0755);
  std::filesystem::create_directory(d / "vise");
  std::filesystem::create_directory_symlink(d / "vise", d / "lien");
  const Cas cas[] = {
      {"new folder and parents", "a/b/prive", {}},
      {"loose folder restricted", "ouvert", {}},
      {"file", "fichier", fichier::pas_a_soi()},
      {"link to a folder", "lien", fichier::pas_a_soi()},
      {"under a file", "fichier/sous", std::make_error_code(std::errc::not_a_directory)},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(fichier::preparer_dossier_prive(d / c.chemin), c.attendu) << c.quoi;
    if (c.attendu) continue;
    struct stat st {};
    ASSERT_EQ(::lstat((d / c.chemin).c_str(), &st), 0) << c.quoi;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.quoi;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.quoi;
  }
  EXPECT_EQ(fichier::pas_a_soi().message(), "ce n'est pas un dossier de l'utilisateur (lien ou autre propriétaire)");
  // Another user's folder, where this process may give one away (as root, the CI's user).
  std::filesystem::create_directory(d / "autrui");
  if (::chown((d / "autrui").c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0) {
    EXPECT_EQ(fichier::preparer_dossier_prive(d / "autrui"), fichier::pas_a_soi());
  }
}
