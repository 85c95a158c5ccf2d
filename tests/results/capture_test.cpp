/*
 * Checks how the text an engine prints, the capture, turns into wins and ties per seat and from
 * there into each robot's totals. The TEST cases hand text to read_capture through read_text, or
 * call the name check and a message builder directly, and reference_read serves as a second,
 * simpler reader to compare with. Most TEST_F cases write a capture file and pass it through
 * take_run, which reads it, decides whether the run counts, and then changes the scoreboard and
 * the log or leaves both alone. Where a log is checked, it must be closed before it is read back,
 * so that buffered bytes are on disk.
 */
#include "results/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "results/standings.h"
#include "support/capture_files.h"
#include "support/scratch.h"

// Found by argument lookup, so they sit beside SeatResult rather than in the unnamed namespace.
static bool operator==(const SeatResult& a, const SeatResult& b) {
  // The name takes no part in equality. Expected lists can thus be written as bare figures, and a
  // test that cares about names has to compare them itself.
  return a.wins == b.wins && a.ties == b.ties && a.whole == b.whole;
}

// Lets a failed comparison print its seats readably: a whole group with 3 wins and 4 ties shows as
// {3,4}, one cut short as {3,4,part}.
static std::ostream& operator<<(std::ostream& out, const SeatResult& r) {
  return out << "{" << r.wins << "," << r.ties << (r.whole ? "" : ",part") << "}";
}

namespace {

// The reading loop done the plain way: one "%s"-like attempt per ring step, slot by slot, and
// one attempt more when the capture ends right after a token, as if a line end followed it.
std::vector<SeatResult> reference_read(const std::string& capture, const ModeProfile& profile) {
  // Older tokens are overwritten as p goes round, so the memory needed for tokens depends on the
  // profile and not on the length of the capture.
  const int ring_size = profile.tokens_kept;
  std::vector<std::string> ring(ring_size);
  auto white = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::size_t at = 0;
  bool eof = false;
  bool ended_on_token = false;
  int p = 0;
  int tokens = 0;
  while (!eof) {
    // The step comes before the attempt to read, so the attempt that finds no token moves p as
    // well. The index arithmetic after the loop counts on that extra step.
    p = (p + 1) % ring_size;
    while (at < capture.size() && white(capture[at])) ++at;
    // Nothing but white space was left: the slot at p keeps its older token, or stays empty, and
    // the token count does not grow.
    if (at == capture.size()) {
      eof = true;
      continue;
    }
    std::string token;
    while (at < capture.size() && !white(capture[at])) token += capture[at++];
    // The token touches the end of the text, so the loop stops here without the empty attempt that
    // a trailing line end would have caused.
    if (at == capture.size()) eof = ended_on_token = true;
    ring[p] = token;
    ++tokens;
  }
  // Makes up for that missing attempt. After 16 tokens and a line end the loop has made 17 steps,
  // without the line end 16; this brings both to 17, so the two captures select the same slots.
  if (ended_on_token) p = (p + 1) % ring_size;
  p = (p + 1) % ring_size;
  // The offset of a group's wins token from p. With a ring of 17 and 16 tokens, p is 18 % 17 = 1,
  // where token 1 lies, and offset 2 gives token 3. With a ring of 10 and 8 tokens, p is 10 % 10 =
  // 0, one slot before token 1, so face to face needs 3.
  const int a = profile.face_to_face ? 3 : 2;
  std::vector<SeatResult> results(profile.group_size);
  for (int s = 0; s < profile.group_size; ++s) {
    // The cast keeps the low 16 bits, as the expected figures require: 65541 becomes 5 and 98304
    // becomes -32768. A slot never filled holds an empty string and counts as 0.
    results[s].wins = static_cast<int16_t>(option_value(ring[(p + 4 * s + a) % ring_size]));
    results[s].ties = static_cast<int16_t>(option_value(ring[(p + 4 * s + a + 1) % ring_size]));
    // The name is the second token of a group, just before the wins: in "(1) c.r: wins=2 ties=3"
    // it is "c.r:".
    results[s].name = ring[(p + 4 * s + a - 1) % ring_size];
    // Groups are filled from the last one backwards. With 5 tokens and 4 seats, seat 3 gives 5 +
    // 12 >= 16 and is whole, while seat 2 gives 5 + 8 = 13 and is not.
    results[s].whole = tokens + 4 * s >= 4 * profile.group_size;
  }
  return results;
}

// Runs read_capture on a text by way of a temporary file, which the library removes when it is
// closed. The error flag is handed back only to callers that pass a pointer for it.
std::vector<SeatResult> read_text(const std::string& capture, const ModeProfile& profile,
                                  bool* error = nullptr) {
  std::FILE* stream = std::tmpfile();
  EXPECT_NE(stream, nullptr);
  std::fwrite(capture.data(), 1, capture.size(), stream);
  // Going from writing to reading on the same stream needs a repositioning in between; this also
  // flushes the text and returns to its start.
  std::rewind(stream);
  // Starts as true, so that a reader which never sets the flag is noticed by the callers that
  // expect false.
  bool read_error = true;
  std::vector<SeatResult> results = read_capture(stream, profile, read_error);
  std::fclose(stream);
  if (error) *error = read_error;
  return results;
}

// Tokens "k<i>=<i>" for i in [first, last], one blank apart.
std::string numbered(int first, int last) {
  // Both ends are included, and each value equals its position: numbered(1, 3) gives "k1=1 k2=2
  // k3=3". An expected {3, 4} therefore says directly that the third and fourth tokens were
  // picked.
  std::string text;
  for (int i = first; i <= last; ++i)
    text += (i > first ? " k" : "k") + std::to_string(i) + "=" + std::to_string(i);
  return text;
}

}  // namespace

// A seat whose group the capture does not hold whole, and whose figures are 0.
const SeatResult kPart(0, 0, "", false);

