#include "tournament/commit_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "results/pairs.h"
#include "results/standings.h"
#include "support/capture_files.h"
#include "support/scratch.h"

namespace {

TEST_F(CaptureFiles, UpdateWritesTheUpdateFileAndNothingOnScreen) {
  Tournament t = four_robots();
  t.update_file = "stand.txt";
  write_whole("stand.txt",
              "older and longer standings text than the new one, surely, by far........"
              "..................................................................."
              "..................................................................."
              "...................................................................");
  write_whole("L", engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 10, kSeatNames));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Due).scored);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read_whole("stand.txt"),
            " Risultati dopo 2 incontri su 2 (100 %):\n"
            "Pos                     Robot   - partite - vinte - patte -  eff.%"
            "\n 1                            b.r     5        7       8    193.33"
            "\n 2                            d.r     5        5       6    140.00"
            "\n 3                            a.r    15        7       5     57.78"
            "\n 4                            c.r     5        1       2     33.33");
}

TEST_F(CaptureFiles, UpdateOnScreenShowsNineteenRanks) {
  Tournament t = four_robots();
  t.robot_count = 25;
  for (int r = 4; r < 25; ++r) t.roster[r] = "r" + std::to_string(r) + " ";
  write_whole("L", engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 10, kSeatNames));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Due).scored);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, standings_text(t, 19, 2));
  EXPECT_NE(out.find("\n19"), std::string::npos);
  EXPECT_EQ(out.find("\n20"), std::string::npos);
}

TEST_F(CaptureFiles, LogThenCounterThenStandings) {
  Tournament t = four_robots();
  t.log_mode = LogMode::New;
  t.log = std::fopen("torneo.log", "wb");
  ASSERT_NE(t.log, nullptr);
  t.update_file = "stand.txt";
  t.counter_command =
      "cat torneo.log > seen.txt; test -e stand.txt && echo after >> seen.txt || echo before >> "
      "seen.txt";
  const std::string capture = engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, kSeatNames);
  write_whole("L", capture);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Due).scored);
  testing::internal::GetCapturedStdout();
  std::fclose(t.log);
  EXPECT_EQ(read_whole("seen.txt"), capture + "before\n");
  EXPECT_EQ(read_whole("torneo.log"), capture);
}

TEST_F(CaptureFiles, ReadingChangesNothingCommittingTakesTheRunIn) {
  // Read alone, a scored run is not in the tournament: no games, no pairs, nothing logged.
  Tournament t = four_robots();
  t.log_mode = LogMode::New;
  t.log = std::fopen("torneo.log", "wb");
  ASSERT_NE(t.log, nullptr);
  const std::string capture = engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, kSeatNames);
  write_whole("L", capture);
  testing::internal::CaptureStdout();
  const RunReport report = read_run(t, kFourRobotMode, kSeats);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(report.scored);
  EXPECT_TRUE(report.log_held);
  EXPECT_EQ(report.log_text, capture);
  EXPECT_EQ(t.scoreboard[1].games, 0);
  EXPECT_EQ(read_whole("torneo.log"), "");
  EXPECT_EQ(pair_entry(t, 2, 0).games, 0);

  testing::internal::CaptureStdout();
  commit_run(t, kFourRobotMode, kSeats, report, "L", StandingsUpdate::Skipped);
  testing::internal::GetCapturedStdout();
  std::fclose(t.log);
  EXPECT_EQ(read_whole("torneo.log"), capture);
  EXPECT_EQ(t.scoreboard[1].games, 5);
  EXPECT_EQ(t.scoreboard[1].wins, 7);
  EXPECT_EQ(t.scoreboard[1].ties, 8);
  EXPECT_EQ(pair_entry(t, 2, 0).games, 5);  // robots 2 and 0 played the run's five matches
}

TEST_F(CaptureFiles, AStandingsFileThatCannotBeWrittenStopsTheTournament) {
  write_whole("L", engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 1, kSeatNames));
  Tournament t = four_robots();
  t.update_file = "no/such/dir.txt";
  int status = -1;
  EXPECT_EQ(run_captured([&] { (void)take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Due); },
                         status),
            "Errore nella scrittura dei risultati\n");
  EXPECT_EQ(status, 255);
  EXPECT_EQ(t.scoreboard[1].games, 5);  // the run was in before its standings were written
}

}  // namespace
