#include "tournament/startup.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ReadSwitches, ActAsTheirTableSays) {
  struct Case {
    const char* title;
    std::vector<const char*> args;
    bool face_to_face;
    std::string command_file;
    int16_t matches;
    bool matches_given;
    int16_t limit;
    bool ordered;
    int16_t repetitions;
    LogMode log;
    std::string robot0;  // empty: no -r
  } cases[] = {
      {"no arguments", {}, false, "rob.txt", 0, false, 0, false, 1, LogMode::Off, ""},
      {"two files: the second counts",
       {"a.txt", "b.txt"},
       false,
       "b.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"lower case",
       {"-f", "-m=7", "-o", "-x", "-t", "-l=3"},
       true,
       "rob.txt",
       7,
       true,
       3,
       true,
       0,
       LogMode::New,
       ""},
      {"upper case",
       {"-F", "-T", "-L=3", "-M=12"},
       true,
       "rob.txt",
       12,
       true,
       3,
       false,
       1,
       LogMode::New,
       ""},
      {"unknown letter ignored",
       {"-q", "-"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"-m without '='", {"-m"}, false, "rob.txt", 0, true, 0, false, 1, LogMode::Off, ""},
      {"-m keeps the low 16 bits",
       {"-m=65537"},
       false,
       "rob.txt",
       1,
       true,
       0,
       false,
       1,
       LogMode::Off,
       ""},
      {"-r with a path",
       {"-r=rob/x.r"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       "rob/x.r "},
      {"-r skips any three characters",
       {"-R:champ.r"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       "champ.r "},
      {"-r too short: empty name",
       {"-r"},
       false,
       "rob.txt",
       0,
       false,
       0,
       false,
       1,
       LogMode::Off,
       " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Tournament t;
    std::vector<const char*> argv = {"vorlane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StartOptions options = read_switches(t, static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(options.profile->face_to_face, c.face_to_face);
    EXPECT_EQ(options.command_file, c.command_file);
    EXPECT_EQ(t.switch_matches, c.matches);
    EXPECT_EQ(t.switch_matches_given, c.matches_given);
    EXPECT_EQ(t.limit_first, c.limit);
    EXPECT_EQ(t.ordered, c.ordered);
    EXPECT_EQ(t.repetitions, c.repetitions);
    EXPECT_EQ(t.log_mode, c.log);
    EXPECT_EQ(t.switch_robot_given, !c.robot0.empty());
    EXPECT_EQ(t.roster[0], c.robot0);
  }
}

TEST(ReadSwitches, ParallelRunsAreClampedAndNeverZero) {
  struct Case {
    const char* arg;
    int width;
  } cases[] = {{"-j=4", 4}, {"-J=8", 8}, {"-j=0", 1}, {"-j=-3", 1}, {"-j=100000", 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    Tournament t;
    const char* argv[] = {"vorlane", c.arg};
    read_switches(t, 2, argv);
    EXPECT_EQ(t.parallel_runs, c.width);
  }
  Tournament t;
  const char* argv[] = {"vorlane", "-j"};
  read_switches(t, 2, argv);
  EXPECT_GE(t.parallel_runs, 1);  // one per processor
  Tournament none;
  const char* plain[] = {"vorlane"};
  read_switches(none, 1, plain);
  EXPECT_EQ(none.parallel_runs, 1);
}
