// The stand-in engine and the launcher maker, run as programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

using Outcome = ProgramOutcome;

// Binary mode keeps CR LF pairs and zero bytes as they are. A file that cannot be opened reads as
// an empty string, so a test that needs the file to exist has to check that separately.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A scratch directory for one test, removed afterwards.
class ToolsTest : public ScratchFolderTest {
 protected:
  // The permissions are replaced, not added to: the owner may read, write and run the file, and
  // nobody else has access.
  void write_executable(const std::string& name, const std::string& content) const {
    write(name, content);
    fs::permissions(path(name), fs::perms::owner_all);
  }
  std::string read(const std::string& name) const { return slurp(path(name)); }

  // Runs program with args in the scratch directory; env adds variables; input is its stdin.
  Outcome run(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {},
              const std::string& input = "/dev/null") const {
    return run_in_folder(dir_, program, args, env,
                         {"STANDIN_ENGINE_RECORD", "STANDIN_ENGINE_STDIN_CHECK"}, input);
  }

  // Standard input is /dev/null here, so the engine meets end of file at once; a test that feeds
  // it data calls run() with an input file.
  Outcome engine(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {}) const {
    return run(STANDIN_ENGINE_BIN, args, env);
  }
  Outcome make_launcher(const std::vector<std::string>& args) const {
    return run(MAKE_LAUNCHER, args);
  }
};

// The white-space-separated tokens of a text.
std::vector<std::string> tokens_of(const std::string& text) {
  std::istringstream words(text);
  std::vector<std::string> tokens;
  // Extraction skips any run of blanks, tabs and line ends, so the tokens are the same whether a
  // tab or a line end separates two seats.
  for (std::string word; words >> word;) tokens.push_back(word);
  return tokens;
}

// The text of the last match's scores, after its "Cumulative score:" line.
std::string last_scores(const std::string& out) {
  const std::string heading = "Cumulative score:\n";
  // The scores are cumulative, so the last block holds the totals of the whole run. Output without
  // a heading, as when no match was played, gives an empty text and thus no tokens.
  std::size_t at = out.rfind(heading);
  return at == std::string::npos ? "" : out.substr(at + heading.size());
}

// Each robot's wins and ties by its name token, from the last match's scores.
std::map<std::string, std::pair<int, int>> totals(const std::string& out) {
  std::map<std::string, std::pair<int, int>> by_name;
  std::vector<std::string> tokens = tokens_of(last_scores(out));
  // A seat takes four tokens, such as "(1)", "/a.r:", "wins=0" and "ties=1"; substr(5) cuts off
  // "wins=" or "ties=". The key keeps the slash and the colon. Seats that share a name would
  // overwrite each other, so the robots of a run need different names. A name that fills its field
  // runs into its neighbours and breaks the grouping by four.
  for (std::size_t i = 0; i + 3 < tokens.size(); i += 4)
    by_name[tokens[i + 1]] = {std::stoi(tokens[i + 2].substr(5)),
                              std::stoi(tokens[i + 3].substr(5))};
  return by_name;
}

// Each seat's wins and ties, in seat order, from the last match's scores.
std::vector<std::pair<int, int>> seat_scores(const std::string& out) {
  // The position in the vector is the seat number less one, so unlike totals() this keeps apart
  // what two seats of the same name scored.
  std::vector<std::pair<int, int>> seats;
  std::vector<std::string> tokens = tokens_of(last_scores(out));
  for (std::size_t i = 0; i + 3 < tokens.size(); i += 4)
    seats.push_back({std::stoi(tokens[i + 2].substr(5)), std::stoi(tokens[i + 3].substr(5))});
  return seats;
}

