#include "engine/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/runners.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Runs each test in a fresh scratch directory and goes back afterwards.
class CommandLineRun : public ScratchDirTest {};

// A tournament whose roster holds names (each given its space) and whose schedule holds seats.
Tournament with_roster(const std::vector<std::string>& names, const std::vector<uint8_t>& seats) {
  Tournament t;
  for (std::size_t i = 0; i < names.size(); ++i) t.roster[i] = names[i] + " ";
  t.robot_count = static_cast<int16_t>(names.size());
  t.schedule = seats;
  t.encounter_count = static_cast<uint32_t>(seats.size());
  return t;
}

// Runs ./c.exe as a tournament would: nothing when the line is too long (-1), else started
// into L and waited for; 0 or the errno of the start.
int run_engine(const EngineRun& run) {
  if (!line_fits(run)) return -1;
  return run_to_end("./c.exe", run.args, "L", run.environment);
}

}  // namespace

TEST(CommandLineBase, HoldsTheMatchCountInTheModesDigits) {
  struct Case {
    const ModeProfile* profile;
    int matches;
    std::string base;
  } cases[] = {
      {&kFourRobotMode, 1, std::string("c<nul>L -l200000 -m01 ")},
      {&kFourRobotMode, 99, std::string("c<nul>L -l200000 -m99 ")},
      {&kFourRobotMode, 0, std::string("c<nul>L -l200000 -m00 ")},
      {&kFaceToFaceMode, 1, std::string("c<nul>L -l200000 -m0001 ")},
      {&kFaceToFaceMode, 9999, std::string("c<nul>L -l200000 -m9999 ")},
      {&kFaceToFaceMode, 250, std::string("c<nul>L -l200000 -m0250 ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    std::string base = engine_base(*c.profile, c.matches);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(base.size(), c.profile->face_to_face ? 24u : 22u);
  }
}

TEST(CommandLineBase, TheMostMatchesAreThoseTheModesDigitsHold) {
  struct Case {
    const ModeProfile* profile;
    int matches;
    bool fits;
  } cases[] = {
      {&kFourRobotMode, -1, false},   {&kFourRobotMode, 0, true},
      {&kFourRobotMode, 99, true},    {&kFourRobotMode, 100, false},
      {&kFourRobotMode, 9999, false}, {&kFaceToFaceMode, -1, false},
      {&kFaceToFaceMode, 0, true},    {&kFaceToFaceMode, 100, true},
      {&kFaceToFaceMode, 9999, true}, {&kFaceToFaceMode, 10000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.profile->match_digits) + " digits, " + std::to_string(c.matches));
    EXPECT_EQ(c.matches >= 0 && c.matches <= most_matches(*c.profile), c.fits);
  }
}

TEST(CommandLineEncounter, SeatsTheNamesInSeatOrderAndPassesThemVerbatim) {
  const std::vector<std::string> names = {"a.r", "rob/b c.r", "q'\"$x;.r", "d.r", "e.r"};
  struct Case {
    const char* title;
    const ModeProfile* profile;
    int matches;
    std::vector<uint8_t> schedule;
    uint32_t k;
    std::string line;
    std::vector<std::string> args;
  } cases[] = {
      {"four robots, second encounter",
       &kFourRobotMode,
       3,
       {0, 1, 2, 3, 4, 2, 0, 1},
       1,
       "c<nul>L -l200000 -m03 e.r q'\"$x;.r a.r rob/b c.r ",
       {"c", "-l200000", "-m03", "e.r", "q'\"$x;.r", "a.r", "rob/b c.r"}},
      {"four robots, first encounter",
       &kFourRobotMode,
       12,
       {3, 2, 1, 0, 4, 2, 0, 1},
       0,
       "c<nul>L -l200000 -m12 d.r q'\"$x;.r rob/b c.r a.r ",
       {"c", "-l200000", "-m12", "d.r", "q'\"$x;.r", "rob/b c.r", "a.r"}},
      {"face to face, third encounter",
       &kFaceToFaceMode,
       7,
       {0, 1, 0, 2, 3, 1},
       2,
       "c<nul>L -l200000 -m0007 d.r rob/b c.r ",
       {"c", "-l200000", "-m0007", "d.r", "rob/b c.r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t = with_roster(names, c.schedule);
    EngineRun run = engine_run(engine_base(*c.profile, c.matches), t, *c.profile, c.k);
    EXPECT_EQ(run.line, c.line);
    EXPECT_EQ(run.args, c.args);
  }
}

TEST(CommandLineEncounter, KeepsSpacesThatBelongToAName) {
  Tournament t = with_roster({"x  ", " y", "z", "w"}, {0, 1, 2, 3});
  EngineRun run = engine_run(engine_base(kFourRobotMode, 1), t, kFourRobotMode, 0);
  EXPECT_EQ(run.line, "c<nul>L -l200000 -m01 x    y z w ");
  EXPECT_EQ(run.args, (std::vector<std::string>{"c", "-l200000", "-m01", "x  ", " y", "z", "w"}));
}

TEST_F(CommandLineRun, RunsLinesUpTo123CharactersAndStartsNothingBeyond) {
  // The engine stand-in writes each argument on a line of its own into the capture.
  write_whole("c.exe", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  fs::permissions("c.exe", fs::perms::owner_all);
  // Base 22, four names with their spaces: 101 or 102 more characters.
  struct Case {
    std::size_t first_name_length;
    std::size_t line_length;
    int result;
  } cases[] = {{94, 123, 0}, {95, 124, -1}, {60, 89, 0}, {150, 179, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line_length);
    std::remove("L");
    std::string long_name(c.first_name_length, 'n');
    Tournament t = with_roster({long_name, "b", "c", "d"}, {0, 1, 2, 3});
    EngineRun run = engine_run(engine_base(kFourRobotMode, 5), t, kFourRobotMode, 0);
    ASSERT_EQ(run.line.size(), c.line_length);
    EXPECT_EQ(line_fits(run), c.result == 0);
    EXPECT_EQ(run_engine(run), c.result);
    if (c.result == 0) {
      EXPECT_EQ(read_whole("L"), "[-l200000]\n[-m05]\n[" + long_name + "]\n[b]\n[c]\n[d]\n");
    } else {
      EXPECT_FALSE(fs::exists("L"));
    }
  }
}

TEST_F(CommandLineRun, ReportsAnEngineThatCannotBeStarted) {
  Tournament t = with_roster({"a", "b"}, {0, 1});
  EngineRun run = engine_run(engine_base(kFaceToFaceMode, 1), t, kFaceToFaceMode, 0);
  EXPECT_GT(run_engine(run), 0);  // no c.exe here: the reason is given
}

TEST(CommandLineEnvironment, NumbersEveryRunSinceTheTournamentBegan) {
  struct Case {
    const char* title;
    uint32_t played_before;
    int16_t repetitions;
    uint32_t k;
    int run_index;
    uint64_t number;
  } cases[] = {
      {"first run", 0, 1, 0, 0, 0},
      {"one run an encounter", 0, 1, 7, 0, 7},
      {"repeat runs", 0, 5, 2, 3, 13},
      {"after a resume", 10, 1, 0, 0, 10},
      {"repeat runs after a resume", 10, 3, 4, 2, 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t;
    t.played_before = c.played_before;
    t.repetitions = c.repetitions;
    EXPECT_EQ(run_number(t, c.k, c.run_index), c.number);
  }
  EXPECT_EQ(engine_environment(65535, 123456789012ull),
            (std::vector<std::string>{"VORLANE_SEED=65535", "VORLANE_RUN=123456789012"}));
}

TEST(CommandLineEncounter, EachEngineIsMeasuredByItsOwnLimit) {
  // Base 22 ("c<nul>L -l200000 -m05 "), the DOS tail 14 (" -l200000 -m05"): four names with
  // their spaces make the line 8 longer than the tail.
  struct Case {
    std::size_t first_name_length;
    bool native_fits, dos_fits;
  } cases[] = {{94, true, true}, {95, false, true}, {105, false, true}, {106, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_name_length);
    Tournament t =
        with_roster({std::string(c.first_name_length, 'n'), "b", "c", "d"}, {0, 1, 2, 3});
    const EngineRun run = engine_run(engine_base(kFourRobotMode, 5), t, kFourRobotMode, 0);
    EXPECT_EQ(run_fits(run, false), c.native_fits);
    EXPECT_EQ(run_fits(run, true), c.dos_fits);
  }
}
