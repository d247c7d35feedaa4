// The hub's own release: its checks and texts, and the release it gives per platform.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "hub_release.hpp"
#include "json_strict.hpp"
#include "lecture_json.hpp"

namespace {

using J = nlohmann::ordered_json;
using manifeste::Platform;

// A 64-character lowercase hex digest, the only length the sha256 check accepts. The cases below
// reject 63 or 65 characters and a non-hex letter.
const std::string sha_a(64, 'a');

// Builds test strings by repetition. repete("é", 60) gives 60 copies of a two-byte character. The
// title limit falls between 60 and 61 of them.
std::string repete(std::string_view s, std::size_t n) {
  std::string r;
  for (std::size_t i = 0; i < n; ++i) r += s;
  return r;
}

// One package entry whose URL holds the version as a path folder. update() overwrites or adds the
// keys in changes, so each case varies a single field. paquet("2") gives a folder "2", which the
// URL check refuses as unversioned.
J paquet(const std::string& version = "2.0.0", J changes = J::object()) {
  J p = {{"url", "https://dl.brivane.cloud/velmora-suite/" + version + "/Velmora-Suite.dmg"}, {"size", 5}, {"sha256", sha_a}};
  p.update(changes);
  return p;
}

// A document that passes every check, with one macos-arm64 package. title, notes and date may also
// be null.
J hub(J changes = J::object()) {
  J h = {{"version", "2"}, {"title", "Nouveautés"}, {"notes", "- un\n\t- deux"}, {"date", "1er mai"},
         {"packages", {{"macos-arm64", paquet()}}}};
  h.update(changes);
  return h;
}

// Runs the whole reading path. The JSON is dumped and re-read by the strict reader, lire_raw_hub
// gathers the raw fields, then parse applies the checks. The Lecteur must end without error, so
// every refusal below comes from parse.
Resultat<autoupdate::HubRelease, erreur::Erreur> valider(const J& h) {
  auto doc = json_strict::lire(h.dump());
  EXPECT_TRUE(doc.ok());
  lecture_json::Lecteur l;
  auto brut = autoupdate::lire_raw_hub(l, *doc);
  EXPECT_TRUE(l.ok()) << l.erreur();
  return autoupdate::parse(std::move(brut), {});
}

TEST(HubRelease, Controles) {
  const std::string pm = "hub.packages.macos-arm64";
  // An empty expected string means accepted; otherwise the refusal is CatalogueIllisible with the
  // offending field path as detail. The third row is bad in version, title and package at once yet
  // reports only hub.version, so the first failed check decides. A size of 4294967296 (2^32)
  // passes and one more fails. A linux-x64 entry with an ftp URL is accepted, while a windows-x64
  // one is checked.
  const std::pair<J, std::string> cas[] = {
      {hub(), ""},
      {hub({{"title", nullptr}, {"notes", nullptr}, {"date", nullptr}}), ""},
      {hub({{"version", "deux"}, {"title", "\t"}, {"packages", {{"macos-arm64", paquet("x", {{"size", 0}})}}}}), "hub.version"},
      {hub({{"title", repete("é", 60)}}), ""},
      {hub({{"title", repete("é", 61)}}), "hub.title"},
      {hub({{"title", "a\tb"}}), "hub.title"},
      {hub({{"notes", "un\r\ndeux"}}), "hub.notes"},
      {hub({{"notes", repete("n", 2001)}}), "hub.notes"},
      {hub({{"date", repete("d", 41)}}), "hub.date"},
      {hub({{"packages", {{"macos-arm64", paquet("2")}}}}), pm + ".url : adresse non versionnée"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"url", "https://dl.brivane.cloud/velmora-suite/2.0.0"}})}}}}),
       pm + ".url : adresse non versionnée"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"url", "https://example.com/velmora-suite/2.0.0/a"}})}}}}),
       pm + ".url : hôte example.com non autorisé"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"size", 0}})}}}}), pm + ".size"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"size", 4294967296}})}}}}), ""},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"size", 4294967297}})}}}}), pm + ".size"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"sha256", repete("a", 63)}})}}}}), pm + ".sha256"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"sha256", repete("a", 65)}})}}}}), pm + ".sha256"},
      {hub({{"packages", {{"macos-arm64", paquet("2.0.0", {{"sha256", repete("a", 63) + "g"}})}}}}), pm + ".sha256"},
      {hub({{"packages", {{"windows-x64", paquet("2.0.0", {{"size", 0}})}}}}), "hub.packages.windows-x64.size"},
      {hub({{"packages", {{"linux-x64", paquet("x", {{"url", "ftp://x"}})}}}}), ""},
  };
  for (const auto& [h, attendu] : cas) {
    // Prints the failing document with any expectation that breaks inside the loop.
    SCOPED_TRACE(h.dump());
    auto r = valider(h);
    if (attendu.empty()) {
      EXPECT_TRUE(r.ok()) << r.erreur().detail();
    } else {
      // ASSERT stops this case here, since reading erreur() of a successful result below would be
      // meaningless.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.erreur().cas(), erreur::Erreur::Cas::CatalogueIllisible);
      EXPECT_EQ(r.erreur().detail(), attendu);
    }
  }
}

// Packages are given in windows, x86_64, arm64 order. They come out as arm64, x86_64, windows, so
// parse orders them by platform and not by input order.
TEST(HubRelease, OrdreEtReleaseParPlateforme) {
  J h = hub({{"packages",
              {{"windows-x64", paquet()},
               {"macos-x86_64", paquet("2.0.0", {{"size", 7}})},
               {"macos-arm64", paquet("2.0.0", {{"sha256", repete("ABCD", 16)}})}}}});
  auto r = valider(h);
  ASSERT_TRUE(r.ok()) << r.erreur().detail();
  ASSERT_EQ(r->packages.size(), 3u);
  EXPECT_EQ(r->packages[0].first, Platform::MacosArm64);
  EXPECT_EQ(r->packages[1].first, Platform::MacosX86_64);
  EXPECT_EQ(r->packages[2].first, Platform::WindowsX64);

  // release() combines the hub-wide fields (version, title, notes, date) with one platform's
  // package.
  const auto rel = r->release(Platform::MacosArm64);
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->version.fmt(), "2.0.0");
  EXPECT_EQ(rel->url, "https://dl.brivane.cloud/velmora-suite/2.0.0/Velmora-Suite.dmg");
  // An uppercase digest is stored lowercased, so later comparisons with computed hashes need not
  // fold case.
  EXPECT_EQ(rel->sha256, repete("abcd", 16));
  EXPECT_EQ(rel->size, 5u);
  EXPECT_EQ(rel->title, "Nouveautés");
  EXPECT_EQ(rel->notes, "- un\n\t- deux");
  EXPECT_EQ(rel->date, "1er mai");
  // The hub document has no min_os field here, so the release carries an empty one.
  EXPECT_EQ(rel->min_os, "");
  EXPECT_EQ(r->release(Platform::MacosX86_64)->size, 7u);

  J sans = hub();
  sans.erase("packages");
  // A missing packages key and an empty packages object are both valid, and neither yields a
  // release for any platform.
  for (const J& vide : {sans, hub({{"packages", J::object()}})}) {
    auto v = valider(vide);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->packages.empty());
    for (Platform p : manifeste::toutes_les_plateformes) EXPECT_FALSE(v->release(p));
  }
}

}  // namespace
