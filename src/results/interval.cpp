#include "results/interval.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

EfficiencyEstimate efficiency_estimate(const ScoreEntry& entry) {
  const int64_t games = entry.games, wins = entry.wins, ties = entry.ties;
  const int64_t losses = games - wins - ties;
  EfficiencyEstimate estimate;
  if (games <= 0 || wins < 0 || ties < 0 || losses < 0) return estimate;

  // The added games keep the variance above 0 at all wins, all ties or all losses, where the
  // plain normal interval would shrink to a point after a handful of games.
  const double added = kIntervalZ * kIntervalZ / 2.0;
  const double size = static_cast<double>(games) + 2.0 * added;
  const double won = static_cast<double>(wins) + added;
  const double tied = static_cast<double>(ties);
  const double mean = (won + tied / 3.0) / size;
  const double mean_of_squares = (won + tied / 9.0) / size;
  estimate.defined = true;
  estimate.mean = mean;
  estimate.mean_variance = std::max(0.0, mean_of_squares - mean * mean) / size;
  return estimate;
}

EfficiencyInterval efficiency_interval(const ScoreEntry& entry) {
  const EfficiencyEstimate estimate = efficiency_estimate(entry);
  EfficiencyInterval interval;
  if (!estimate.defined) return interval;
  const double half_width = kIntervalZ * std::sqrt(estimate.mean_variance);
  interval.defined = true;
  interval.low = 100.0 * std::max(0.0, estimate.mean - half_width);
  interval.high = 100.0 * std::min(1.0, estimate.mean + half_width);
  return interval;
}

double likelihood_ahead(const ScoreEntry& first, const ScoreEntry& second) {
  const EfficiencyEstimate a = efficiency_estimate(first), b = efficiency_estimate(second);
  if (!a.defined || !b.defined) return -1;
  const double spread = std::sqrt(a.mean_variance + b.mean_variance);
  if (spread <= 0) return a.mean > b.mean ? 1.0 : a.mean < b.mean ? 0.0 : 0.5;
  // The normal distribution's integral up to the difference in standard deviations.
  return 0.5 * std::erfc(-(a.mean - b.mean) / spread / std::sqrt(2.0));
}
