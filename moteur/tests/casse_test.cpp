// Unicode case mappings: full mappings beyond ASCII and Latin-1, and
// ill-formed input kept readable.
#include <gtest/gtest.h>

#include "casse.hpp"

// Full mappings may change length: ß upper-cases to "SS". The titlecase digraph ǅ maps to its
// upper and lower forms. Accented Greek keeps its accent in upper case (ί gives Ί).
TEST(Casse, MajusculesEtMinuscules) {
  struct Cas { std::string entree, majuscules, minuscules; };
  const Cas cas[] = {
      {"straße", "STRASSE", "straße"},
      {"Élodie", "ÉLODIE", "élodie"},
      {"Дмитрий Орлов", "ДМИТРИЙ ОРЛОВ", "дмитрий орлов"},
      {"Σοφία", "ΣΟΦΊΑ", "σοφία"},
      {"ǅ", "Ǆ", "ǆ"},
      {"", "", ""},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(casse::majuscules(c.entree), c.majuscules) << c.entree;
    EXPECT_EQ(casse::minuscules(c.entree), c.minuscules) << c.entree;
  }
}

TEST(Casse, SequenceMalFormeeRemplacee) {
  // The invalid 0xFF byte becomes U+FFFD (bytes EF BF BD), and the letters around it are still
  // mapped.
  EXPECT_EQ(casse::majuscules("a\xff" "b"), "A\xEF\xBF\xBD" "B");
}

TEST(Casse, LettresEtChiffresDeToutesLesEcritures) {
  // Letters and digits of any script count, including a CJK ideograph, an Arabic-Indic digit and
  // the Roman numeral Ⅻ.
  for (char32_t c : {U'a', U'Z', U'7', U'é', U'Д', U'σ', U'ß', U'中', U'٣', U'Ⅻ'}) {
    EXPECT_TRUE(casse::lettre_ou_chiffre(c)) << static_cast<unsigned>(c);
  }
  // Spaces (the no-break space among them), punctuation, symbols, an emoji and 0x110000, one past
  // the last Unicode code point, do not count.
  for (char32_t c : {U' ', U'-', U'«', U'\u00A0', U'\u2318', U'\U0001F600', char32_t{0x110000}}) {
    EXPECT_FALSE(casse::lettre_ou_chiffre(c)) << static_cast<unsigned>(c);
  }
}
