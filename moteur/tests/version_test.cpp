// Versions: the lenient reading, the text form and the order used to offer
// updates.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "version.hpp"

using version::Version;

// Accepts one leading v or V and surrounding spaces, including non-breaking ones. Missing minor or
// patch become 0. Refuses leading zeros in numeric parts and in numeric pre-release fields, empty
// fields, and characters outside ASCII letters, digits and hyphen.
TEST(Version, LectureSouple) {
  struct Cas {
    std::string entree;
    std::optional<std::string> attendu;  // the text form, none when refused
  };
  // The largest value a 64-bit unsigned field holds. One more is refused at the end of the list.
  const std::string max = "18446744073709551615";
  const Cas cas[] = {
      {"1.2.3", "1.2.3"},
      {" v2.5 ", "2.5.0"},
      {"\u00A0V2.5\u202F\t", "2.5.0"},
      {"v1", "1.0.0"},
      {"0", "0.0.0"},
      {"1.4-beta.2", "1.4.0-beta.2"},
      {"3+7", "3.0.0+7"},
      {"1.2+b-1.2", "1.2.0+b-1.2"},
      {"1-rc.1+exp.sha.5114f85", "1.0.0-rc.1+exp.sha.5114f85"},
      {"1.2.3-alpha-1+001", "1.2.3-alpha-1+001"},
      {"1.2.3-0.a", "1.2.3-0.a"},
      {max + "." + max + "." + max, max + "." + max + "." + max},
      // Refused.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"v", std::nullopt},
      {"vv1", std::nullopt},
      {"Vv1", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.02", std::nullopt},
      {"1. 2.3", std::nullopt},
      {"1 .2", std::nullopt},
      {"1..3", std::nullopt},
      {"1.", std::nullopt},
      {".1", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3+a..b", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1.2.3-é", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.x.3", std::nullopt},
      {"1.2.3 beta", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"1.18446744073709551616.0", std::nullopt},
  };
  for (const auto& c : cas) {
    const auto v = Version::parse(c.entree);
    // Stops at the first accept/refuse mismatch, so fmt is never called on a missing value.
    ASSERT_EQ(v.has_value(), c.attendu.has_value()) << '"' << c.entree << '"';
    if (v) {
      EXPECT_EQ(v->fmt(), *c.attendu) << c.entree;
    }
  }
}

// 64 bytes pass and 65 fail, whether or not spaces and a "v" surround the text.
TEST(Version, LongueurLimiteeA64Octets) {
  // Length counts after trimming and dropping the "v".
  const std::string a_64 = "1.2.3-" + std::string(58, 'a');
  ASSERT_EQ(a_64.size(), 64u);
  EXPECT_TRUE(Version::parse(a_64));
  EXPECT_TRUE(Version::parse("  v" + a_64 + "\n"));
  EXPECT_FALSE(Version::parse(a_64 + "a"));
  EXPECT_FALSE(Version::parse("v" + a_64 + "a"));
  // Padding may make the text longer than 64 bytes; only the input counts.
  const std::string court = "1+" + std::string(62, 'b');
  ASSERT_EQ(court.size(), 64u);
  EXPECT_TRUE(Version::parse(court));
  EXPECT_FALSE(Version::parse("1+" + std::string(63, 'b')));
}

TEST(Version, ChampsEtEgalite) {
  const auto v = Version::parse("v10.20.30-rc.1+build.007");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 10u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 30u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007"}));
  EXPECT_EQ(*Version::parse("1.2"), *Version::parse("1.2.0"));
  // Build text is compared as written, so "1" and "01" differ, and a build part makes a version
  // unequal to one without.
  EXPECT_NE(*Version::parse("1.2.0+1"), *Version::parse("1.2.0+01"));
  EXPECT_NE(*Version::parse("1.2.0+1"), *Version::parse("1.2.0"));
}

TEST(Version, OrdreStrictementCroissant) {
  // Each version ranks strictly above the one before it.
  const char* suite[] = {
      "0.9.9",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-10.0",
      "1.0.0-A",
      "1.0.0-alpha",
      "1.0.0-alpha+1",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.0+0",
      "1.0.0+1",
      "1.0.0+01",
      "1.0.0+001",
      "1.0.0+2",
      "1.0.0+10",
      "1.0.0+10.a",
      "1.0.0+A",
      "1.0.0+a",
      "1.0.0+a.0",
      "1.0.1",
      "1.1.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  // Compares every pair in both directions, so the order must be total and consistent. Build parts
  // take part here: 1.0.0 ranks below 1.0.0+0, and 1 < 01 < 001 < 2.
  for (std::size_t i = 0; i < std::size(suite); ++i) {
    for (std::size_t j = 0; j < std::size(suite); ++j) {
      const Version a = *Version::parse(suite[i]);
      const Version b = *Version::parse(suite[j]);
      EXPECT_EQ(a <=> b, i <=> j) << suite[i] << " vs " << suite[j];
      EXPECT_EQ(a == b, i == j) << suite[i] << " vs " << suite[j];
    }
  }
}

TEST(Version, IsNewer) {
  struct Cas {
    std::string actuelle, candidate;
    bool plus_recente;
  };
  // Follows the same order: a pre-release is older than its release, a higher build is newer, and
  // "1.2" equals "v1.2.0".
  const Cas cas[] = {
      {"1.2.0", "1.2.0-beta.1", false},
      {"1.2.0-beta.1", "1.2.0", true},
      {"1.2.0-beta.2", "1.2.0-beta.10", true},
      {"1.2.0+1", "1.2.0+2", true},
      {"1.2.0", "1.2.0", false},
      {"1.2", "v1.2.0", false},
      {"1.2.0", "1.10.0", true},
      {"2.0.0", "1.99.99", false},
      {"1.2.0", "1.2.0+1", true},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(version::is_newer(*Version::parse(c.actuelle), *Version::parse(c.candidate)), c.plus_recente)
        << c.actuelle << " -> " << c.candidate;
  }
}