TEST(ReadCapture, SelectsTheThirdAndFourthTokenOfEachGroup) {
  // Four tokens with figures unlike those of the numbered ones. If the selection slipped back into
  // them, 901 or 902 would show up in the results.
  const std::string before = "CROBOTS v=900 w=901 t=902\n";
  const std::string long_prefix(120, 'L');
  struct Case {
    const char* name;
    const ModeProfile* profile;
    std::string capture;
    std::vector<SeatResult> expected;
  } cases[] = {
      {"four, line end",
       &kFourRobotMode,
       before + numbered(1, 16) + "\n",
       {{3, 4}, {7, 8}, {11, 12}, {15, 16}}},
      {"four, CR LF and tabs",
       &kFourRobotMode,
       before + numbered(1, 16) + "\t\r\n",
       {{3, 4}, {7, 8}, {11, 12}, {15, 16}}},
      {"four, no line end: read as with one",
       &kFourRobotMode,
       before + numbered(1, 16),
       {{3, 4}, {7, 8}, {11, 12}, {15, 16}}},
      {"face to face, line end",
       &kFaceToFaceMode,
       before + numbered(1, 8) + "\n",
       {{3, 4}, {7, 8}}},
      {"face to face, no line end", &kFaceToFaceMode, before + numbered(1, 8), {{3, 4}, {7, 8}}},
      {"four, exactly 16 tokens",
       &kFourRobotMode,
       numbered(1, 16) + "\n",
       {{3, 4}, {7, 8}, {11, 12}, {15, 16}}},
      {"four, thousands before",
       &kFourRobotMode,
       numbered(-5000, 0) + "\n" + numbered(1, 16) + "\n",
       {{3, 4}, {7, 8}, {11, 12}, {15, 16}}},
      {"face to face, thousands before",
       &kFaceToFaceMode,
       numbered(-7000, 0) + "\n" + numbered(1, 8) + "\n",
       {{3, 4}, {7, 8}}},
      {"four, five tokens: unfilled slots give 0, only the last group is whole",
       &kFourRobotMode,
       numbered(1, 5) + "\n",
       {kPart, kPart, {0, 1, "", false}, {4, 5}}},
      {"four, five tokens, no line end",
       &kFourRobotMode,
       numbered(1, 5),
       {kPart, kPart, {0, 1, "", false}, {4, 5}}},
      {"face to face, three tokens",
       &kFaceToFaceMode,
       numbered(1, 3) + "\n",
       {kPart, {2, 3, "", false}}},
      {"four, empty", &kFourRobotMode, "", {kPart, kPart, kPart, kPart}},
      {"face to face, white space only", &kFaceToFaceMode, " \n\n\t ", {kPart, kPart}},
      {"face to face, one token, no line end", &kFaceToFaceMode, "w=7", {kPart, {0, 7, "", false}}},
      {"tokens over 79 characters kept whole, positions unchanged",
       &kFaceToFaceMode,
       long_prefix + "=1 " + long_prefix + " " + long_prefix + "=3 " + long_prefix +
           "=4 x=5 y=6 z=7 " + long_prefix + "=8\n",
       {{3, 4}, {7, 8}}},
      {"low 16 bits",
       &kFaceToFaceMode,
       "a b w=65541 t=98304 c d w=-1 t=4294967295\n",
       {{5, -32768}, {-1, -1}}},
      {"tokens without '='", &kFaceToFaceMode, "a b 7 t=2 c d w=3 8\n", {{0, 2}, {3, 0}}},
      {"only the first '=' counts",
       &kFaceToFaceMode,
       "a b w=1=2 t==3 c d w=+4x5 t=-\n",
       {{1, 0}, {4, 0}}},
  };
  // The hand-written figures are held against both readers. This anchors reference_read too, which
  // the random tests below rely on as their only measure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool error = true;
    EXPECT_EQ(read_text(c.capture, *c.profile, &error), c.expected);
    EXPECT_FALSE(error);
    EXPECT_EQ(reference_read(c.capture, *c.profile), c.expected);
  }
}

TEST(ReadCapture, HugeTokensAcrossBlocksReadLikeTheirWholeText) {
  // Long enough to span several 64 KiB stretches. It also leads the capture as a token of its own,
  // so the reader has to get past it before the eight tokens that matter.
  const std::string big(200000, 'q');
  struct Case {
    const char* name;
    std::string wins_token;
    // The 100000 nines make 10^100000 - 1. As 10^100000 is a multiple of 2^32, the value wraps to
    // -1, whatever lies in the upper digits.
    int16_t wins;
  } cases[] = {
      {"'=' far in", big + "=12", 12},
      {"digits run across blocks", "w=" + std::string(150000, '0') + "77", 77},
      {"digits wrap in 32 bits", "w=" + std::string(100000, '9'), -1},
      {"number ended, more digits after", "w=-5x" + std::string(100000, '1'), -5},
      {"sign alone then a second sign", "w=-" + big + "-5", 0},
      {"no '=' at all", big, 0},
      {"'=' at the very end", big + "=", 0},
      {"'=' then digits after a long run", big + "=+" + std::string(70000, '0') + "3", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each token is tried with and without a final line end, since the two end the reading loop in
    // different ways.
    for (const char* end : {"\n", ""}) {
      SCOPED_TRACE(*end ? "line end" : "no line end");
      std::string capture = big + " a b " + c.wins_token + " t=9 c d w=1 t=2" + end;
      std::vector<SeatResult> expected = reference_read(capture, kFaceToFaceMode);
      EXPECT_EQ(read_text(capture, kFaceToFaceMode), expected);
      // Comparing the two readers would not reveal a mistake they share, so the reference is also
      // held to the figure written in the table.
      EXPECT_EQ(expected[0].wins, c.wins);
    }
  }
}

TEST(ReadCapture, LongTokenSplitByTheReadBlocks) {
  // The wins token ends the first 64 KiB with `before` and goes on with `after`.
  struct Case {
    const char* before;
    const char* after;
    // A number is over at the first character that cannot continue it, wherever the split falls:
    // "=+" and "+5" give 0 because the second sign ends it, while "=12" and "34" join to 1234.
    int16_t wins;
  } cases[] = {
      {"=", "-5", -5}, {"=-", "5", -5}, {"=+", "+5", 0}, {"=12", "34", 1234},
      {"=1", "x2", 1}, {"q", "=7", 7},  {"=", "=7", 0},  {"=9x", "1", 9},
      {"=-", "", 0},   {"=", "", 0},    {"", "q=3", 3},  {"=0", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + "|" + c.after);
    const std::string head = "a b ";
    // The filler makes the head, itself and `before` exactly 65536 bytes, so `after` starts at
    // offset 65536. Changing the head is harmless, because its size is subtracted.
    std::string capture = head + std::string(65536 - head.size() - std::strlen(c.before), 'q') +
                          c.before + c.after + " t=9 c d w=1 t=2\n";
    std::vector<SeatResult> expected = {{c.wins, 9}, {1, 2}};
    EXPECT_EQ(read_text(capture, kFaceToFaceMode), expected);
    EXPECT_EQ(reference_read(capture, kFaceToFaceMode), expected);
  }
}

TEST(ReadCapture, MatchesThePlainReadingLoopOnRandomCaptures) {
  // A fixed seed gives the same captures on each run, so a failing round can be repeated. Adding
  // or removing a draw shifts everything generated after it.
  std::mt19937 random(20240611);
  const char white[] = " \t\n\v\f\r";
  const char token_chars[] = "abcxyz=+-0123456789.:%=";
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 60; ++round) {
    std::string capture;
    // One round in four has fewer than 30 tokens, and sometimes none, to reach rings that are not
    // full and groups that are not whole.
    const int tokens = pick(4) == 0 ? pick(30) : pick(20000);
    if (pick(3) == 0) capture += std::string(1 + pick(5), white[pick(6)]);
    for (int k = 0; k < tokens; ++k) {
      int kind = pick(1000);
      if (kind < 600) {
        // From -100000 to 99999, so many figures do not fit in 16 bits and the narrowing is
        // exercised along with the selection.
        capture += "w=" + std::to_string(static_cast<int>(random() % 200000) - 100000);
      } else if (kind < 990) {
        // The size of the array includes its closing NUL; taking one off keeps that byte out of
        // the tokens.
        for (int n = 1 + pick(12); n > 0; --n) capture += token_chars[pick(sizeof token_chars - 1)];
      } else if (kind < 999) {
        for (int n = 80 + pick(3000); n > 0; --n)
          capture += token_chars[pick(sizeof token_chars - 1)];
      } else {
        // A rare token with a long stretch before its '=' and up to 8999 digits after it. Either
        // part can be empty.
        capture += std::string(pick(9000), 'z') + "=" + std::string(pick(9000), '1');
      }
      // A gap is at least one character, or two tokens would merge. About one in 2000 may be as
      // long as 70000, enough to fill more than a 64 KiB block with white space.
      int gap = pick(2000) == 0 ? 1 + pick(70000) : 1 + pick(3);
      // Tokens in the middle are always followed by a gap, the last one about half the time, so
      // captures end both ways.
      if (k + 1 < tokens || pick(2)) {
        for (int g = 0; g < gap; ++g) capture += white[pick(6)];
      }
    }
    for (const ModeProfile* profile : {&kFourRobotMode, &kFaceToFaceMode}) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << (profile->face_to_face ? " f2f" : " four") << ", "
                   << capture.size() << " bytes");
      // Stops at the first difference: one failing capture is enough to work on, and the trace
      // gives its round and size.
      ASSERT_EQ(read_text(capture, *profile), reference_read(capture, *profile));
    }
  }
}

