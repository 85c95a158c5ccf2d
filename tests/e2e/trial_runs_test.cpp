// The trial of the robots before the first encounter: on a terminal a line on the last row
// tells its runs as they end, and is gone before the tournament's own progress line or the
// refusal; a robot refused that the engine says nothing of.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/screen_model.h"

namespace {

// The start of a status line drawn on row 25, and its text.
std::string status_on_last_row(const std::string& text) {
  return "\x1b"
         "7\x1b[25;1H\x1b[2K\x1b[7m" +
         text;
}

const std::string kErased =
    "\x1b"
    "7\x1b[25;1H\x1b[2K\x1b"
    "8";

}  // namespace

TEST(TrialRuns, ProgressLineUntilTheTournamentStartsOrIsRefused) {
  struct Case {
    const char* title;
    std::vector<std::string> robots;  // "!" ahead: a robot that does not compile
    std::vector<std::string> shown;   // what the line says, in turn
    const char* after;                // what follows the line's erasure
  } cases[] = {
      {"one trial run, then the encounter",
       {"a.r", "b.r", "c.r", "d.r"},
       {"esecuzioni 0 su 1", "esecuzioni 1 su 1"},
       "Incontri "},
      // Two groups, then h.r seated again beside good robots and compiled alone (quick: the
      // line is not drawn again after that run).
      {"a robot refused",
       {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r", "g.r", "!h.r"},
       {"esecuzioni 0 su 2", "esecuzioni 2 su 2", "esecuzioni 2 su 4", "esecuzioni 3 su 4"},
       "Questi robot non hanno superato la prova"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    std::vector<std::string> names;
    for (std::string name : c.robots) {
      const bool broken = name[0] == '!';
      if (broken) name.erase(0, 1);
      // Every run takes long enough for the line to be drawn again after it.
      arena.robot(name, {1}, broken ? "nocompile\nsleep 300\n" : "sleep 300\n");
      names.push_back(name);
    }
    arena.write("rob.txt", command_file(1, names));
    PtyResult run = run_vorlane_pty(arena, {}, {{" Premi un tasto", "x"}});
    const std::string prefix = "Prova dei robot con il motore: ";
    std::size_t at = 0;
    for (const std::string& shown : c.shown) {
      at = run.out.find(status_on_last_row(prefix + shown + "\x1b[0m"), at);
      ASSERT_NE(at, std::string::npos) << shown << "\n" << run.out;
    }
    // Drawn at most once a run and at the start of each round: no flood.
    std::size_t draws = 0;
    for (std::size_t k = run.out.find(prefix); k != std::string::npos;
         k = run.out.find(prefix, k + 1))
      ++draws;
    EXPECT_LE(draws, c.shown.size() + 2);
    const std::size_t last = run.out.rfind(prefix);
    const std::size_t erased = run.out.find(kErased, last);
    ASSERT_NE(erased, std::string::npos);
    EXPECT_GT(run.out.find(c.after, erased), erased);
    EXPECT_EQ(run.out.rfind(c.after, erased), std::string::npos);
    ScreenModel screen(25, 80);
    screen.feed(run.out.substr(0, erased + kErased.size()));
    EXPECT_EQ(screen.row(25), "");
  }
}

TEST(TrialRuns, ARobotTheEngineSaysNothingOfIsNamedWithTheCommandThatListsIt) {
  Arena arena;
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "s.r", "d.r", "e.r", "f.r", "g.r"};
  for (const std::string& name : names) arena.robot(name, {1}, name == "s.r" ? "silent\n" : "");
  arena.write("rob.txt", command_file(1, names));
  RunResult run = run_vorlane(arena, {});
  EXPECT_EQ(run.status, 255);
  EXPECT_TRUE(run.out.ends_with(
      "il motore non ne ha dato i risultati, di solito perche' non compilano.\n"
      "Per vedere a mano che cosa dice il motore di s.r:\n"
      "  ./crobots.exe -c s.r\n"
      "Corretti o tolti questi robot il torneo puo' partire (-n salta la prova):\n"
      "  s.r\n"
      "Il torneo non e' partito e nessun file e' stato cambiato.\n"))
      << run.out;
  // Its compile run was made, alone.
  const std::vector<std::vector<std::string>> runs = arena.all_engine_runs();
  EXPECT_EQ(std::count(runs.begin(), runs.end(), std::vector<std::string>{"-c", "s.r"}), 1);
}
