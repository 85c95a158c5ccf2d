#include "results/rating.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "results/interval.h"
#include "results/pairs.h"

namespace {

// Two virtual ties against the prior's robot: its points on either side.
constexpr double kPriorPoints = 2.0 / 3.0;
constexpr int kMostSteps = 50;

double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Solves a x = b in place for a symmetric positive definite a (n x n, row-major) by Cholesky;
// with inverse, a is replaced by its inverse and b is ignored. False when a is not definite.
bool cholesky(std::vector<double>& a, std::size_t n, std::vector<double>* b, bool inverse) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0)) return false;
    d = std::sqrt(d);
    a[j * n + j] = d;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / d;
    }
  }
  // L is in the lower triangle. Solve L y = e, then L^T x = y, for b or every unit vector.
  auto solve = [&](std::vector<double>& x) {
    for (std::size_t i = 0; i < n; ++i) {
      double s = x[i];
      for (std::size_t k = 0; k < i; ++k) s -= a[i * n + k] * x[k];
      x[i] = s / a[i * n + i];
    }
    for (std::size_t i = n; i-- > 0;) {
      double s = x[i];
      for (std::size_t k = i + 1; k < n; ++k) s -= a[k * n + i] * x[k];
      x[i] = s / a[i * n + i];
    }
  };
  if (!inverse) {
    solve(*b);
    return true;
  }
  std::vector<double> result(n * n);
  std::vector<double> column(n);
  for (std::size_t c = 0; c < n; ++c) {
    std::fill(column.begin(), column.end(), 0.0);
    column[c] = 1;
    solve(column);
    for (std::size_t i = 0; i < n; ++i) result[i * n + c] = column[i];
  }
  a = std::move(result);
  return true;
}

}  // namespace

double rating_share(double theta) { return 100.0 * logistic(theta); }

Ratings fit_ratings(const Tournament& t) {
  Ratings ratings;
  const std::size_t n = static_cast<std::size_t>(std::max<int>(t.robot_count, 0));
  ratings.theta.assign(n, 0.0);
  ratings.rated.assign(n, false);
  // Points of i against j in their matches together, a win 1 and a tie 1/3.
  std::vector<double> points(n * n, 0.0);
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      const PairEntry e = pair_entry(t, static_cast<int>(i), static_cast<int>(j));
      if (e.games <= 0 || e.wins < 0 || e.ties < 0) continue;
      points[i * n + j] = e.wins + e.ties / 3.0;
    }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (points[i * n + j] + points[j * n + i] > 0) {
        ratings.rated[i] = ratings.rated[j] = true;
        ++pairs;
      }
  if (pairs == 0) return ratings;

  // Newton's method on the log-likelihood with the prior, which is concave: each step solves
  // the information against the gradient.
  std::vector<double> information(n * n), step(n);
  auto fill = [&](std::vector<double>& info, std::vector<double>& gradient) {
    std::fill(info.begin(), info.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      const double p = logistic(ratings.theta[i]);
      gradient[i] = kPriorPoints * (1 - p) - kPriorPoints * p;
      info[i * n + i] = 2 * kPriorPoints * p * (1 - p);
    }
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 1; j < n; ++j) {
        const double a = points[i * n + j], b = points[j * n + i];
        if (a + b <= 0) continue;
        const double p = logistic(ratings.theta[i] - ratings.theta[j]);
        const double g = a - (a + b) * p, w = (a + b) * p * (1 - p);
        gradient[i] += g;
        gradient[j] -= g;
        info[i * n + i] += w;
        info[j * n + j] += w;
        info[i * n + j] -= w;
        info[j * n + i] -= w;
      }
  };
  for (int s = 0; s < kMostSteps; ++s) {
    fill(information, step);
    if (!cholesky(information, n, &step, false)) return ratings;
    double largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      ratings.theta[i] += std::clamp(step[i], -2.0, 2.0);
      largest = std::max(largest, std::fabs(step[i]));
    }
    if (largest < 1e-9) break;
  }
  fill(information, step);
  // Pearson's dispersion over the pairs: their results vary more than independent matches would.
  double pearson = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) {
      const double a = points[i * n + j], b = points[j * n + i];
      if (a + b <= 0) continue;
      const double p = logistic(ratings.theta[i] - ratings.theta[j]);
      const double expected = (a + b) * p, variance = (a + b) * p * (1 - p);
      if (variance > 0) pearson += (a - expected) * (a - expected) / variance;
    }
  std::size_t robots = 0;
  for (bool rated : ratings.rated) robots += rated ? 1 : 0;
  if (pairs > robots)
    ratings.dispersion = std::max(1.0, pearson / static_cast<double>(pairs - robots));
  if (!cholesky(information, n, nullptr, true)) return ratings;
  // With four robots a match counts in each of a robot's three pairs: its results against the
  // three are one outcome, not three. Each robot's share of the covariance is widened by the
  // pairs per match it played (the matches of its pairs over its own matches), which is 1 face
  // to face.
  std::vector<double> overlap(n, 1.0);
  for (std::size_t i = 0; i < n; ++i) {
    double shared = 0;
    for (std::size_t j = 0; j < n; ++j)
      if (j != i)
        shared += std::max(0, pair_entry(t, static_cast<int>(i), static_cast<int>(j)).games);
    const double own = t.scoreboard[i].games;
    if (own > 0 && shared > own) overlap[i] = shared / own;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      information[i * n + j] *= ratings.dispersion * std::sqrt(overlap[i] * overlap[j]);
  ratings.cov = std::move(information);
  ratings.defined = true;
  return ratings;
}

RatingInterval rating_interval(const Ratings& ratings, int r) {
  const std::size_t n = ratings.theta.size(), i = static_cast<std::size_t>(r);
  if (!ratings.defined || i >= n || !ratings.rated[i]) return {};
  const double spread = kIntervalZ * std::sqrt(std::max(0.0, ratings.cov[i * n + i]));
  return {rating_share(ratings.theta[i] - spread), rating_share(ratings.theta[i] + spread)};
}

double rating_ahead(const Ratings& ratings, int a, int b) {
  const std::size_t n = ratings.theta.size(), i = static_cast<std::size_t>(a),
                    j = static_cast<std::size_t>(b);
  if (!ratings.defined || i >= n || j >= n || !ratings.rated[i] || !ratings.rated[j]) return -1;
  const double variance =
      ratings.cov[i * n + i] + ratings.cov[j * n + j] - 2 * ratings.cov[i * n + j];
  const double difference = ratings.theta[i] - ratings.theta[j];
  if (!(variance > 0)) return difference > 0 ? 1.0 : difference < 0 ? 0.0 : 0.5;
  return 0.5 * std::erfc(-difference / std::sqrt(2.0 * variance));
}