TEST(ReadCapture, EngineTextGivesEachSeatItsFigures) {
  // Feeds known figures through engine_text and expects them back, which also checks that the
  // generator used by the other tests has the layout the reader looks for.
  std::vector<SeatResult> seats = {{40, 3}, {0, 0}, {12, 30}, {7, 1}};
  EXPECT_EQ(read_text(engine_text(seats, 3000), kFourRobotMode), seats);
  std::vector<SeatResult> pair = {{9000, 999}, {0, 1}};
  EXPECT_EQ(read_text(engine_text(pair, 9999), kFaceToFaceMode), pair);
}

TEST(ReadCapture, ReportsAReadError) {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::FILE* stream = std::fopen(dir.c_str(), "rb");  // a directory: opens, but reads fail
  ASSERT_NE(stream, nullptr);
  // Starts as false, the opposite of the outcome expected, so the final check passes only if
  // read_capture sets it.
  bool error = false;
  read_capture(stream, kFourRobotMode, error);
  std::fclose(stream);
  EXPECT_TRUE(error);
}

TEST_F(CaptureFiles, AddsEachSeatToTheRobotTheRunSeatedThere) {
  struct Case {
    const char* name;
    const ModeProfile* profile;
    // The robot index in each seat. With {2, 0, 3, 1} the first group of the capture goes to robot
    // 2 and the second to robot 0.
    std::vector<uint8_t> seats;
    std::string capture;
    // Robot 0 starts at 10 games, 4 wins and 1 tie, the others at 0, and a run adds 5 games. In
    // the first case it sits in seat 2 with 3 wins and 4 ties, hence {15, 7, 5}.
    std::vector<ScoreEntry> expected;  // robots 0 to 3 afterwards
  } cases[] = {
      {"four robots",
       &kFourRobotMode,
       {2, 0, 3, 1},
       engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 10, kSeatNames),
       {{15, 7, 5}, {5, 7, 8}, {5, 1, 2}, {5, 5, 6}}},
      {"face to face",
       &kFaceToFaceMode,
       {3, 2},
       engine_text({{1, 2}, {3, 4}}, 10, {"d.r", "c.r"}),
       {{10, 4, 1}, {0, 0, 0}, {5, 3, 4}, {5, 1, 2}}},
      {"negative figures subtract",
       &kFaceToFaceMode,
       {0, 1},
       "x a.r w=-3 t=65535 y b.r w=2 t=0\n",
       {{15, 1, 0}, {5, 2, 0}, {0, 0, 0}, {0, 0, 0}}},
      {"the names of the real engine: a path, a colon, upper case",
       &kFaceToFaceMode,
       {0, 1},
       "(1) /A.R: wins=1 ties=0\n(2) b.R: wins=0 ties=0\n",
       {{15, 5, 1}, {5, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tournament for each case; totals carried over from the one before would falsify the
    // expected entries.
    Tournament t = four_robots();
    write_whole("L", c.capture);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(take_run(t, *c.profile, c.seats).scored);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the cursor only, and no terminal
    // Looks at all four robots, also when two played, so that figures added to a robot outside the
    // match are caught.
    for (int r = 0; r < 4; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(t.scoreboard[r].games, c.expected[r].games);
      EXPECT_EQ(t.scoreboard[r].wins, c.expected[r].wins);
      EXPECT_EQ(t.scoreboard[r].ties, c.expected[r].ties);
    }
    EXPECT_EQ(read_whole("L"), c.capture);  // left as it was
  }
}

TEST_F(CaptureFiles, CountersGoPast16Bits) {
  Tournament t = four_robots();
  // The largest signed 16-bit value in all three counters. The figures read are 16 bits wide, but
  // the totals they are added to must be wider: 32767 + 6 has to give 32773 and not a negative
  // number.
  t.scoreboard[2] = {32767, 32767, 32767};
  write_whole("L", engine_text({{5, 6}, {0, 0}, {0, 0}, {0, 0}}, 0, kSeatNames));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(take_run(t, kFourRobotMode, kSeats).scored);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.scoreboard[2].games, 32772);
  EXPECT_EQ(t.scoreboard[2].wins, 32772);
  EXPECT_EQ(t.scoreboard[2].ties, 32773);
}

TEST_F(CaptureFiles, AfterARunTheCaptureIsReadAsThePlainReadingLoopReadsIt) {
  // Mostly captures of one block, which are read from their end, and some of more.
  std::mt19937 random(777);
  const char white[] = " \t\n\v\f\r";
  // There is no 'r' among these characters, so no random token can spell a name such as "a.r:".
  // The results then come from the last tokens, which is what the reference computes.
  const char token_chars[] = "abcxyz=+-0123456789.:%=";
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 300; ++round) {
    std::string capture;
    // The last 20 rounds may have up to 19999 tokens, the earlier ones at most 2999, and a third
    // of the rounds fewer than 25.
    const int tokens = pick(3) == 0 ? pick(25) : pick(round < 280 ? 3000 : 20000);
    if (pick(3) == 0) capture += std::string(1 + pick(5), white[pick(6)]);
    for (int k = 0; k < tokens; ++k) {
      const int kind = pick(1000);
      if (kind < 600)
        capture += "w=" + std::to_string(pick(200000) - 100000);
      else if (kind < 995)
        for (int n = 1 + pick(12); n > 0; --n) capture += token_chars[pick(sizeof token_chars - 1)];
      else
        capture += std::string(pick(6000), 'z') + "=" + std::string(pick(6000), '1');
      if (k + 1 < tokens || pick(2))
        for (int g = 1 + pick(3); g > 0; --g) capture += white[pick(6)];
    }
    write_whole("L", capture);
    for (const ModeProfile* profile : {&kFourRobotMode, &kFaceToFaceMode}) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << (profile->face_to_face ? " f2f" : " four") << ", "
                   << capture.size() << " bytes");
      Tournament t = four_robots();
      const std::vector<uint8_t> seats =
          profile->face_to_face ? std::vector<uint8_t>{0, 1} : kSeats;
      // Compares the results and not whether the run was scored: take_run reports what it read for
      // a rejected run as well.
      ASSERT_EQ(take_run(t, *profile, seats).results, reference_read(capture, *profile));
    }
  }
}

