// What a terminal shows: the progress line on the last row, standings as long as the window
// allows and redrawn after a resize; and what a pipe gets: the same files, one line per row.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

#include "e2e/harness.h"
#include "e2e/screen_model.h"
#include "support/save_text.h"

namespace {

const std::string kColumns = "Pos                     Robot   - partite - vinte - patte -  eff.%";
const std::string kClear = "\x1b[H\x1b[2J";
const std::string kNoticeEnd = "l'indirizzo e' nella documentazione del motore";

// The start of the progress line drawn on a row, and its text.
std::string progress_on_row(int row) {
  return "\x1b"
         "7\x1b[" +
         std::to_string(row) + ";1H\x1b[2K\x1b[7mIncontri ";
}

// Robots r01.r, r02.r, ... of strength 1, with extra lines.
std::vector<std::string> numbered_robots(const Arena& arena, int count,
                                         const std::string& extra = "") {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "r%02d.r", i);
    names.push_back(name);
    arena.robot(name, {1 + i % 3}, extra);
  }
  return names;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The screen after the first `length` bytes of the output, in a window of that many rows.
ScreenModel screen_after(const std::string& out, std::size_t length, int rows) {
  ScreenModel screen(rows, 80);
  screen.feed(out.substr(0, length));
  return screen;
}

// The text a rank's row begins with: its number in two columns, then the name's blanks.
std::string rank_start(int rank) {
  char text[16];
  std::snprintf(text, sizeof text, "%2d ", rank);
  return text;
}

// Rows first.. of the screen hold ranks 1..ranks, and the rows after them up to `to` are empty.
void expect_ranks(const ScreenModel& screen, int ranks, int to) {
  for (int rank = 1; rank <= ranks; ++rank)
    EXPECT_TRUE(screen.row(2 + rank).starts_with(rank_start(rank)))
        << "row " << 2 + rank << ": " << screen.row(2 + rank);
  for (int row = 3 + ranks; row <= to; ++row) EXPECT_EQ(screen.row(row), "") << "row " << row;
}

}  // namespace

TEST(Screen, ProgressLineOnTheLastRowUntilTheFinalResults) {
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::string options;
    int encounters;
    int cursor_row;
    bool standings_on_screen;
  } cases[] = {
      {"standings on the screen", {}, "M=5\n", 35, 16, true},
      {"D=: the progress line is the only sign of life",
       {},
       "M=5\nD=standings.txt\n",
       35,
       16,
       false},
      {"face to face", {"-f"}, "M=5\n", 21, 17, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    arena.write("rob.txt", command_file(2, numbered_robots(arena, 7, "sleep 30\n"), c.options));
    PtyResult run =
        run_vorlane_pty(arena, c.args, {{" Premi un tasto", "x"}, {" Risultati finali:", ""}});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.mode_restored);

    const std::size_t final_at = run.out.find(" Risultati finali:");
    ASSERT_NE(final_at, std::string::npos);
    const std::size_t cleared_at = run.out.rfind(kClear, final_at);
    ASSERT_NE(cleared_at, std::string::npos);
    const std::string during = run.out.substr(0, cleared_at);
    // Drawn when the loop starts, then again as runs end.
    const std::string total = " su " + std::to_string(c.encounters) + " (";
    EXPECT_NE(during.find(progress_on_row(25) + "0" + total +
                          "0 %) - -- esecuzioni/s - fine tra "
                          "--:--:--\x1b[0m\x1b"
                          "8"),
              std::string::npos)
        << during;
    EXPECT_GE(count_of(during, progress_on_row(25)), 2u);
    // Every line in reverse video is the progress line, or the trial's before it.
    EXPECT_EQ(count_of(during, "\x1b[7m"),
              count_of(during, progress_on_row(25)) +
                  count_of(during, "\x1b[7mProva dei robot con il motore: "));
    // Erased before the final results, and never drawn again.
    EXPECT_TRUE(
        during.ends_with("\x1b"
                         "7\x1b[25;1H\x1b[2K\x1b"
                         "8"))
        << during.substr(during.size() - 200);
    EXPECT_EQ(run.out.find("\x1b[7m", cleared_at), std::string::npos);

    ScreenModel screen = screen_after(run.out,
                                      during.rfind("\x1b"
                                                   "7"),
                                      25);
    EXPECT_TRUE(screen.row(25).starts_with("Incontri ")) << screen.row(25);
    EXPECT_NE(screen.row(25).find(total), std::string::npos) << screen.row(25);
    EXPECT_NE(screen.row(25).find(" esecuzioni/s - fine tra "), std::string::npos);
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), 1);
    if (c.standings_on_screen) {
      EXPECT_TRUE(screen.row(1).starts_with(" Risultati dopo ")) << screen.row(1);
      expect_ranks(screen, 7, 24);
    } else {
      EXPECT_EQ(run.out.find("Risultati dopo"), std::string::npos);
      EXPECT_EQ(screen.row(1), "CROBOTS - version 1.1, December, 1985");
      for (int row = 22; row <= 24; ++row) EXPECT_EQ(screen.row(row), "") << row;
    }

    ScreenModel end = screen_after(run.out, run.out.size(), 25);
    EXPECT_EQ(end.row(1), " Risultati finali:");
    for (int row = 12; row <= 25; ++row) EXPECT_EQ(end.row(row), "") << "row " << row;
  }
}

