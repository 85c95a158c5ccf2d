#include "tournament/option_lines.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace {

/// Every piece read_line_piece takes from these bytes, in order.
std::vector<std::string> pieces_of(const std::string& bytes, bool drop_returns) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  std::vector<std::string> pieces;
  std::string piece = "stale";
  while (read_line_piece(f, piece, drop_returns)) pieces.push_back(piece);
  EXPECT_EQ(piece, "") << "the end of the file leaves the piece empty";
  std::fclose(f);
  return pieces;
}

}  // namespace

TEST(OptionLines, SpaceIsTheCLocalesWhiteSpace) {
  for (int c = -1; c < 256; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(is_space(c), c != EOF && std::isspace(c) != 0);
  }
}

TEST(OptionLines, PiecesAreWhatFgetsReadsIntoALineBuffer) {
  const std::string a79(79, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    bool drop_returns;
    std::vector<std::string> pieces;
  } cases[] = {
      {"empty file", "", false, {}},
      {"lines with and without an end", "L=3\nX\nT", false, {"L=3\n", "X\n", "T"}},
      {"carriage returns kept", "D=out\r\n\r\nO\r\n", false, {"D=out\r\n", "\r\n", "O\r\n"}},
      {"carriage returns dropped", "D=out\r\n\r\nO\r\n", true, {"D=out\n", "\n", "O\n"}},
      {"a lone carriage return dropped is no piece", "\r", true, {}},
      {"79 bytes and the line feed make two pieces", a79 + "\nX\n", false, {a79, "\n", "X\n"}},
      {"78 bytes and the line feed make one", a79.substr(1) + "\n", false, {a79.substr(1) + "\n"}},
      {"dropped returns do not count toward the 79", "\r" + a79 + "\r\n", true, {a79, "\n"}},
      {"kept returns do", "\r" + a79 + "\r\n", false, {"\r" + a79.substr(1), "a\r\n"}},
      {"a NUL byte is kept", std::string("C=a\0b\n", 6), false, {std::string("C=a\0b\n", 6)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pieces_of(c.bytes, c.drop_returns), c.pieces);
  }
}

TEST(OptionLines, ValueIsTheTextAfterTheFirstEqualsWithoutTheLineEnd) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"D=out.txt\n", "out.txt"},
      {"D=out.txt\r\n", "out.txt"},
      {"D=out.txt", "out.txt"},
      {"C=a=b\n", "a=b"},
      {"D=\n", ""},
      {"D\n", ""},
      {"D= spaced \n", " spaced "},
      {"D=x\n\n", "x\n"},
      {"D=x\r", "x"},
      {"D=x\r\r\n", "x\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(line_value(c.line), c.value);
  }
}

TEST(OptionLines, LetterFoldsOnlyAsciiLowerCase) {
  struct Case {
    std::string line;
    char letter;
  } cases[] = {{"m=5\n", 'M'}, {"M=5\n", 'M'}, {"z", 'Z'},
               {"\n", '\n'},   {"1", '1'},     {"\xe0x", '\xe0'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(option_letter(c.line), c.letter);
  }
}

TEST(OptionLines, SharedOptionsSetTheirFieldsAndNothingElse) {
  struct Case {
    const char* line;
    bool known;
    int16_t update_every;
    int16_t repetitions;
    std::string update_file;
    std::string counter_command;
  } cases[] = {
      {"M=25\n", true, 25, 1, "", ""},
      {"M=0\n", true, 100, 1, "", ""},
      {"M=-3\n", true, -3, 1, "", ""},
      {"M25\n", true, 100, 1, "", ""},
      {"X\n", true, 100, 0, "", ""},
      {"D=out.txt\r\n", true, 100, 1, "out.txt", ""},
      {"D\n", true, 100, 1, "", ""},
      {"C=count torneo.log\n", true, 100, 1, "", "count torneo.log"},
      {"T\n", false, 100, 1, "", ""},
      {"L=3\n", false, 100, 1, "", ""},
      {"\n", false, 100, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Tournament t;
    EXPECT_EQ(apply_shared_option(t, option_letter(c.line), c.line), c.known);
    EXPECT_EQ(t.update_every, c.update_every);
    EXPECT_EQ(t.repetitions, c.repetitions);
    EXPECT_EQ(t.update_file, c.update_file);
    EXPECT_EQ(t.counter_command, c.counter_command);
    EXPECT_EQ(t.log_mode, LogMode::Off);
    EXPECT_EQ(t.limit_first, 0);
    EXPECT_FALSE(t.ordered);
  }
}
