#include "results/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "results/standings.h"

namespace {

TEST(Screen, RanksTheWindowHolds) {
  struct Case {
    int rows;
    int update, final;
  } cases[] = {
      {0, 19, 24},  {10, 19, 24}, {24, 19, 24}, {25, 19, 24},    {26, 20, 24},
      {29, 23, 24}, {30, 24, 25}, {50, 44, 45}, {200, 194, 195},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    EXPECT_EQ(update_ranks_for_rows(c.rows), c.update);
    EXPECT_EQ(final_ranks_for_rows(c.rows), c.final);
    // The update's header, titles and ranks leave the last row to the progress line.
    if (c.rows >= 25) {
      EXPECT_LE(2 + c.update, c.rows - 1);
    }
    // The final results, an empty line, the closing message and the line after it.
    if (c.rows >= 29) {
      EXPECT_EQ(2 + c.final + 3, c.rows);
    }
  }
}

TEST(Screen, FirstRanksOfAStandingsTextAreThoseOfTheShorterTable) {
  Tournament t;
  t.robot_count = 6;
  for (int i = 0; i < t.robot_count; ++i) {
    t.roster[i] = "robot" + std::to_string(i) + ".r ";
    t.scoreboard[i] = {10, i, 1};
  }
  t.scoreboard[5] = {};  // one row of the short form
  t.encounter_count = 15;
  for (uint32_t total : {15u, 0u}) {
    const std::string all = standings_text(t, t.robot_count, total);
    for (int ranks = 0; ranks <= 8; ++ranks) {
      SCOPED_TRACE(std::to_string(ranks) + " ranks of " + std::to_string(total));
      EXPECT_EQ(first_ranks(all, ranks), standings_text(t, ranks, total));
    }
  }
  Tournament empty;
  EXPECT_EQ(first_ranks(standings_text(empty, 0, 0), 19), standings_text(empty, 19, 0));
}

}  // namespace