TEST(Screen, FilesAreTheSameOnATerminalAndOffIt) {
  struct Case {
    const char* title;
    std::string options;
    std::string robot_extra;
    std::vector<PtyStep> steps;
    std::string keys;  // the same keys off a terminal
    std::vector<std::string> files;
  } cases[] = {
      {"a whole tournament with its log",
       "T\nM=2\n",
       "",
       {{" Premi un tasto", "x"}, {"SCORES.TXT", ""}},
       "x",
       {"scores.txt", "torneo.log"}},
      // The key lands during the first run, as it does from a file at the first key check.
      {"saved after the first encounter, with an update file",
       "T\nO\nD=standings.txt\n",
       "sleep 300\n",
       {{" Premi un tasto", "x"}, {kNoticeEnd, "S"}, {"INCONTRI.DAT", ""}},
       "xS",
       {"incontri.dat", "standings.txt", "torneo.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Six seats of one robot: every run's output is the same in any seat order.
    Arena on_terminal, off_terminal;
    for (const Arena* arena : {&on_terminal, &off_terminal}) {
      arena->robot("a.r", {1}, c.robot_extra);
      arena->write("rob.txt", command_file(2, std::vector<std::string>(6, "a.r"), c.options));
    }
    // One seed for both: a save keeps it, and the two runs may start in different seconds.
    PtyResult shown = run_vorlane_pty(on_terminal, {"-s=7"}, c.steps);
    RunResult piped = run_vorlane(off_terminal, {"-s=7"}, c.keys);
    ASSERT_EQ(shown.status, 0) << shown.out;
    ASSERT_EQ(piped.status, 0) << piped.out;
    EXPECT_NE(shown.out.find(progress_on_row(25)), std::string::npos);
    for (const std::string& file : c.files) {
      SCOPED_TRACE(file);
      ASSERT_TRUE(off_terminal.exists(file));
      EXPECT_EQ(without_clock(alike_part(file, on_terminal.read(file))),
                without_clock(alike_part(file, off_terminal.read(file))));
    }
  }
}

TEST(Screen, PipedStandingsReadAsLines) {
  Arena arena;
  arena.write("rob.txt", command_file(2, numbered_robots(arena, 6), "M=1\n"));
  RunResult run = run_vorlane(arena, {}, "x");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);

  std::vector<std::string> lines;
  std::istringstream text(run.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  std::size_t tables = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Risultati") == std::string::npos) continue;
    SCOPED_TRACE(lines[i]);
    ++tables;
    const bool last = tables == 16;
    EXPECT_EQ(lines[i], last ? " Risultati finali:"
                             : " Risultati dopo " + std::to_string(tables) + " incontri su 15 (" +
                                   std::to_string(tables * 100 / 15) + " %):");
    ASSERT_LT(i + 7, lines.size());
    EXPECT_EQ(lines[i + 1], kColumns);
    for (int rank = 1; rank <= 6; ++rank) {
      EXPECT_TRUE(lines[i + 1 + rank].starts_with(rank_start(rank))) << lines[i + 1 + rank];
      // A full row, or rank and name only before the robot's first game.
      EXPECT_TRUE(lines[i + 1 + rank].size() == kColumns.size() ||
                  lines[i + 1 + rank].ends_with(".r "))
          << lines[i + 1 + rank];
    }
    // The notice or the previous table ends right before, on a line of its own.
    EXPECT_TRUE(lines[i - 1] == " 6" + lines[i - 1].substr(2) || lines[i - 1] == "  " + kNoticeEnd)
        << lines[i - 1];
  }
  EXPECT_EQ(tables, 16u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " Premi un tasto"), 1);
}

