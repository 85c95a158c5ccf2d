// The report while the tournament runs: a page marked in progress that the browser reloads,
// replaced by the final page at the end.
#include <gtest/gtest.h>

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
    // Standings after the first encounters (M=3 and the keys), then saved and stopped.
    ASSERT_EQ(run_vorlane(arena, args, "xabS").status, 0);
    const std::string live = arena.read("scores.html");
    EXPECT_NE(live.find("<meta http-equiv=\"refresh\" content=\"30\">"), std::string::npos);
    EXPECT_NE(live.find("<h1>Risultati provvisori</h1>"), std::string::npos);
    EXPECT_NE(live.find("<p class=\"live\">Torneo in corso: "), std::string::npos);
    EXPECT_NE(live.find("<th>Fine</th><td>in corso</td>"), std::string::npos);
    EXPECT_FALSE(arena.exists("scores.txt"));
    // Resumed to the end: the final page, which no browser reloads.
    ASSERT_EQ(run_vorlane(arena, c.switches, "xy").status, 0);
    const std::string final_page = arena.read("scores.html");
    EXPECT_EQ(final_page.find("http-equiv"), std::string::npos);
    EXPECT_NE(final_page.find("<h1>Risultati finali</h1>"), std::string::npos);
    EXPECT_EQ(final_page.find("in corso"), std::string::npos);
  }
}

}  // namespace
