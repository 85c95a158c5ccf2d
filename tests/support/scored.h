#pragma once
// Tournaments made straight from their scoreboards, for the tests of what shows the results.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "record/tournament.h"

/// A robot's name and results, as a tournament holds them.
struct ScoredRobot {
  const char* name;  // as stored, with its one space
  int32_t games, wins, ties;
};

/// A tournament of these robots, in this order, with these results and nothing else.
inline Tournament scored_tournament(const std::vector<ScoredRobot>& robots) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(robots.size());
  for (std::size_t i = 0; i < robots.size(); ++i) {
    t.roster[i] = robots[i].name;
    t.scoreboard[i] = {robots[i].games, robots[i].wins, robots[i].ties};
  }
  return t;
}

/// n robots named r01.r ... with distinct efficiencies, best first in roster order.
inline Tournament ranked_tournament(int n) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(n);
  for (int i = 0; i < n; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%02d.r ", i + 1);
    t.roster[i] = name;
    t.scoreboard[i] = {100, 100 - i, 0};
  }
  return t;
}