TEST_F(CaptureFiles, CapturesOfEverySizeAreScoredAndLoggedWhole) {
  const std::string scores = engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, kSeatNames);
  // From no filler at all to several blocks, with one byte less and one byte more than 64 KiB,
  // where a mistake at the edge would show.
  for (std::size_t size : {scores.size(), std::size_t{65535}, std::size_t{65536},
                           std::size_t{65537}, std::size_t{200000}}) {
    SCOPED_TRACE(size);
    // Filler lines first, the scores last, as a long engine run prints them.
    std::string capture(size - scores.size(), 'f');
    // Ends a filler line every 100 bytes by overwriting a character, so the total size stays
    // exactly as asked.
    for (std::size_t i = 99; i < capture.size(); i += 100) capture[i] = '\n';
    capture += scores;
    write_whole("ahead-7", capture);  // a capture of a run started ahead, by its own name
    Tournament t = four_robots();
    t.log_mode = LogMode::New;
    t.log = std::fopen("torneo.log", "wb");
    ASSERT_NE(t.log, nullptr);
    RunReport report = take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "ahead-7");
    // take_run writes to the log but the test owns the stream; without this close the read below
    // could miss buffered bytes.
    std::fclose(t.log);
    EXPECT_TRUE(report.scored);
    EXPECT_EQ(t.scoreboard[kSeats[3]].wins, 7);
    // The log must hold the capture byte for byte, filler included, and not merely the part the
    // scores were taken from.
    EXPECT_EQ(read_whole("torneo.log"), capture);
  }
}

// One run of the real engines' layout: a block per match, each with the survivors and every
// seat's cumulative entry; line is the line end, names as the engine prints them.
std::string real_engine_run(int matches, const std::vector<std::string>& names,
                            const std::string& line = "\n") {
  std::string text;
  char entry[96];
  for (int m = 1; m <= matches; ++m) {
    // The number is padded to six places, so the heading of match 5 reads "Match      5:". Each
    // block opens with a line end, which puts the heading at the start of a line.
    std::snprintf(entry, sizeof entry, "%sMatch %6d:  cycles = %d:%s  Survivors:%s", line.c_str(),
                  m, 1000 * m, line.c_str(), line.c_str());
    text += entry;
    // The survivors' line has a seat number and a name too, but damage where the wins would be. It
    // must not be taken for a result.
    std::snprintf(entry, sizeof entry, "   (%d)%14s: damage=%% %d  %s", 1, names[0].c_str(), 12,
                  line.c_str());
    text += entry + std::string("  Cumulative score:") + line;
    for (std::size_t s = 0; s < names.size(); ++s) {
      // Seat s wins every match of its own number modulo the seats; the others tie none.
      const int wins = (m + static_cast<int>(names.size()) - 1 - static_cast<int>(s)) /
                       static_cast<int>(names.size());
      // An entry is four tokens as long as a blank stands before the name. The field is 14 wide,
      // so a name of 14 bytes or more touches the ")" and the two become one token.
      std::snprintf(entry, sizeof entry, "   (%d)%14s: wins=%d ties=%d  ", static_cast<int>(s + 1),
                    names[s].c_str(), wins, m - wins);
      // Two seats share a line: a tab follows the others and a line end the second. For the reader
      // both are just white space.
      text += entry + (s == 1 ? line : std::string("\t"));
    }
    text += line;
  }
  return text;
}

