// Release notes: readable dates, title lines and check times.
#include <gtest/gtest.h>

#include <ctime>

#include "ecrans/mises_a_jour.hpp"
#include "ecrans/nouveautes.hpp"

namespace {

using namespace std::chrono;

TEST(Nouveautes, DateLisible) {
  struct Cas {
    const char* date;
    const char* attendu;
  } cas[] = {
      {"2025-02-07", "7 févr. 2025"},
      {"  2025-02-07 \n", "7 févr. 2025"},
      {"2025-02-07T10:00:00Z", "7 févr. 2025"},
      {"2024-12-25", "25 déc. 2024"},
      {"2024-08-01", "1 août 2024"},
      {" bientôt ", "bientôt"},
      {"2025-13-01", "2025-13-01"},
      {"2025-02-30", "2025-02-30"},
      {"", ""},
  };
  for (const Cas& c : cas) EXPECT_EQ(ecrans::nouveautes::date_lisible(c.date), c.attendu) << c.date;
}

TEST(Nouveautes, Titre) {
  auto release = [](std::string titre, std::string version) {
    modele::Version v;
    v.titre = std::move(titre);
    v.version = std::move(version);
    return v;
  };
  // A title already holding the version is shown alone; otherwise " · version" follows it. A blank
  // title gives an empty line.
  EXPECT_EQ(ecrans::nouveautes::titre(release(" Kellis 2.1 ", "2.1")), "Kellis 2.1");
  EXPECT_EQ(ecrans::nouveautes::titre(release("Printemps", "2.1.0")), "Printemps · 2.1.0");
  EXPECT_EQ(ecrans::nouveautes::titre(release("   ", "2.1.0")), "");
}

system_clock::time_point local(int annee, int mois, int jour, int heure, int minute) {
  std::tm tm{};
  tm.tm_year = annee - 1900;
  tm.tm_mon = mois - 1;
  tm.tm_mday = jour;
  tm.tm_hour = heure;
  tm.tm_min = minute;
  // tm_isdst = −1 lets mktime work out summer time, so the times are local wall-clock times.
  tm.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&tm));
}

TEST(Nouveautes, DateVerification) {
  const auto maintenant = local(2025, 11, 6, 10, 0);
  using ecrans::autres::date_verification;
  // The same day reads "aujourd'hui", the day before "hier", and any other day, even a later one,
  // "le dd/mm". Hours have no leading zero; minutes have two digits.
  EXPECT_EQ(date_verification(local(2025, 11, 6, 9, 5), maintenant), "aujourd'hui à 9 h 05");
  EXPECT_EQ(date_verification(local(2025, 11, 5, 23, 59), maintenant), "hier à 23 h 59");
  EXPECT_EQ(date_verification(local(2025, 11, 3, 18, 40), maintenant), "le 03/11 à 18 h 40");
  EXPECT_EQ(date_verification(local(2025, 11, 7, 8, 0), maintenant), "le 07/11 à 8 h 00");
  // Across a year's end.
  EXPECT_EQ(date_verification(local(2025, 12, 31, 22, 0), local(2026, 1, 1, 0, 30)), "hier à 22 h 00");
}

}  // namespace