// Four robots of known strengths and what three matches of them give.
const char* const kFour[][2] = {
    {"rob/a.r", "strength 3 1\n"},
    {"rob/b.r", "# a comment line\nstrength 2 2 5   # strengths per match\n"},
    {"c.r", "main() { drive(0, 100); }\n"},  // no directive: strength 1
    {"d.r", "strength 3\n"},
};
const std::vector<std::string> kFourArgs = {"-l200000", "-m03", "rob/a.r", "rob/b.r", "c.r", "d.r"};
const std::string kFourMatch[] = {
    "Match     1: 1020 cycles\nSurvivors:\n   (1) /a.r damage 13%\n   (4) d.r damage 13%\n",
    "Match     2: 2010 cycles\nSurvivors:\n   (4) d.r damage 23%\n",
    "Match     3: 3010 cycles\nSurvivors:\n   (2) /b.r damage 35%\n",
};
// A name is right-aligned in 14 characters. A line end follows the second seat and a tab the other
// seats, and one more line end closes the block; that is why two robots end in two line ends, and
// three or four in a tab and a line end.
const std::string kFourScores[] = {
    "Cumulative score:\n"
    "   (1)          /a.r: wins=0 ties=1  \t   (2)          /b.r: wins=0 ties=0  \n"
    "   (3)           c.r: wins=0 ties=0  \t   (4)           d.r: wins=0 ties=1  \t\n",
    "Cumulative score:\n"
    "   (1)          /a.r: wins=0 ties=1  \t   (2)          /b.r: wins=0 ties=0  \n"
    "   (3)           c.r: wins=0 ties=0  \t   (4)           d.r: wins=1 ties=1  \t\n",
    "Cumulative score:\n"
    "   (1)          /a.r: wins=0 ties=1  \t   (2)          /b.r: wins=1 ties=0  \n"
    "   (3)           c.r: wins=0 ties=0  \t   (4)           d.r: wins=1 ties=1  \t\n",
};
// Only the first match has a line end of its own before it; later ones follow the line end that
// closes the scores. This constant is built from the two arrays above and must stay below them,
// since objects of one source file are initialized in the order they are defined.
const std::string kFourResults = "\n" + kFourMatch[0] + kFourScores[0] + kFourMatch[1] +
                                 kFourScores[1] + kFourMatch[2] + kFourScores[2];
// The banner, its prompt and the compiler's lines go to standard error, so they never mix with the
// results. The compiler's lines show the path as it was given, unlike the scores.
const std::string kFourErr =
    "CROBOTS stand-in engine, for tests\nPress <enter> to continue......\n"
    "rob/a.r compiled without errors\nrob/b.r compiled without errors\n"
    "c.r compiled without errors\nd.r compiled without errors\n"
    "Match play starting.\nMatch play finished.\n";

// The text with every line end a CR LF.
std::string with_crlf(const std::string& text) {
  std::string converted;
  for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

// The four robots' output with the names as the DOS engine prints them: upper case, after a
// backslash, in the same field.
std::string dos_names(std::string text) {
  // In the score rows the backslash takes the place of one blank, so the field keeps its width.
  // The survivor line has no padding to give up, so d.r needs an entry of its own there; c.r
  // survives no match and needs none.
  const std::pair<std::string, std::string> names[] = {
      {"/a.r", "\\A.R"},
      {"/b.r", "\\B.R"},
      {"           c.r:", "          \\C.R:"},
      {"           d.r:", "          \\D.R:"},
      {"(4) d.r damage", "(4) \\D.R damage"},
  };
  // Each search starts again from the beginning and ends when nothing is left to replace. That
  // works because no replacement contains the text it replaces; an entry that did would loop
  // forever.
  for (const auto& [from, to] : names)
    for (std::size_t at; (at = text.find(from)) != std::string::npos;)
      text.replace(at, from.size(), to);
  return text;
}

// Where Debian installs libfaketime ("" when it is not installed).
std::string faketime_library() {
  std::vector<fs::path> places = {"/usr/lib/faketime"};
  // With an error code passed in, a missing /usr/lib gives an empty listing and a candidate that
  // cannot be examined counts as absent, where the overloads without it would throw.
  std::error_code ignored;
  for (const fs::directory_entry& dir : fs::directory_iterator("/usr/lib", ignored))
    places.push_back(dir.path() / "faketime");
  for (const fs::path& place : places)
    if (fs::exists(place / "libfaketime.so.1", ignored))
      return (place / "libfaketime.so.1").string();
  return "";
}

}  // namespace

TEST_F(ToolsTest, StandInPrintsTheRealEnginesLayout) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  Outcome o = engine(kFourArgs);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kFourResults);
  EXPECT_EQ(o.err, kFourErr);
  // What a reader of the last 4 x G tokens takes: seat, name, wins, ties.
  std::vector<std::string> tokens = tokens_of(o.out);
  // Four seats of four tokens make the last 16. This reads the totals without looking for a
  // heading, so it holds only while nothing is printed after the last scores.
  EXPECT_EQ(std::vector<std::string>(tokens.end() - 16, tokens.end()),
            (std::vector<std::string>{"(1)", "/a.r:", "wins=0", "ties=1", "(2)", "/b.r:", "wins=1",
                                      "ties=0", "(3)", "c.r:", "wins=0", "ties=0", "(4)",
                                      "d.r:", "wins=1", "ties=1"}));
}

