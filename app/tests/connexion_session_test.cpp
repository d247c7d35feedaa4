// Atomic writes and the session file, on real files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "connexion/ecriture.hpp"
#include "connexion/session.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using connexion::Session;

// Returns the permission bits, including setuid, setgid and sticky, with the file type masked off.
// Returns 0 when stat fails, so a missing file never matches 0600.
unsigned mode(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Names left in the folder that look like our temporary files.
std::vector<std::string> temporaires(const fs::path& dossier) {
  std::vector<std::string> r;
  std::error_code ec;
  // With the error_code form, a missing folder yields no entries instead of throwing.
  for (const auto& e : fs::directory_iterator(dossier, ec)) {
    const std::string nom = e.path().filename().string();
    // Any name that starts with a dot and ends in .tmp counts. One left behind after a write means
    // a temporary was not removed.
    if (nom.starts_with(".") && nom.ends_with(".tmp")) r.push_back(nom);
  }
  return r;
}

TEST(EcrireAtomique, CreatesMissingFoldersAndReplacesWith0600) {
  test_support::DossierTemporaire d;
  // None of a/b/c exists yet, so the write must create all three folders.
  const fs::path cible = d / "a/b/c/reglages.json";
  ASSERT_TRUE(connexion::ecrire_atomique(cible, "premier"));
  EXPECT_EQ(test_support::lire_fichier(cible), "premier");
  EXPECT_EQ(mode(cible), 0600u);

  const fs::path large = d / "large.json";
  test_support::ecrire_fichier(large, "ancien");
  // Starting from 0644 shows that replacing a file does not keep its old mode: the result is 0600.
  fs::permissions(large, fs::perms(0644));
  ASSERT_EQ(mode(large), 0644u);
  // Nine bytes with a NUL in the middle, kept by the length constructor. A write that stopped at
  // the NUL would leave a shorter file.
  ASSERT_TRUE(connexion::ecrire_atomique(large, std::string("nouveau\0!", 9)));
  EXPECT_EQ(test_support::lire_fichier(large), std::string("nouveau\0!", 9));
  EXPECT_EQ(mode(large), 0600u);
  // Empty content is accepted and leaves a zero-byte file.
  ASSERT_TRUE(connexion::ecrire_atomique(large, ""));
  EXPECT_EQ(test_support::lire_fichier(large), "");

  // Both the folder of the replaced file and the newly created deepest folder must be free of
  // temporaries.
  EXPECT_TRUE(temporaires(d.chemin()).empty());
  EXPECT_TRUE(temporaires(cible.parent_path()).empty());
}

TEST(EcrireAtomique, FailuresChangeNothingAndLeaveNoTemporaryFile) {
  test_support::DossierTemporaire d;
  // A parent that cannot be created: a plain file stands where a folder should.
  test_support::ecrire_fichier(d / "fichier", "contenu");
  // Creating fichier/sous fails because fichier is a regular file. The existing file must keep its
  // content.
  EXPECT_FALSE(connexion::ecrire_atomique(d / "fichier/sous/s.json", "x"));
  EXPECT_EQ(test_support::lire_fichier(d / "fichier"), "contenu");

  // The rename fails: a non-empty folder holds the target's name.
  test_support::ecrire_fichier(d / "pris/dedans", "y");
  // Renaming over a non-empty folder fails. The folder's content must survive, and no temporary
  // may remain beside it.
  EXPECT_FALSE(connexion::ecrire_atomique(d / "pris", "x"));
  EXPECT_EQ(test_support::lire_fichier(d / "pris/dedans"), "y");
  EXPECT_TRUE(temporaires(d.chemin()).empty());

  // No file name to write.
  EXPECT_FALSE(connexion::ecrire_atomique("/", "x"));
  EXPECT_FALSE(connexion::ecrire_atomique(d / "pris/..", "x"));
  EXPECT_FALSE(connexion::ecrire_atomique("", "x"));
}

Session exemple() {
  // The name holds quotes and a newline, so writing it exercises JSON escaping.
  return Session{"jeton", "Ada \"la\"\nLovelace", "ada@x.fr", 1'700'000'000,
                 "https://img.brivane.cloud/a.png", "https://brivane.cloud", "Talent", true, false};
}

TEST(Session, ExactBytesAndRoundTrip) {
  const Session s = exemple();
  // Exact bytes: this key order, no spaces, quote and newline escaped, last_ok as a bare integer,
  // and booleans as literals.
  const std::string attendu =
      R"({"token":"jeton","name":"Ada \"la\"\nLovelace","email":"ada@x.fr","last_ok":1700000000,)"
      R"("avatar":"https://img.brivane.cloud/a.png","server":"https://brivane.cloud","label":"Talent",)"
      R"("beta_invited":true,"team":false})";
  EXPECT_EQ(connexion::texte_session(s), attendu);
  EXPECT_EQ(connexion::lire_session(attendu), s);

  Session controles = s;
  // Ten bytes: a, control 0x01, tab, b, backslash, é as two UTF-8 bytes, and U+202F as three.
  controles.label = std::string("a\x01\tb\\é\u202F", 10);
  // The largest 64-bit value must come back exactly, which a parse through a double could not do.
  controles.last_ok = UINT64_MAX;
  EXPECT_EQ(connexion::lire_session(connexion::texte_session(controles)), controles);
  EXPECT_NE(connexion::texte_session(controles).find(R"("label":"a\u0001\tb\\é)"), std::string::npos);
}

TEST(Session, SaveAndRemove) {
  test_support::DossierTemporaire d;
  const fs::path chemin = d / "donnees/brivane-session.json";
  // The donnees folder does not exist yet; saving creates it.
  connexion::enregistrer_session(chemin, exemple());
  EXPECT_EQ(connexion::lire_session(test_support::lire_fichier(chemin)), exemple());
  EXPECT_EQ(mode(chemin), 0600u);

  // Saving nothing deletes the file; a second deletion with no file present is not an error.
  connexion::enregistrer_session(chemin, std::nullopt);
  EXPECT_FALSE(fs::exists(chemin));
  connexion::enregistrer_session(chemin, std::nullopt);  // no file: nothing to do
  EXPECT_FALSE(fs::exists(chemin));

  connexion::enregistrer_session(std::nullopt, exemple());  // no data folder
  // With no path, saving writes nothing, so the folder stays empty.
  EXPECT_TRUE(fs::is_empty(chemin.parent_path()));
}

TEST(Session, ReaderTable) {
  // The four fields that every accepted object must contain.
  const std::string requis = R"("token":"t","name":"n","email":"e","last_ok":5)";
  const Session minimal{"t", "n", "e", 5, "", "", "", false, false};
  Session complet = minimal;
  complet.avatar = "a";
  complet.server = "s";
  complet.label = "l";
  complet.beta_invited = true;
  complet.team = true;

  struct Cas {
    std::string contenu;
    std::optional<Session> attendu;
  };
  // Accepted: surrounding whitespace, any key order, unknown keys of any type (duplicates inside a
  // nested value are fine), the optional fields, last_ok at UINT64_MAX, and a positional array of
  // 4 or 9 items. Rejected: anything after the value, a leading BOM, last_ok that is negative,
  // fractional, exponent, quoted or past 64 bits, null or duplicated keys at the top level, a
  // missing required field, wrongly typed optional fields, arrays of the wrong length or types,
  // and anything that is not an object or array.
  const Cas cas[] = {
      {"{" + requis + "}", minimal},
      {" \t\r\n{" + requis + "}\n\r\t ", minimal},
      {R"({"last_ok":5,"email":"e","inconnu":null,"autre":{"x":1,"x":2},"name":"n","token":"t"})", minimal},
      {"{" + requis + R"(,"avatar":"a","server":"s","label":"l","beta_invited":true,"team":true})", complet},
      {R"({"token":"t","name":"n","email":"e","last_ok":18446744073709551615})",
       Session{"t", "n", "e", UINT64_MAX, "", "", "", false, false}},
      {R"(["t","n","e",5])", minimal},
      {R"(["t","n","e",5,"a","s","l",true,true])", complet},
      // Invalid.
      {"{" + requis + "} x", std::nullopt},
      {"{" + requis + "}{}", std::nullopt},
      {"{" + requis + "}" + std::string(1, '\0') + "garbage", std::nullopt},
      {"\xEF\xBB\xBF{" + requis + "}", std::nullopt},
      {R"({"token":"t","name":"n","email":"e","last_ok":-1})", std::nullopt},
      {R"({"token":"t","name":"n","email":"e","last_ok":1.5})", std::nullopt},
      {R"({"token":"t","name":"n","email":"e","last_ok":1e3})", std::nullopt},
      {R"({"token":"t","name":"n","email":"e","last_ok":5.0})", std::nullopt},
      {R"({"token":"t","name":"n","email":"e","last_ok":"5"})", std::nullopt},
      {R"({"token":"t","name":"n","email":"e","last_ok":18446744073709551616})", std::nullopt},
      {R"({"token":null,"name":"n","email":"e","last_ok":5})", std::nullopt},
      {R"({"token":"t","token":"u","name":"n","email":"e","last_ok":5})", std::nullopt},
      {R"({"token":"t","name":"n","last_ok":5})", std::nullopt},
      {"{" + requis + R"(,"avatar":null})", std::nullopt},
      {"{" + requis + R"(,"beta_invited":"true"})", std::nullopt},
      {"{" + requis + R"(,"team":1})", std::nullopt},
      {"{" + requis + R"(,"inconnu":1,"inconnu":2})", std::nullopt},
      {R"(["t","n","e"])", std::nullopt},
      {R"(["t","n","e",5,"a","s","l",true,true,true])", std::nullopt},
      {R"(["t","n","e","5"])", std::nullopt},
      {R"(["t","n","e",5,null])", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"null", std::nullopt},
      {R"("t")", std::nullopt},
      {"{", std::nullopt},
  };
  // Streams the input, so a failure shows which text was misread.
  for (const auto& c : cas) EXPECT_EQ(connexion::lire_session(c.contenu), c.attendu) << c.contenu;
}

}  // namespace
