#include "results/standings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/scored.h"

namespace {

const char kTitles[] = "Pos                     Robot   - partite - vinte - patte -  eff.%";

// Four robots of every kind of row: all won, some ties, all tied, no games yet.
Tournament sample_tournament() {
  return scored_tournament(
      {{"alpha.r ", 12, 7, 2}, {"beta.r ", 5, 5, 0}, {"gamma.r ", 4, 0, 4}, {"delta.r ", 0, 0, 0}});
}

const char kSampleRows[] =
    "\n 1                         beta.r     5        5       0    100.00"
    "\n 2                        alpha.r    12        7       2     63.89"
    "\n 3                        gamma.r     4        0       4     33.33"
    "\n 4                        delta.r ";

}  // namespace

TEST(Efficiency, CountsATieAsAThirdOfAWin) {
  struct Case {
    ScoreEntry entry;
    const char* printed;  // "%6.2f" of the stored float
  } cases[] = {
      {{12, 7, 2}, " 63.89"},        {{5, 5, 0}, "100.00"}, {{4, 0, 4}, " 33.33"},
      {{3, 0, 0}, "  0.00"},         {{0, 0, 0}, " -1.00"}, {{0, 3, 1}, " -1.00"},
      {{70000, 70000, 0}, "100.00"},  // counters beyond 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry.games << "/" << c.entry.wins << "/" << c.entry.ties);
    char text[32];
    std::snprintf(text, sizeof text, "%6.2f", static_cast<double>(efficiency(c.entry)));
    EXPECT_STREQ(text, c.printed);
  }
}

TEST(Efficiency, SameFigureForOneWinInThreeAndTwoInSix) {
  EXPECT_EQ(efficiency({3, 1, 0}), efficiency({6, 2, 0}));
  Tournament t = scored_tournament({{"a ", 3, 1, 0}, {"b ", 6, 2, 0}, {"c ", 6, 4, 0}});
  EXPECT_EQ(rank_order(t), (std::vector<int>{2, 1, 0}));
}

