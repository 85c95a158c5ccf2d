#pragma once
// The 95 % interval of a robot's efficiency.
#include "record/tournament.h"

/// An interval of efficiencies in percent; not defined without games or for counters that are
/// no sample of games (a negative count, more wins and ties than games).
struct EfficiencyInterval {
  bool defined = false;
  double low = 0;   // lower end, 0 to 100
  double high = 0;  // upper end, 0 to 100
};

/// The mean score per game and the variance of that mean under the interval's model, each game
/// scoring 1, 1/3 or 0; not defined where the interval is not.
struct EfficiencyEstimate {
  bool defined = false;
  double mean = 0;           // 0 to 1
  double mean_variance = 0;  // variance of the mean
};

/// The 97.5 % point of the standard normal distribution: a 95 % two-sided interval.
constexpr double kIntervalZ = 1.959963984540054;

/// The 95 % interval of the efficiency, each game scoring 1 (won), 1/3 (tied) or 0 (lost):
/// Agresti-Coull extended to ties. z²/2 won and z²/2 lost games are added to the games played;
/// the interval is the mean score of that sample plus or minus z times its standard deviation
/// over the square root of its size, cut to 0..100 and given in percent.
EfficiencyInterval efficiency_interval(const ScoreEntry& entry);
/// The estimate behind efficiency_interval: z²/2 won and z²/2 lost games added to those played.
EfficiencyEstimate efficiency_estimate(const ScoreEntry& entry);
/// The likelihood of superiority: the probability, under the same model, that the first robot's
/// true efficiency is above the second's, 0 to 1; negative when either estimate is not defined.
double likelihood_ahead(const ScoreEntry& first, const ScoreEntry& second);