TEST_F(ToolsTest, StandInPlaysTheStrongestRobot) {
  // In the first case e.r has 0, 4, 0, 4 against a steady 1 for f.r, which states no strength: f.r
  // wins matches 1 and 3, e.r wins 2 and 4. In the second both have 2 in the only match. In the
  // third i.r wins with -1 against -2 and -5, then k.r with -1 against -3 and -2, so the highest
  // number wins below zero too.
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> robots;  // file, content
    std::vector<std::string> args;
    int matches;
    std::string scores;  // the last match's scores
  } cases[] = {
      {"two robots, four matches, arguments in another order",
       {{"e.r", "strength 0 4\n"}, {"f.r", "\n"}},
       {"e.r", "-m0004", "f.r", "-l200000"},
       4,
       "   (1)           e.r: wins=2 ties=0  \t   (2)           f.r: wins=2 ties=0  \n\n"},
      {"one match by default, all tied",
       {{"g.r", "strength 2\n"}, {"h.r", "strength 2 9\n"}},
       {"-l200000", "g.r", "h.r"},
       1,
       "   (1)           g.r: wins=0 ties=1  \t   (2)           h.r: wins=0 ties=1  \n\n"},
      {"three robots, negative strengths",
       {{"i.r", "strength -1 -3\n"}, {"j.r", "strength -2\n"}, {"k.r", "strength -5 -1\n"}},
       {"-l200000", "-m02", "i.r", "j.r", "k.r"},
       2,
       "   (1)           i.r: wins=1 ties=0  \t   (2)           j.r: wins=0 ties=0  \n"
       "   (3)           k.r: wins=1 ties=0  \t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& [file, content] : c.robots) write(file, content);
    Outcome o = engine(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.out.starts_with("\nMatch     1: ")) << o.out;
    std::size_t blocks = 0;
    // Searching on from the next character counts each match heading once. The lines "Match play
    // starting." and "Match play finished." are on standard error and do not add to the count.
    for (std::size_t at = o.out.find("\nMatch "); at != std::string::npos;
         at = o.out.find("\nMatch ", at + 1))
      ++blocks;
    EXPECT_EQ(blocks, static_cast<std::size_t>(c.matches));
    EXPECT_EQ(last_scores(o.out), c.scores);
  }
}