TEST_F(CaptureFiles, ResultsAreTheLastSetOfTheSeatedRobotsEntriesWhateverFollows) {
  const std::vector<std::string> names = {"c.r", "a.r", "d.r", "b.r"};
  const std::string run = real_engine_run(5, names);
  // After 5 matches: seat 1 won matches 1 and 5, the others one each; the rest are ties.
  const std::vector<SeatResult> last = {{2, 3}, {1, 4}, {1, 4}, {1, 4}};
  // Longer than 64 KiB, so that reading just the final block of the capture would not reach the
  // results.
  const std::string chatter(70000, 'z');
  struct Case {
    const char* name;
    std::string capture;
    // Whether the run must count. Text after the results is no obstacle, but each seat must show
    // its own robot, in its own place.
    bool scored;
    // Left empty where no complete set of entries exists; the loop then expects what the last
    // tokens held instead.
    std::vector<std::string> reported = {};  // unscored: the names the message shows
  } cases[] = {
      {"the results last", run, true},
      {"the maintained build: Match play finished after them", run + "\nMatch play finished.\n\n",
       true},
      {"blank lines and tabs after them", run + "\n\n\t \n\n", true},
      {"CR LF line ends", real_engine_run(5, names, "\r\n"), true},
      {"the DOS engine: CR LF, backslash names in upper case",
       real_engine_run(5, {"\\C.R", "\\A.R", "\\D.R", "\\B.R"}, "\r\n"), true},
      {"a long text after them: the set is blocks before the end", run + chatter + "\n", true},
      {"the set across a block's edge, text after it",
       std::string(65536 - run.size() + 40, 'f') + "\n" + run + "x=1 y=2 z=3 w=4 " + chatter, true},
      {"a line of four tokens after them", run + " (9) q.r: wins=1 ties=1\n", true},
      {"a name that is not the seated robot's, text after it",
       real_engine_run(5, {"c.r", "a.r", "e.r", "b.r"}) + "\nMatch play finished.\n",
       false,
       {"c.r:", "a.r:", "e.r:", "b.r:"}},
      {"a robot that did not compile, text after it: the seats moved up",
       real_engine_run(5, {"c.r", "d.r", "b.r", ""}) + "\nMatch play finished.\n",
       false,
       {"c.r:", "d.r:", "b.r:", ":"}},
      {"the names only in the survivors' lines", "   (1) c.r: damage=% 3 (2) a.r: damage=% 4\n",
       false},
      {"a long name run into its figures, text after it",
       real_engine_run(5, {"c.r", "a.r", "averyverylongname.r", "b.r"}) + "finished\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = four_robots();
    t.log_mode = LogMode::New;
    t.log = std::fopen("torneo.log", "wb");
    ASSERT_NE(t.log, nullptr);
    write_whole("L", c.capture);
    testing::internal::CaptureStdout();
    RunReport report = take_run(t, kFourRobotMode, kSeats);
    testing::internal::GetCapturedStdout();
    std::fclose(t.log);
    EXPECT_EQ(report.scored, c.scored);
    if (c.scored) {
      EXPECT_EQ(report.results, last);
      for (std::size_t s = 0; s < 4; ++s) {
        // The robot that starts with 4 wins and 1 tie is index 0, so its earlier figures are added
        // to the expectation for whichever seat holds it.
        EXPECT_EQ(t.scoreboard[kSeats[s]].wins, (kSeats[s] == 0 ? 4 : 0) + last[s].wins) << s;
        EXPECT_EQ(t.scoreboard[kSeats[s]].ties, (kSeats[s] == 0 ? 1 : 0) + last[s].ties) << s;
      }
      // A scored run is logged with the text that follows its results.
      EXPECT_EQ(read_whole("torneo.log"), c.capture);
    } else {
      // The message shows the engine's last entries, or without any what the last tokens held,
      // as for any run that does not show them.
      std::vector<std::string> reported;
      for (const SeatResult& r : report.results) reported.push_back(r.name);
      if (c.reported.empty())
        EXPECT_EQ(report.results, reference_read(c.capture, kFourRobotMode));
      else
        EXPECT_EQ(reported, c.reported);
      // A rejected run leaves the scoreboard as it was, and the log stays empty although it is
      // open.
      EXPECT_EQ(t.scoreboard[1].games, 0);
      EXPECT_EQ(read_whole("torneo.log"), "");
    }
  }
}

TEST_F(CaptureFiles, ARunCountsOnlyWhenItsEnginePlayedAllItsMatches) {
  const std::vector<std::string> names = {"c.r", "a.r", "d.r", "b.r"};
  struct Case {
    const char* name;
    std::string capture;
    // The first value says whether a signal ended the engine, the second is the signal number or
    // the exit status. The default means a normal end with status 0.
    ProgramEnding ending;
    RunFlaw flaw;
    // How many matches the results cover, with -1 for a capture without any heading, which is
    // accepted. A heading with no results after it does not count: the heading of match 4 alone
    // still gives 3.
    long played;
  } cases[] = {
      {"all 5 matches", real_engine_run(5, names), {}, RunFlaw::None, 5},
      {"all 5, then exit status 1", real_engine_run(5, names), {false, 1}, RunFlaw::None, 5},
      {"all 5, lines after them",
       real_engine_run(5, names) + "\nMatch play finished.\n\n",
       {},
       RunFlaw::None,
       5},
      {"more headings than matches", real_engine_run(7, names), {}, RunFlaw::None, 7},
      {"no heading at all",
       engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, kSeatNames),
       {},
       RunFlaw::None,
       -1},
      {"ended after 3 of 5", real_engine_run(3, names), {}, RunFlaw::Cut, 3},
      {"ended after 3 of 5 with status 1", real_engine_run(3, names), {false, 1}, RunFlaw::Cut, 3},
      {"the heading of match 4, then nothing",
       real_engine_run(3, names) + "\nMatch      4:  cycles = 4000:\n",
       {},
       RunFlaw::Cut,
       3},
      {"killed by a signal after all 5",
       real_engine_run(5, names),
       {true, 9},
       RunFlaw::Signalled,
       5},
      {"killed by a signal after 2", real_engine_run(2, names), {true, 11}, RunFlaw::Signalled, 2},
      {"killed by a signal before any result",
       "\nMatch      1: ",
       {true, 11},
       RunFlaw::Signalled,
       0},
      {"a name mismatch after all 5",
       real_engine_run(5, {"c.r", "a.r", "b.r", "d.r"}),
       {},
       RunFlaw::Unseated,
       0},
  };
  // A nonzero exit status does not spoil a run that shows all 5 matches, whereas a signal does
  // even then. A capture with the wrong robots is Unseated and reports 0 matches, however many it
  // has.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = four_robots();
    write_whole("L", c.capture);
    testing::internal::CaptureStdout();
    RunReport report =
        take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "L", -1, c.ending);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.flaw, c.flaw);
    EXPECT_EQ(report.scored, c.flaw == RunFlaw::None);
    EXPECT_EQ(report.matches_played, c.played);
    EXPECT_EQ(report.matches_due, 5);
    // Robot 1 starts without games, so it has 5 after a counted run and 0 after any flawed one.
    EXPECT_EQ(t.scoreboard[1].games, c.flaw == RunFlaw::None ? 5 : 0);
    // The engine's last lines are kept for a flawed run, to be shown in its message; a counted run
    // carries none.
    EXPECT_EQ(report.last_lines.empty(), c.flaw == RunFlaw::None);
  }
}

