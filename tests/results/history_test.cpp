#include "results/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/random.h"
#include "record/tournament.h"
#include "results/capture.h"
#include "support/capture_files.h"
#include "support/scratch.h"
#include "tournament/option_lines.h"
#include "tournament/save_file.h"

namespace {

// Three robots: one won all, one tied all, one yet to play.
Tournament three_robots() {
  Tournament t;
  t.robot_count = 3;
  t.roster[0] = "a.r ";
  t.roster[1] = "b.r ";
  t.roster[2] = "c.r ";
  t.scoreboard[0] = {6, 6, 0};
  t.scoreboard[1] = {6, 0, 6};
  return t;
}

// update_count standings updates of a tournament of robots robots, update k after encounter k.
Tournament after_updates(uint64_t update_count, int robots = 1) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(robots);
  for (int r = 0; r < robots; ++r) t.roster[r] = "r" + std::to_string(r) + ".r ";
  for (uint64_t k = 0; k < update_count; ++k) {
    t.current = static_cast<uint32_t>(k);
    for (int r = 0; r < robots; ++r)
      t.scoreboard[r] = {static_cast<int32_t>(k + 1), static_cast<int32_t>(r % (k + 1)), 0};
    record_standings(t);
  }
  return t;
}

std::vector<uint32_t> dones(const StandingsHistory& h) {
  std::vector<uint32_t> out;
  for (const StandingsPoint& p : h.points) out.push_back(p.done);
  return out;
}

TEST(History, AnUpdateNotesEveryRobotAndTheEncountersDone) {
  Tournament t = three_robots();
  t.current = 4;
  t.played_before = 10;
  record_standings(t);
  ASSERT_EQ(t.history.points.size(), 1u);
  EXPECT_EQ(t.history.points[0].done, 15u);  // as the standings header counts them
  EXPECT_EQ(t.history.points[0].values, (std::vector<int32_t>{10000, 3333, -1}));
}

TEST(History, Hundredths) {
  const struct {
    float efficiency;
    int32_t hundredths;
  } cases[] = {{-1.0f, -1}, {0.0f, 0}, {33.333332f, 3333}, {63.888889f, 6389}, {100.0f, 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.efficiency);
    EXPECT_EQ(efficiency_hundredths(c.efficiency), c.hundredths);
  }
}

// Against a model: after U updates the points are the updates 0, s, 2s, ... below U, s being
// the least power of two that leaves at most kHistoryCapacity of them.
TEST(History, StaysBoundedAndEvenlySpaced) {
  Tournament t;
  t.robot_count = 1;
  for (uint64_t u = 1; u <= 40 * kHistoryCapacity; ++u) {
    t.current = static_cast<uint32_t>(u - 1);
    t.scoreboard[0] = {10000, static_cast<int32_t>(u - 1), 0};  // u - 1 hundredths
    record_standings(t);
    uint64_t stride = 1;
    while ((u + stride - 1) / stride > kHistoryCapacity) stride *= 2;
    std::vector<uint32_t> expected;
    for (uint64_t k = 0; k < u; k += stride) expected.push_back(static_cast<uint32_t>(k + 1));
    bool values_kept = true;
    for (const StandingsPoint& p : t.history.points)
      values_kept = values_kept && p.values == std::vector<int32_t>{int32_t(p.done - 1)};
    if (dones(t.history) != expected || t.history.stride != stride || !values_kept) {
      ADD_FAILURE() << "after " << u << " updates: " << t.history.points.size()
                    << " points (values " << (values_kept ? "kept" : "lost") << "), stride "
                    << t.history.stride << ", expected stride " << stride;
      return;
    }
  }
}

