#include "results/pairs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "results/pair_report.h"
#include "results/report.h"

namespace {

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// Three robots of which the pairs were set by hand.
Tournament three_robots() {
  Tournament t;
  t.robot_count = 3;
  t.matches_per_encounter = 10;
  t.roster[0] = "a.r ";
  // The leading equals sign makes the CSV writer put an apostrophe before this name; the HTML
  // shows it unchanged.
  t.roster[1] = "=b.r ";
  t.roster[2] = "c.r ";
  pair_entry_to_change(t, 0, 1) = {10, 6, 1};  // a against b: 6 wins, 1 tie, 3 losses
  pair_entry_to_change(t, 1, 0) = {10, 3, 1};
  pair_entry_to_change(t, 0, 2) = {4, 0, 0};
  pair_entry_to_change(t, 2, 0) = {4, 0, 0};
  t.scoreboard[0] = {14, 6, 1};
  t.scoreboard[1] = {10, 3, 1};
  t.scoreboard[2] = {4, 0, 0};
  return t;
}

TEST(Pairs, ARunAddsToEveryOrderedPairOfItsSeats) {
  Tournament t;
  t.robot_count = 4;
  // Wins and ties follow the order of the seats, and a robot's figures count against every other
  // seat. Robot 2 against robot 0 gets 5 wins here and 4 in the next run, hence 9; robot 0 against
  // robot 2 gets 2 + 1 = 3.
  add_run_to_pairs(t, {2, 0, 3, 1}, 10, {5, 2, 1, 0}, {1, 3, 0, 2});
  add_run_to_pairs(t, {0, 2}, 5, {1, 4}, {0, 1});
  EXPECT_EQ(pair_entry(t, 2, 0).games, 15);
  EXPECT_EQ(pair_entry(t, 2, 0).wins, 9);
  EXPECT_EQ(pair_entry(t, 2, 0).ties, 2);
  EXPECT_EQ(pair_entry(t, 0, 2).wins, 3);
  EXPECT_EQ(pair_entry(t, 0, 2).ties, 3);
  EXPECT_EQ(pair_entry(t, 1, 3).games, 10);
  EXPECT_EQ(pair_entry(t, 1, 3).ties, 2);
  EXPECT_EQ(pair_entry(t, 3, 1).wins, 1);
  EXPECT_EQ(pair_entry(t, 1, 1).games, 0);
  // Taken and put back: the encounter as if never played.
  const std::vector<uint8_t> seats = {2, 0, 3, 1};
  const std::vector<PairEntry> before = pairs_among(t, seats);
  add_run_to_pairs(t, seats, 10, {1, 1, 1, 1}, {0, 0, 0, 0});
  restore_pairs(t, seats, before);
  EXPECT_EQ(pair_entry(t, 2, 0).games, 15);
  EXPECT_EQ(pair_entry(t, 3, 1).wins, 1);
}

TEST(Pairs, CellsFromAHandMadeScoreboardOfPairs) {
  const Tournament t = three_robots();
  struct Case {
    bool face_to_face;
    int row, column;
    bool met;
    int losses;
    // A tie is worth a third of a win, and -1 stands for a pair without games. Face to face, 6
    // wins and 1 tie in 10 games give 63.33; as a share of both robots' points, 6.33 of 9.67 gives
    // about 65.5.
    double value;
  } cases[] = {
      {true, 0, 1, true, 3, 100.0 * (6 + 1 / 3.0) / 10},
      {true, 1, 0, true, 6, 100.0 * (3 + 1 / 3.0) / 10},
      {true, 0, 2, true, 4, 0},
      {true, 1, 2, false, 0, -1},
      {true, 1, 1, false, 0, -1},
      // The share of the two robots' points in the matches they shared.
      {false, 0, 1, true, 3, 100.0 * (6 + 1 / 3.0) / (6 + 1 / 3.0 + 3 + 1 / 3.0)},
      {false, 1, 0, true, 6, 100.0 * (3 + 1 / 3.0) / (6 + 1 / 3.0 + 3 + 1 / 3.0)},
      {false, 2, 0, true, 4, 50},  // neither made a point: even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + " against " + std::to_string(c.column));
    const PairCell cell = pair_cell(t, c.face_to_face, c.row, c.column);
    EXPECT_EQ(cell.met, c.met);
    EXPECT_EQ(cell.losses, c.losses);
    EXPECT_NEAR(cell.value, c.value, 1e-9);
  }
}

TEST(Pairs, HalvesRoundOneWayAndEqualFiguresShareAColour) {
  // Face to face: 1 of 8 won is 12.5, 7 of 8 is 87.5; four robots: a share of 1/8 and of 7/8.
  struct Case {
    bool face_to_face;
    PairEntry row, column;
    int percent;
    const char* colour;
  } cases[] = {
      {true, {8, 1, 0}, {8, 7, 0}, 12, "v1"},    {true, {8, 7, 0}, {8, 1, 0}, 88, "v9"},
      {true, {24, 3, 0}, {24, 21, 0}, 12, "v1"},  // the same figure from other counts
      {false, {16, 1, 0}, {16, 7, 0}, 12, "v1"}, {false, {16, 7, 0}, {16, 1, 0}, 88, "v9"},
      {false, {40, 1, 0}, {40, 7, 0}, 12, "v1"}, {true, {2, 1, 0}, {2, 1, 0}, 50, "v5"},
      {false, {6, 0, 0}, {6, 0, 0}, 50, "v5"},  // neither made a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row.games << " " << c.row.wins << " " << c.percent);
    Tournament t;
    t.robot_count = 2;
    pair_entry_to_change(t, 0, 1) = c.row;
    pair_entry_to_change(t, 1, 0) = c.column;
    const PairCell cell = pair_cell(t, c.face_to_face, 0, 1);
    EXPECT_EQ(cell.percent, c.percent);
    EXPECT_EQ(colour_class(cell.percent), c.colour);
  }
  // A figure and its mirror are as many steps from even.
  for (int percent = 0; percent <= 100; ++percent) {
    SCOPED_TRACE(percent);
    const int step = std::stoi(colour_class(percent).substr(1));
    EXPECT_EQ(step - 5, 5 - std::stoi(colour_class(100 - percent).substr(1)));
  }
  EXPECT_EQ(colour_class(-1), "none");
}

TEST(Pairs, FaceToFaceCellsAreColouredByTheShareOfTheTwoRobotsPoints) {
  // Every game tied: 33 each, and even; 3-2-2 and its mirror 2-2-3 as far from even.
  struct Case {
    PairEntry row, column;
    const char* cell;
  } cases[] = {
      {{6, 0, 6},
       {6, 0, 6},
       "<td class=\"v5\" title=\"a.r contro b.r: 6 partite, 0 vinte, 6 patte, 0 perse\">33"},
      {{7, 3, 2},
       {7, 2, 2},
       "<td class=\"v6\" title=\"a.r contro b.r: 7 partite, 3 vinte, 2 patte, 2 perse\">52"},
      {{7, 2, 2},
       {7, 3, 2},
       "<td class=\"v4\" title=\"a.r contro b.r: 7 partite, 2 vinte, 2 patte, 3 perse\">38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    Tournament t;
    t.robot_count = 2;
    t.roster[0] = "a.r ";
    t.roster[1] = "b.r ";
    t.scoreboard[0] = {c.row.games, c.row.wins, c.row.ties};
    t.scoreboard[1] = {c.column.games, c.column.wins, c.column.ties};
    pair_entry_to_change(t, 0, 1) = c.row;
    pair_entry_to_change(t, 1, 0) = c.column;
    const std::string html = report_html(t, kFaceToFaceMode);
    EXPECT_NE(html.find(c.cell), std::string::npos)
        << html.substr(html.find("<table class=\"pairs"), 900);
  }
}

TEST(Pairs, TheTableAndTheCsvHoldEveryPairInRankOrder) {
  const Tournament t = three_robots();
  const std::string html = report_html(t, kFaceToFaceMode);
  // a first, then b, then c; a against b: 63 % and 6-1-3.
  // Coloured by the share of the two robots' points, 19 of 29 thirds: 66.
  EXPECT_NE(html.find("<td class=\"v7\" title=\"a.r contro =b.r: 10 partite, 6 vinte, 1 patte, 3 "
                      "perse\">63<small>6-1-3</small></td>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<td title=\"=b.r contro c.r: mai insieme\"></td>"), std::string::npos);
  EXPECT_EQ(pairs_csv(t),
            "\xEF\xBB\xBFrobot,avversario,partite,vinte,patte\n"
            "\"a.r\",\"'=b.r\",10,6,1\n\"a.r\",\"c.r\",4,0,0\n"
            "\"'=b.r\",\"a.r\",10,3,1\n\"'=b.r\",\"c.r\",0,0,0\n"
            "\"c.r\",\"a.r\",4,0,0\n\"c.r\",\"'=b.r\",0,0,0\n");
}

TEST(Pairs, OverSixtyFourRobotsTheTableHasAPageOfItsOwn) {
  Tournament t;
  t.robot_count = kPairsInReport + 1;
  for (int i = 0; i < t.robot_count; ++i) t.roster[i] = "r" + std::to_string(i) + ".r ";
  add_run_to_pairs(t, {0, 1, 2, 3}, 10, {4, 3, 2, 1}, {1, 2, 3, 4});
  const std::string html = report_html(t, kFourRobotMode);
  EXPECT_EQ(html.find("class=\"pairs\""), std::string::npos);
  EXPECT_NE(html.find("<a href=\"scores-pairs.html\">"), std::string::npos);
  const std::string page = pairs_page_html(t, kFourRobotMode);
  EXPECT_NE(page.find("class=\"pairs\""), std::string::npos);
  EXPECT_NE(page.find("<a href=\"scores.html\">"), std::string::npos);
  // One heading says what the page is.
  EXPECT_EQ(count_of(page, "Chi batte chi</h"), 1u);
  t.robot_count = kPairsInReport;
  EXPECT_NE(report_html(t, kFourRobotMode).find("class=\"pairs\""), std::string::npos);
}

// On paper the table is printed again in blocks of columns, each as wide as an A4 landscape page
// within its margins (1047 CSS px) holds: the blocks hold every column once, in order, and each
// every row; the wider a cell's line of wins, ties and losses, the fewer columns a block holds.
TEST(Pairs, OnPaperTheTableRunsInBlocksOfColumnsThatFitAPage) {
  struct Case {
    int robots, games;  // every pair met in games matches, the first robot of each winning all
    bool face_to_face;
    std::size_t blocks;  // as many as the columns need
  } cases[] = {{6, 2, true, 1},
               {40, 2, true, 2},
               {256, 2, true, 9},
               {256, 10, true, 11},
               {256, 2, false, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.robots << " robots, " << c.games << " games");
    Tournament t;
    t.robot_count = c.robots;
    for (int i = 0; i < c.robots; ++i) {
      t.roster[i] = "r" + std::to_string(i) + ".r ";
      for (int j = 0; j < c.robots; ++j)
        if (i != j) pair_entry_to_change(t, i, j) = {c.games, i < j ? c.games : 0, 0};
    }
    const std::string page = pairs_page_html(t, c.face_to_face ? kFaceToFaceMode : kFourRobotMode);
    const std::size_t printed = page.find("<div class=\"pairs-print\"");
    ASSERT_NE(printed, std::string::npos);
    const std::string blocks = page.substr(printed);
    EXPECT_EQ(count_of(blocks, "<table class=\"pairs\""), c.blocks);
    int next = 1;
    for (std::size_t at = blocks.find("<table"); at != std::string::npos;
         at = blocks.find("<table", at + 1)) {
      const std::string table = blocks.substr(at, blocks.find("</table>", at) - at);
      const std::size_t width_at = table.find("width:") + 6;
      EXPECT_LE(std::stoi(table.substr(width_at)), 1047);
      // The header row's numbers, each after its column's name.
      const std::string head = table.substr(0, table.find("</thead>"));
      for (std::size_t th = head.find("</span>"); th != std::string::npos;
           th = head.find("</span>", th + 1))
        EXPECT_EQ(std::stoi(head.substr(th + 7)), next++);
      EXPECT_EQ(count_of(table, "<tr><th>"), static_cast<std::size_t>(c.robots));
      EXPECT_EQ(count_of(table, "<td"),
                static_cast<std::size_t>(c.robots) * (count_of(head, "</span>")));
    }
    EXPECT_EQ(next, c.robots + 1);
  }
}

}  // namespace
