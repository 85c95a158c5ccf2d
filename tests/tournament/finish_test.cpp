#include "tournament/finish.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "platform/files.h"
#include "results/report.h"
#include "results/standings.h"
#include "support/scored.h"
#include "support/scratch.h"

namespace {

const char kTitles[] = "Pos                     Robot   - partite - vinte - patte -  eff.%";

const char kSampleRows[] =
    "\n 1                         beta.r     5        5       0    100.00"
    "\n 2                        alpha.r    12        7       2     63.89"
    "\n 3                        gamma.r     4        0       4     33.33"
    "\n 4                        delta.r ";

// Four robots of every kind of row, after the tournament's last encounter.
Tournament sample_tournament() {
  Tournament t = scored_tournament(
      {{"alpha.r ", 12, 7, 2}, {"beta.r ", 5, 5, 0}, {"gamma.r ", 4, 0, 4}, {"delta.r ", 0, 0, 0}});
  t.matches_per_encounter = 10;
  t.encounter_count = 1;
  t.current = 1;
  return t;
}

// Runs each test in a fresh scratch directory and goes back afterwards.
class FinishFiles : public ScratchDirTest {};

TEST_F(FinishFiles, FinalResultsWriteScoresAndDeleteTheUpdateFile) {
  for (int robots : {25, 101, 256}) {
    SCOPED_TRACE(testing::Message() << robots << " robots");
    Tournament t = ranked_tournament(robots);
    t.update_file = "update.txt";
    write_whole("update.txt", "old standings");
    testing::internal::CaptureStdout();
    final_results(t, kFourRobotMode);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, standings_text(t, 24, 0) +
                       "\n\n I risultati sono stati salvati nel file SCORES.TXT\n");
    // Every robot has its row in scores.txt.
    std::string scores = read_whole("scores.txt");
    EXPECT_EQ(scores, standings_text(t, robots, 0));
    EXPECT_EQ(std::count(scores.begin(), scores.end(), '\n'), robots + 1);
    EXPECT_FALSE(std::filesystem::exists("update.txt"));
  }
}

TEST_F(FinishFiles, FinalResultsGolden) {
  Tournament t = sample_tournament();
  testing::internal::CaptureStdout();
  final_results(t, kFourRobotMode);
  std::string out = testing::internal::GetCapturedStdout();
  std::string table = std::string(" Risultati finali:\n") + kTitles + kSampleRows;
  EXPECT_EQ(out, table + "\n\n I risultati sono stati salvati nel file SCORES.TXT\n");
  EXPECT_EQ(read_whole("scores.txt"), table);
}

TEST_F(FinishFiles, FinalResultsStopWhenScoresCannotBeWritten) {
  struct Case {
    const char* name;
    void (*block)();
  } cases[] = {
      {"cannot be created", [] { std::filesystem::create_directory("scores.txt"); }},
      {"its temporary cannot be made: an earlier table stays as it was",
       [] {
         write_whole("scores.txt", "an earlier table\n");
         std::filesystem::create_directory(temporary_name("scores.txt"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("scores.txt");
    std::filesystem::remove_all(temporary_name("scores.txt"));
    c.block();
    const bool earlier = !std::filesystem::is_directory("scores.txt");
    Tournament t = sample_tournament();
    t.update_file = "update.txt";
    write_whole("update.txt", "old standings");
    int status = -1;
    std::string out = run_captured([&] { final_results(t, kFourRobotMode); }, status);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(out, standings_text(t, 24, 0) + "Risultati non salvati!\n");
    EXPECT_EQ(read_whole("update.txt"), "old standings");
    if (earlier) {
      EXPECT_EQ(read_whole("scores.txt"), "an earlier table\n");
    }
  }
}

TEST_F(FinishFiles, ScoresTakeThePlaceOfWhatTheNameLinkedTo) {
  // Replaced, never written through: a link to a device gives way to the table.
  std::filesystem::create_symlink("/dev/full", "scores.txt");
  Tournament t = sample_tournament();
  testing::internal::CaptureStdout();
  final_results(t, kFourRobotMode);
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(std::filesystem::is_symlink("scores.txt"));
  EXPECT_EQ(read_whole("scores.txt"), standings_text(t, kEveryRow, 0));
}

TEST_F(FinishFiles, FinalResultsRunTheCounterFirst) {
  Tournament t = sample_tournament();
  t.counter_command = "test -e scores.txt && echo after > seen.txt || echo before > seen.txt";
  testing::internal::CaptureStdout();
  final_results(t, kFourRobotMode);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_whole("seen.txt"), "before\n");
}

TEST_F(FinishFiles, FinalResultsWriteTheReportBesideScores) {
  Tournament t = sample_tournament();
  testing::internal::CaptureStdout();
  final_results(t, kFaceToFaceMode);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            standings_text(t, 24, 0) + "\n\n I risultati sono stati salvati nel file SCORES.TXT\n");
  EXPECT_EQ(read_whole("scores.html"), report_html(t, kFaceToFaceMode));
  EXPECT_EQ(read_whole("scores.csv"), report_csv(t));
}

TEST_F(FinishFiles, NoReportWhenScoresCannotBeWritten) {
  std::filesystem::create_directory("scores.txt");
  Tournament t = sample_tournament();
  int status = -1;
  run_captured([&] { final_results(t, kFourRobotMode); }, status);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(directory_entries(), (std::set<std::string>{"scores.txt"}));
}

}  // namespace
