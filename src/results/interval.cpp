#include "results/interval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

EfficiencyInterval efficiency_interval(const ScoreEntry& entry) {
  const int64_t games = entry.games, wins = entry.wins, ties = entry.ties;
  const int64_t losses = games - wins - ties;
  EfficiencyInterval interval;
  if (games <= 0 || wins < 0 || ties < 0 || losses < 0) return interval;

  // The added games keep the variance above 0 at all wins, all ties or all losses, where the
  // plain normal interval would shrink to a point after a handful of games.
  const double added = kIntervalZ * kIntervalZ / 2.0;
  const double size = static_cast<double>(games) + 2.0 * added;
  const double won = static_cast<double>(wins) + added;
  const double tied = static_cast<double>(ties);
  const double mean = (won + tied / 3.0) / size;
  const double mean_of_squares = (won + tied / 9.0) / size;
  const double variance = std::max(0.0, mean_of_squares - mean * mean);
  const double half_width = kIntervalZ * std::sqrt(variance / size);

  interval.defined = true;
  interval.low = 100.0 * std::max(0.0, mean - half_width);
  interval.high = 100.0 * std::min(1.0, mean + half_width);
  return interval;
}
