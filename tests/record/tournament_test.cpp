/*
 * Checks the number read from an option line and pins constants that set the two modes apart.
 */
#include "record/tournament.h"

#include <gtest/gtest.h>

TEST(OptionValue, ConvertsLikeAtolAfterTheFirstEquals) {
  struct Case {
    // Conversion stops at the first character that is no digit, so "a=1=2" gives 1.
    const char* text;
    // 65537 must come back whole: cut to 16 bits it would be 1.
    int32_t value;
  } cases[] = {
      {"L=3", 3},
      {"Limit=12\r\n", 12},
      {"M= \t-7x", -7},
      {"M=+42", 42},
      {"M=", 0},
      {"M=abc", 0},
      {"no equals", 0},
      {"a=1=2", 1},
      {"m=4294967297", 1},  // accumulated in
                            // 32 bits,
                            // wrapping
      {"M=-", 0},
      {"wins=65537", 65537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(option_value(c.text), c.value);
  }
}

TEST(ModeProfiles, DifferWhereTheModesDiffer) {
  EXPECT_EQ(kFourRobotMode.group_size, 4);
  EXPECT_EQ(kFourRobotMode.tokens_kept, 17);
  EXPECT_EQ(kFourRobotMode.cursor_row, 16);
  // Compares the characters, where EXPECT_EQ would compare pointers.
  EXPECT_STREQ(kFourRobotMode.save_file, "incontri.dat");
  EXPECT_EQ(kFaceToFaceMode.group_size, 2);
  EXPECT_EQ(kFaceToFaceMode.tokens_kept, 10);
  EXPECT_EQ(kFaceToFaceMode.cursor_row, 17);
  EXPECT_STREQ(kFaceToFaceMode.log_file, "f2f.log");
}