TEST(History, WithNowAddsTheFinalStandingsOnlyWhenNewer) {
  Tournament t = three_robots();
  EXPECT_EQ(dones({history_with_now(t, 7), 1, 0}), (std::vector<uint32_t>{7}));
  t.current = 4;
  record_standings(t);  // done 5
  StandingsHistory h;
  h.points = history_with_now(t, 5);
  EXPECT_EQ(dones(h), (std::vector<uint32_t>{5}));
  t.scoreboard[2] = {3, 3, 0};
  h.points = history_with_now(t, 6);
  EXPECT_EQ(dones(h), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(h.points[1].values, (std::vector<int32_t>{10000, 3333, 10000}));
}

TEST(History, SaveLinesGolden) {
  Tournament t = three_robots();
  EXPECT_EQ(history_save_lines(t), "");
  t.current = 1;
  record_standings(t);
  t.scoreboard[2] = {3, 1, 1};
  t.current = 3;
  record_standings(t);
  EXPECT_EQ(history_save_lines(t),
            "Hs=1 2\n"
            "Hp=2\n"
            "Hv=10000 3333 -1\n"
            "Hp=4\n"
            "Hv=10000 3333 4444\n");
}

// Each point's values take as many lines as they need, none longer than the save reader's
// 79-byte pieces.
TEST(History, LongRostersSpreadOverShortLines) {
  Tournament t;
  t.robot_count = 256;
  for (int i = 0; i < 256; ++i) t.scoreboard[i] = {3, 1, 1};  // 4444 each
  t.current = 9;
  record_standings(t);
  const std::string lines = history_save_lines(t);
  std::istringstream in(lines);
  std::size_t values = 0, value_lines = 0;
  for (std::string line; std::getline(in, line);) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size() + 1, 79u);
    if (!line.starts_with("Hv=")) continue;
    ++value_lines;
    values += static_cast<std::size_t>(std::count(line.begin(), line.end(), ' ')) + 1;
  }
  EXPECT_EQ(values, 256u);
  EXPECT_EQ(value_lines, 18u);  // 15 values a line: "Hv=" and 4 digits, then 14 of 5: 77
}

// Through the save reader's own line reader, in pieces, with carriage returns.
void read_back(Tournament& into, const std::string& lines) {
  std::string crlf;
  for (char c : lines) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(crlf.data(), 1, crlf.size(), file);
  std::rewind(file);
  for (std::string piece; read_line_piece(file, piece, true);)
    EXPECT_TRUE(read_history_line(into, piece)) << piece;
  std::fclose(file);
  EXPECT_TRUE(history_complete(into));
}

TEST(History, SaveLinesReadBackToTheSameHistory) {
  for (int robots : {1, 40, 256}) {
    for (uint64_t updates : {1u, 5u, 129u, 1000u}) {
      SCOPED_TRACE(std::to_string(robots) + " robots, " + std::to_string(updates) + " updates");
      Tournament t = after_updates(updates, robots);
      Tournament u;
      u.robot_count = static_cast<int16_t>(robots);
      read_back(u, history_save_lines(t));
      EXPECT_EQ(u.history.stride, t.history.stride);
      EXPECT_EQ(u.history.updates, t.history.updates);
      ASSERT_EQ(u.history.points.size(), t.history.points.size());
      for (std::size_t i = 0; i < t.history.points.size(); ++i) {
        EXPECT_EQ(u.history.points[i].done, t.history.points[i].done);
        EXPECT_EQ(u.history.points[i].values, t.history.points[i].values);
      }
      // Resumed, it goes on as if never stopped.
      Tournament whole = after_updates(updates + 300, robots);
      for (uint64_t k = updates; k < updates + 300; ++k) {
        u.current = static_cast<uint32_t>(k);
        record_standings(u);
      }
      EXPECT_EQ(dones(u.history), dones(whole.history));
    }
  }
}

