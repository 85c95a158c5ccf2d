#include "engine/dos_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DosNames, TakesEightDotThreeNamesAndNothingElse) {
  struct Case {
    const char* name;
    bool dos;
  };
  const std::vector<Case> cases = {
      {"sniper.r", true},
      {"SNIPER.R", true},
      {"abcdefgh.rob", true},
      {"a", true},
      {"x_1-$~!.r", true},
      {"abcdefghi.r", false},
      {"abc.robo", false},
      {"a.b.r", false},
      {"a.", false},
      {".r", false},
      {"", false},
      {"my robot.r", false},
      {"a+b.r", false},
      {"a,b.r", false},
      {"a[1].r", false},
      {"semi;.r", false},
      {"con.r", false},
      {"NUL", false},
      {"com1.r", false},
      {"lpt3.r", false},
      {"clock$.r", false},
      {"com5.r", true},
      {"tab\t.r", false},
      {"quote\".r", false},
      // The batch file that runs the engine reads %b% as a variable; an accent is two bytes
      // of UTF-8 that DOS reads as two other letters.
      {"a%b%.r", false},
      {"a%.r", false},
      {"\xc3\xa9t\xc3\xa9.r", false},
      {"\xe9.r", false},
      {"(a)@{b}.r", true},
      {"it's.r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_dos_name(c.name), c.dos);
  }
}

TEST(DosNames, TakesRelativePathsOfDosNamesBelowTheFolder) {
  struct Case {
    const char* path;
    bool dos;
  };
  const std::vector<Case> cases = {
      {"sniper.r", true},
      {"robots/sniper.r", true},
      {"./sniper.r", true},
      {"a/b/c/d.r", true},
      {"/tmp/sniper.r", false},
      {"../sniper.r", false},
      {"robots/../x.r", false},
      {"longfolder1/x.r", false},
      {"robots//x.r", false},
      {"robots/", false},
      {".", false},
      {"robots/longname1.r", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_dos_path(c.path), c.dos);
  }
}

TEST(DosNames, WritesPathsAndMeasuresTheTailAsDos) {
  EXPECT_EQ(dos_path("robots/a/sniper.r"), "robots\\a\\sniper.r");
  EXPECT_EQ(dos_path("sniper.r"), "sniper.r");
  EXPECT_EQ(dos_file_name("robots/Sniper.r"), "ROBOTS\\SNIPER.R");
  EXPECT_EQ(dos_file_name("ROBOTS/sniper.R"), dos_file_name("robots/Sniper.r"));
  // " -l200000 -m10 a.r bb.r": the program's name is not part of the tail.
  EXPECT_EQ(dos_command_tail_length({"c", "-l200000", "-m10", "a.r", "bb.r"}), 23u);
  EXPECT_EQ(dos_command_tail_length({"c"}), 0u);
}
