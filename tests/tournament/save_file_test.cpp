/*
 * Checks the saved-tournament format from both ends: what is written for a given tournament, and
 * what a tournament holds once a save is read back. Most tests start from the small tournament of
 * five_robots or from the hand-made text kHead, turn it into text or a file, and compare bytes or
 * fields; damaged variants must be refused with the file left as it was. Later tests go through
 * the resume prompt, the cutting back of the log, the order of disk syncs, and failures such as a
 * directory in the way, a file size limit or too little memory. Those limits are set in forked
 * children, so that they do not touch the test process. The generator's state is global and part
 * of a save, so tests that depend on it seed it first or pass it in.
 */
#include "tournament/save_file.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/random.h"
#include "results/history.h"
#include "results/pairs.h"
#include "support/scratch.h"
#include "support/syncs.h"

namespace {

/// The same text with every line feed preceded by a carriage return.
std::string crlf(const std::string& text) {
  // Existing carriage returns are not looked at, so a text that already has CR LF line ends would
  // come out with two carriage returns. The callers pass text with plain line feeds.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

/// The random generator's state at start, which a save without an R line resumes from.
constexpr uint32_t kFirstState = 1;

/// Every test runs in a fresh scratch directory.
class SaveFileTest : public ScratchDirTest {};

/// Five robots, 10 matches, every group of four as five encounters with mixed seats.
Tournament five_robots(const ModeProfile& profile = kFourRobotMode) {
  // Both schedules hold 20 seats, which makes 5 encounters of four or 10 of two. The scoreboard
  // gives each robot different figures (20, 7, 0 for the first, 24, 3, 4 for the last), so a
  // swapped robot or column shows in the text.
  Tournament t;
  t.robot_count = 5;
  t.matches_per_encounter = 10;
  const char* names[] = {"alpha.r ", "beta.r ", "gamma.r ", "dir/delta.r ", "omega.r "};
  for (int i = 0; i < 5; ++i) t.roster[i] = names[i];
  if (profile.group_size == 4) {
    t.schedule = {0, 1, 2, 3, 4, 2, 1, 0, 3, 0, 4, 1, 2, 3, 0, 4, 1, 2, 3, 4};
  } else {
    t.schedule = {0, 1, 2, 0, 3, 0, 4, 0, 1, 2, 3, 1, 1, 4, 2, 3, 4, 2, 3, 4};
  }
  t.encounter_count = static_cast<uint32_t>(t.schedule.size()) / profile.group_size;
  for (int i = 0; i < 5; ++i) t.scoreboard[i] = {20 + i, 7 - i, i};
  return t;
}

// The five-robot example after the second of five encounters.
const char kFiveRobotSave[] =
    "5\n10\nalpha.r \nbeta.r \ngamma.r \ndir/delta.r \nomega.r \n"
    "3\n"
    "3\n0\n4\n1\n2\n3\n0\n4\n1\n2\n3\n4\n"
    "20\n7\n0\n21\n6\n1\n22\n5\n2\n23\n4\n3\n24\n3\n4\n"
    "2\n";

// The same as VORLANE writes it, with the mark of its saves: a blank after the robot count.
const std::string kFiveRobotOwnSave = "5 " + std::string(kFiveRobotSave).substr(1);

// What VORLANE adds after the option lines of that example: the seed, the generator's state,
// then the check line.
const char kFiveRobotTrailer[] = "S=0\nR=1\nK=464103570\n";

TEST_F(SaveFileTest, FiveRobotExampleByteForByte) {
  Tournament t = five_robots();
  t.current = 1;
  // The third argument is the first encounter still to run. With 2 of 5, the text holds 3
  // encounters, the 12 seats from schedule index 8 on, and a played count of played_before + 2 =
  // 2.
  EXPECT_EQ(save_file_text(t, kFourRobotMode, t.current + 1, kFirstState),
            kFiveRobotOwnSave + kFiveRobotTrailer);
}

/// The blocks of a save file's text, each as its lines.
struct Blocks {
  // Each block keeps its line feeds, so it compares directly with the text in a case. A block the
  // text ends before stays empty, or holds just the lines that were there.
  std::string count, matches, roster, left, seats, scores, done, options, trailer;
};

// The format has no block headings: a reader finds its place by counting lines. The roster takes
// one line a robot, the scores three, and the seats as many as the encounter count read just
// before them says.
Blocks split_blocks(const std::string& text, int robots, int group_size) {
  std::istringstream in(text);
  std::string line;
  // Stops early at the end of the text, so a short text gives short blocks and no endless loop.
  auto take = [&](std::string& block, long lines) {
    for (long i = 0; i < lines && std::getline(in, line); ++i) block += line + '\n';
  };
  Blocks b;
  take(b.count, 1);
  take(b.matches, 1);
  take(b.roster, robots);
  take(b.left, 1);
  // The count block still ends in a line feed, where atol stops. "4\n" with groups of four gives
  // 16 seat lines, and "0\n" gives none, so the scores follow at once.
  take(b.seats, std::atol(b.left.c_str()) * group_size);
  take(b.scores, robots * 3);
  take(b.done, 1);
  // The seed, generator, log length and check lines come last, after the options.
  while (std::getline(in, line)) {
    // The first line with one of these prefixes ends the options. Whatever comes after it goes to
    // the trailer too, whatever its letter, so an option written too late would be missing from
    // the options block and fail the comparison.
    const bool trailer = line.starts_with("S=") || line.starts_with("R=") ||
                         line.starts_with("B=") || line.starts_with("K=");
    ((trailer || !b.trailer.empty()) ? b.trailer : b.options) += line + '\n';
  }
  return b;
}

// Each case fixes the encounter just run and the encounters played before a resume. For "resumed
// before", current 2 and played_before 10 leave encounters 3 and 4: a count of 2, their eight
// seats, and 10 + 3 = 13 as the played count. The last case has counters that would not fit in 16
// bits.
TEST_F(SaveFileTest, CountersAndSeatsBlockByBlock) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    uint32_t current;
    uint32_t played_before;
    int32_t games0;
    const char* left;
    const char* seats;
    const char* first_scores;
    const char* done;
  } cases[] = {
      {"after the first encounter", &kFourRobotMode, 0, 0, 20, "4\n",
       "4\n2\n1\n0\n3\n0\n4\n1\n2\n3\n0\n4\n1\n2\n3\n4\n", "20\n7\n0\n", "1\n"},
      {"face to face after the first pair", &kFaceToFaceMode, 0, 0, 20, "9\n",
       "2\n0\n3\n0\n4\n0\n1\n2\n3\n1\n1\n4\n2\n3\n4\n2\n3\n4\n", "20\n7\n0\n", "1\n"},
      {"after the last encounter", &kFourRobotMode, 4, 0, 20, "0\n", "", "20\n7\n0\n", "5\n"},
      {"resumed before", &kFourRobotMode, 2, 10, 20, "2\n", "2\n3\n0\n4\n1\n2\n3\n4\n",
       "20\n7\n0\n", "13\n"},
      {"counters past 16 bits", &kFourRobotMode, 3, 100000, 70000, "1\n", "1\n2\n3\n4\n",
       "70000\n7\n0\n", "100004\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = five_robots(*c.profile);
    t.current = c.current;
    t.played_before = c.played_before;
    t.scoreboard[0].games = c.games0;
    Blocks b = split_blocks(save_file_text(t, *c.profile, t.current + 1, kFirstState), 5,
                            c.profile->group_size);
    EXPECT_EQ(b.count, "5 \n");
    EXPECT_EQ(b.matches, "10\n");
    EXPECT_EQ(b.roster, "alpha.r \nbeta.r \ngamma.r \ndir/delta.r \nomega.r \n");
    EXPECT_EQ(b.left, c.left);
    EXPECT_EQ(b.seats, c.seats);
    // Compares the first robot's three figures alone, by cutting the score block to the length of
    // the expected text; just that robot's games change from case to case.
    EXPECT_EQ(b.scores.substr(0, std::string(c.first_scores).size()), c.first_scores);
    EXPECT_EQ(b.done, c.done);
    EXPECT_EQ(b.options, "");
  }
}

// An option at its default leaves no line: 100 for the update interval, no update file, no log, no
// counter. Block 2 serves two purposes: for repeat runs it holds the number of repetitions and an
// X line says so, as in 3 repetitions of 1 match giving "3" and X. An interval of 50000 sits in 16
// signed bits as 50000 - 65536 = -15536 and is written that way.
TEST_F(SaveFileTest, OptionLinesOnlyWhenInForceInTheirOrder) {
  struct Case {
    const char* name;
    int16_t update_every;
    int16_t repetitions;
    int16_t matches;
    const char* update_file;
    LogMode log;
    const char* counter;
    const char* block2;
    const char* options;
  } cases[] = {
      {"none", 100, 1, 10, "", LogMode::Off, "", "10\n", ""},
      {"interval", 250, 1, 10, "", LogMode::Off, "", "10\n", "M=250\n"},
      {"interval above 32767 as stored", -15536, 1, 10, "", LogMode::Off, "", "10\n", "M=-15536\n"},
      {"repeat runs of 3 matches", 100, 3, 1, "", LogMode::Off, "", "3\n", "X\n"},
      {"repeat runs of 1 match", 100, 1, 1, "", LogMode::Off, "", "1\n", ""},
      {"update file", 100, 1, 10, "upd.txt", LogMode::Off, "", "10\n", "D=upd.txt\n"},
      {"new log", 100, 1, 10, "", LogMode::New, "", "10\n", "T\n"},
      {"appended log", 100, 1, 10, "", LogMode::Append, "", "10\n", "T\n"},
      {"counter", 100, 1, 10, "", LogMode::New, " count torneo.log ", "10\n",
       "T\nC= count torneo.log \n"},
      {"all of them", 5, 7, 1, "out.txt", LogMode::New, "cnt -v", "7\n",
       "M=5\nX\nD=out.txt\nT\nC=cnt -v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = five_robots();
    t.update_every = c.update_every;
    t.repetitions = c.repetitions;
    t.matches_per_encounter = c.matches;
    t.update_file = c.update_file;
    // Both New and Append give the same T line, so a save does not tell them apart. Reading it
    // gives Append, which keeps the log written so far.
    t.log_mode = c.log;
    t.counter_command = c.counter;
    Blocks b = split_blocks(save_file_text(t, kFourRobotMode, t.current + 1, kFirstState), 5, 4);
    EXPECT_EQ(b.matches, c.block2);
    EXPECT_EQ(b.done, "1\n");
    EXPECT_EQ(b.options, c.options);
  }
}

// Blocks 1 to 3 and 6 of a save of five robots.
const std::string kNames = "5\n10\na.r \nb.r \nc.r \nd.r \ne.r \n";
// Robot i has the figures 3i+1, 3i+2 and 3i+3 as games, wins and ties, which is how the read tests
// work out what to expect. No value repeats, so a figure read from the wrong place shows.
const std::string kScores = "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n";
// The same with one encounter left, before its block 7 and options.
const std::string kHead = kNames + "1\n4\n3\n2\n1\n" + kScores;

/// The robot files of kNames, which a resume checks for.
void write_robots_of_head() {
  // The read itself does not need these files; they matter to tests that go through
  // resume_tournament with a save made from kHead.
  for (const char* robot : {"a.r", "b.r", "c.r", "d.r", "e.r"}) write_whole(robot, "robot\n");
}

/// What a read gives, beyond the head that every case shares unless it says otherwise.
struct Expected {
  // These defaults describe a read of kHead with nothing after it: no encounter played, an
  // interval of 100, no files and no log. A case changes just what its extra lines set.
  uint32_t played_before = 0;
  int16_t update_every = 100;
  // A read that meets an X line leaves 0 here and block 2's number in the match count. The caller
  // turns the pair into real counts later, so 0 means "repeat runs asked for" and not "no runs".
  int16_t repetitions = 1;
  std::string update_file;
  std::string counter;
  LogMode log = LogMode::Off;
  uint32_t encounters = 1;
  std::vector<uint8_t> seats = default_seats();

  // Built by a call: an initializer list here trips a false uninitialized warning in GCC 12.
  static std::vector<uint8_t> default_seats() { return {4, 3, 2, 1}; }
};

/// Reads text as the mode's save file into a fresh record.
Tournament read_text(const std::string& text, const ModeProfile& profile = kFourRobotMode) {
  // Calls the reader directly, without the prompt, the check for robot files or the log check of
  // resume_tournament. The file is opened in binary mode so that carriage returns reach the reader
  // as written.
  write_whole(profile.save_file, text);
  Tournament t;
  std::FILE* f = std::fopen(profile.save_file, "rb");
  read_save_file(t, f, profile);
  std::fclose(f);
  return t;
}

// Reads hand-made texts whose robot count has no blank after it, so they need no check line.
// Option letters count in either case and in any order, and blank lines between them are skipped,
// but a line that starts with a blank is not an option. The last case is the highest played count
// accepted: 4294967294 plus the one encounter left is 4294967295, the largest 32-bit number.
TEST_F(SaveFileTest, ReadsBlocksAndOptionLines) {
  const std::string all = "M=5\nX\nD=out.txt\nT\nC=cnt -v\n";
  Expected all_set;
  all_set.played_before = 7;
  all_set.update_every = 5;
  all_set.repetitions = 0;
  all_set.update_file = "out.txt";
  all_set.counter = "cnt -v";
  all_set.log = LogMode::Append;
  Expected seven;
  seven.played_before = 7;
  // Starts from the result of kHead plus a played count of 7 and lets the case change a copy, so
  // cases do not affect each other.
  auto with = [&](std::function<void(Expected&)> change) {
    Expected e = seven;
    change(e);
    return e;
  };
  // Blocks 1 to 7 are read as tokens between blanks or line ends, so a single long line reads the
  // same as one token a line. The option lines are added after this, since they do depend on line
  // starts.
  std::string one_line = kHead;
  for (char& c : one_line)
    if (c == '\n') c = ' ';
  // With "D=" or "C=" in front this makes 79 characters, the longest piece the reader takes at
  // once. One more character starts a new piece: in "D=" + 77 letters + "X", the X is read as a
  // line of its own and asks for repeat runs, which is why that case expects repetitions of 0.
  std::string longest(77, 'a');

  struct Case {
    const char* name;
    std::string text;
    Expected expected;
  } cases[] = {
      {"all options, LF", kHead + "7\n" + all, all_set},
      {"all options, CR LF", crlf(kHead + "7\n" + all), all_set},
      {"lower case, reordered, empty lines", kHead + "7\n\nc=cnt -v\n\nt\nd=out.txt\n\n\nx\nm=5\n",
       all_set},
      {"blocks 1 to 7 on one line", one_line + "7\n" + all, all_set},
      {"M=0 gives 100", kHead + "7\nM=7\nM=0\n", seven},
      {"M without '=' ignored", kHead + "7\nM=7\nM 9\n",
       with([](Expected& e) { e.update_every = 7; })},
      {"T appends", kHead + "7\nT\n", with([](Expected& e) { e.log = LogMode::Append; })},
      {"D and C without '=' are empty", kHead + "7\nD=x\nC=y\nD\nC\n", seven},
      {"other letters and indented lines ignored", kHead + "7\nL=2\nO\nQ=1\n M=5\n", seven},
      {"values keep blanks and lose the line end", kHead + "7\r\nD= o ut \r\nC= a  b \r\n",
       with([](Expected& e) {
         e.update_file = " o ut ";
         e.counter = " a  b ";
       })},
      {"every carriage return dropped", kHead + "7\nD=o\rut.txt\r\n",
       with([](Expected& e) { e.update_file = "out.txt"; })},
      {"the longest counter line", kHead + "7\nC=" + longest + "\n",
       with([&](Expected& e) { e.counter = longest; })},
      {"a longer line is read in pieces of 79", kHead + "7\nD=" + longest + "X\n",
       with([&](Expected& e) {
         e.update_file = longest;
         e.repetitions = 0;
       })},
      {"ends before block 7", kHead, Expected{}},
      {"ends before block 7 without a line end", kHead.substr(0, kHead.size() - 1), Expected{}},
      {"ends before block 7 with blank lines", kHead + "\n\n  \n", Expected{}},
      {"block 4 of 0", kNames + "0\n" + kScores + "3\n",
       [] {
         // With no encounters left there are no seat lines, so the scores follow the count
         // directly and the 3 after them is the played count.
         Expected e;
         e.played_before = 3;
         e.encounters = 0;
         e.seats = {};
         return e;
       }()},
      {"block 7 past 16 bits", kHead + "100000\n",
       with([](Expected& e) { e.played_before = 100000; })},
      {"block 7 that the encounters left bring to the 32-bit edge", kHead + "4294967294\n",
       with([](Expected& e) { e.played_before = 4294967294u; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = read_text(c.text);
    const Expected& e = c.expected;
    EXPECT_EQ(t.robot_count, 5);
    EXPECT_EQ(t.matches_per_encounter, 10);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.roster[i], std::string(1, char('a' + i)) + ".r ");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(t.scoreboard[i].games, 3 * i + 1);
      EXPECT_EQ(t.scoreboard[i].wins, 3 * i + 2);
      EXPECT_EQ(t.scoreboard[i].ties, 3 * i + 3);
    }
    EXPECT_EQ(t.encounter_count, e.encounters);
    // Compares as many seats as the case lists, since the table may have room for more than the
    // encounters read; encounter_count says how much of it is in use.
    EXPECT_EQ(std::vector<uint8_t>(t.schedule.begin(), t.schedule.begin() + e.seats.size()),
              e.seats);
    EXPECT_EQ(t.played_before, e.played_before);
    EXPECT_EQ(t.update_every, e.update_every);
    EXPECT_EQ(t.repetitions, e.repetitions);
    EXPECT_EQ(t.update_file, e.update_file);
    EXPECT_EQ(t.counter_command, e.counter);
    EXPECT_EQ(t.log_mode, e.log);
    // The file holds the encounters still to run and no others, so a tournament read back starts
    // again at index 0. The earlier ones live on in played_before.
    EXPECT_EQ(t.current, 0u);
  }
}

TEST_F(SaveFileTest, ScheduleGrowsForALargeSave) {
  // 11000 encounters need more than the 42505 bytes of the usual table.
  Tournament t = five_robots();
  t.schedule.assign(11002 * 4, 0);
  // Seats repeat every five while encounters take four, so neighbouring encounters differ and a
  // schedule read back one encounter off would not match.
  for (std::size_t i = 0; i < t.schedule.size(); ++i) t.schedule[i] = uint8_t(i % 5);
  t.encounter_count = 11002;
  t.current = 1;
  std::string text = save_file_text(t, kFourRobotMode, t.current + 1, kFirstState);
  Tournament u;
  // Gives the receiving tournament a table of the usual size first. The 44000 seats do not fit in
  // it, so the read has to enlarge it.
  u.schedule.assign(42505, 0);
  write_whole("incontri.dat", text);
  std::FILE* f = std::fopen("incontri.dat", "rb");
  read_save_file(u, f, kFourRobotMode);
  std::fclose(f);
  ASSERT_EQ(u.encounter_count, 11000u);
  ASSERT_GE(u.schedule.size(), 44000u);
  EXPECT_TRUE(std::equal(u.schedule.begin(), u.schedule.begin() + 44000, t.schedule.begin() + 8));
}

// Writes a tournament, reads it into an empty one and compares the fields. The save is made for
// the encounter after current, so the copy holds the rest of the schedule from index 0 and counts
// the earlier encounters as played. For "five robots", current 1 leaves 5 - 1 - 1 = 3 encounters,
// and the copy's first seat is the original's seat 8.
TEST_F(SaveFileTest, WriteThenReadGivesTheSameTournament) {
  auto make = [](const ModeProfile& p, std::function<void(Tournament&)> change) {
    Tournament t = five_robots(p);
    change(t);
    return t;
  };
  struct Case {
    const char* name;
    const ModeProfile* profile;
    Tournament t;
    uint32_t generator = kFirstState;  // the seat shuffles of the encounters left draw from it
  } cases[] = {
      {"five robots", &kFourRobotMode, make(kFourRobotMode, [](Tournament& t) { t.current = 1; })},
      {"face to face with options", &kFaceToFaceMode,
       make(kFaceToFaceMode,
            [](Tournament& t) {
              t.current = 3;
              t.update_every = 7;
              t.update_file = "stand.txt";
              t.counter_command = "count f2f.log";
              t.log_mode = LogMode::New;
            }),
       2893474061u},
      {"repeat runs", &kFourRobotMode,
       make(kFourRobotMode,
            [](Tournament& t) {
              t.repetitions = 3;
              t.matches_per_encounter = 1;
              t.log_mode = LogMode::Append;
            })},
      {"widened counters after resumes", &kFourRobotMode,
       make(kFourRobotMode,
            [](Tournament& t) {
              t.current = 2;
              t.played_before = 3000000000u;
              // Each figure would go wrong in a 16-bit field: 65536 would become 0, 100000 would
              // become 34464, and 40000 would turn negative in a signed one.
              t.scoreboard[4] = {100000, 65536, 40000};
              t.update_every = -1;
            }),
       UINT32_MAX},
      {"saved after the last encounter", &kFourRobotMode,
       make(kFourRobotMode, [](Tournament& t) { t.current = 4; }), 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Tournament& t = c.t;
    const int g = c.profile->group_size;
    random_seed(12345);  // the state before the resume counts for nothing
    Tournament u = read_text(save_file_text(t, *c.profile, t.current + 1, c.generator), *c.profile);
    EXPECT_EQ(random_state(), c.generator);
    EXPECT_EQ(u.robot_count, t.robot_count);
    for (int i = 0; i < t.robot_count; ++i) {
      EXPECT_EQ(u.roster[i], t.roster[i]);
      EXPECT_EQ(u.scoreboard[i].games, t.scoreboard[i].games);
      EXPECT_EQ(u.scoreboard[i].wins, t.scoreboard[i].wins);
      EXPECT_EQ(u.scoreboard[i].ties, t.scoreboard[i].ties);
    }
    // The schedule in memory starts at the first encounter not yet run.
    EXPECT_EQ(u.encounter_count, t.encounter_count - t.current - 1);
    EXPECT_TRUE(std::equal(u.schedule.begin(), u.schedule.begin() + u.encounter_count * g,
                           t.schedule.begin() + (t.current + 1) * g));
    EXPECT_EQ(u.played_before, t.played_before + t.current + 1);
    // Repeat runs come back as requested; the loop turns them into the same two counts.
    if (u.repetitions == 0) {
      // Undoes the shared use of block 2. Three repetitions of one match were saved as "3" with an
      // X line and read as 3 matches with repetitions 0; moving the 3 across gives back the two
      // counts of the original.
      u.repetitions = u.matches_per_encounter;
      u.matches_per_encounter = 1;
    }
    EXPECT_EQ(u.repetitions, t.repetitions);
    EXPECT_EQ(u.matches_per_encounter, t.matches_per_encounter);
    EXPECT_EQ(u.update_every, t.update_every);
    EXPECT_EQ(u.update_file, t.update_file);
    EXPECT_EQ(u.counter_command, t.counter_command);
    // A log that was newly begun must come back as Append: opening it as new again would throw
    // away the runs logged before the save.
    EXPECT_EQ(u.log_mode, t.log_mode == LogMode::Off ? LogMode::Off : LogMode::Append);
  }
}

// The sum must treat a save as the reader does. A file whose line ends were changed from LF to CR
// LF holds the same data and must keep its sum, while a stray carriage return that splits a number
// must change it. In "10\r\r\n" the second carriage return belongs to the line end and is left
// out; the first is summed.
TEST_F(SaveFileTest, ChecksumIsCrc32WithoutCarriageReturns) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t sum;
  } cases[] = {
      {"nothing", "", 0u},
      {"the usual check value", "123456789", 0xCBF43926u},
      {"a line end", "\n", 0x32D70693u},
      {"a carriage return before it left out", "\r\n", 0x32D70693u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(save_checksum(c.text), c.sum);
  }
  // A carriage return is left out only where the reader takes CR LF for LF; anywhere else the
  // reader takes it for a separator, so the sum must see it.
  struct Pair {
    const char* name;
    std::string text, other;
    bool same;
  } pairs[] = {
      {"CR LF line ends and LF ones", "12\r\n34\r\n5", "12\n34\n5", true},
      {"a carriage return inside a number", "1\r0\n", "10\n", false},
      {"a carriage return at the start", "\r10\n", "10\n", false},
      {"a carriage return at the end", "10\r", "10", false},
      {"two before a line feed: the first counts", "10\r\r\n", "10\n", false},
      {"a lone one and a line feed", "1\r0\n", "1\n0\n", false},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(save_checksum(p.text) == save_checksum(p.other), p.same);
  }
  // Summed in pieces of any size, the text gives the same sum.
  std::string text;
  // Carriage returns turn up both in front of numbers, at every multiple of 7, and in line ends,
  // at every multiple of 3. Some count towards the sum and some do not, whichever way the text is
  // cut.
  for (int i = 0; i < 1000; ++i)
    text += (i % 7 ? "" : "\r") + std::to_string(i * 7919 % 256) + (i % 3 ? "\n" : "\r\n");
  const uint32_t whole = save_checksum(text);
  // In pieces of one byte, each carriage return arrives before the byte that decides whether it
  // counts. SaveChecksum therefore has to carry that question over from one call of
  // add_to_checksum to the next.
  for (std::size_t piece : {1u, 3u, 8u, 13u, 4096u}) {
    SCOPED_TRACE(piece);
    SaveChecksum sum;
    for (std::size_t at = 0; at < text.size(); at += piece)
      add_to_checksum(sum, text.data() + at, std::min(piece, text.size() - at));
    EXPECT_EQ(checksum_value(sum), whole);
  }
}

/// The check line a text needs at its end.
std::string check_line(const std::string& text) {
  // The sum covers all that stands before the check line and not the line itself, so the argument
  // must be the complete text up to that point.
  return "K=" + std::to_string(save_checksum(text)) + "\n";
}

// The trailer comes after the options in a fixed order: seed, generator state, log length if a log
// is open, then the check line over everything before it. The expected check line is worked out
// from the expected body, so a wrong byte anywhere fails the comparison.
TEST_F(SaveFileTest, SeedGeneratorLogLengthAndCheckLineCloseTheFile) {
  struct Case {
    const char* name;
    uint16_t seed;
    uint32_t generator;
    const char* log_bytes;  // nullptr: no log open
    const char* trailer;    // before the check line
  } cases[] = {
      {"seed 0, no log", 0, kFirstState, nullptr, "S=0\nR=1\n"},
      {"the highest seed", 65535, 0, nullptr, "S=65535\nR=0\n"},
      {"the highest state", 3, UINT32_MAX, nullptr, "S=3\nR=4294967295\n"},
      {"an empty log", 12, 22695478, "", "S=12\nR=22695478\nB=0\n"},
      {"a log whose last bytes wait in its buffer", 7, 99, "header\nrun 1\n", "S=7\nR=99\nB=13\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = five_robots();
    t.current = 1;
    t.seed = c.seed;
    if (c.log_bytes) {
      t.log_mode = LogMode::Append;
      // The bytes are still in the stream's buffer when the save is made. The length written must
      // count them, 13 for "header\nrun 1\n", so making the save text has to flush the log;
      // reading the file before closing it shows that it did.
      t.log = std::fopen("torneo.log", "wb");
      std::fputs(c.log_bytes, t.log);
    }
    const std::string text = save_file_text(t, kFourRobotMode, t.current + 1, c.generator);
    const std::string body =
        kFiveRobotOwnSave + std::string(c.log_bytes ? "T\n" : "") + std::string(c.trailer);
    EXPECT_EQ(text, body + check_line(body));
    if (t.log) {
      EXPECT_EQ(read_whole("torneo.log"), c.log_bytes);  // flushed for its length
      std::fclose(t.log);
    }
  }
}

// The file is written piece by piece, while save_file_text makes one string, and the two must
// agree byte for byte. The read back then goes through a schedule of well over a million seats in
// each mode.
TEST_F(SaveFileTest, StreamedFileIsTheTextAndReadsBack) {
  // Many blocks' worth of seats, of one to three digits, both ways.
  for (const ModeProfile* profile : {&kFourRobotMode, &kFaceToFaceMode}) {
    SCOPED_TRACE(profile->save_file);
    const int g = profile->group_size;
    Tournament t = five_robots(*profile);
    t.robot_count = 200;
    for (int i = 5; i < 200; ++i) t.roster[i] = "robot" + std::to_string(i) + ".r ";
    t.encounter_count = 1200000 / g;
    t.schedule.resize(1200000);
    // 7 and 200 share no factor, so the values run through all 200 seats before they repeat and
    // have one to three digits.
    for (std::size_t i = 0; i < t.schedule.size(); ++i) t.schedule[i] = uint8_t(i * 7 % 200);
    t.current = 10;
    t.seed = 4321;
    t.update_file = "upd.txt";
    ASSERT_TRUE(write_save_file(t, *profile, t.current + 1, 3141592653u));
    const std::string text = read_whole(profile->save_file);
    EXPECT_EQ(text, save_file_text(t, *profile, t.current + 1, 3141592653u));
    EXPECT_GT(text.size(), 3u << 20);

    Tournament u;
    u.schedule.assign(42505, 0);
    std::FILE* f = std::fopen(profile->save_file, "rb");
    read_save_file(u, f, *profile);
    std::fclose(f);
    // Encounters 0 to 10 are done, hence 11 fewer in the copy, and its first seat is the
    // original's seat 11 * g.
    ASSERT_EQ(u.encounter_count, t.encounter_count - 11);
    ASSERT_EQ(u.schedule.size(), std::size_t{u.encounter_count} * g);
    EXPECT_TRUE(std::equal(u.schedule.begin(), u.schedule.end(), t.schedule.begin() + 11 * g));
    EXPECT_EQ(u.robot_count, 200);
    EXPECT_EQ(u.roster[199], "robot199.r ");
    EXPECT_EQ(u.seed, 4321);
    EXPECT_EQ(random_state(), 3141592653u);
    EXPECT_EQ(u.update_file, "upd.txt");
    EXPECT_EQ(u.played_before, 11u);
  }
}

TEST_F(SaveFileTest, SeatsOfEveryShapeAcrossTheReadingBlocks) {
  // Seat tokens that begin, end or lie across the end of the reader's 1 MiB blocks, among
  // others that take the long way (signs, leading zeros, CR LF, blanks).
  std::string names = "200\n10\n";
  for (int i = 0; i < 200; ++i) names += "r" + std::to_string(i) + " \n";
  // The same kinds of number the fast path may not expect: a plus sign, leading zeros, a minus
  // zero and a run of blanks before the number. They must give 7, 7, 0 and 199.
  const std::string odd_ones = "+7\n007\n-0\r\n \t 199\r\n";  // seats 7, 7, 0, 199
  // The shift moves the token "123" over the end of the first 1 MiB block. The text before it
  // always has an odd length, so it starts 7, 5, 3 or 1 bytes before the block's end, or 1 or 3
  // after it. At 3 before, the token ends exactly with the block; at 1 before, its "1" is the last
  // byte and "23" opens the next block.
  for (int shift = -5; shift <= 5; ++shift) {
    SCOPED_TRACE(shift);
    std::string seats;
    std::vector<uint8_t> expected;
    // The count is seven digits and a line feed, 8 bytes. It has to be known before the seats are
    // made, since the seats are padded to a place measured from the start of the file.
    const std::size_t header = names.size() + 8;  // names, then "1000000\n" or the like
    // Pad with one-digit seats up to the block's end, less the shift.
    while (header + seats.size() + 2 < (std::size_t{1} << 20) + shift) {
      seats += "3\n";
      expected.push_back(3);
    }
    seats += "123\n" + odd_ones;
    for (uint8_t v : {123, 7, 7, 0, 199}) expected.push_back(v);
    // The seats must fill whole encounters of four, or the reader would take the first scores for
    // seats.
    while (expected.size() % 4) {
      seats += "45\n";
      expected.push_back(45);
    }
    std::string count = std::to_string(expected.size() / 4);
    // Around 523700 seats make about 130900 encounters, a number of six digits. The zero in front
    // keeps the header at the length assumed above, and with it the position of "123".
    count.insert(0, 7 - count.size(), '0');  // seven digits, so that the header is as counted
    std::string scores;
    // Three figures for each of the 200 robots.
    for (int i = 0; i < 600; ++i) scores += "1\n";
    Tournament t = read_text(names + count + "\n" + seats + scores + "9\n");
    ASSERT_EQ(t.encounter_count, expected.size() / 4);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), t.schedule.begin()));
    EXPECT_EQ(t.played_before, 9u);
  }
}

TEST_F(SaveFileTest, ReadsTheSeedTheGeneratorTheLogLengthAndTheCheckLine) {
  Tournament saved = five_robots();
  // Read back, this save must report 2 encounters played and 3 left, as must the texts built from
  // kFiveRobotSave, so all cases share those two checks.
  saved.current = 1;
  saved.seed = 999;
  saved.log_mode = LogMode::New;
  saved.log = std::fopen("torneo.log", "wb");
  std::fputs("0123456789", saved.log);
  const std::string own = save_file_text(saved, kFourRobotMode, 2, 2718281828u);
  std::fclose(saved.log);
  // Everything but the check line, and the same without the log.
  const std::string body = own.substr(0, own.rfind("K="));
  // Built on the text without the blank after the robot count, so a check line is optional here:
  // some cases add one and others end without it.
  const std::string no_log = kFiveRobotSave + std::string("S=999\nR=5\n");
  const std::string no_state = kFiveRobotSave + std::string("S=999\n");

  struct Case {
    const char* name;
    std::string text;
    uint16_t seed;
    uint32_t generator;
    long long log_length;
    LogMode log;
  } cases[] = {
      {"VORLANE's own save", own, 999, 2718281828u, 10, LogMode::Append},
      {"the same with CR LF line ends", crlf(own), 999, 2718281828u, 10, LogMode::Append},
      {"lower case letters", kFiveRobotSave + std::string("t\nb=10\nr=8\ns=999\n"), 999, 8, 10,
       LogMode::Append},
      {"no log length", no_log + check_line(no_log), 999, 5, -1, LogMode::Off},
      {"no generator's state: the first state", no_state + check_line(no_state), 999, kFirstState,
       -1, LogMode::Off},
      {"no seed: seed 0", kFiveRobotSave, 0, kFirstState, -1, LogMode::Off},
      {"lines without '=' are no lines of theirs", kFiveRobotSave + std::string("S\nR 6\nB 5\nK\n"),
       0, kFirstState, -1, LogMode::Off},
      {"a check line of leading zeros", no_log + "K=000" + check_line(no_log).substr(2), 999, 5, -1,
       LogMode::Off},
      {"the highest state, with leading zeros", kFiveRobotSave + std::string("R=04294967295\n"), 0,
       UINT32_MAX, -1, LogMode::Off},
      {"the last R line counts", kFiveRobotSave + std::string("R=3\nR=0\n"), 0, 0, -1,
       LogMode::Off},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole("incontri.dat", c.text);
    Tournament t;
    t.seed = 77;      // a -s of this start does not reach a resumed tournament
    random_seed(77);  // nor the generator as this start left it
    std::FILE* f = std::fopen("incontri.dat", "rb");
    int status;
    // The call runs captured because a refused file ends the program. A status of -1 means that it
    // returned normally; a refusal would give 255.
    run_captured([&] { read_save_file(t, f, kFourRobotMode); }, status);
    std::fclose(f);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(t.seed, c.seed);
    EXPECT_EQ(random_state(), c.generator);
    // A length of -1 says that the save recorded none, which is not the same as a recorded length
    // of 0 for an empty log.
    EXPECT_EQ(t.resumed_log_length, c.log_length);
    EXPECT_EQ(t.log_mode, c.log);
    EXPECT_EQ(t.played_before, 2u);
    EXPECT_EQ(t.encounter_count, 3u);
  }
}

const char kPrompt[] =
    "Ho trovato un salvataggio precedente !\n"
    "Premere N se si vuole iniziare un nuovo torneo (i vecchi dati saranno persi)\n";

/// out less its first line, which must name a saved tournament (its time is the save's own).
std::string after_saved_line(const std::string& out) {
  // A wrong first line is reported here and the rest is still returned, so the caller's own
  // comparison goes on. If there is no line feed, find gives npos, npos + 1 is 0, and the whole
  // text comes back.
  EXPECT_TRUE(out.starts_with("Il salvataggio e' del torneo ")) << out;
  return out.substr(out.find('\n') + 1);
}

/// text with the first from replaced by to.
std::string swap_first(std::string text, const std::string& from, const std::string& to) {
  // A pattern that is not there counts as a failure. Otherwise a case meant to be damaged would
  // pass the save on unchanged without anyone noticing.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The cases come in two groups. Texts built from kNames have no mark and are refused for a value
// that cannot be right: a seat of 5 among robots 0 to 4, or a played count that passes 32 bits
// with the encounters left (4294967295 + 1). Texts built from own carry the mark, so a missing,
// wrong or repeated check line is enough, and so is anything after it. The count 4294967298 has a
// valid check line, yet must be refused and not cut down to 2.
TEST_F(SaveFileTest, DamagedFilesAreRefusedAndKept) {
  const std::string& names = kNames;
  const std::string& scores = kScores;
  // A save VORLANE made, and the same before its check line.
  Tournament saved = five_robots();
  saved.current = 1;
  const std::string own = save_file_text(saved, kFourRobotMode, 2, kFirstState);
  // Ends just before the check line, so cases can put a different one there or leave it out. The
  // blank after the robot count stays, and that is what makes the check line compulsory.
  const std::string own_save = own.substr(0, own.rfind("K="));
  const uint32_t own_sum = save_checksum(own_save);
  struct Case {
    const char* name;
    std::string text;
    const ModeProfile* profile = &kFourRobotMode;
  } cases[] = {
      {"negative robot count", "-1\n10\n0\n0\n"},
      {"robot count beyond the roster", "257\n10\n"},
      {"robot count not a number", "five\n10\na.r\n"},
      {"empty file", ""},
      {"negative encounter count", names + "-1\n" + scores + "0\n"},
      {"encounter count not a number", names + "one\n4\n3\n2\n1\n" + scores},
      {"encounter count beyond 32 bits", names + "4294967296\n" + scores},
      {"encounter count missing", names},
      {"seat not a number", names + "1\n4\nx\n2\n1\n" + scores + "2\n"},
      {"seat beyond the roster", names + "1\n4\n5\n2\n1\n" + scores + "2\n"},
      {"negative seat", names + "1\n4\n-1\n2\n1\n" + scores + "2\n"},
      {"seat missing", names + "2\n4\n3\n2\n1\n"},
      {"huge encounter count with few seats", names + "4000000000\n4\n3\n2\n1\n"},
      {"scoreboard value missing", names + "1\n4\n3\n2\n1\n" + scores.substr(0, scores.size() - 3)},
      {"scoreboard value not a number", names + "1\n4\n3\n2\n1\n1O\n" + scores.substr(2)},
      {"face to face", "2\n10\na.r \nb.r \n1\n0\n2\n", &kFaceToFaceMode},
      {"block 7 minus the encounters left", names + "1\n4\n3\n2\n1\n" + scores + "-1\n"},
      {"block 7 one short of wrapping the count",
       names + "1\n4\n3\n2\n1\n" + scores + "4294967295\n"},
      {"block 7 past 32 bits, wrapping the count",
       names + "1\n4\n3\n2\n1\n" + scores + "8589934591\n"},
      {"VORLANE's save without its check line", own_save},
      {"VORLANE's save cut short in its last line", own.substr(0, own.size() - 3)},
      {"VORLANE's save cut short before its own lines", own.substr(0, own.find("S="))},
      {"VORLANE's save cut short after block 6", own.substr(0, own.find("\n2\nS=") + 1)},
      {"a carriage return inside a number, the check line as it was",
       swap_first(own, "\n20\n7\n", "\n2\r0\n7\n")},
      {"a played count of 2^32 and more under a valid check line",
       swap_first(own_save, "\n2\nS=", "\n4294967298\nS=") +
           check_line(swap_first(own_save, "\n2\nS=", "\n4294967298\nS="))},
      {"a negative played count", names + "0\n" + scores + "-5\n"},
      {"a check line that does not match", own_save + "K=12345\n"},
      {"a check line one off", own_save + "K=" + std::to_string(own_sum + 1) + "\n"},
      {"a seat changed under the check line", swap_first(own, "\n4\n1\n2\n", "\n4\n2\n1\n")},
      {"a score changed under the check line", swap_first(own, "\n20\n7\n", "\n20\n8\n")},
      {"a robot count one too high under the check line", "6" + own.substr(1)},
      {"a line after the check line", own + "M=5\n"},
      {"a blank after the check line", own + " "},
      {"a second check line", own + own.substr(own.rfind("K="))},
      {"a check line not a number", own_save + "K=abc\n"},
      {"a check line beyond 32 bits", own_save + "K=4294967296\n"},
      {"a seed not a number", names + "0\n" + scores + "0\nS=x\n"},
      {"a seed beyond 16 bits", names + "0\n" + scores + "0\nS=65536\n"},
      {"a negative seed", names + "0\n" + scores + "0\nS=-1\n"},
      {"a generator's state not a number", names + "0\n" + scores + "0\nR=1x\n"},
      {"a generator's state beyond 32 bits", names + "0\n" + scores + "0\nR=4294967296\n"},
      {"a negative generator's state", names + "0\n" + scores + "0\nR=-1\n"},
      {"an empty generator's state", names + "0\n" + scores + "0\nR=\n"},
      {"a generator's state changed under the check line", swap_first(own, "\nR=1\n", "\nR=2\n")},
      {"a negative log length", names + "0\n" + scores + "0\nT\nB=-5\n"},
      {"a log length not a number", names + "0\n" + scores + "0\nT\nB=12a\n"},
      {"a pair line past the roster", names + "0\n" + scores + "0\nP=0 9 1 1 0\n"},
      {"a pair line of a robot against itself", names + "0\n" + scores + "0\nP=1 0 1 0 0 2 1 1\n"},
      {"a pair line cut inside its figures", names + "0\n" + scores + "0\nP=0 1 3 1\n"},
      {"a pair line with negative games", names + "0\n" + scores + "0\nP=0 1 -3 1 0\n"},
      {"a facts line short of a number", names + "0\n" + scores + "0\nE=1700000000 5 0\n"},
      {"a facts line whose -r is not 0 or 1", names + "0\n" + scores + "0\nE=1 5 0 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string upper = c.profile == &kFourRobotMode ? "INCONTRI.DAT" : "F2F.DAT";
    write_whole(c.profile->save_file, c.text);
    write_whole("c.exe", "engine");
    // The answer "y" chooses to resume, so the damaged file is really read. An "N" would start
    // anew and remove it.
    StdinBytes keys("y");
    Tournament t;
    int status;
    std::string out = run_captured([&] { resume_tournament(t, *c.profile, "rob.txt"); }, status);
    EXPECT_EQ(status, 255);
    // The line naming the saved tournament is absent here, unlike in a good resume: the prompt
    // comes first and the refusal follows. The save must be left untouched, while the engine file
    // c.exe is removed on the way out.
    EXPECT_EQ(out, std::string(kPrompt) + "Il file " + upper +
                       " e' danneggiato: impossibile riprendere il torneo\n");
    EXPECT_EQ(read_whole(c.profile->save_file), c.text);
    EXPECT_FALSE(exists("c.exe"));
  }
}

TEST_F(SaveFileTest, PairFiguresAndFactsTravelInTheSave) {
  Tournament t = five_robots();
  t.current = 1;
  // Figures of every shape: lines broken by pairs without games and by the line's room.
  add_run_to_pairs(t, {0, 1, 2, 3}, 10, {4, 3, 2, 1}, {1, 2, 3, 4});
  // Adds a second run with three of the same robots in other seats, so figures must follow the
  // robot and not the seat. Robot 0 won 4 and tied 1 in the first run, won 1 and tied 2 in the
  // second: against robot 1 that is 20 games, 5 wins, 3 ties, the "20 5 3" that opens its line.
  add_run_to_pairs(t, {4, 2, 1, 0}, 10, {7, 0, 2, 1}, {0, 5, 1, 2});
  // Robots 3 and 4 have not met before, so their pair ends at exactly 40 * 2500 = 100000 games,
  // more than 16 bits hold.
  for (int k = 0; k < 40; ++k) add_run_to_pairs(t, {3, 4}, 2500, {1234, 99}, {777, 1});
  t.started_at = 1766700000;
  // The save keeps whole seconds, so 3725000 ms is written as 3725. A value with a remainder would
  // not come back equal, and the comparison further down relies on this one having none.
  t.play_ms_before = 3725000;
  t.limit_first = 2;
  t.roster_from_switch = true;
  const std::string text = save_file_text(t, kFourRobotMode, 2, kFirstState);
  std::istringstream lines(text);
  // The reader takes lines in pieces of at most 79 characters, so a longer pair line would be cut
  // and its rest read as a line of its own. After "P=" come a row, a first column and then three
  // figures for each column in turn; robot 1's figures need a second line because the column for
  // robot 1 itself is skipped.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size() + 1, 79u) << line;
  EXPECT_NE(text.find("\nP=0 1 20 5 3 20 5 3 10 4 1 10 1 2\nP=1 0 20 5 3\nP=1 2 "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nE=1766700000 3725 2 1\n"), std::string::npos) << text;
  const Tournament u = read_text(text);
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 5; ++column) {
      SCOPED_TRACE(std::to_string(row) + " against " + std::to_string(column));
      EXPECT_EQ(pair_entry(u, row, column).games, pair_entry(t, row, column).games);
      EXPECT_EQ(pair_entry(u, row, column).wins, pair_entry(t, row, column).wins);
      EXPECT_EQ(pair_entry(u, row, column).ties, pair_entry(t, row, column).ties);
    }
  EXPECT_EQ(pair_entry(u, 3, 4).games, 100000);
  EXPECT_EQ(u.started_at, t.started_at);
  EXPECT_EQ(u.play_ms_before, t.play_ms_before);
  EXPECT_EQ(u.limit_first, 2);
  EXPECT_TRUE(u.roster_from_switch);
  EXPECT_FALSE(u.switch_robot_given);  // a switch is the command line's alone
  // Written again, the same save: nothing was lost on the way.
  EXPECT_EQ(save_file_text(u, kFourRobotMode, 0, kFirstState), text);
  // A save of an older program has neither: no pairs, nothing known of the clock.
  const Tournament old = read_text(kFiveRobotOwnSave + kFiveRobotTrailer);
  EXPECT_TRUE(old.pairs.empty());
  EXPECT_EQ(old.started_at, 0);
  EXPECT_EQ(old.play_ms_before, 0u);
}

// Fills the figures of all pairs among 256 robots, 256 * 255 = 65280 entries. At 15 bytes for
// "12340 5678 901 " that is a little under 1 MB, so the bound of 4 MiB leaves room for the row and
// column numbers and for growth.
TEST_F(SaveFileTest, AWholeSaveOfTheLargestRosterStaysReasonable) {
  Tournament t;
  t.robot_count = kMaxRobots;
  t.matches_per_encounter = 10;
  for (int i = 0; i < kMaxRobots; ++i) t.roster[i] = "r" + std::to_string(i) + ".r ";
  for (int row = 0; row < kMaxRobots; ++row)
    for (int column = 0; column < kMaxRobots; ++column)
      if (row != column) pair_entry_to_change(t, row, column) = {12340, 5678, 901};
  const std::string text = save_file_text(t, kFourRobotMode, 0, kFirstState);
  EXPECT_LT(text.size(), 4u << 20);
  const Tournament u = read_text(text);
  EXPECT_EQ(pair_entry(u, 255, 254).wins, 5678);
  EXPECT_EQ(pair_entry(u, 0, 255).ties, 901);
  // A robot against itself was not filled in and must still read as zero, although the lines
  // around it were split at that column.
  EXPECT_EQ(pair_entry(u, 7, 7).games, 0);
}

/// What a resume takes from a save, as one text: the tournament written again, and what a save
/// read holds beside it.
std::string resumed_state(const Tournament& t) {
  // Comparing two texts covers each field the format holds without listing them. The generator's
  // state is taken from the global generator, so this must be called right after the read and
  // before anything draws from it.
  return save_file_text(t, kFourRobotMode, 0, random_state()) +
         "log length: " + std::to_string(t.resumed_log_length);
}

TEST_F(SaveFileTest, OurSaveCutAnywhereIsRefusedOrResumesTheSame) {
  // Every kind of line a save can hold, the history's too, and numbers of several digits.
  Tournament saved = five_robots();
  saved.current = 1;
  saved.played_before = 10;
  saved.update_every = 5;
  saved.repetitions = 3;
  saved.matches_per_encounter = 1;
  saved.update_file = "upd.txt";
  saved.counter_command = "cnt torneo.log";
  saved.seed = 999;
  saved.log_mode = LogMode::New;
  // Adds the history, which the save writes as H lines; the assertion below makes sure that they
  // are present in the text being cut.
  record_standings(saved);
  saved.log = std::fopen("torneo.log", "wb");
  std::fputs("0123456789", saved.log);
  const std::string own = save_file_text(saved, kFourRobotMode, 2, 2718281828u);
  std::fclose(saved.log);
  ASSERT_NE(own.find("\nH"), std::string::npos);
  for (const std::string& text : {own, crlf(own)}) {
    SCOPED_TRACE(text == own ? "LF" : "CR LF");
    write_whole("incontri.dat", text);
    // The uncut file gives the state that any accepted shorter file must match.
    Tournament whole;
    int status;
    std::FILE* f = std::fopen("incontri.dat", "rb");
    run_captured([&] { read_save_file(whole, f, kFourRobotMode); }, status);
    std::fclose(f);
    ASSERT_EQ(status, -1);
    const std::string expected = resumed_state(whole);
    // Counts the cuts that are accepted. With LF line ends there is one, the text without its last
    // byte. With CR LF there are two, without the LF and without both, since the check number is
    // whole in each. One digit less gives another number, and the sum no longer agrees.
    std::size_t taken = 0;
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      SCOPED_TRACE(cut);
      write_whole("incontri.dat", text.substr(0, cut));
      Tournament t;
      f = std::fopen("incontri.dat", "rb");
      const std::string out = run_captured([&] { read_save_file(t, f, kFourRobotMode); }, status);
      std::fclose(f);
      // An accepted cut must resume to exactly the same state. Any other cut has to end with the
      // refusal and its message, so a shortened save cannot quietly resume with an option or a
      // figure missing.
      if (status == -1) {
        ++taken;
        EXPECT_EQ(resumed_state(t), expected);
      } else {
        EXPECT_EQ(status, 255);
        EXPECT_EQ(out, "Il file INCONTRI.DAT e' danneggiato: impossibile riprendere il torneo\n");
      }
    }
    // Only the check line without its line end reads.
    EXPECT_EQ(taken, text == own ? 1u : 2u);
  }
}

// Just N and n start a new tournament, which deletes the save. Other keys, and an input already at
// its end, resume and leave the file byte for byte, so an unattended start does not lose the old
// data.
TEST_F(SaveFileTest, ResumePromptKeys) {
  struct Case {
    const char* name;
    std::string keys;
    bool resumed;
  } cases[] = {
      {"N starts anew", "N", false},
      {"n starts anew", "n", false},
      {"Y resumes", "Y", true},
      {"S resumes", "S", true},
      {"the end of input resumes", "", true},
  };
  const std::string text = kHead + "7\nM=9\n";
  // Resuming checks that the robots of the save exist, so without these files the cases that
  // resume would not get through.
  write_robots_of_head();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_whole("incontri.dat", text);
    StdinBytes keys(c.keys);
    Tournament t;
    int status;
    bool resumed = false;
    std::string out =
        run_captured([&] { resumed = resume_tournament(t, kFourRobotMode, "rob.txt"); }, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(after_saved_line(out), kPrompt);
    EXPECT_EQ(resumed, c.resumed);
    EXPECT_EQ(exists("incontri.dat"), c.resumed);
    if (c.resumed) {
      EXPECT_EQ(read_whole("incontri.dat"), text);
    }
    // After N the tournament must be as it was before the call: the interval of 9 and the played
    // count of 7 from the file must not leak into the new one.
    EXPECT_EQ(t.update_every, c.resumed ? 9 : 100);
    EXPECT_EQ(t.played_before, c.resumed ? 7u : 0u);
  }
}

TEST_F(SaveFileTest, NoSaveFileNoPrompt) {
  write_whole("f2f.dat", kHead);  // the other mode's save is not looked at
  StdinBytes keys("y");
  Tournament t;
  int status;
  // Starts as true, so the false checked below has to come from the call.
  bool resumed = true;
  std::string out =
      run_captured([&] { resumed = resume_tournament(t, kFourRobotMode, "rob.txt"); }, status);
  EXPECT_FALSE(resumed);
  EXPECT_EQ(out, "");
  EXPECT_EQ(t.robot_count, 0);
}

// The first key answers the resume prompt. With the log missing a second question follows, and S
// goes on without a log: the mode turns Off and no log file is created. These saves have no B
// line, so the log that is present keeps its contents.
TEST_F(SaveFileTest, ResumedLogIsChecked) {
  struct Case {
    const char* name;
    bool log_present;
    std::string keys;
    LogMode log;
    std::string after_prompt;
  } cases[] = {
      {"log present", true, "y", LogMode::Append, ""},
      {"log missing, go on without", false, "yS", LogMode::Off, kFourRobotMode.missing_log_message},
  };
  write_robots_of_head();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, so that each one starts with the log it asks for.
    std::remove("torneo.log");
    if (c.log_present) write_whole("torneo.log", "old");
    write_whole("incontri.dat", kHead + "7\nT\n");
    StdinBytes keys(c.keys);
    Tournament t;
    int status;
    bool resumed = false;
    std::string out =
        run_captured([&] { resumed = resume_tournament(t, kFourRobotMode, "rob.txt"); }, status);
    EXPECT_TRUE(resumed);
    EXPECT_EQ(after_saved_line(out), kPrompt + c.after_prompt);
    EXPECT_EQ(t.log_mode, c.log);
    EXPECT_EQ(exists("torneo.log"), c.log_present);
  }
}

TEST_F(SaveFileTest, ResumeCutsTheLogBackToTheSavePoint) {
  // Saved with a log of 5 bytes; a start after that logged two more runs before it stopped.
  Tournament saved = five_robots();
  saved.current = 1;
  saved.log_mode = LogMode::New;
  saved.log = std::fopen("torneo.log", "wb");
  std::fputs("head\n", saved.log);
  // The save is made while the log is still open, because its length, 5 for "head\n", is taken
  // from the open stream. The longer log written afterwards has 17 bytes, and the resume must cut
  // it back to 5; otherwise runs 3 and 4 would stand in it twice once they are run again.
  write_whole("incontri.dat", save_file_text(saved, kFourRobotMode, 2, kFirstState));
  std::fclose(saved.log);
  write_whole("torneo.log", "head\nrun 3\nrun 4\n");
  // All robots of the save must be found, the one in the subfolder as well, or the resume would
  // not reach the log.
  std::filesystem::create_directories("dir");
  for (const char* robot : {"alpha.r", "beta.r", "gamma.r", "dir/delta.r", "omega.r"})
    write_whole(robot, "robot\n");
  StdinBytes keys("y");
  Tournament t;
  int status;
  bool resumed = false;
  std::string out =
      run_captured([&] { resumed = resume_tournament(t, kFourRobotMode, "rob.txt"); }, status);
  EXPECT_TRUE(resumed);
  EXPECT_EQ(after_saved_line(out), kPrompt);
  EXPECT_EQ(t.log_mode, LogMode::Append);
  EXPECT_EQ(read_whole("torneo.log"), "head\n");
}

TEST_F(SaveFileTest, SaveWritesEndsAndCleansUp) {
  struct Case {
    const ModeProfile* profile;
  } cases[] = {{&kFourRobotMode}, {&kFaceToFaceMode}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile->save_file);
    write_whole(c.profile->save_file, "an earlier save\n");
    write_whole("L", "capture");
    write_whole("c.exe", "engine");
    Tournament t = five_robots(*c.profile);
    t.current = 1;
    t.log_mode = LogMode::New;
    t.log = std::fopen(c.profile->log_file, "wb");
    // The generator as the encounters run so far left it: the next shuffle draws from there.
    random_seed(1234567);
    // Made before saving, since save_tournament raises played_before to 2 and the same call
    // afterwards would count those encounters twice. The log is open here as it will be then, so
    // both texts have the line B=0.
    const std::string expected = save_file_text(t, *c.profile, t.current + 1, 1234567);
    int status;
    std::string out = run_captured(
        [&] {
          // leave_saved is called just when the save succeeded. It ends the program with status 0,
          // after the log is closed and the capture L and the engine file c.exe are removed.
          if (save_tournament(t, *c.profile)) leave_saved(t, *c.profile);
        },
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, c.profile->save_confirmation);
    EXPECT_EQ(read_whole(c.profile->save_file), expected);
    if (c.profile == &kFourRobotMode) {
      EXPECT_EQ(expected, kFiveRobotOwnSave + "T\nS=0\nR=1234567\nB=0\nK=1523081930\n");
    }
    EXPECT_EQ(t.played_before, 2u);
    EXPECT_EQ(t.log, nullptr);
    EXPECT_FALSE(exists("L"));
    EXPECT_FALSE(exists("c.exe"));
  }
}

TEST_F(SaveFileTest, TheLogIsSyncedBeforeTheSaveRecordsItsLengthAndTheFolderAfterTheRename) {
  Tournament t = five_robots();
  t.current = 1;
  t.log_mode = LogMode::Append;
  t.log = std::fopen("torneo.log", "wb");
  std::fputs("runs in the buffer", t.log);
  // Notes each sync and whether incontri.dat existed at that moment. The save goes to
  // incontri.dat.tmp and is renamed, so the file must not be there yet at the second sync and must
  // be there at the third, that of the folder. Were the save synced before the log, a power cut
  // could leave a recorded length of 18 with fewer bytes in the log.
  SyncRecord record("incontri.dat");
  ASSERT_TRUE(write_save_file(t, kFourRobotMode, 2, kFirstState));
  std::fclose(t.log);
  // A power cut at any point leaves a log at least as long as the save on disk records.
  ASSERT_EQ(record.names(), (std::vector<std::string>{"torneo.log", "incontri.dat.tmp", "."}));
  EXPECT_FALSE(record.syncs[1].watched_there);  // the save is written after the log is synced
  EXPECT_TRUE(record.syncs[2].watched_there);   // and its name synced once it is in place
  EXPECT_NE(read_whole("incontri.dat").find("\nB=18\n"), std::string::npos);
}

// A rename cannot replace a directory by a file, so the save fails and the tournament must be able
// to go on. That is why played_before stays at 4, since a later save would otherwise count those
// encounters twice, and why the capture and the engine file stay.
TEST_F(SaveFileTest, SaveOverADirectoryFailsAndGoesOn) {
  std::filesystem::create_directory("incontri.dat");
  write_whole("L", "capture");
  write_whole("c.exe", "engine");
  Tournament t = five_robots();
  t.current = 1;
  t.played_before = 4;
  int status;
  bool saved = true;
  std::string out = run_captured([&] { saved = save_tournament(t, kFourRobotMode); }, status);
  EXPECT_FALSE(saved);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(out, "Errore nel salvataggio!\nINCONTRI.DAT: e' una cartella\n");
  EXPECT_EQ(t.played_before, 4u);
  EXPECT_TRUE(std::filesystem::is_directory("incontri.dat"));
  EXPECT_TRUE(exists("L"));
  EXPECT_TRUE(exists("c.exe"));
}

TEST_F(SaveFileTest, SaveCutShortByAFullDiskKeepsTheEarlierSave) {
  const std::string earlier = "3\n1\nx \ny \nz \n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n5\n";
  write_whole("incontri.dat", earlier);
  // Empties the output buffer before the fork. The child has a copy of it, and its own flush would
  // send the parent's pending text into the pipe.
  std::fflush(stdout);
  // The limit on file size applies to regular files and not to pipes, so the child's message gets
  // through whole even though its save is cut off.
  int out[2];
  ASSERT_EQ(pipe(out), 0);  // what the child says, past the limit of its files
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writes past 64 bytes fail instead of killing the child.
    dup2(out[1], STDOUT_FILENO);
    // Going past the file size limit raises SIGXFSZ, which kills the process by default. When it
    // is ignored, the write fails with an error instead, and that is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    Tournament t = five_robots();
    t.current = 1;
    // Tells the parent how the save ended: 0 for a save that failed and returned false, 3 for one
    // that succeeded, 1 for a program exit and 2 for any other exception.
    int code = 0;
    try {
      if (save_tournament(t, kFourRobotMode)) code = 3;
    } catch (const ProcessExit&) {
      code = 1;
    } catch (...) {
      code = 2;
    }
    // _exit does not flush the standard streams, so the message has to be pushed out first. _exit
    // is used so that the child does not run on into the test framework's own ending.
    std::fflush(stdout);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed save returned";
  // The reading loop ends when no process holds the write end any more. The child has ended, so
  // the parent's own copy is the last one and must be closed first. The message is short enough to
  // wait in the pipe until then.
  close(out[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(out[0]);
  EXPECT_EQ(
      said,
      "Errore nel salvataggio!\nINCONTRI.DAT: il file supera la dimensione massima concessa\n");
  EXPECT_EQ(read_whole("incontri.dat"), earlier);
}

/// The process's size in bytes as /proc/self/statm gives it; exits the child on failure.
rlim_t address_space_now() {
  // The first number in statm is the total size of the address space in pages, which is what
  // RLIMIT_AS limits. The result takes pages of 4096 bytes.
  long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(3);
  std::fclose(statm);
  return static_cast<rlim_t>(pages) * 4096;
}

/// Runs f in a child process whose address space may grow by no more than room bytes, with
/// standard output captured; returns what it printed and sets status as run_captured does
/// (-2 when the child did not end by itself). The memory the allocator holds free is taken
/// first, so that what f may allocate does not hang on what earlier tests left behind.
std::string run_short_of_memory(const std::function<void()>& f, std::size_t room, int& status) {
  // Flushed for the same reason as before any fork here: the child must not carry a copy of output
  // that is still waiting.
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    // Large blocks are mapped on their own, so the limit bites at the first one.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    // The soft limit is lowered for the test and raised again afterwards, which a process may do
    // up to its hard limit. So the hard limit is left alone throughout.
    const rlim_t hard = limit.rlim_max;
    int inner = -1;
    std::string out = run_captured(
        [&] {
          // Set to the present size, the limit stops the heap from growing, so the loop below uses
          // up what is already free inside it and then ends. An exit code of 3 reaches the caller
          // as status -2.
          limit.rlim_cur = address_space_now();
          if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
          // Every free block, each holding the one taken before it.
          void* taken = nullptr;
          // Takes large blocks first and then smaller ones, down to what is left between them. The
          // blocks form a chain through their own first bytes, so keeping track of them needs no
          // memory at a time when there is none.
          for (std::size_t size : {4096u, 256u, 16u})
            while (void* block = std::malloc(size)) {
              *static_cast<void**>(block) = taken;
              taken = block;
            }
          // Measured again, now that the free blocks are gone, so f gets room bytes of new address
          // space and little else.
          limit.rlim_cur = address_space_now() + room;
          if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
          try {
            f();
          } catch (...) {
            // The limit is lifted before the exception goes on, because run_captured still has to
            // collect the output and the status, and may need memory for that.
            limit.rlim_cur = hard;
            setrlimit(RLIMIT_AS, &limit);
            throw;
          }
          limit.rlim_cur = hard;
          setrlimit(RLIMIT_AS, &limit);
          while (taken) {
            // The link lies inside the block, so it must be read before the block is freed.
            void* before = *static_cast<void**>(taken);
            std::free(taken);
            taken = before;
          }
        },
        inner);
    limit.rlim_cur = hard;
    setrlimit(RLIMIT_AS, &limit);
    // The output reaches the parent through a file in the scratch directory, which stays there. A
    // test that lists the directory afterwards has to expect child_out.
    write_whole("child_out", out);
    // The status is squeezed into an exit code and turned back by the parent: -1 travels as 0, 0
    // as 1, anything higher as 2, which the parent reports as 255. Codes above 2 and deaths by
    // signal become -2.
    _exit(inner < 0 ? 0 : inner == 0 ? 1 : 2);
  }
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  status = !WIFEXITED(wait_status) || WEXITSTATUS(wait_status) > 2 ? -2
           : WEXITSTATUS(wait_status) == 0                         ? -1
           : WEXITSTATUS(wait_status) == 1                         ? 0
                                                                   : 255;
  return read_whole("child_out");
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its allocator reserves far more than any limit allows
#else
constexpr bool kSanitized = false;
#endif

// The save has to fail at its 1 MiB block with just 256 KiB to be had. It must report the lack of
// memory and return false, so leave_saved is not reached and the status is -1. The earlier save
// and the engine file stay, and the exact list of the directory shows that no temporary file is
// left.
TEST_F(SaveFileTest, SaveShortOfMemoryFailsAndGoesOn) {
  if (kSanitized) GTEST_SKIP() << "address space limits do not work under the sanitizer";
  const std::string earlier = kHead + "5\n";
  write_whole("incontri.dat", earlier);
  write_whole("c.exe", "engine");
  int status;
  Tournament t = five_robots();
  t.current = 1;
  std::string out = run_short_of_memory(
      [&] {
        if (save_tournament(t, kFourRobotMode)) leave_saved(t, kFourRobotMode);
      },
      // Room for the save's small blocks; far less than its block of 1 MiB.
      256u << 10, status);
  EXPECT_EQ(status, -1) << "the failed save returned";
  EXPECT_EQ(out, "Errore nel salvataggio!\nINCONTRI.DAT: memoria insufficiente\n");
  EXPECT_EQ(read_whole("incontri.dat"), earlier);
  EXPECT_TRUE(exists("c.exe"));
  EXPECT_EQ(directory_entries(), (std::set<std::string>{"c.exe", "child_out", "incontri.dat"}));
}

// Unlike a failed save, a resume without enough memory ends the program with 255 and removes the
// engine file, but the save must survive. The 24 million seats need about three times the 8 MiB
// allowed, while the file of 64 MiB is longer than the 48 million bytes that one-digit seats would
// fill, so the count alone does not look damaged.
TEST_F(SaveFileTest, ResumeShortOfMemoryStopsAndKeepsTheSave) {
  if (kSanitized) GTEST_SKIP() << "address space limits do not work under the sanitizer";
  // Six million encounters: the file is long enough to back them (a sparse file), the
  // schedule cannot be made in the room given.
  write_whole("incontri.dat", kNames + "6000000\n");
  std::filesystem::resize_file("incontri.dat", 64u << 20);
  const std::string saved = read_whole("incontri.dat");
  write_whole("c.exe", "engine");
  StdinBytes keys("y");
  int status;
  std::string out = run_short_of_memory(
      [] {
        Tournament t;
        // Allocated inside the measured part, as a start with the usual table would have it, so it
        // also counts towards the room.
        t.schedule.assign(42505, 0);
        resume_tournament(t, kFourRobotMode, "rob.txt");
      },
      8u << 20, status);
  EXPECT_EQ(status, 255);
  EXPECT_EQ(out, std::string(kPrompt) + "VORLANE v4.6\nMemoria non allocata\n");
  EXPECT_EQ(read_whole("incontri.dat"), saved);
  EXPECT_FALSE(exists("c.exe"));
}

}  // namespace

namespace {

// The total is the encounters played plus those in the schedule: 9 + 5 = 14 for four robots and 9
// + 10 = 19 face to face. A save time of 0 leaves out the date, and a save without a command file
// leaves out its name and the warning. A different spelling of the same path must not bring the
// warning up.
TEST(SavedTournamentLines, NameTheSaveAndWarnOfAnotherCommandFile) {
  // The save's time in UTC, whatever the machine's zone.
  const char* zone = std::getenv("TZ");
  // Copied before setenv is called, which may make the pointer from getenv invalid. The pointer
  // itself is used later just to tell whether the variable was set at all.
  const std::string kept = zone ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::string four =
      "Il salvataggio e' del torneo di rob.txt a quattro robot per incontro: 5 robot, 9 incontri "
      "su 14";
  struct Case {
    const char* name;
    const ModeProfile* profile;
    std::string saved_from, named;
    int64_t saved_at;
    std::string lines;
  } cases[] = {
      {"the same file", &kFourRobotMode, "rob.txt", "rob.txt", 1799011805,
       four + ", salvato il 03/01/2027 alle 21:30:05\n"},
      {"the same file by another path", &kFourRobotMode, "rob.txt", "./rob.txt", 0, four + "\n"},
      {"another file", &kFourRobotMode, "rob.txt", "five.txt", 0,
       four + "\nIl file di comando five.txt non e' quello del torneo salvato: sara' usato solo "
              "premendo N\n"},
      {"an older save, no command file in it", &kFaceToFaceMode, "", "five.txt", 0,
       "Il salvataggio e' del torneo in modalita' Face2Face: 5 robot, 9 incontri su 19\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament saved = five_robots(*c.profile);
    saved.played_before = 9;
    saved.command_file = c.saved_from;
    EXPECT_EQ(saved_tournament_lines(saved, *c.profile, c.named, c.saved_at), c.lines);
  }
  // Puts the zone back for the tests that follow. A variable that was not set is removed again,
  // because an empty TZ is not the same as none.
  if (zone)
    setenv("TZ", kept.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// An F line must stay within 79 bytes with its line feed: "F=" and 76 letters make 78, plus one.
// At 77 letters the name is left out of the save altogether, and so is a name with a line feed in
// it, which would be read as two lines. The tournament read back then has an empty name and no
// shortened one.
TEST_F(SaveFileTest, TheCommandFileGoesWithTheSaveWhenItsLineFits) {
  struct Case {
    std::string name;
    bool kept;
  } cases[] = {{"rob.txt", true},
               {"", false},
               {std::string(76, 'c'), true},
               {std::string(77, 'c'), false},  // read back in pieces, each a line of its own
               {"a\nb", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = five_robots();
    t.current = 1;
    t.command_file = c.name;
    const std::string text = save_file_text(t, kFourRobotMode, 2, kFirstState);
    EXPECT_EQ(text.find("\nF=" + c.name + "\n") != std::string::npos, c.kept) << text;
    write_whole("incontri.dat", text);
    Tournament back;
    std::FILE* file = std::fopen("incontri.dat", "rb");
    read_save_file(back, file, kFourRobotMode);
    std::fclose(file);
    EXPECT_EQ(back.command_file, c.kept ? c.name : "");
  }
}

}  // namespace