TEST_F(CaptureFiles, TheResultsMatchIsTheLastHeadingBeforeThem) {
  // The last block of a run of 5 matches, its heading given.
  const std::string scores = real_engine_run(5, {"c.r", "a.r", "d.r", "b.r"});
  const std::string block = scores.substr(scores.rfind("\nMatch") + 7);  // after its "Match"
  // Puts the given heading in place of the real one and continues after the first colon of the
  // block, so the figures stay those of match 5 and only the heading can change the number
  // reported.
  auto with_heading = [&](const std::string& before, const std::string& heading) {
    return before + heading + block.substr(block.find(':') + 1);
  };
  const std::string filler(70000, 'f');
  struct Case {
    const char* name;
    std::string capture;
    // The match number in the last valid heading before the results, or -1 for none. A near miss
    // such as "Match 3x:" is passed over, and the search goes on to the "Match 4:" before it.
    long played;
  } cases[] = {
      {"as the engines print it", with_heading("x\n", "Match      3:"), 3},
      {"at the capture's start", with_heading("", "Match 4:"), 4},
      {"after a tab, CR LF", with_heading("\r\n\t", "Match\t4:\r\n"), 4},
      {"far before the results, blocks before",
       "Match 2:\n" + filler + "\n" + with_heading("", "Match 3:").substr(8), 2},
      {"the heading across a block's edge",
       std::string(65536 - 3, 'f') + "\n" + with_heading("", "Match 3:"), 3},
      {"the number across a block's edge",
       std::string(65536 - 8, 'f') + "\n" + with_heading("", "Match 3:"), 3},
      {"the results in the next block",
       std::string(65536 - 200, 'f') + "\n" + with_heading("", "Match 3:"), 3},
      {"not a heading: a longer word", with_heading("", "Matches 3:"), -1},
      {"not a heading: a word before it", with_heading("", "xMatch 3:"), -1},
      {"not a heading: no colon", with_heading("", "Match 3"), -1},
      {"not a heading: more after the colon", with_heading("", "Match 3:x"), -1},
      {"not a heading: no number", with_heading("", "Match :"), -1},
      {"an earlier one counts when the last is not one",
       "Match 4:\n" + with_heading("", "Match 3x:"), 4},
  };
  // The fillers place the heading exactly. With 65533 characters and a line end it starts at
  // offset 65534, so "Ma" ends one 64 KiB stretch and "tch 3:" begins the next. With 65528 the
  // digit is the last byte of the first stretch and the colon the first of the second.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = four_robots();
    write_whole("L", c.capture);
    testing::internal::CaptureStdout();
    RunReport report = take_run(t, kFourRobotMode, kSeats);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.matches_played, c.played);
    // A number below 5 rejects the run although its figures are complete, while no heading at all
    // leaves it accepted.
    EXPECT_EQ(report.scored, c.played < 0 || c.played >= 5);
  }
}

TEST_F(CaptureFiles, AFlawedRunsMessageSaysWhatTheEngineDidAndShowsItsLastLines) {
  Tournament t = four_robots();
  // Longer than the message has room for. It is shown as 73 characters and "...", which with the
  // indent of three makes a line of 79.
  const std::string long_line(100, 'x');
  // The tail adds control bytes, a CR and lines of white space only. The blank lines must not use
  // up the five lines shown.
  write_whole("L", "early line\n" + real_engine_run(2, {"c.r", "a.r", "d.r", "b.r"}) + long_line +
                       "\x01\x7f end\r\n\n  \n\t\n");
  testing::internal::CaptureStdout();
  RunReport report =
      take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "L", -1, {true, 11});
  testing::internal::GetCapturedStdout();
  // Expects five lines, oldest first, each indented by three. The tab between two seats' entries
  // is shown as one blank, and the blanks at a line's end are dropped.
  EXPECT_EQ(flawed_run_message(t, kSeats, report),
            "\nIl motore e' stato fermato dal segnale SIGSEGV (11) dopo 2 incontri su 5.\n"
            "Nulla di questa esecuzione e' stato contato.\n"
            "Robot schierati:\n posto 1: c.r\n posto 2: a.r\n posto 3: d.r\n posto 4: b.r\n"
            "Le ultime righe scritte dal motore:\n"
            "      (1)           c.r: damage=% 12\n"
            "     Cumulative score:\n"
            "      (1)           c.r: wins=1 ties=1      (2)           a.r: wins=1 ties=1\n"
            "      (3)           d.r: wins=0 ties=2      (4)           b.r: wins=0 ties=2\n"
            "   " +
                std::string(73, 'x') + "...\n");
  EXPECT_EQ(resume_hint(report), "il torneo riprende da questo incontro.\n");

  // The same empty capture is used twice in this test. With an ordinary exit it counts as robots
  // not shown; below, with a signal, the signal is what gets reported.
  write_whole("L", "");
  testing::internal::CaptureStdout();
  report = take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "L", -1, {false, 3});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(report.flaw, RunFlaw::Unseated);
  EXPECT_EQ(resume_hint(report), "corretto il robot, il torneo riprende da questo incontro.\n");
  // For this flaw the general message is exactly the one about the seats, so both must be built
  // from the same results.
  EXPECT_EQ(flawed_run_message(t, kSeats, report), unseated_run_message(t, kSeats, report.results));

  write_whole("L", real_engine_run(1, {"c.r", "a.r", "d.r", "b.r"}));
  testing::internal::CaptureStdout();
  report = take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "L", -1, {false, 1});
  testing::internal::GetCapturedStdout();
  const std::string message = flawed_run_message(t, kSeats, report);
  // Compares the part before the seat list. Stopping early adds the exit status line when the
  // status is not 0.
  EXPECT_EQ(message.substr(0, message.find("Robot")),
            "\nIl motore si e' fermato dopo 1 incontri su 5.\n"
            "Nulla di questa esecuzione e' stato contato.\n"
            "Il motore e' terminato con lo stato 1.\n");

  write_whole("L", "");
  testing::internal::CaptureStdout();
  report = take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "L", -1, {true, 9});
  testing::internal::GetCapturedStdout();
  // With nothing captured, the list of last lines gives way to a sentence saying that the engine
  // wrote nothing.
  EXPECT_EQ(flawed_run_message(t, kSeats, report),
            "\nIl motore e' stato fermato dal segnale SIGKILL (9) dopo 0 incontri su 5.\n"
            "Nulla di questa esecuzione e' stato contato.\n"
            "Robot schierati:\n posto 1: c.r\n posto 2: a.r\n posto 3: d.r\n posto 4: b.r\n"
            "Il motore non ha scritto nulla.\n");
}

// The captures the full-disk check below was asked about.
static std::vector<std::string> disk_checks;