TEST(History, UntrustworthyLinesAreRefusedAndChangeNothing) {
  const char* lines[] = {
      "",         "H",        "Hp",
      "Hx=1 2",   "M=5",      "Hs=0 4",
      "Hs=3 4",   "Hs=2 -1",  "Hs=2",
      "Hs=2 4 6", "Hs=two 4",
      "Hp=5",  // the point before lacks a value
      "Hv=",
      "Hv=3 4",  // one too many
      "Hv=-2",    "Hv=3x",    "Hv=2147483648",
      "Hv=1 2",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    Tournament t = three_robots();
    ASSERT_TRUE(read_history_line(t, "Hp=4"));
    ASSERT_TRUE(read_history_line(t, "Hv=1 2"));
    EXPECT_FALSE(read_history_line(t, line));
    ASSERT_EQ(t.history.points.size(), 1u);
    EXPECT_EQ(t.history.points[0].values, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(t.history.stride, 1u);
    EXPECT_EQ(t.history.updates, 0u);
    EXPECT_FALSE(history_complete(t));
  }
  const char* after_a_whole_point[] = {
      "Hp=-5",  "Hp=4294967296", "Hp=3",  // fewer encounters done than the point before
      "Hp=5 6", "Hv=7",                   // the point has its three values
  };
  for (const char* line : after_a_whole_point) {
    SCOPED_TRACE(line);
    Tournament t = three_robots();
    ASSERT_TRUE(read_history_line(t, "Hp=4"));
    ASSERT_TRUE(read_history_line(t, "Hv=1 2 3"));
    EXPECT_FALSE(read_history_line(t, line));
    EXPECT_EQ(t.history.points.size(), 1u);
    EXPECT_TRUE(history_complete(t));
  }
  Tournament t = three_robots();
  EXPECT_FALSE(read_history_line(t, "Hv=1 2 3"));  // values of no point
  EXPECT_TRUE(history_complete(t));
}

TEST(History, LinesReadInAnyCaseWithALineEnd) {
  Tournament t = three_robots();
  EXPECT_TRUE(read_history_line(t, "hs=4 9\r\n"));
  EXPECT_TRUE(read_history_line(t, "hP=4\n"));
  EXPECT_TRUE(read_history_line(t, "hv=1 -1\n"));
  EXPECT_TRUE(read_history_line(t, "HV=3"));
  EXPECT_EQ(t.history.stride, 4u);
  EXPECT_EQ(t.history.updates, 9u);
  EXPECT_EQ(t.history.points.at(0).values, (std::vector<int32_t>{1, -1, 3}));
}

TEST(History, FullHistoryTakesNoMorePoints) {
  Tournament t = three_robots();
  for (std::size_t i = 0; i < kHistoryCapacity; ++i) {
    ASSERT_TRUE(read_history_line(t, "Hp=" + std::to_string(i)));
    ASSERT_TRUE(read_history_line(t, "Hv=1 2 3"));
  }
  EXPECT_FALSE(read_history_line(t, "Hp=999"));
}

class HistoryInASave : public ScratchDirTest {};

// The save reader of today takes the history lines for no option: a save with them resumes as
// one without them.
TEST_F(HistoryInASave, TheSaveFileCarriesTheHistory) {
  Tournament t = after_updates(7, 40);  // values over several lines
  t.encounter_count = 9;
  t.schedule.assign(9 * 4, 0);
  for (std::size_t i = 0; i < t.schedule.size(); ++i) t.schedule[i] = uint8_t(i % 40);
  t.update_every = 5;
  t.update_file = "stand.txt";
  t.log_mode = LogMode::New;
  t.counter_command = "count torneo.log";
  const std::string text = save_file_text(t, kFourRobotMode, 1, 7);
  EXPECT_NE(text.find(history_save_lines(t)), std::string::npos);
  write_whole("incontri.dat", text);
  Tournament u;
  std::FILE* f = std::fopen("incontri.dat", "rb");
  ASSERT_NE(f, nullptr);
  read_save_file(u, f, kFourRobotMode);
  std::fclose(f);
  EXPECT_EQ(history_save_lines(u), history_save_lines(t));
  EXPECT_EQ(save_file_text(u, kFourRobotMode, 0, random_state()), text);
}

// Only the runs that update the standings leave a point.
TEST_F(HistoryInASave, EveryStandingsUpdateOfARunLeavesAPoint) {
  Tournament t = three_robots();
  t.robot_count = 4;
  t.roster[3] = "d.r ";
  t.matches_per_encounter = 5;
  t.encounter_count = 1;
  t.schedule = {0, 1, 2, 3};
  t.update_file = "stand.txt";
  // Every seat shown, none winning: only the games count.
  write_whole("L",
              "(1) a.r: wins=0 ties=0 (2) b.r: wins=0 ties=0\n"
              "(3) c.r: wins=0 ties=0 (4) d.r: wins=0 ties=0\n");
  const std::vector<uint8_t> seats = {0, 1, 2, 3};
  EXPECT_TRUE(take_run(t, kFourRobotMode, seats, StandingsUpdate::Skipped).scored);
  EXPECT_TRUE(t.history.points.empty());
  EXPECT_TRUE(take_run(t, kFourRobotMode, seats, StandingsUpdate::Due).scored);
  ASSERT_EQ(t.history.points.size(), 1u);
  EXPECT_EQ(t.history.points[0].done, 1u);
  EXPECT_EQ(t.history.points[0].values, (std::vector<int32_t>{3750, 1250, 0, 0}));
}

}  // namespace
