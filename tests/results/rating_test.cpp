#include "results/rating.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "results/interval.h"
#include "results/pairs.h"
#include "results/standings.h"

namespace {

// A tournament of robots of known strengths, scored as the engine's runs would be: every group
// of the schedule meets for some matches; in each, the robots' strengths plus an effect shared
// by the encounter's matches (its arena, its start) plus chance decide who survives. The winner
// alone survives, or the first two tie.
struct Simulated {
  Tournament t;
  std::vector<double> strength;  // the truth, by roster index
};

Simulated simulate(std::mt19937& random, int robots, int group, int matches, double spread,
                   double shared, bool gauntlet) {
  Simulated s;
  s.t.robot_count = static_cast<int16_t>(robots);
  s.t.matches_per_encounter = static_cast<int16_t>(matches);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::extreme_value_distribution<double> chance(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  for (int r = 0; r < robots; ++r) {
    s.t.roster[r] = "r" + std::to_string(r) + ".r ";
    s.strength.push_back(spread * normal(random));
  }
  std::vector<std::vector<uint8_t>> encounters;
  // Every group, or with a gauntlet (L=1) every group that holds robot 0.
  std::vector<bool> pick(robots, false);
  std::fill(pick.begin(), pick.begin() + group, true);
  do {
    std::vector<uint8_t> seats;
    for (int r = 0; r < robots; ++r)
      if (pick[r]) seats.push_back(static_cast<uint8_t>(r));
    if (!gauntlet || seats[0] == 0) encounters.push_back(seats);
  } while (std::prev_permutation(pick.begin(), pick.end()));
  for (const std::vector<uint8_t>& seats : encounters) {
    std::vector<double> form;
    for (uint8_t r : seats) form.push_back(s.strength[r] + shared * normal(random));
    std::vector<int> wins(seats.size()), ties(seats.size());
    for (int m = 0; m < matches; ++m) {
      std::vector<std::size_t> place(seats.size());
      std::iota(place.begin(), place.end(), 0);
      std::vector<double> score;
      for (double f : form) score.push_back(f + chance(random));
      std::sort(place.begin(), place.end(),
                [&](std::size_t a, std::size_t b) { return score[a] > score[b]; });
      if (uniform(random) < 0.2) {
        ++ties[place[0]];
        ++ties[place[1]];
      } else {
        ++wins[place[0]];
      }
    }
    add_run_to_pairs(s.t, seats, matches, wins, ties);
    for (std::size_t k = 0; k < seats.size(); ++k) {
      ScoreEntry& entry = s.t.scoreboard[seats[k]];
      entry.games += matches;
      entry.wins += wins[k];
      entry.ties += ties[k];
    }
  }
  return s;
}

}  // namespace

TEST(Rating, ABeatenChallengerIsPlacedBelowTheRobotThatBeatIt) {
  // o.r beat g.r 6-4 in their only games; g.r beat the others 9-1.
  Tournament t;
  t.robot_count = 4;
  pair_entry_to_change(t, 0, 1) = {10, 4, 0};
  pair_entry_to_change(t, 1, 0) = {10, 6, 0};
  for (int r = 2; r < 4; ++r) {
    pair_entry_to_change(t, 0, r) = {10, 9, 0};
    pair_entry_to_change(t, r, 0) = {10, 1, 0};
  }
  const Ratings ratings = fit_ratings(t);
  ASSERT_TRUE(ratings.defined);
  EXPECT_GT(ratings.theta[1], ratings.theta[0]);
  EXPECT_GT(ratings.theta[0], ratings.theta[2]);
  EXPECT_NEAR(ratings.theta[2], ratings.theta[3], 1e-9);
  const double ahead = rating_ahead(ratings, 1, 0);
  EXPECT_GT(ahead, 0.5);
  EXPECT_LT(ahead, 0.9);  // 6-4 is far from settled
  const RatingInterval interval = rating_interval(ratings, 1);
  EXPECT_LT(interval.low, rating_share(ratings.theta[1]));
  EXPECT_GT(interval.high, rating_share(ratings.theta[1]));
}

TEST(Rating, NothingWithoutGamesTogether) {
  Tournament t;
  t.robot_count = 3;
  EXPECT_FALSE(fit_ratings(t).defined);
  EXPECT_LT(rating_ahead(fit_ratings(t), 0, 1), 0);
  // All won: finite, thanks to the prior.
  pair_entry_to_change(t, 0, 1) = {10, 10, 0};
  pair_entry_to_change(t, 1, 0) = {10, 0, 0};
  const Ratings ratings = fit_ratings(t);
  ASSERT_TRUE(ratings.defined);
  EXPECT_TRUE(std::isfinite(ratings.theta[0]));
  EXPECT_FALSE(ratings.rated[2]);
  EXPECT_LT(rating_ahead(ratings, 0, 2), 0);
}

// Printed likelihoods against the truth, over many simulated tournaments of close robots with an
// effect shared by each encounter's matches: of the neighbours printed 90 to 95 % ahead, about
// as many are truly ahead; and in gauntlets the rating misorders no more pairs than efficiency.
TEST(Rating, SimulatedTournamentsOfKnownStrengths) {
  std::mt19937 random(20270103);
  double printed = 0, right = 0, efficiency_printed = 0, efficiency_right = 0;
  int in_band = 0, efficiency_in_band = 0;
  for (int run = 0; run < 1000; ++run) {
    const Simulated s = simulate(random, 10, 4, 10, 0.25, 0.3, false);
    const Ratings ratings = fit_ratings(s.t);
    ASSERT_TRUE(ratings.defined);
    const std::vector<int> order = rank_order(s.t);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      const int a = order[i], b = order[i + 1];
      const bool truly = s.strength[a] > s.strength[b];
      const double ahead = rating_ahead(ratings, a, b);
      if (ahead >= 0.90 && ahead <= 0.95) {
        printed += ahead;
        right += truly;
        ++in_band;
      }
      const double plain = likelihood_ahead(s.t.scoreboard[a], s.t.scoreboard[b]);
      if (plain >= 0.90 && plain <= 0.95) {
        efficiency_printed += plain;
        efficiency_right += truly;
        ++efficiency_in_band;
      }
    }
  }
  const double mean_printed = 100 * printed / in_band, truth = 100 * right / in_band;
  std::printf("rating: %d neighbours printed 90-95 %%, mean %.1f %%, truly ahead %.1f %%\n",
              in_band, mean_printed, truth);
  std::printf("efficiency: %d neighbours printed 90-95 %%, mean %.1f %%, truly ahead %.1f %%\n",
              efficiency_in_band, 100 * efficiency_printed / std::max(1, efficiency_in_band),
              100 * efficiency_right / std::max(1, efficiency_in_band));
  ASSERT_GT(in_band, 300);  // enough for a proportion within a point or two
  EXPECT_NEAR(truth, mean_printed, 3.0);

