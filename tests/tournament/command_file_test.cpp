/*
 * These tests pin down how a tournament's command file is turned into Tournament fields. Bytes go
 * into a temporary stream, the switches are applied to a new Tournament, read_command_file reads
 * the stream, and the resulting fields are compared with the expected ones. A table covers new
 * tournaments, a shorter one covers resuming, where the position left in the stream matters too,
 * and the last two tests stand on either side of the 256-robot maximum. Switches must be applied
 * before the read, because the reader combines them with what the file says.
 */
#include "tournament/command_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace {

/// A stream holding exactly these bytes, positioned at its start.
std::FILE* stream_of(const std::string& bytes) {
  // tmpfile opens in binary update mode, so CR, LF and 1A bytes reach the reader exactly as
  // written. The file vanishes when closed, which is left to the caller.
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Going from writing to reading on one stream needs a reposition in between; this also puts the
  // reader at the first byte.
  std::rewind(f);
  return f;
}

/// Everything left in the stream from where it stands.
std::string rest_of(std::FILE* f) {
  std::string rest;
  // c is an int so that a byte FF stays distinct from EOF. Reading consumes the stream, so a
  // second call would return an empty string.
  for (int c; (c = std::fgetc(f)) != EOF;) rest += static_cast<char>(c);
  return rest;
}

/// Switches given before the file is read.
struct Switches {
  const char* robot = nullptr;                    // -r=robot
  std::optional<int16_t> matches = std::nullopt;  // -m=x
  int16_t limit = 0;                              // -l=x
  bool repeat = false;                            // -x
  bool log = false;                               // -t
};

// Stands in for command-line parsing and has to run before read_command_file. Switches that are
// not given leave the Tournament's defaults alone, except the limit, where 0 itself means not
// given.
void apply(Tournament& t, const Switches& s) {
  if (s.robot) {
    // Roster entries carry a trailing blank, the same form the reader gives to names from the
    // file.
    t.roster[0] = std::string(s.robot) + ' ';
    t.switch_robot_given = true;
  }
  if (s.matches) {
    t.switch_matches_given = true;
    t.switch_matches = *s.matches;
  }
  t.limit_first = s.limit;
  // Zero is also what an X line in the file yields, so both ways of asking for repeats end in the
  // same value.
  if (s.repeat) t.repetitions = 0;
  if (s.log) t.log_mode = LogMode::New;
}

/// Every field the reader may set.
struct Fields {
  // The first three members have no default because they differ from case to case; the later
  // defaults are what a Tournament shows when no option line touches it.
  int16_t robot_count;
  int16_t matches;
  int16_t limit;
  std::vector<std::string> roster;  // entries 0.. ; the entries after them stay empty
  int16_t update_every = 100;
  int16_t repetitions = 1;
  LogMode log_mode = LogMode::Off;
  bool ordered = false;
  std::string update_file = "";
  std::string counter_command = "";
};

// Uses EXPECT rather than ASSERT throughout, so one run reports each field that differs and not
// just the first.
void expect_fields(const Tournament& t, const Fields& e) {
  EXPECT_EQ(t.robot_count, e.robot_count);
  EXPECT_EQ(t.matches_per_encounter, e.matches);
  EXPECT_EQ(t.limit_first, e.limit);
  // Walks the whole roster, not just the expected names, so a name written past the robot count
  // fails as well.
  for (std::size_t i = 0; i < t.roster.size(); ++i) {
    SCOPED_TRACE("roster entry " + std::to_string(i));
    EXPECT_EQ(t.roster[i], i < e.roster.size() ? e.roster[i] : "");
  }
  EXPECT_EQ(t.update_every, e.update_every);
  EXPECT_EQ(t.repetitions, e.repetitions);
  EXPECT_EQ(t.log_mode, e.log_mode);
  EXPECT_EQ(t.ordered, e.ordered);
  EXPECT_EQ(t.update_file, e.update_file);
  EXPECT_EQ(t.counter_command, e.counter_command);
}

