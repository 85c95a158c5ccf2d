#include "results/interval.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "results/standings.h"

namespace {

// Worked by hand with z = 1.959964, z² = 3.841459, a = z²/2 = 1.920729 added won and lost games:
//   size = games + z², mean = (wins + a + ties/3) / size,
//   variance = (wins + a + ties/9) / size - mean², half = z * sqrt(variance / size).
// 12 games, 7 won, 2 tied: size 15.841459, mean 9.587396 / 15.841459 = 0.605209,
//   variance 9.142951 / 15.841459 - 0.366278 = 0.210876, half = z * 0.115376 = 0.226133.
struct Case {
  const char* name;
  int32_t games, wins, ties;
  double low, high;
};

const Case kCases[] = {
    {"one game won", 1, 1, 0, 16.7499, 100.0},      // mean 0.603275 + 0.5 passes 1: cut
    {"all ten won", 10, 10, 0, 67.9113, 100.0},     // mean 0.861234, variance 0.119510
    {"all ten lost", 10, 0, 0, 0.0, 32.0887},       // the mirror of all won
    {"all ten tied", 10, 0, 10, 23.5360, 52.3817},  // mean 0.379589, variance 0.074953
    {"all three tied", 3, 0, 3, 13.9410, 71.4423},  // few games: wide, not a point
    {"a mix of twelve", 12, 7, 2, 37.9076, 83.1342},
    {"a mix of a hundred", 100, 50, 20, 47.7525, 65.0875},
};

TEST(EfficiencyInterval, HandComputedCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ScoreEntry entry{c.games, c.wins, c.ties};
    EfficiencyInterval interval = efficiency_interval(entry);
    ASSERT_TRUE(interval.defined);
    EXPECT_NEAR(interval.low, c.low, 1e-4);
    EXPECT_NEAR(interval.high, c.high, 1e-4);
    // The efficiency of scores.txt lies inside its interval.
    const double shown = efficiency(entry);
    EXPECT_LE(interval.low, shown + 1e-4);
    EXPECT_GE(interval.high, shown - 1e-4);
  }
}

TEST(EfficiencyInterval, HoldsTheEfficiencyOfEveryRecordOfUpTo60Games) {
  for (int32_t games = 1; games <= 60; ++games)
    for (int32_t wins = 0; wins <= games; ++wins)
      for (int32_t ties = 0; wins + ties <= games; ++ties) {
        const ScoreEntry entry{games, wins, ties};
        const EfficiencyInterval interval = efficiency_interval(entry);
        const double shown = efficiency(entry);
        if (!interval.defined || interval.low > shown + 1e-4 || interval.high < shown - 1e-4 ||
            interval.low < 0 || interval.high > 100) {
          ADD_FAILURE() << games << " games, " << wins << " won, " << ties
                        << " tied: " << interval.low << " to " << interval.high << " for " << shown;
          return;
        }
      }
}

TEST(EfficiencyInterval, NoIntervalWithoutASampleOfGames) {
  const struct {
    const char* name;
    ScoreEntry entry;
  } cases[] = {
      {"no games", {0, 0, 0}},
      {"negative games", {-4, 0, 0}},
      {"negative wins", {10, -1, 0}},
      {"negative ties", {10, 0, -1}},
      {"more wins and ties than games", {10, 8, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(efficiency_interval(c.entry).defined);
  }
}

TEST(EfficiencyInterval, NarrowsAsGamesGrowAndStaysInRange) {
  double previous_width = 101;
  for (int32_t games : {3, 30, 300, 3000, 30000}) {
    SCOPED_TRACE(games);
    EfficiencyInterval interval = efficiency_interval({games, games / 3, games / 3});
    EXPECT_GE(interval.low, 0.0);
    EXPECT_LE(interval.high, 100.0);
    EXPECT_LT(interval.high - interval.low, previous_width);
    previous_width = interval.high - interval.low;
  }
  EXPECT_LT(previous_width, 1.0);
}

}  // namespace

TEST(LikelihoodAhead, FollowsTheIntervalsModel) {
  const ScoreEntry strong{100, 60, 10}, weak{100, 40, 10}, none{0, 0, 0};
  EXPECT_DOUBLE_EQ(likelihood_ahead(strong, strong), 0.5);
  // Whichever comes first, the two figures add up to one.
  EXPECT_NEAR(likelihood_ahead(strong, weak) + likelihood_ahead(weak, strong), 1.0, 1e-12);
  // By hand: means 0.6284 and 0.4358 over 103.84 games, standard errors 0.0452 and 0.0465.
  EXPECT_NEAR(likelihood_ahead(strong, weak), 0.9985, 1e-4);
  // More games settle the same efficiencies further.
  EXPECT_GT(likelihood_ahead({1000, 600, 100}, {1000, 400, 100}), likelihood_ahead(strong, weak));
  EXPECT_LT(likelihood_ahead(none, strong), 0);
  EXPECT_LT(likelihood_ahead(strong, none), 0);
}