TEST_F(ToolsTest, StandInDropsRobotsThatFailAndMovesTheLaterOnesUp) {
  write("a.r", "strength 1\n");
  write("b.r", "strength 2\nnocompile\n");
  write("c.r", "strength 3\n");
  write("d.r", "strength 0\n");
  // The directive is found on a later line, with several blanks between its words and a comment
  // behind it. It has the same effect as nocompile in b.r.
  write("e.r", "main()\n  syntax   error  # as the compiler would find it\n");
  // For a missing robot file this prompt goes to standard output, once per file, so two missing
  // files give it twice. The prompt of the banner goes to standard error instead.
  const std::string press = "Press <enter> to continue......\n";
  // A missing file takes its seat with it, while a robot that fails to compile leaves a nameless
  // seat without wins or ties at the end. With gone.r, a.r, b.r and d.r, the first is missing and
  // b.r does not compile: three seats remain, holding a.r, d.r and no name, and a.r wins with 1
  // against 0. Fewer than two playable robots end the run with status 1 and no scores.
  struct Case {
    const char* title;
    std::vector<std::string> robots;
    int status;
    std::string out_start;  // what comes before the first match
    std::string scores;     // the last match's scores
    std::string err_line;   // a line standard error holds
  } cases[] = {
      {"a missing robot file",
       {"a.r", "rob/gone.r", "c.r", "d.r"},
       0,
       press + "\n",
       "   (1)           a.r: wins=0 ties=0  \t   (2)           c.r: wins=1 ties=0  \n"
       "   (3)           d.r: wins=0 ties=0  \t\n",
       "Robot file rob/gone.r not found\n"},
      {"a robot that does not compile",
       {"a.r", "b.r", "c.r", "d.r"},
       0,
       "\n",
       "   (1)           a.r: wins=0 ties=0  \t   (2)           c.r: wins=1 ties=0  \n"
       "   (3)           d.r: wins=0 ties=0  \t   (4)              : wins=0 ties=0  \t\n",
       "b.r: syntax error, robot not compiled\n"},
      {"a syntax error", {"e.r", "c.r"}, 1, "", "", "e.r: syntax error, robot not compiled\n"},
      {"a syntax error among three",
       {"c.r", "e.r", "a.r"},
       0,
       "\n",
       "   (1)           c.r: wins=1 ties=0  \t   (2)           a.r: wins=0 ties=0  \n"
       "   (3)              : wins=0 ties=0  \t\n",
       "e.r: syntax error, robot not compiled\n"},
      {"one missing, one not compiling",
       {"gone.r", "a.r", "b.r", "d.r"},
       0,
       press + "\n",
       "   (1)           a.r: wins=1 ties=0  \t   (2)           d.r: wins=0 ties=0  \n"
       "   (3)              : wins=0 ties=0  \t\n",
       "Robot file gone.r not found\n"},
      {"only one robot", {"a.r"}, 1, "", "", "Fewer than two robots: no match play\n"},
      {"two robots, one missing", {"a.r", "gone.r"}, 1, press, "", "Robot file gone.r not found\n"},
      {"none exists",
       {"gone.r", "rob/gone.r"},
       1,
       press + press,
       "",
       "Robot file gone.r not found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::vector<std::string> args = {"-l200000", "-m01"};
    args.insert(args.end(), c.robots.begin(), c.robots.end());
    Outcome o = engine(args);
    EXPECT_EQ(o.status, c.status);
    // A run that plays goes on with its first match right after out_start; for one that does not,
    // out_start is the entire standard output.
    if (c.status == 0)
      EXPECT_TRUE(o.out.starts_with(c.out_start + "Match     1: ")) << o.out;
    else
      EXPECT_EQ(o.out, c.out_start);
    EXPECT_EQ(last_scores(o.out), c.scores);
    // The line end in front ties the text to the start of a line, so a longer path that ends in
    // the same name does not match.
    EXPECT_NE(o.err.find("\n" + c.err_line), std::string::npos) << o.err;
  }
}

TEST_F(ToolsTest, StandInNameOfFourteenCharactersOverrunsItsField) {
  // A shown name of 13 characters still leaves a blank before it and the colon after it. From 14
  // on both are gone and the seat number, name and wins become one token: that seat gives two
  // tokens instead of four, and with the four of z.r there are 6 instead of 8. The slash counts,
  // so rob/abcdefghijk.r reaches 14 while its file name alone has 13.
  struct Case {
    const char* path;
    std::string entry;   // the first seat's score
    std::size_t tokens;  // the last match's score tokens for two robots
  } cases[] = {
      {"abcdefghijk.r", "   (1) abcdefghijk.r: wins=1 ties=0  \t", 8},
      {"rob/abcdefghij.r", "   (1) /abcdefghij.r: wins=1 ties=0  \t", 8},
      {"abcdefghijkl.r", "   (1)abcdefghijkl.rwins=1 ties=0  \t", 6},
      {"rob/abcdefghijk.r", "   (1)/abcdefghijk.rwins=1 ties=0  \t", 6},
      {"a-robot-of-twenty.r", "   (1)a-robot-of-twenty.rwins=1 ties=0  \t", 6},
  };
  fs::create_directory(path("rob"));
  write("z.r", "strength 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    write(c.path, "strength 1\n");
    Outcome o = engine({"-l200000", "-m01", c.path, "z.r"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(last_scores(o.out), c.entry + "   (2)           z.r: wins=0 ties=0  \n\n");
    EXPECT_EQ(tokens_of(last_scores(o.out)).size(), c.tokens);
  }
}

TEST_F(ToolsTest, StandInTotalsDoNotDependOnSeatOrder) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  struct Case {
    const char* matches;
    std::vector<int> seats;
  } cases[] = {{"-m07", {0, 1, 2, 3}}, {"-m0011", {0, 1}}, {"-m0011", {3, 0}}, {"-m05", {1, 3, 0}}};
  for (const Case& c : cases) {
    std::vector<int> seats = c.seats;
    // next_permutation goes only through the orders after the current one and stops at the last.
    // Begun from the seats 3, 0 it would try that single order, so the loop has to start from the
    // sorted one.
    std::sort(seats.begin(), seats.end());
    std::map<std::string, std::pair<int, int>> first;
    do {
      std::vector<std::string> args = {"-l200000", c.matches};
      std::string order;
      for (int s : seats) args.push_back(kFour[s][0]), order += std::to_string(s);
      SCOPED_TRACE(std::string(c.matches) + " seats " + order);
      Outcome o = engine(args);
      std::map<std::string, std::pair<int, int>> now = totals(o.out);
      // Without this check, runs that print no scores would all give the same empty map and pass
      // as equal.
      ASSERT_EQ(now.size(), seats.size());
      // The first order tried becomes the reference for the others. An empty map can stand for
      // "not set yet" because the check above lets no empty result through.
      if (first.empty()) first = now;
      EXPECT_EQ(now, first);
    } while (std::next_permutation(seats.begin(), seats.end()));
  }
}

TEST_F(ToolsTest, StandInSeatedOutcomeDependsOnSeatAndMatch) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  struct Case {
    const char* title;
    std::string seated_robot;  // gets the directive
    const char* matches;
    std::vector<int> seats;
  } cases[] = {
      {"four seats, seven matches", "d.r", "-m07", {0, 1, 2, 3}},
      {"four seats, one match", "rob/a.r", "-m01", {0, 1, 2, 3}},
      {"two seats, eleven matches", "c.r", "-m0011", {2, 3}},
      {"three seats, five matches", "rob/b.r", "-m05", {0, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // The robots are written anew for each case, so the seated line given to one of them in the
    // case before is gone.
    for (const auto& robot : kFour) write(robot[0], robot[1]);
    for (const auto& robot : kFour)
      if (robot[0] == c.seated_robot) write(robot[0], std::string(robot[1]) + "seated\n");
    std::vector<int> seats = c.seats;
    // The sets keep only results that differ. More than one entry by seat shows that the outcome
    // changes with the order; more than one by name shows that the robots' own totals change too,
    // which they do not without the directive.
    std::set<std::map<std::string, std::pair<int, int>>> by_name_seen;
    std::set<std::vector<std::pair<int, int>>> by_seat_seen;
    int runs = 0, alike = 0;  // runs, and those that leave every seat the same scores
    do {
      std::vector<std::string> args = {"-l200000", c.matches};
      for (int s : seats) args.push_back(kFour[s][0]);
      Outcome o = engine(args);
      ASSERT_EQ(o.status, 0);
      // The same arguments must give the same output again: a seated outcome varies with the seats
      // and the match but not from run to run.
      EXPECT_EQ(engine(args).out, o.out);
      std::vector<std::pair<int, int>> by_seat = seat_scores(o.out);
      ASSERT_EQ(by_seat.size(), seats.size());
      ++runs;
      // The comparison adds 1 when every seat has the first seat's scores. At most one run in six
      // may be like that: 4 of the 24 orders of four seats, 1 of the 6 of three, and none of the 2
      // of two.
      alike += std::count(by_seat.begin(), by_seat.end(), by_seat[0]) ==
               static_cast<long>(by_seat.size());
      by_seat_seen.insert(by_seat);
      by_name_seen.insert(totals(o.out));
    } while (std::next_permutation(seats.begin(), seats.end()));
    // In most runs some seats fare differently, so that crediting one seat's results to another
    // shows; who wins follows the seats and the robots in them, not their strength.
    EXPECT_LE(alike * 6, runs);
    EXPECT_GT(by_seat_seen.size(), 1u);
    EXPECT_GT(by_name_seen.size(), 1u);
  }

  // Over many matches of one run, every seat wins some, and some matches are tied.
  write("d.r", "strength 3\nseated\n");
  // With 200 matches in a single run the checks below concern the spread over the matches, not
  // over seat orders.
  Outcome o = engine({"-l200000", "-m200", "rob/a.r", "rob/b.r", "c.r", "d.r"});
  std::vector<std::pair<int, int>> by_seat = seat_scores(o.out);
  ASSERT_EQ(by_seat.size(), 4u);
  int wins = 0;
  for (const auto& [w, t] : by_seat) {
    EXPECT_GT(w, 20);
    EXPECT_GT(t, 0);
    wins += w;
  }
  EXPECT_GT(wins, 150);
  // A match has at most one winner, so a sum below 200 means that some matches were tied, and one
  // above 150 that ties stay the exception.
  EXPECT_LT(wins, 200);
}

TEST_F(ToolsTest, StandInTimeSeededOutcomeFollowsTheSecond) {
  const std::string library = faketime_library();
  if (library.empty()) GTEST_SKIP() << "libfaketime is not installed";
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  // One robot with the directive is enough to make the outcome of the whole match depend on the
  // time.
  write("c.r", std::string(kFour[2][1]) + "timeseeded\n");
  // A clock stopped at the given second; the sanitizers' runtime accepts the preload.
  auto at = [&](const std::string& when, const std::vector<std::string>& robots) {
    std::vector<std::string> args = {"-l200000", "-m01"};
    args.insert(args.end(), robots.begin(), robots.end());
    // TZ fixes the zone in which the time given in FAKETIME is read, so the second the engine sees
    // does not depend on the zone of the machine.
    Outcome o = engine(args, {{"LD_PRELOAD", library},
                              {"FAKETIME", when},
                              {"TZ", "UTC"},
                              {"ASAN_OPTIONS", "verify_asan_link_order=0"}});
    // An ASSERT would not compile here, since it returns without a value and this lambda returns
    // the output.
    EXPECT_EQ(o.status, 0) << o.err;
    return o.out;
  };
  const std::vector<std::string> seats = {"rob/a.r", "rob/b.r", "c.r", "d.r"};
  const std::string first = at("2020-01-01 00:00:01", seats);
  // Two runs in the same second must agree; without that, the differences found below would say
  // nothing about the clock.
  EXPECT_EQ(at("2020-01-01 00:00:01", seats), first);
  // Only the low 16 bits of the seconds count: 65536 seconds later is the same run again.
  EXPECT_EQ(at("2020-01-01 18:12:17", seats), first);
  std::set<std::string> seen = {first};
  for (const char* when : {"2020-01-01 00:00:02", "2020-01-01 00:00:03", "2020-01-01 00:00:04",
                           "2020-01-01 00:01:00", "2021-06-30 12:00:00"}) {
    SCOPED_TRACE(when);
    // insert reports false for an output already in the set, so each second has to differ from
    // every one tried before it and not just from the first.
    EXPECT_TRUE(seen.insert(at(when, seats)).second);
  }
  // Other seats in the same second differ too.
  EXPECT_NE(at("2020-01-01 00:00:01", {"rob/b.r", "rob/a.r", "c.r", "d.r"}), first);
}

TEST_F(ToolsTest, StandInActsOnFaultDirectives) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  // The engine's own text for garbage and flood: garbage prints it three times in place of all
  // scores, and flood as many times as its number says, just before the last scores.
  const std::string filler = "The quick robot scans the arena and fires its cannon\n";
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += filler;
  const std::string before_last = kFourResults.substr(0, kFourResults.rfind("Cumulative"));
  const std::string ended = kFourResults.substr(0, kFourResults.size() - 4);  // no "  \t\n"
  // A run killed by a signal is expected as 128 plus the signal's number, so SIGTERM, 15, gives
  // 143. Directives can be combined, as exit 7 with nolf, and one behind a # has no effect. A
  // stopafter count beyond the three matches changes nothing, and killedafter without a second
  // number ends in SIGSEGV.
  struct Case {
    const char* directive;  // added to the third robot
    int status;
    std::string out;
  } cases[] = {
      {"silent\n", 0, ""},
      {"crash\n", 128 + SIGSEGV, "\n" + kFourMatch[0]},
      {"nolf\n", 0, ended},
      {"flood 20000\n", 0, before_last + flood + kFourScores[2]},
      {"sleep 20\n", 0, kFourResults},
      {"exit 3\n", 3, kFourResults},
      {"garbage\n", 0,
       "\n" + kFourMatch[0] + kFourMatch[1] + kFourMatch[2] + filler + filler + filler},
      {"exit 7\nnolf\n", 7, ended},
      {"# crash\n", 0, kFourResults},
      {"maintained\n", 0,
       "\nMatch play starting.\n" + kFourResults.substr(1) + "\nMatch play finished.\n\n"},
      {"crlf\n", 0, with_crlf(kFourResults)},
      {"dosnames\n", 0, dos_names(kFourResults)},
      {"stopafter 2\n", 0, "\n" + kFourMatch[0] + kFourScores[0] + kFourMatch[1] + kFourScores[1]},
      {"stopafter 5\n", 0, kFourResults},
      {"killedafter 1\n", 128 + SIGSEGV, "\n" + kFourMatch[0] + kFourScores[0]},
      {"killedafter 2 15\n", 128 + SIGTERM,
       "\n" + kFourMatch[0] + kFourScores[0] + kFourMatch[1] + kFourScores[1]},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    // c.r is written from its original text each time, so only this case's directive is in force.
    // That text ends in a line end, which puts the directive on a line of its own.
    write("c.r", std::string(kFour[2][1]) + c.directive);
    Outcome o = engine(kFourArgs);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    // Only the silent case expects no output at all, and there even the banner on standard error
    // has to be missing.
    if (c.out.empty()) {
      EXPECT_EQ(o.err, "");
    }
    // The cases that end in a signal must not leave a core dump in the folder either.
    EXPECT_FALSE(fs::exists(path("core")));
  }
}

TEST_F(ToolsTest, StandInRecordsEveryRunAndWhatItsInputHeld) {
  // Blanks, quotes and a dollar sign in the names show that the record holds the arguments as they
  // were given, separated by tabs, one line per run.
  write("a b.r", "strength 1\n");
  write("q'\"$x", "strength 2\n");
  write("input", "x");
  const std::map<std::string, std::string> env = {{"STANDIN_ENGINE_RECORD", path("runs.txt")},
                                                  {"STANDIN_ENGINE_STDIN_CHECK", path("in.txt")}};
  EXPECT_EQ(engine({"-l200000", "-m02", "a b.r", "q'\"$x"}, env).status, 0);
  // The input file holds one character, so this run notes "data" where the one before, reading
  // /dev/null, noted "eof". The third run below sets no check file, which is why in.txt ends up
  // with two lines for three runs.
  EXPECT_EQ(run(STANDIN_ENGINE_BIN, {"-m0001", "a b.r", "a b.r"}, env, path("input")).status, 0);
  // A run that cannot play is recorded too.
  EXPECT_EQ(engine({"x.r", "-l200000"}, {{"STANDIN_ENGINE_RECORD", path("runs.txt")}}).status, 1);
  EXPECT_EQ(read("runs.txt"),
            "-l200000\t-m02\ta b.r\tq'\"$x\n-m0001\ta b.r\ta b.r\nx.r\t-l200000\n");
  EXPECT_EQ(read("in.txt"), "eof\ndata\n");
}

TEST_F(ToolsTest, LauncherRunsTheEngineWithItsArgumentsVerbatim) {
  // The engine lies where a shell would split or expand its path if it were not quoted.
  const std::string engine_name = "eng ine's \"$HOME\" dir/show";
  // This engine prints each argument in brackets on its own line, so one that was split, expanded
  // or lost shows up, even the empty one, which appears as [].
  write_executable(engine_name,
                   "#!/bin/sh\necho 'banner on stderr' >&2\n"
                   "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n");
  const std::vector<std::string> args = {"-l200000", "-m01",  "a b.r", "it's",
                                         "\"q\"",    "$HOME", "*",     ""};
  const std::string shown = "[-l200000]\n[-m01]\n[a b.r]\n[it's]\n[\"q\"]\n[$HOME]\n[*]\n[]\n";
  struct Case {
    const char* option;
    std::string err;     // what the engine's standard error shows
    std::string logged;  // what the --stderr file holds after two runs
  } cases[] = {
      {"", "banner on stderr\n", ""},
      {"--quiet", "", ""},
      {"--stderr=logs/engine's err.txt", "", "banner on stderr\nbanner on stderr\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Both folders start empty in each case, so neither a launcher nor a log left by the case
    // before can satisfy the checks.
    fs::remove_all(path("arena"));
    fs::remove_all(path("logs"));
    fs::create_directory(path("arena"));
    fs::create_directory(path("logs"));
    std::vector<std::string> maker_args;
    // An empty option stands for none: it is left out, since passing it on would give the maker an
    // additional empty argument.
    if (*c.option) maker_args.push_back(c.option);
    maker_args.push_back(engine_name);
    maker_args.push_back("arena");
    Outcome made = make_launcher(maker_args);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_NE(made.out.find("arena/crobots.exe"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("arena/patch.dat"), std::string::npos) << made.out;

    std::string launcher = read("arena/crobots.exe");
    // The launcher has a fixed length whatever the length of the path and options it holds, and
    // patch.dat has to state that same number.
    EXPECT_EQ(launcher.size(), 60224u);
    EXPECT_TRUE(launcher.starts_with("#!/bin/sh\n"));
    EXPECT_NE(fs::status(path("arena/crobots.exe")).permissions() & fs::perms::owner_exec,
              fs::perms::none);
    EXPECT_EQ(read("arena/patch.dat"), "60224\n");

    // Two runs show that the log is appended to: it must hold the banner twice, where a launcher
    // that started the file afresh would leave it once.
    for (int i = 0; i < 2; ++i) {
      Outcome o = run(path("arena/crobots.exe"), args);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, shown);
      EXPECT_EQ(o.err, c.err);
    }
    // Without --stderr=FILE there is no log, and read() gives an empty string for a missing file,
    // which matches the empty text of those cases.
    EXPECT_EQ(read("logs/engine's err.txt"), c.logged);
  }
}

TEST_F(ToolsTest, LauncherOfTheStandInGivesTheStandInsResults) {
  for (const auto& robot : kFour) write(robot[0], robot[1]);
  // With no folder named, the maker writes to the current one, here the scratch directory, and
  // reports the files as ./crobots.exe and ./patch.dat.
  Outcome made = make_launcher({"--quiet", STANDIN_ENGINE_BIN});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, std::string("wrote ./crobots.exe: 60224 bytes, a shell script that runs ") +
                          fs::absolute(STANDIN_ENGINE_BIN).string() +
                          " (standard error 2>/dev/null)\nwrote ./patch.dat: changes nothing\n");
  Outcome o = run(path("crobots.exe"), {"-l200000", "-m03", "rob/a.r", "rob/b.r", "c.r", "d.r"});
  EXPECT_EQ(o.status, 0);
  // The arguments are those of kFourArgs, so the launcher has to pass on the engine's standard
  // output unchanged, byte for byte.
  EXPECT_EQ(o.out, kFourResults);
}

TEST_F(ToolsTest, LauncherCopyPadsTheEngineWithZeroBytes) {
  struct Case {
    const char* title;
    std::size_t padding;  // comment bytes after the script, making its length
  } cases[] = {{"small engine", 0}, {"engine of the exact length", 60224}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // exec replaces the shell with printf, so nothing after this line is ever read as script,
    // neither the comment nor the zero bytes. printf repeats its format for each argument, so "a
    // b" and "'" come out as <a b><'>.
    std::string script = "#!/bin/sh\nexec printf '<%s>' \"$@\"\n";
    // The 2 stands for the # and the line end around the filler, so the script comes to exactly
    // c.padding bytes. The copy then gets no zero bytes at all.
    if (c.padding) script += "#" + std::string(c.padding - script.size() - 2, 'x') + "\n";
    write_executable("native", script);
    // The first case's launcher is removed so that it cannot be mistaken for the second one's.
    fs::remove(path("crobots.exe"));
    Outcome made = make_launcher({"--copy", "./native"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string copy = read("crobots.exe");
    ASSERT_EQ(copy.size(), 60224u);
    EXPECT_EQ(copy, script + std::string(60224 - script.size(), '\0'));
    EXPECT_EQ(read("patch.dat"), "60224\n");
    Outcome o = run(path("crobots.exe"), {"a b", "'"});
    EXPECT_EQ(o.out, "<a b><'>");
  }
}

TEST_F(ToolsTest, LauncherRefusesWhatItCannotMake) {
  // The text before the filler has 11 characters and the line end after it is one more: 12 + 60213
  // = 60225, one byte over the length that --copy can still take.
  write_executable("big", "#!/bin/sh\n#" + std::string(60224 - 12 + 1, 'x') + "\n");
  write_executable("engine", "#!/bin/sh\n");
  write("plain", "not executable\n");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  } cases[] = {
      {{"--copy", "./big"}, "vorlane-make-launcher: the engine is 60225 bytes long"},
      {{"missing"}, "vorlane-make-launcher: engine not found"},
      {{"./plain"}, "vorlane-make-launcher: engine is not executable"},
      {{"./engine", "no-such-dir"}, "vorlane-make-launcher: not a directory"},
      {{"--copy", "--quiet", "./engine"}, "vorlane-make-launcher: --copy starts the engine"},
      {{"--quiet", "--stderr=x", "./engine"}, "vorlane-make-launcher: usage:"},
      {{}, "vorlane-make-launcher: usage:"},
      {{"./engine", ".", "extra"}, "vorlane-make-launcher: usage:"},
      {{"--bogus", "./engine"}, "vorlane-make-launcher: usage:"},
  };
  for (const Case& c : cases) {
    std::string title;
    for (const std::string& a : c.args) title += a + " ";
    SCOPED_TRACE(title);
    Outcome made = make_launcher(c.args);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.out, "");
    EXPECT_TRUE(made.err.starts_with(c.err_start)) << made.err;
    // A refusal leaves neither file behind. The cases share one folder and nothing is cleared
    // between them, so a file written by any of them fails the later ones as well.
    EXPECT_FALSE(fs::exists(path("crobots.exe")));
    EXPECT_FALSE(fs::exists(path("patch.dat")));
  }
}

TEST_F(ToolsTest, PatchListOfTheLauncherLeavesTheWorkingCopyExact) {
  // vorlane without a command file stops at the usage screen and leaves its copy in place.
  struct Case {
    const char* title;
    std::vector<std::string> maker_args;
  } cases[] = {{"script", {"--quiet", STANDIN_ENGINE_BIN}}, {"copy", {"--copy", "./native"}}};
  write_executable("native", "#!/bin/sh\nexit 0\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // vorlane has to make its copy anew in each case; one left from the script launcher would
    // otherwise be compared with the copied engine.
    fs::remove(path("c.exe"));
    ASSERT_EQ(make_launcher(c.maker_args).status, 0);
    Outcome o = run(VORLANE_BIN, {});
    EXPECT_EQ(o.status, 255) << o.out;
    ASSERT_TRUE(fs::exists(path("c.exe"))) << o.out;
    // Compared inside EXPECT_TRUE, a difference is reported without printing two files of 60224
    // bytes. Equality means that the patch list just made changed no byte of the working copy.
    EXPECT_TRUE(read("c.exe") == read("crobots.exe"));
  }
}