TEST(Screen, StandingsShowAsManyRanksAsTheWindowHolds) {
  struct Case {
    unsigned short rows;
    int update_ranks;
    int final_ranks;
  } cases[] = {{25, 19, 24}, {50, 44, 45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows");
    Arena arena;
    // Fifty robots, the first in every encounter; Q ends it after the first update.
    arena.write("rob.txt", command_file(1, numbered_robots(arena, 50), "L=1\nM=1\n"));
    PtyResult run = run_vorlane_pty(
        arena, {}, {{" Premi un tasto", "x"}, {" Risultati dopo", "q"}, {"SCORES.TXT", ""}},
        {c.rows, 80});
    ASSERT_EQ(run.status, 0) << run.out.substr(0, 3000);

    const std::size_t first = run.out.find(" Risultati dopo");
    ASSERT_NE(first, std::string::npos);
    ScreenModel update = screen_after(run.out, run.out.find(kClear, first), c.rows);
    EXPECT_TRUE(update.row(1).starts_with(" Risultati dopo 1 incontri su ")) << update.row(1);
    EXPECT_EQ(update.row(2), kColumns);
    expect_ranks(update, c.update_ranks, c.rows - 1);
    EXPECT_TRUE(update.row(c.rows).starts_with("Incontri ")) << update.row(c.rows);
    EXPECT_EQ(update.cursor_row(), 16);

    // The final results, a row each: a line end before every rank.
    const std::size_t final_at = run.out.find(" Risultati finali:");
    const std::size_t saved_at = run.out.find("\r\n\r\n I risultati sono stati salvati", final_at);
    ASSERT_NE(saved_at, std::string::npos);
    const std::string table = run.out.substr(final_at, saved_at - final_at);
    EXPECT_EQ(count_of(table, "\r\n"), 1u + c.final_ranks);
    EXPECT_NE(table.find("\r\n" + rank_start(c.final_ranks)), std::string::npos);
    if (c.rows == 50) {
      ScreenModel end = screen_after(run.out, run.out.size(), c.rows);
      EXPECT_EQ(end.row(1), " Risultati finali:");
      expect_ranks(end, c.final_ranks, 2 + c.final_ranks);
      EXPECT_EQ(end.row(49), " I risultati sono stati salvati nel file SCORES.TXT");
      EXPECT_EQ(end.cursor_row(), 50);
    }
    // The file lists every robot whatever the window.
    EXPECT_EQ(count_of(arena.read("scores.txt"), "\n"), 1u + 50);
  }
}

TEST(Screen, AResizeRedrawsTheStandingsAtTheNextKeyCheck) {
  Arena arena;
  // No update falls due; a key asks for the one there is. Runs are slow enough never to end.
  arena.write("rob.txt", command_file(1, numbered_robots(arena, 30, "sleep 100\n"), "M=1000\n"));
  PtyResult run = run_vorlane_pty(arena, {},
                                  {{" Premi un tasto", "x"},
                                   {kNoticeEnd, "k"},
                                   {"\n19 ", "", 0, 0, 50},
                                   {"\n30 ", "", 0, 0, 25},
                                   {" Risultati dopo", "q"},
                                   {" Risultati finali:", ""}});
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 3000);
  ASSERT_EQ(run.step_at.size(), 6u);

  // The update the key asked for, the redraws after growing and after shrinking, and the
  // update of Q: the redraws show the standings last shown.
  std::vector<std::size_t> headers;
  for (std::size_t at = run.out.find(" Risultati dopo"); at != std::string::npos;
       at = run.out.find(" Risultati dopo", at + 1))
    headers.push_back(at);
  ASSERT_EQ(headers.size(), 4u);
  auto header = [&](std::size_t i) {
    return run.out.substr(headers[i], run.out.find('\r', headers[i]) - headers[i]);
  };
  EXPECT_EQ(header(1), header(0));
  EXPECT_EQ(header(2), header(0));

  ScreenModel screen(25, 80);
  screen.feed(run.out.substr(0, run.step_at[2]));
  expect_ranks(screen, 19, 24);
  screen.resize(50, 80);
  const std::size_t grown_end = run.out.rfind(kClear, headers[2]);
  screen.feed(run.out.substr(run.step_at[2], grown_end - run.step_at[2]));
  EXPECT_TRUE(screen.row(1).starts_with(header(0))) << screen.row(1);
  expect_ranks(screen, 30, 49);
  EXPECT_TRUE(screen.row(50).starts_with("Incontri ")) << screen.row(50);
  EXPECT_EQ(screen.cursor_row(), 16);
  screen.resize(25, 80);
  screen.feed(run.out.substr(grown_end, run.out.rfind(kClear, headers[3]) - grown_end));
  expect_ranks(screen, 19, 24);
  EXPECT_TRUE(screen.row(25).starts_with("Incontri ")) << screen.row(25);
  EXPECT_EQ(screen.cursor_row(), 16);
}