const std::vector<std::string> kFour = {"alpha.r ", "beta.r ", "gamma.r ", "delta.r "};
// Ends in CR LF, so that text appended to it starts a new line and is read as options.
const std::string kFourFile = "4\r\n10\r\nalpha.r beta.r gamma.r delta.r\r\n";

struct Case {
  const char* name;
  std::string bytes;
  Switches switches;
  Fields expected;
};

// Where no limit is given, the expected limit equals the robot count, the -r robot included: four
// names plus -r give 5 and 5. L=30 with 10 robots likewise gives 10, while -2 is kept.
std::vector<Case> new_tournament_cases() {
  // With "C=" in front this makes 79 characters, the longest piece read at once. The 100-character
  // line therefore splits just before its "T", and the second piece is taken as a T option that
  // turns the log on.
  const std::string c77(77, 'c');
  // "D=" plus 76 characters plus CR fills the 79-character piece, leaving the LF alone as the next
  // one. The CR must still be stripped, and the lone LF must not disturb the X line after it.
  const std::string f76(76, 'f');
  const std::string long_name(60, 'n');
  // Positional values run robot count, matches, limit, roster. Numbers keep their low 16 bits:
  // 65540 - 65536 gives 4 and -65546 + 65536 gives -10. The M cases that expect 100 first set 7,
  // which shows that the later line really puts 100 back rather than leaving the default
  // untouched.
  return {
      {"three lines", "4\n10\nalpha.r beta.r gamma.r delta.r", {}, {4, 10, 4, kFour}},
      {"-r and -m=7 shift the names and replace the match number",
       kFourFile,
       {.robot = "champ/x.r", .matches = 7},
       {5, 7, 5, {"champ/x.r ", "alpha.r ", "beta.r ", "gamma.r ", "delta.r "}}},
      {"L=0 leaves the limit unset", kFourFile + "L=0\r\n", {}, {4, 10, 4, kFour}},
      {"L=30 with 10 robots",
       "10 1 a b c d e f g h i j\nL=30\n",
       {},
       {10, 1, 10, {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j "}}},
      {"-l=3 wins over an L line", kFourFile + "L=2\r\n", {.limit = 3}, {4, 10, 3, kFour}},
      {"the first L wins", kFourFile + "L=2\r\nL=5\r\n", {}, {4, 10, 2, kFour}},
      {"L without '=' is no limit", kFourFile + "L2\r\nLimit=3\r\n", {}, {4, 10, 3, kFour}},
      {"a negative limit stays", kFourFile + "L=-2\r\n", {}, {4, 10, -2, kFour}},
      {"M=0 gives 100",
       kFourFile + "M=7\r\nM=0\r\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_every = 100}},
      {"M=65536 is 0 in 16 bits and gives 100",
       kFourFile + "M=7\r\nM=65536\r\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_every = 100}},
      {"M without '=' changes nothing",
       kFourFile + "M=7\r\nM 9\r\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_every = 7}},
      {"of two M lines the later wins",
       kFourFile + "M=7\r\nMonitor = 250\r\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_every = 250}},
      {"D with CR LF",
       kFourFile + "D=out.txt\r\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_file = "out.txt"}},
      {"D= empty after an earlier D",
       kFourFile + "D=out.txt\r\nD=\r\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_file = ""}},
      {"D without '=' is an empty value",
       kFourFile + "D=out.txt\nDout\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_file = ""}},
      {"D keeps blanks and the text after the first '='",
       kFourFile + "Dfile =  a=b \n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .update_file = "  a=b "}},
      {"C keeps its blanks",
       kFourFile + "C=count torneo.log > conta.txt\r\n",
       {},
       {.robot_count = 4,
        .matches = 10,
        .limit = 4,
        .roster = kFour,
        .counter_command = "count torneo.log > conta.txt"}},
      {"C without '=' is an empty value", kFourFile + "C=x\r\nC\r\n", {}, {4, 10, 4, kFour}},
      {"X, T, O need nothing after the letter",
       kFourFile + "X\r\nT\r\nO\r\n",
       {},
       {.robot_count = 4,
        .matches = 10,
        .limit = 4,
        .roster = kFour,
        .repetitions = 0,
        .log_mode = LogMode::New,
        .ordered = true}},
      {"lower-case letters",
       kFourFile + "x\nt\no\nl=2\nm=5\nd=f.txt\nc=cmd\n",
       {},
       {4, 10, 2, kFour, 5, 0, LogMode::New, true, "f.txt", "cmd"}},
      {"a line starting with a blank is ignored",
       kFourFile + " L=2\n X\n\tO\n\n",
       {},
       {4, 10, 4, kFour}},
      {"an option after the last name on its line is ignored",
       "2 5\nalpha beta X\nOrdine\n",
       {},
       {.robot_count = 2,
        .matches = 5,
        .limit = 2,
        .roster = {"alpha ", "beta "},
        .ordered = true}},
      {"a 100-character line is two pieces",
       kFourFile + "C=" + c77 + "T" + std::string(20, 't') + "\r\n",
       {},
       {.robot_count = 4,
        .matches = 10,
        .limit = 4,
        .roster = kFour,
        .log_mode = LogMode::New,
        .counter_command = c77}},
      {"a piece cut between CR and LF still loses the CR",
       kFourFile + "D=" + f76 + "\r\nX\r\n",
       {},
       {.robot_count = 4,
        .matches = 10,
        .limit = 4,
        .roster = kFour,
        .repetitions = 0,
        .update_file = f76}},
      {"a last name ending the file leaves no option lines",
       "1\n3\nXray",
       {},
       {1, 3, 1, {"Xray "}}},
      {"matches not a number: the word is the first name, -m supplies the number",
       "2\nalpha beta\nO\n",
       {.matches = 6},
       {.robot_count = 2,
        .matches = 6,
        .limit = 2,
        .roster = {"alpha ", "beta "},
        .ordered = true}},
      {"a lone sign is no number and stays part of the next word",
       "2\n-x y\n",
       {},
       {2, 0, 2, {"-x ", "y "}}},
      {"count not a number: everything is option lines",
       "Tutti\n10\nOrdine\n",
       {},
       {.robot_count = 0,
        .matches = 0,
        .limit = 0,
        .roster = {},
        .log_mode = LogMode::New,
        .ordered = true}},
      {"signs and the low 16 bits",
       "+65540 -65546\na b c d\n",
       {},
       {4, -10, 4, {"a ", "b ", "c ", "d "}}},
      {"any white space separates, VT and FF included",
       "\t 3\v2\fa\tb\rc\r\n",
       {},
       {3, 2, 3, {"a ", "b ", "c "}}},
      {"a file ending early leaves blank entries",
       "4\n10\nalpha.r beta.r\n",
       {},
       {4, 10, 4, {"alpha.r ", "beta.r ", " ", " "}}},
      {"a name is kept whole however long", "1 1 " + long_name, {}, {1, 1, 1, {long_name + " "}}},
      {"a negative count reads no names",
       "-3\n5\nX\n",
       {},
       {.robot_count = -3, .matches = 5, .limit = -3, .roster = {}, .repetitions = 0}},
      {"byte 1A is no end of file",
       kFourFile + "\x1aX\nT\n",
       {},
       {.robot_count = 4, .matches = 10, .limit = 4, .roster = kFour, .log_mode = LogMode::New}},
      {"an empty file", "", {}, {0, 0, 0, {}}},
  };
}

TEST(CommandFile, ReadsEveryItemAndOption) {
  for (const Case& c : new_tournament_cases()) {
    SCOPED_TRACE(c.name);
    // A new Tournament for each case, since options left from an earlier one would hide a field
    // the reader failed to set.
    Tournament t;
    apply(t, c.switches);
    std::FILE* f = stream_of(c.bytes);
    // false asks for a new tournament, so the option lines after the names are read too.
    read_command_file(t, f, false);
    std::fclose(f);
    expect_fields(t, c.expected);
  }
}

// When resuming, the caller goes on reading from the same stream, so the reader must not swallow
// even the line end behind the last name. The expected limit is 0 because neither the L line nor
// the robot count sets it.
TEST(CommandFile, ResumeStopsRightAfterTheLastName) {
  struct ResumeCase {
    const char* name;
    std::string bytes;
    Fields expected;
    std::string rest;  // what the caller reads on
  } cases[] = {
      {"options are left unread",
       "2\n5\nalpha beta\r\nL=1\nX\nT\n",
       {2, 5, 0, {"alpha ", "beta "}},
       "\r\nL=1\nX\nT\n"},
      {"the rest of the last name's line", "1 3 solo tail\n", {1, 3, 0, {"solo "}}, " tail\n"},
      {"the last name ends the file", "1 3 solo", {1, 3, 0, {"solo "}}, ""},
  };
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    // Every switch a resume ignores is given.
    apply(t, {.robot = "champ.r", .matches = 9, .repeat = true, .log = true});
    t.roster[0] = "";  // the file's first name must land in entry 0
    std::FILE* f = stream_of(c.bytes);
    read_command_file(t, f, true);
    // Must come before fclose, as it checks the position the reader left behind.
    EXPECT_EQ(rest_of(f), c.rest);
    std::fclose(f);
    EXPECT_FALSE(t.switch_robot_given);
    EXPECT_FALSE(t.switch_matches_given);
    // apply set repetitions to 0 and the log to New; the defaults expected here, 1 and Off, show
    // that the reader puts both back.
    expect_fields(t, c.expected);
  }
}

/// Runs a test in a fresh scratch directory, since a fatal stop deletes c.exe.
class CommandFileScratch : public ScratchDirTest {};

// The count checked includes the -r robot, so 256 in the file is already too many with it. 32767
// plus one must be reported as 32768, which a signed 16-bit sum could not hold.
TEST_F(CommandFileScratch, MoreRobotsThanTheRosterHoldsStopBeforeAnyName) {
  struct TooMany {
    const char* name;
    std::string bytes;
    const char* robot;
    const char* message;
  } cases[] = {
      {"257 in the file", "257\n1\nfirst\n", nullptr, "Troppi robot: 257 (massimo 256)\n"},
      {"256 and the -r robot", "256\n1\nfirst\n", "champ.r", "Troppi robot: 257 (massimo 256)\n"},
      {"the most a 16-bit count holds, and -r", "32767 1\nfirst", "champ.r",
       "Troppi robot: 32768 (massimo 256)\n"},
  };
  for (const TooMany& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreated for each case because the fatal stop deletes it; without it the check for its
    // absence would pass trivially.
    std::FILE* exe = std::fopen("c.exe", "wb");
    ASSERT_NE(exe, nullptr);
    std::fclose(exe);
    Tournament t;
    apply(t, {.robot = c.robot});
    std::FILE* f = stream_of(c.bytes);
    // Starts at a value the stop does not produce, so a status that was never set cannot pass for
    // 255.
    int status = -1;
    EXPECT_EQ(run_captured([&] { read_command_file(t, f, false); }, status), c.message);
    EXPECT_EQ(status, 255);
    // The byte after the match number is the line end, so finding it next proves that reading
    // stopped before "first".
    EXPECT_EQ(rest_of(f).substr(0, 1), "\n") << "no name may be read";
    EXPECT_FALSE(std::filesystem::exists("c.exe"));
    std::fclose(f);
  }
}

// The largest roster that fits: 255 names from the file plus the -r robot make exactly 256.
TEST(CommandFile, TheFullRosterIsAccepted) {
  std::string bytes = "255 1";
  // The blank in front of each name also separates r1 from the match number.
  for (int i = 1; i <= 255; ++i) bytes += " r" + std::to_string(i);
  Tournament t;
  apply(t, {.robot = "champ.r"});
  std::FILE* f = stream_of(bytes + "\n");
  read_command_file(t, f, false);
  std::fclose(f);
  EXPECT_EQ(t.robot_count, 256);
  EXPECT_EQ(t.limit_first, 256);
  EXPECT_EQ(t.roster[0], "champ.r ");
  EXPECT_EQ(t.roster[1], "r1 ");
  // The -r robot holds entry 0, so file name number i lands in entry i and the last one fills the
  // final slot.
  EXPECT_EQ(t.roster[255], "r255 ");
}

}  // namespace
