// The install job's shared state: forward-only phases and the first result.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "telechargement_etat.hpp"

namespace {

using telechargement::Phase;
using telechargement::Shared;
using erreur::Erreur;

// A fixed installed app; two calls compare equal, which the equality checks on stored results rely
// on.
detection::Installed installee() {
  return {"/Applications/Velmora Kellis.app", "fr.velmora.kellis", version::Version::parse("1.4.0"),
          detection::Location::Systeme, catalogue::AppKey::Kellis};
}

// A new job starts in the download phase with nothing received, no result and both flags clear.
// The total is the one passed in, and inactivity is measured from construction, so it is well
// under 5 s.
TEST(Shared, EtatInitial) {
  Shared s("kellis", catalogue::AppKey::Kellis, 1234);
  EXPECT_EQ(s.id, "kellis");
  EXPECT_EQ(s.total, 1234u);
  EXPECT_EQ(s.received.load(), 0u);
  EXPECT_EQ(s.phase(), Phase::Telechargement);
  EXPECT_FALSE(s.is_finished());
  EXPECT_FALSE(s.result().has_value());
  EXPECT_FALSE(s.cancel.load());
  EXPECT_FALSE(s.abort.load());
  EXPECT_LT(s.inactivite(), std::chrono::seconds(5));
}

// Only the first finish stores its result and returns true. Later ones, failure or success, return
// false and change neither the result nor the phase.
TEST(Shared, PremierResultatGagne) {
  Shared s("kellis", catalogue::AppKey::Kellis, 10);
  EXPECT_TRUE(s.finish(Echec{Erreur::bloque()}));
  EXPECT_FALSE(s.finish(Echec{Erreur::annule()}));
  EXPECT_FALSE(s.finish(installee()));
  EXPECT_EQ(s.phase(), Phase::Echoue);
  ASSERT_TRUE(s.result().has_value());
  ASSERT_FALSE(s.result()->ok());
  EXPECT_EQ(s.result()->erreur(), Erreur::bloque());
  // Read twice, the stored result stays.
  EXPECT_EQ(s.result()->erreur(), Erreur::bloque());
  EXPECT_TRUE(s.is_finished());
}

TEST(Shared, SuccesPasseATermine) {
  Shared s("kellis", catalogue::AppKey::Kellis, 10);
  s.set_phase(Phase::Verification);
  s.set_phase(Phase::Installation);
  EXPECT_TRUE(s.finish(installee()));
  EXPECT_EQ(s.phase(), Phase::Termine);
  ASSERT_TRUE(s.result()->ok());
  EXPECT_EQ(**s.result(), installee());
}

// Each case uses a fresh job. set_phase only moves forward, so Installation then Verification ends
// at Installation, and it never sets Termine or Echoue. After a failure has been stored, later
// set_phase calls leave Echoue in place.
TEST(Shared, LesPhasesNeReculentJamais) {
  struct Cas {
    std::vector<Phase> demandes;
    bool finir_en_echec;
    Phase attendue;
  };
  const Cas cas[] = {
      {{Phase::Verification}, false, Phase::Verification},
      {{Phase::Installation, Phase::Verification}, false, Phase::Installation},
      {{Phase::Verification, Phase::Telechargement}, false, Phase::Verification},
      // Done and failed only come with a result.
      {{Phase::Termine}, false, Phase::Telechargement},
      {{Phase::Echoue}, false, Phase::Telechargement},
      // A failure before the download goes straight to failed, and stays there.
      {{}, true, Phase::Echoue},
      {{Phase::Verification}, true, Phase::Echoue},
  };
  for (const Cas& c : cas) {
    Shared s("zindo", catalogue::AppKey::Zindo, 1);
    if (c.finir_en_echec) {
      for (Phase p : c.demandes) s.set_phase(p);
      ASSERT_TRUE(s.finish(Echec{Erreur::reseau("x")}));
      // The worker going on after the watchdog ended the job must not revive it.
      s.set_phase(Phase::Verification);
      s.set_phase(Phase::Installation);
    } else {
      for (Phase p : c.demandes) s.set_phase(p);
    }
    EXPECT_EQ(s.phase(), c.attendue);
  }
}

// Eight threads race, odd ones finishing with success and even ones with cancellation. Exactly one
// finish may store its result, and the final phase must match whichever kind won.
TEST(Shared, ConcurrenceUnSeulResultat) {
  Shared s("morva", catalogue::AppKey::Morva, 1);
  std::vector<std::thread> fils;
  std::atomic<int> stockes{0};
  for (int i = 0; i < 8; ++i) {
    fils.emplace_back([&, i] {
      s.touch();
      s.set_phase(Phase::Verification);
      if (s.finish(i % 2 ? telechargement::ResultatJob(installee()) : Echec{Erreur::annule()})) ++stockes;
      (void)s.phase();
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(stockes.load(), 1);
  const auto r = s.result();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(s.phase(), r->ok() ? Phase::Termine : Phase::Echoue);
}

}  // namespace