TEST(RankOrder, EqualEfficienciesFollowTheExchangeSort) {
  // Efficiency e (or -1 without games) from 100 games and e wins.
  struct Case {
    const char* name;
    std::vector<int> efficiencies;
    std::vector<int> order;
  } cases[] = {
      {"1,2,2,3", {1, 2, 2, 3}, {3, 2, 1, 0}},
      {"0,0,1", {0, 0, 1}, {2, 1, 0}},
      {"-1,0,-1,0", {-1, 0, -1, 0}, {1, 3, 2, 0}},
      {"already ranked", {5, 4, 3}, {0, 1, 2}},
      {"one robot", {7}, {0}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ScoredRobot> robots;
    for (int e : c.efficiencies) robots.push_back({"x ", e < 0 ? 0 : 100, e < 0 ? 0 : e, 0});
    EXPECT_EQ(rank_order(scored_tournament(robots)), c.order);
  }
}

TEST(StandingsText, WholeOutputs) {
  struct Case {
    const char* name;
    Tournament t;
    uint32_t current, played_before;
    int row_limit;
    uint32_t encounter_total;
    std::string expected;
  } cases[] = {
      {"final", sample_tournament(), 0, 0, 24, 0,
       std::string(" Risultati finali:\n") + kTitles + kSampleRows},
      {"progress", sample_tournament(), 4, 0, 19, 35,
       std::string(" Risultati dopo 5 incontri su 35 (14 %):\n") + kTitles + kSampleRows},
      {"row limit cuts the table", sample_tournament(), 0, 0, 2, 0,
       std::string(" Risultati finali:\n") + kTitles +
           "\n 1                         beta.r     5        5       0    100.00"
           "\n 2                        alpha.r    12        7       2     63.89"},
      {"empty roster ends after the titles", scored_tournament({}), 0, 0, 100, 0,
       std::string(" Risultati finali:\n") + kTitles},
      {"long name printed whole, negative ties",
       scored_tournament({{"robots/a_name_longer_than_thirty_two.r ", 1000, 999, -3}}), 0, 0, 100,
       0,
       std::string(" Risultati finali:\n") + kTitles +
           "\n 1robots/a_name_longer_than_thirty_two.r  1000      999      -3     99.80"},
      {"nobody has played", scored_tournament({{"a.r ", 0, 0, 0}, {"b.r ", 0, 0, 0}}), 0, 0, 19, 1,
       std::string(" Risultati dopo 1 incontri su 1 (100 %):\n") + kTitles +
           "\n 1                            a.r \n 2                            b.r "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.t.current = c.current;
    c.t.played_before = c.played_before;
    EXPECT_EQ(standings_text(c.t, c.row_limit, c.encounter_total), c.expected);
  }
}

TEST(StandingsText, RowsAreWhatPrintfGives) {
  auto printed = [](const std::string& name, const ScoreEntry& e) {
    char text[512];
    if (e.games == 0)
      std::snprintf(text, sizeof text, "%32s", name.c_str());
    else
      std::snprintf(text, sizeof text, "%32s %4d   %6d   %5d    %6.2f", name.c_str(), e.games,
                    e.wins, e.ties, static_cast<double>(efficiency(e)));
    return std::string(text);
  };
  // Every small tournament's figures, where ties at the half hundredth are found.
  for (int32_t games = 0; games <= 260; ++games)
    for (int32_t wins = 0; wins <= games; ++wins)
      for (int32_t ties : {0, 1, 2, 3, 7, games - wins}) {
        const ScoreEntry e{games, wins, ties};
        ASSERT_EQ(robot_row_text("r.r ", e), printed("r.r ", e))
            << games << " " << wins << " " << ties;
      }
  // Games of 400 to 6400: efficiencies exactly half way between two hundredths (1 in 800 is
  // 0.125), which printf rounds to the even one.
  for (int32_t games : {400, 800, 1600, 3200, 6400})
    for (int32_t wins = 0; wins <= games; ++wins)
      for (int32_t ties : {0, 3, 24}) {
        const ScoreEntry e{games, wins, ties};
        ASSERT_EQ(robot_row_text("r.r ", e), printed("r.r ", e))
            << games << " " << wins << " " << ties;
      }
  // Large, negative and odd figures, and names of every length.
  const ScoreEntry odd[] = {
      {2147483647, 2147483647, 0}, {1, -5, 0},         {3, 0, -1}, {7, -1, 1},
      {100000, 33333, 1},          {1, 2000000000, 0}, {-3, 1, 0}, {999999, 1, 999998}};
  for (const ScoreEntry& e : odd)
    for (const std::string& name :
         {std::string(""), std::string("a "), std::string(31, 'n'), std::string(32, 'n'),
          std::string(40, 'n') + " ", std::string("nul\0after", 9)}) {
      SCOPED_TRACE(std::to_string(e.games) + " " + std::to_string(e.wins) + " " +
                   std::to_string(e.ties) + " name of " + std::to_string(name.size()));
      EXPECT_EQ(robot_row_text(name, e), printed(name, e));
    }
}

TEST(StandingsText, EachTextFollowsTheResultsOfItsMoment) {
  // Texts made one after the other, as updates are, each with what changed since the last.
  Tournament t = sample_tournament();
  const std::string head = std::string(" Risultati finali:\n") + kTitles;
  EXPECT_EQ(standings_text(t, 24, 0), head + kSampleRows);
  t.scoreboard[3] = {4, 4, 0};  // delta.r plays and wins
  t.scoreboard[0].games += 4;   // alpha.r plays
  EXPECT_EQ(standings_text(t, 24, 0),
            head +
                "\n 1                         beta.r     5        5       0    100.00"
                "\n 2                        delta.r     4        4       0    100.00"
                "\n 3                        alpha.r    16        7       2     47.92"
                "\n 4                        gamma.r     4        0       4     33.33");
  // Another tournament with other robots in the same places.
  Tournament other = scored_tournament(
      {{"omega.r ", 12, 7, 2}, {"beta.r ", 5, 5, 0}, {"gamma.r ", 4, 0, 4}, {"delta.r ", 0, 0, 0}});
  EXPECT_EQ(standings_text(other, 24, 0),
            head +
                "\n 1                         beta.r     5        5       0    100.00"
                "\n 2                        omega.r    12        7       2     63.89"
                "\n 3                        gamma.r     4        0       4     33.33"
                "\n 4                        delta.r ");
  EXPECT_EQ(standings_text(sample_tournament(), 24, 0), head + kSampleRows);
  // Ten ranks and more: the rank's two columns.
  const std::string many = standings_text(ranked_tournament(12), 24, 0);
  EXPECT_NE(many.find("\n 9                          r09.r   100       92       0     92.00"),
            std::string::npos);
  EXPECT_NE(many.find("\n12                          r12.r   100       89       0     89.00"),
            std::string::npos);
}

TEST(StandingsText, ProgressHeader) {
  struct Case {
    const char* name;
    uint32_t current, played_before, encounter_total;
    const char* header;
  } cases[] = {
      {"fifth of 35", 4, 0, 35, " Risultati dopo 5 incontri su 35 (14 %):\n"},
      {"first after resume", 0, 20, 15, " Risultati dopo 21 incontri su 35 (60 %):\n"},
      {"last encounter", 34, 0, 35, " Risultati dopo 35 incontri su 35 (100 %):\n"},
      {"first of 10626", 0, 0, 10626, " Risultati dopo 1 incontri su 10626 (0 %):\n"},
      {"beyond 16 bits", 69999, 0, 70000, " Risultati dopo 70000 incontri su 70000 (100 %):\n"},
      {"done times 100 beyond 32 bits", 49999999, 0, 100000000,
       " Risultati dopo 50000000 incontri su 100000000 (50 %):\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = sample_tournament();
    t.current = c.current;
    t.played_before = c.played_before;
    EXPECT_EQ(standings_text(t, 0, c.encounter_total), std::string(c.header) + kTitles);
  }
}

TEST(StandingsText, RowLimits) {
  struct Case {
    int robots, row_limit, rows;
  } cases[] = {
      {25, 19, 19}, {25, 24, 24}, {25, 100, 25},   {20, 19, 19},          {19, 19, 19},
      {3, 24, 3},   {0, 19, 0},   {256, 100, 100}, {101, kEveryRow, 101}, {256, kEveryRow, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.robots << " robots, limit " << c.row_limit);
    std::string text = standings_text(ranked_tournament(c.robots), c.row_limit, 0);
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, static_cast<std::size_t>(c.rows) + 1);  // the header ends in one
    EXPECT_NE(text.back(), '\n');
    if (c.rows > 0) {
      char name[16], last[64];
      std::snprintf(name, sizeof name, "r%02d.r ", c.rows);
      std::snprintf(last, sizeof last, "\n%2d%32s", c.rows, name);
      EXPECT_NE(text.find(last), std::string::npos) << text;
    }
  }
}

TEST(WriteStandings, WritesTheTextToTheStream) {
  Tournament t = sample_tournament();
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  write_standings(t, stream, 100, 0);
  std::rewind(stream);
  std::string written;
  for (int c; (c = std::fgetc(stream)) != EOF;) written += static_cast<char>(c);
  std::fclose(stream);
  EXPECT_EQ(written, std::string(" Risultati finali:\n") + kTitles + kSampleRows);
}

TEST(SharedRanks, EqualEfficienciesShareTheFirstOnesRank) {
  struct Case {
    std::vector<ScoredRobot> robots;
    std::vector<std::string> labels;  // in rank order
  } cases[] = {
      {{{"a.r ", 4, 2, 0}, {"b.r ", 4, 1, 0}, {"c.r ", 4, 0, 0}}, {"1", "2", "3"}},
      {{{"a.r ", 4, 2, 0}, {"b.r ", 2, 1, 0}, {"c.r ", 4, 0, 0}}, {"1=", "1=", "3"}},
      {{{"a.r ", 4, 4, 0}, {"b.r ", 3, 0, 0}, {"c.r ", 0, 0, 0}, {"d.r ", 0, 0, 0}},
       {"1", "2", "\u2014", "\u2014"}},
      {{{"a.r ", 3, 0, 3}, {"b.r ", 3, 1, 0}, {"c.r ", 6, 2, 0}}, {"1=", "1=", "1="}},
  };
  for (const Case& c : cases) {
    Tournament t = scored_tournament(c.robots);
    const std::vector<int> order = rank_order(t);
    const std::vector<SharedRank> ranks = shared_ranks(t, order);
    std::vector<std::string> labels;
    for (const SharedRank& rank : ranks) labels.push_back(rank_label(rank));
    EXPECT_EQ(labels, c.labels) << c.robots[0].name;
  }
}

TEST(RankOrder, ComparesWholeNumbersWhereTheFloatsAreAlike) {
  // 13698 of 27402 is above 13697 of 27400 by less than a float tells apart.
  const ScoreEntry lower{27400, 13697, 0}, higher{27402, 13698, 0};
  ASSERT_EQ(efficiency(lower), efficiency(higher));
  EXPECT_TRUE(efficiency_above(higher, lower));
  EXPECT_FALSE(efficiency_above(lower, higher));
  EXPECT_TRUE(same_efficiency({3, 0, 3}, {6, 2, 0}));  // a tie is a third of a win
  // Counters near their limit: the products pass 2^63.
  EXPECT_TRUE(efficiency_above({INT32_MAX, INT32_MAX - 1, 1}, {INT32_MAX - 1, INT32_MAX - 3, 2}));
  EXPECT_FALSE(efficiency_above({INT32_MAX - 1, INT32_MAX - 3, 2}, {INT32_MAX, INT32_MAX - 1, 1}));
  Tournament t = scored_tournament({{"a ", 27400, 13697, 0}, {"b ", 27402, 13698, 0}});
  const std::vector<int> order = rank_order(t);
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
  std::vector<std::string> labels;
  for (const SharedRank& rank : shared_ranks(t, order)) labels.push_back(rank_label(rank));
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "2"}));
  // Two decimals show both as 49.99: as many more as part them.
  EXPECT_EQ(efficiency_texts(t, order), (std::vector<std::string>{"49.989052", "49.989051"}));
}

