// The known apps: keys, ids, the table and the bundle ids they answer to.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue.hpp"

using catalogue::AppKey;

// Each key's numeric value equals its index in the table, and app() returns the table entry itself
// (same address). parse and fmt map the id and the key both ways.
TEST(Catalogue, TableExacte) {
  struct Ligne {
    std::string id, nom, fichier;
    std::optional<std::string> bundle, exe;
  };
  // Only the first row has neither a bundle id nor a Windows executable.
  const Ligne attendu[] = {
      {"vorn", "Velmora Vorn", "Velmora-Vorn", std::nullopt, std::nullopt},
      {"kellis", "Velmora Kellis", "Velmora-Kellis", "fr.velmora.kellis", "Velmora Kellis.exe"},
      {"zindo", "Velmora Zindo", "Velmora-Zindo", "fr.velmora.zindo", "Velmora Zindo.exe"},
      {"morva", "Velmora Morva", "Velmora-Morva", "fr.velmora.morva", "Velmora Morva.exe"},
      {"quenta", "Velmora Quenta", "Velmora-Quenta", "fr.velmora.quenta", "Velmora Quenta.exe"},
      {"lurne", "Velmora Lurne", "Velmora-Lurne", "fr.velmora.lurne", "Velmora Lurne.exe"},
      {"fendle", "Velmora Fendle", "Velmora-Fendle", "fr.velmora.fendle", "Velmora Fendle.exe"},
      {"pimrod", "Velmora Pimrod", "Velmora-Pimrod", "fr.velmora.pimrod", "Velmora Pimrod.exe"},
      {"qev", "Velmora Qev", "Velmora-Qev", "fr.velmora.qev", "Velmora Qev.exe"},
      {"harlo", "Velmora Harlo", "Velmora-Harlo", "fr.velmora.harlo", "Velmora Harlo.exe"},
  };
  // The key list and the expected rows must have the same length, so adding an app without
  // updating this table fails here.
  ASSERT_EQ(catalogue::toutes_les_cles.size(), std::size(attendu));
  for (std::size_t i = 0; i < std::size(attendu); ++i) {
    const AppKey cle = catalogue::toutes_les_cles[i];
    const catalogue::KnownApp& a = catalogue::app(cle);
    const Ligne& l = attendu[i];
    EXPECT_EQ(static_cast<std::size_t>(cle), i);
    EXPECT_EQ(a.key, cle);
    EXPECT_EQ(&catalogue::table()[i], &a);
    EXPECT_EQ(a.id, l.id);
    EXPECT_EQ(a.display_name, l.nom);
    EXPECT_EQ(a.file_name, l.fichier);
    EXPECT_EQ(a.macos_bundle_id, l.bundle) << l.id;
    EXPECT_EQ(a.windows_exe, l.exe) << l.id;
    EXPECT_EQ(catalogue::parse(l.id), cle);
    EXPECT_EQ(catalogue::fmt(cle), l.id);
  }
  // AppKey is one byte wide.
  static_assert(sizeof(AppKey) == 1);
}

TEST(Catalogue, ParseExactSeulement) {
  // parse accepts only the exact lowercase id: no case folding, no trimming, no prefix and no
  // trailing newline.
  for (const char* texte : {"Kellis", " kellis", "kellis ", "", "KELLIS", "kelli", "kellis\n"}) {
    EXPECT_EQ(catalogue::parse(texte), std::nullopt) << '"' << texte << '"';
  }
  // An embedded NUL right after the id is refused too, so the whole length is compared, not a C
  // string.
  EXPECT_EQ(catalogue::parse(std::string("kellis\0", 7)), std::nullopt);
}

TEST(Catalogue, AffichageEtCleDeTable) {
  std::ostringstream os;
  // operator<< writes the key's id.
  os << AppKey::Pimrod;
  EXPECT_EQ(os.str(), "pimrod");
  // AppKey can key an unordered_map, so a std::hash exists for it, and keys order by their place
  // in the table.
  std::unordered_map<AppKey, int> par_app{{AppKey::Qev, 1}, {AppKey::Harlo, 2}};
  EXPECT_EQ(par_app.at(AppKey::Harlo), 2);
  EXPECT_LT(AppKey::Vorn, AppKey::Harlo);
}

TEST(Catalogue, BundleIds) {
  // An app with no bundle ids listed accepts none, even a name of the usual form (see the last
  // three cases).
  EXPECT_TRUE(catalogue::app(AppKey::Vorn).bundle_ids().empty());
  EXPECT_EQ(catalogue::app(AppKey::Qev).bundle_ids(),
            (std::vector<std::string>{"fr.velmora.qev", "fr.velmorastudio.qev"}));

  struct Cas {
    AppKey cle;
    std::string bundle;
    bool accepte;
  };
  // A match must be exact and case-sensitive: another app's id, an upper-case form, a suffix, an
  // extra character or an empty string are all refused.
  const Cas cas[] = {
      {AppKey::Kellis, "fr.velmora.kellis", true},
      {AppKey::Kellis, "fr.velmorastudio.kellis", true},
      {AppKey::Kellis, "fr.velmorastudio.zindo", false},
      {AppKey::Kellis, "FR.VELMORA.KELLIS", false},
      {AppKey::Kellis, "fr.velmora.kellis.helper", false},
      {AppKey::Kellis, "fr.velmorastudio.kellisx", false},
      {AppKey::Kellis, "xfr.velmorastudio.kellis", false},
      {AppKey::Kellis, "", false},
      {AppKey::Vorn, "fr.velmora.vorn", false},
      {AppKey::Vorn, "fr.velmorastudio.vorn", false},
      {AppKey::Vorn, "", false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(catalogue::app(c.cle).accepts_bundle_id(c.bundle), c.accepte) << c.cle << " " << c.bundle;
  }
  // Every bundle id an app lists is one it accepts, and no other app's.
  for (AppKey cle : catalogue::toutes_les_cles) {
    for (const std::string& id : catalogue::app(cle).bundle_ids()) {
      for (AppKey autre : catalogue::toutes_les_cles) {
        EXPECT_EQ(catalogue::app(autre).accepts_bundle_id(id), autre == cle) << id;
      }
    }
  }
}