TEST_F(CaptureFiles, AFlawedRunOnAFullDiskNamesTheDisk) {
  // The check says the disk is full for as long as the test runs.
  struct FullDisk {
    // Replaces the disk check, which is shared by the whole program, with one that records the
    // capture's name and always answers that the disk is full. Clearing the record first keeps the
    // count right if the test is repeated.
    FullDisk() {
      disk_checks.clear();
      capture_disk_full = [](const std::string& capture) {
        disk_checks.push_back(capture);
        return true;
      };
    }
    // Restoring the real check in a destructor covers every way out of the test; otherwise the
    // tests that follow would see a full disk.
    ~FullDisk() { capture_disk_full = no_space_left; }
  } full;
  const std::vector<std::string> names = {"c.r", "a.r", "d.r", "b.r"};
  // A run whose engine could write its first blocks only, then one cut in a seat's entry.
  for (const std::string& capture :
       {real_engine_run(2, names), real_engine_run(5, names).substr(0, 1200)}) {
    Tournament t = four_robots();
    write_whole("ahead-3", capture);
    testing::internal::CaptureStdout();
    // Neither capture can count. The first ends cleanly after 2 of 5 matches. In the second,
    // blocks are 253 bytes, so the fifth starts at 1012 and byte 1200 falls inside the third
    // seat's entry.
    RunReport report = take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Skipped, "ahead-3");
    testing::internal::GetCapturedStdout();
    // The full disk takes the place of the reason the capture alone would give, because it
    // explains why the output stops.
    EXPECT_EQ(report.flaw, RunFlaw::DiskFull);
    EXPECT_FALSE(report.scored);
    EXPECT_EQ(t.scoreboard[1].games, 0);
    EXPECT_EQ(flawed_run_message(t, kSeats, report),
              "\nNon c'e' piu' spazio sul disco della cartella " +
                  std::filesystem::current_path().string() +
                  ":\nil motore non ha potuto scrivere tutta la sua uscita.\n"
                  "Nulla di questa esecuzione e' stato contato.\n");
    EXPECT_EQ(resume_hint(report),
              "liberato spazio sul disco, il torneo riprende da questo incontro.\n");
  }
  // One check per flawed run, made with the capture's own name and not with a fixed one.
  EXPECT_EQ(disk_checks, (std::vector<std::string>{"ahead-3", "ahead-3"}));
  // A whole run is scored, full disk or not: the check is not even made.
  Tournament t = four_robots();
  write_whole("L", real_engine_run(5, names));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(take_run(t, kFourRobotMode, kSeats).scored);
  testing::internal::GetCapturedStdout();
  // Still two after the complete run, which shows that the check is made only once a run has been
  // found wanting.
  EXPECT_EQ(disk_checks.size(), 2u);
}