TEST(SharedRanks, RobotsWithoutGamesHaveNoRankAndComeLast) {
  Tournament t = scored_tournament(
      {{"a.r ", 0, 0, 0}, {"b.r ", 3, 0, 0}, {"c.r ", 0, 0, 0}, {"d.r ", 0, 0, 0}});
  const std::vector<int> order = rank_order(t);
  EXPECT_EQ(order.front(), 1);
  std::vector<std::string> labels;
  for (const SharedRank& rank : shared_ranks(t, order)) labels.push_back(rank_label(rank));
  EXPECT_EQ(labels, (std::vector<std::string>{"1", "\u2014", "\u2014", "\u2014"}));
  EXPECT_EQ(efficiency_texts(t, order), (std::vector<std::string>{"0.00", "", "", ""}));
}

TEST(EfficiencyTexts, MoreDecimalsOnlyWhereRanksDifferAndTwoShowThemAlike) {
  struct Case {
    const char* name;
    std::vector<ScoredRobot> robots;
    std::vector<std::string> texts;  // in rank order
  } cases[] = {
      {"apart at two", {{"a ", 4, 2, 0}, {"b ", 4, 1, 0}}, {"50.00", "25.00"}},
      {"equal stay at two", {{"a ", 4, 2, 0}, {"b ", 2, 1, 0}}, {"50.00", "50.00"}},
      // 38.26 three times: two equal, one just below; the whole run gets the decimals.
      {"a run of three",
       {{"a ", 115, 44, 0}, {"b ", 230, 88, 0}, {"c ", 10000, 3826, 0}, {"d ", 4, 0, 0}},
       {"38.261", "38.261", "38.260", "0.00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = scored_tournament(c.robots);
    EXPECT_EQ(efficiency_texts(t, rank_order(t)), c.texts);
  }
}
