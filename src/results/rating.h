#pragma once
// A rating that knows who played whom: a Bradley-Terry model fitted on the pair figures, so
// that a robot that beat strong robots stands above one that beat weak ones, and a gauntlet's
// challenger is placed among the field.
//
// Each pair's matches together count as comparisons of the two: the row robot's points against
// the column robot's (a win 1, a tie 1/3), the probability that i outscores j being
// 1 / (1 + exp(theta_j - theta_i)). A weak prior, two virtual ties of every robot against one of
// strength 0 (as the rating programs of chess-engine tournaments use), keeps a robot that won
// or lost everything finite and makes the fit unique. The covariance is the inverse of the
// information at the fit, widened by the pairs a match counts in (with four robots, each of a
// robot's three pairs holds the same match) and by the dispersion the pairs show beyond the
// model's (the matches of an encounter share its arena and its start, so they are not
// independent).
#include <vector>

#include "record/tournament.h"

/// The rating of every robot, in roster order.
struct Ratings {
  bool defined = false;       // false with fewer than two robots with games together
  std::vector<double> theta;  // strength on the logistic scale, 0 the prior's robot
  std::vector<double> cov;    // covariance of theta, robot_count x robot_count, row-major
  std::vector<bool> rated;    // the robot has games with another robot
  double dispersion = 1;      // the widening of the covariance, 1 or more
};

/// Fits the model on t's pair figures.
Ratings fit_ratings(const Tournament& t);
/// A robot's strength as the share of the points it would make against a robot of the prior's
/// strength, 0 to 100.
double rating_share(double theta);
/// The 95 % interval of rating_share for robot r; low > high when r is not rated.
struct RatingInterval {
  double low = 1, high = 0;
};
RatingInterval rating_interval(const Ratings& ratings, int r);
/// The probability under the joint model that robot a is stronger than robot b, 0 to 1;
/// negative when either is not rated.
double rating_ahead(const Ratings& ratings, int a, int b);