TEST(Screen, AResizeMovesTheProgressLineWhenTheStandingsGoToAFile) {
  Arena arena;
  arena.write("rob.txt",
              command_file(1, numbered_robots(arena, 30, "sleep 100\n"), "M=1\nD=standings.txt\n"));
  PtyResult run = run_vorlane_pty(arena, {},
                                  {{" Premi un tasto", "x"},
                                   {progress_on_row(25), "", 0, 0, 40},
                                   {progress_on_row(40), "q"},
                                   {" Risultati finali:", ""}});
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 3000);
  EXPECT_EQ(run.out.find("Risultati dopo"), std::string::npos);

  ScreenModel screen(25, 80);
  screen.feed(run.out.substr(0, run.step_at[1]));
  screen.resize(40, 80);
  const std::size_t erased_at = run.out.rfind(
      "\x1b"
      "7",
      run.out.rfind(kClear));
  screen.feed(run.out.substr(run.step_at[1], erased_at - run.step_at[1]));
  EXPECT_EQ(screen.row(1), "CROBOTS - version 1.1, December, 1985");
  EXPECT_EQ(screen.row(25), "");
  EXPECT_TRUE(screen.row(40).starts_with("Incontri ")) << screen.row(40);
  EXPECT_EQ(screen.cursor_row(), 16);
}

TEST(Screen, AFailedAutosaveIsToldOnTheProgressLine) {
  Arena arena;
  // A folder holding a file where the save file goes: every autosave fails, and the finish
  // leaves it.
  std::filesystem::create_directory(arena.path("incontri.dat"));
  arena.write("incontri.dat/keep", "");
  arena.write("rob.txt", command_file(2, numbered_robots(arena, 7, "sleep 80\n"), "M=5\n"));
  PtyResult run =
      run_vorlane_pty(arena, {"-a=1"}, {{" Premi un tasto", "x"}, {" Risultati finali:", ""}});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string warning = " - autosalvataggio non riuscito: INCONTRI.DAT non scritto\x1b[0m";
  const std::size_t told = run.out.find(warning);
  ASSERT_NE(told, std::string::npos) << run.out;
  // Told after the figures, shortened to make room for it, and on every drawing of the line
  // from then on.
  const std::string drawing =
      "\x1b"
      "7\x1b[25;1H\x1b[2K\x1b[7m";
  const std::size_t line = run.out.rfind(drawing, told);
  ASSERT_NE(line, std::string::npos);
  EXPECT_TRUE(std::regex_match(run.out.substr(line + drawing.size(), told - line - drawing.size()),
                               std::regex("[0-9]+% [0-9:]+")))
      << run.out.substr(line, told - line);
  const std::size_t final_at = run.out.find(" Risultati finali:");
  ASSERT_GT(final_at, told);
  const std::string after = run.out.substr(line, final_at - line);
  EXPECT_EQ(count_of(after, warning), count_of(after, drawing));
  EXPECT_TRUE(arena.exists("incontri.dat/keep"));
}
