// The report while the tournament runs: a page marked in progress that the browser reloads,
// replaced by the final page at the end.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

TEST(LiveReport, APageInProgressUntilTheFinalOneReplacesIt) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    Arena arena;
    write_seated_tournament(arena, c, "seated\n");
    std::vector<std::string> args = c.switches;
    args.push_back("-s=3");
    // Standings after the first encounters (M=3 and the keys), then saved and stopped: the page
    // is written once more, and says so.
    ASSERT_EQ(run_vorlane(arena, args, "xabS").status, 0);
    const std::string stopped = arena.read("scores.html");
    EXPECT_EQ(stopped.find("http-equiv"), std::string::npos);
    EXPECT_NE(stopped.find("<h1>Torneo fermato: risultati provvisori</h1>"), std::string::npos);
    EXPECT_NE(stopped.find("<p class=\"live\">Torneo fermato alle <time"), std::string::npos);
    EXPECT_NE(stopped.find("salvato con il tasto S, e fermato. Incontri giocati: 3 su "),
              std::string::npos)
        << stopped;
    EXPECT_NE(stopped.find("riprende dall&#39;incontro 4. La pagina non si aggiorna pi\u00f9."),
              std::string::npos);
    EXPECT_NE(stopped.find("<th>Fine</th><td>fermato prima della fine</td>"), std::string::npos);
    EXPECT_EQ(stopped.find("in corso"), std::string::npos);
    EXPECT_FALSE(arena.exists("scores.txt"));
    // Resumed to the end: the final page, which no browser reloads.
    ASSERT_EQ(run_vorlane(arena, c.switches, "xy").status, 0);
    const std::string final_page = arena.read("scores.html");
    EXPECT_EQ(final_page.find("http-equiv"), std::string::npos);
    EXPECT_NE(final_page.find("<h1>Risultati finali</h1>"), std::string::npos);
    EXPECT_EQ(final_page.find("in corso"), std::string::npos);
  }
}

TEST(LiveReport, ASignalWritesThePageOnceMoreAndQClosesItAsEndedEarly) {
  Arena arena;
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r"};
  for (std::size_t i = 0; i < names.size(); ++i)
    arena.robot(names[i], {static_cast<int>(i % 3), 2}, "sleep 100\n");
  arena.write("rob.txt", command_file(2, names, "M=1\n"));
  // The first update writes the live page; the signal then stops and saves the tournament.
  PtyResult signalled = run_vorlane_pty(
      arena, {"-s=3"}, {{"Premi un tasto", "x"}, {"Risultati dopo 2 incontri", "", SIGTERM}});
  ASSERT_EQ(signalled.status, 0) << signalled.out;
  const std::string stopped = arena.read("scores.html");
  EXPECT_EQ(stopped.find("http-equiv"), std::string::npos);
  EXPECT_NE(stopped.find("fermato da un segnale, e salvato. Incontri giocati: "), std::string::npos)
      << stopped;
  EXPECT_NE(stopped.find("premere un tasto diverso da N: riprende dall&#39;incontro "),
            std::string::npos);

  // Resumed and closed with Q: the final page says in its title and heading that it ended
  // early; scores.txt keeps its own header.
  ASSERT_EQ(run_vorlane(arena, {}, "xyaQ").status, 0);
  const std::string closed = arena.read("scores.html");
  EXPECT_EQ(closed.find("http-equiv"), std::string::npos);
  EXPECT_NE(closed.find("<h1>Risultati finali: torneo chiuso prima della fine</h1>"),
            std::string::npos)
      << closed;
  const std::size_t title = closed.find("<title>");
  ASSERT_NE(title, std::string::npos);
  EXPECT_NE(closed.substr(title, closed.find("</title>") - title)
                .find("Risultati finali: torneo chiuso prima della fine"),
            std::string::npos);
  EXPECT_TRUE(arena.read("scores.txt").starts_with(" Risultati finali:\n"));
}

TEST(LiveReport, AFatalStopWritesThePageOnceMoreWithWhatStoppedIt) {
  Arena arena;
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r"};
  for (const std::string& name : names) arena.robot(name, {1, 2});
  arena.robot("e.r", {1}, "silent\n");  // every run that seats it prints nothing
  arena.write("rob.txt", command_file(2, names, "M=1\n"));
  // In order, the first encounter (a b c d) writes the live page, the second seats e.r and
  // stops the tournament. -n: the trial runs would meet that engine first.
  RunResult stopped = run_vorlane(arena, {"-s=2", "-n", "-o"});
  EXPECT_EQ(stopped.status, 255) << stopped.out;
  const std::string page = arena.read("scores.html");
  EXPECT_EQ(page.find("http-equiv"), std::string::npos);
  EXPECT_NE(page.find("fermato da un errore: Il motore non ha dato i risultati dei robot "
                      "schierati nell&#39;incontro. Incontri giocati: 1 su 5 (20.0 %). Per "
                      "riprenderlo"),
            std::string::npos)
      << page;
}

}  // namespace