TEST_F(CaptureFiles, FailuresStopTheTournament) {
  struct Case {
    const char* name;
    bool make_l_a_directory;
    const char* said;  // the reason after the message
  } cases[] = {
      {"no L", false, "L: file o cartella inesistente\n"},
      {"L unreadable", true, "L: e' una cartella\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, be it a file or a directory, so that "no L" really
    // starts without one.
    std::filesystem::remove_all("L");
    if (c.make_l_a_directory) std::filesystem::create_directory("L");
    Tournament t = four_robots();
    int status = -1;
    // read_run ends the program on these failures instead of returning, so it is run through a
    // helper that collects its output and exit status.
    EXPECT_EQ(run_captured([&] { (void)read_run(t, kFourRobotMode, kSeats); }, status),
              std::string("Errore nel caricamento di L\n") + c.said);
    EXPECT_EQ(status, 255);
    EXPECT_EQ(t.scoreboard[1].games, 0);
  }
}

TEST(ReadCapture, NulBytesInLongTokensEndTheirText) {
  // A token is read as a C string, so nothing after a NUL byte counts, however long it is.
  const std::string nul(1, '\0');
  const std::string big(5000, 'q');
  struct Case {
    const char* name;
    std::string wins_token;
    // With "w", NUL, "=9" the '=' lies past the end of the text, so there is no number. With
    // "w=12" and then a NUL, the 12 is complete and the later "=5" is ignored.
    int16_t wins;
  } cases[] = {
      {"NUL before '=', long token", "w" + nul + "=9" + big, 0},
      {"NUL after the digits, long token", "w=12" + nul + big + "=5", 12},
      {"NUL after a long run, then '='", big + nul + "=5", 0},
      {"NUL and '=' in the next block", std::string(70000, 'q') + nul + "=5", 0},
      {"'=' before a long run holding a NUL", "w=" + big + nul + "=5", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string capture = "a b " + c.wins_token + " t=9 c d w=1 t=2\n";
    // The neighbours must keep their figures: a NUL ends the text of its token but not the token,
    // so the positions after it do not move.
    const std::vector<SeatResult> expected = {{c.wins, 9}, {1, 2}};
    EXPECT_EQ(read_text(capture, kFaceToFaceMode), expected);
    EXPECT_EQ(reference_read(capture, kFaceToFaceMode), expected);
  }
}

TEST(ReadCapture, GivesEachSeatsNameToken) {
  const std::string capture =
      engine_text({{1, 0}, {2, 0}, {3, 0}, {4, 0}}, 3, {"/sniper.r:", "b.r", "x", "tank.r"});
  // Names need a test of their own, as the equality of results ignores them.
  std::vector<SeatResult> results = read_text(capture, kFourRobotMode);
  ASSERT_EQ(results.size(), 4u);
  // engine_text adds a colon after each name, and this one already had one. Both are kept: the
  // reader hands over the token as printed and leaves its interpretation to shows_robot.
  EXPECT_EQ(results[0].name, "/sniper.r::");
  EXPECT_EQ(results[1].name, "b.r:");
  EXPECT_EQ(results[2].name, "x:");
  EXPECT_EQ(results[3].name, "tank.r:");
  // Without the final line end, the same tokens.
  ASSERT_EQ(capture.back(), '\n');
  std::vector<SeatResult> no_end = read_text(capture.substr(0, capture.size() - 1), kFourRobotMode);
  for (std::size_t s = 0; s < 4; ++s) EXPECT_EQ(no_end[s].name, results[s].name);
}

TEST(ShowsRobot, TheNameTokenMustBeTheSeatedRobotsFileName) {
  struct Case {
    const char* printed;
    // Roster names usually end in a space and may have folders in front. The comparison concerns
    // the last part of the path, without that space and regardless of case.
    const char* roster;
    bool whole;
    // At most one leading slash or backslash and one trailing colon are forgiven. "/sniper.r:"
    // matches, while "//sniper.r:" and "sniper.r::" do not, and neither does a name that is merely
    // a beginning of the right one.
    bool shows;
  } cases[] = {
      {"sniper.r", "sniper.r ", true, true},           // the stand-in's way
      {"sniper.r:", "sniper.r ", true, true},          // the real engine's
      {"/sniper.r:", "robots/sniper.r ", true, true},  // a path: the engine keeps its last '/'
      {"/sniper.r:", "sniper.r ", true, true},
      {"sniper.r:", "a/b/sniper.r ", true, true},
      {"SNIPER.R:", "sniper.r ", true, true},
      {"sniper.r", "Sniper.R", true, true},     // a name without the roster's space
      {"sniper.r", "sniper.r ", false, false},  // the group is not whole
      {"//sniper.r:", "sniper.r ", true, false},
      {"sniper.r::", "sniper.r ", true, false},
      {"b/sniper.r:", "b/sniper.r ", true, false},
      {"snipe.r:", "sniper.r ", true, false},
      {"sniper.r.", "sniper.r ", true, false},
      {":", "x ", true, false},
      {"", " ", true, true},  // nothing printed for an empty name: only a whole group counts
      {"wins=3", "sniper.r ", true, false},
      {"averyveryverylo", "averyveryverylong.r ", true, false},  // cut by the engine's field
      {"\\SNIPER.R:", "sniper.r ", true, true},  // the DOS engine: its last backslash, as typed
      {"\\A.R:", "sub/a.r ", true, true},        // given SUB\A.R on its line
      {"\\\\a.r:", "a.r ", true, false},
      {"/\\a.r:", "a.r ", true, false},
      {"\\sub\\a.r:", "sub/a.r ", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printed) + " for " + c.roster);
    // The figures are 0 throughout, because the answer depends on the name and on whether the
    // group is whole.
    EXPECT_EQ(shows_robot(SeatResult(0, 0, c.printed, c.whole), c.roster), c.shows);
  }
}

TEST_F(CaptureFiles, ARunThatDoesNotShowItsRobotsChangesNothing) {
  const std::string fine = engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, kSeatNames);
  struct Case {
    const char* name;
    std::string capture;
    // Worked out for seats c.r, a.r, d.r and b.r. When a.r is dropped, the last three groups c.r,
    // d.r, b.r fall to seats 2 to 4, so the last two match by chance; the run must still be
    // refused.
    std::vector<bool> shown;  // seat by seat
  } cases[] = {
      {"empty", "", {false, false, false, false}},
      {"crashed after the match lines",
       "Match 1: robot 1 (a.r) won\nMatch 2: robot 3 (d.r) won\n",
       {false, false, false, false}},
      {"garbage",
       std::string(3, '\n') + "The quick robot scans the arena and fires\n",
       {false, false, false, false}},
      {"one robot dropped, the later ones moved up",
       engine_text({{1, 2}, {5, 6}, {7, 8}}, 2, {"c.r", "d.r", "b.r"}),
       {false, false, true, true}},
      {"a robot that did not compile: moved up, an empty name added",
       engine_text({{1, 2}, {5, 6}, {7, 8}}, 2, {"c.r", "d.r", "b.r"}) +
           "   (4)  : wins=0 ties=0\n",
       {true, false, false, false}},
      {"a name run into the next token",
       engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, {"c.r", "a.r", "d.rwins=5", "b.r"}),
       {true, true, false, true}},
      {"another robot in one seat",
       engine_text({{1, 2}, {3, 4}, {5, 6}, {7, 8}}, 2, {"c.r", "a.r", "b.r", "d.r"}),
       {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = four_robots();
    // With a standings file named and the update due, a scored run would write it, which gives the
    // check for its absence a meaning.
    t.update_file = "stand.txt";
    t.log_mode = LogMode::New;
    t.log = std::fopen("torneo.log", "wb");
    ASSERT_NE(t.log, nullptr);
    write_whole("L", c.capture);
    testing::internal::CaptureStdout();
    RunReport report = take_run(t, kFourRobotMode, kSeats, StandingsUpdate::Due);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::fclose(t.log);
    EXPECT_FALSE(report.scored);
    // There is one result per seat even for an empty capture; the loop below indexes by seat and
    // depends on it.
    ASSERT_EQ(report.results.size(), 4u);
    for (std::size_t s = 0; s < 4; ++s)
      EXPECT_EQ(shows_robot(report.results[s], t.roster[kSeats[s]]), c.shown[s]) << "seat " << s;
    EXPECT_EQ(t.scoreboard[0].games, 10);  // as before the run: not even the games
    EXPECT_EQ(t.scoreboard[1].games, 0);
    EXPECT_EQ(read_whole("torneo.log"), "");  // not logged
    EXPECT_FALSE(exists("stand.txt"));        // no standings
  }
  // The control: the same run with its robots' names is scored and logged.
  Tournament t = four_robots();
  // Without this control the checks above would also pass if take_run refused everything or never
  // wrote to the log.
  t.log_mode = LogMode::New;
  t.log = std::fopen("torneo.log", "wb");
  write_whole("L", fine);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(take_run(t, kFourRobotMode, kSeats).scored);
  testing::internal::GetCapturedStdout();
  std::fclose(t.log);
  EXPECT_EQ(read_whole("torneo.log"), fine);
}

TEST(UnseatedRunMessage, NamesEachSeatsRobotAndWhatTheEngineReported) {
  Tournament t;
  // Folder and trailing space are stored with the name. The message shows the folder and leaves
  // the space out.
  t.roster[0] = "robots/sniper.r ";
  t.roster[1] = "tank.r ";
  t.roster[2] = "averyverylongname.r ";
  t.roster[3] = "wall.r ";
  // One seat of each kind: a match despite the slash, another robot's name, a name cut after 14
  // characters, and a seat with nothing reported.
  const std::vector<SeatResult> results = {
      {1, 0, "/sniper.r:"}, {0, 0, "wall.r:"}, {0, 0, "averyverylongn"}, {0, 0, "", false}};
  // Only seats that fail the name check get the remark at the end of their line, and an empty name
  // is shown as "(nulla)". The limit of 13 bytes fits a field of 14, as it leaves a blank before
  // the name.
  EXPECT_EQ(unseated_run_message(t, {0, 1, 2, 3}, results),
            "\nIl motore non ha dato i risultati dei robot schierati nell'incontro.\n"
            "Robot schierati, e cio' che il motore ha riportato al loro posto:\n"
            " posto 1: robots/sniper.r -> /sniper.r:\n"
            " posto 2: tank.r -> wall.r:   <-- non corrisponde\n"
            " posto 3: averyverylongname.r -> averyverylongn   <-- non corrisponde\n"
            " posto 4: wall.r -> (nulla)   <-- non corrisponde\n"
            "I nomi dei file dei robot devono avere al massimo 13 byte,\n"
            "e ogni robot deve compilare senza errori.\n");
}