  int rating_wrong = 0, efficiency_wrong = 0, compared = 0;
  int challenger_rating_wrong = 0, challenger_efficiency_wrong = 0, challenger_compared = 0;
  for (int run = 0; run < 400; ++run) {
    const Simulated s = simulate(random, 10, 4, 10, 0.4, 0.3, true);
    const Ratings ratings = fit_ratings(s.t);
    ASSERT_TRUE(ratings.defined);
    for (int a = 0; a < s.t.robot_count; ++a)
      for (int b = a + 1; b < s.t.robot_count; ++b) {
        const bool truly = s.strength[a] > s.strength[b];
        const bool rating_misordered = (ratings.theta[a] > ratings.theta[b]) != truly;
        const bool efficiency_misordered =
            efficiency_above(s.t.scoreboard[a], s.t.scoreboard[b]) != truly;
        rating_wrong += rating_misordered;
        efficiency_wrong += efficiency_misordered;
        ++compared;
        if (a == 0) {  // the challenger against each
          challenger_rating_wrong += rating_misordered;
          challenger_efficiency_wrong += efficiency_misordered;
          ++challenger_compared;
        }
      }
  }
  std::printf("gauntlets: pairs misordered %.1f %% by efficiency, %.1f %% by rating\n",
              100.0 * efficiency_wrong / compared, 100.0 * rating_wrong / compared);
  std::printf("the challenger against each: %.1f %% by efficiency, %.1f %% by rating\n",
              100.0 * challenger_efficiency_wrong / challenger_compared,
              100.0 * challenger_rating_wrong / challenger_compared);
  EXPECT_LE(rating_wrong, efficiency_wrong);
  EXPECT_LE(challenger_rating_wrong, challenger_efficiency_wrong);
}
