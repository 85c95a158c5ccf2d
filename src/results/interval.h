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

/// The 97.5 % point of the standard normal distribution: a 95 % two-sided interval.
constexpr double kIntervalZ = 1.959963984540054;

/// The 95 % interval of the efficiency, each game scoring 1 (won), 1/3 (tied) or 0 (lost):
/// Agresti-Coull extended to ties. z²/2 won and z²/2 lost games are added to the games played;
/// the interval is the mean score of that sample plus or minus z times its standard deviation
/// over the square root of its size, cut to 0..100 and given in percent.
EfficiencyInterval efficiency_interval(const ScoreEntry& entry);
