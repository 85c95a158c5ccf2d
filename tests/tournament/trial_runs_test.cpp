// What a refusal quotes of the engine's listing of a robot it could not compile, and the run
// that makes the listing.
#include "tournament/trial_runs.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

}  // namespace

// Each row pairs a whole listing with the exact lines to be quoted. In the six-line row, five
// errors are already held when "src" and its caret come up, so both are dropped, "** Error 6"
// takes the last place and "** Error 7" is lost. In the long row, 110 characters come down to 72:
// 10 up to the "?", 59 x's and the three dots.
TEST(TrialRuns, CompileWordsQuoteTheEnginesVerdicts) {
  struct Case {
    const char* title;
    std::string listing;
    Words words;
  } cases[] = {
      // The listings' ends as each engine prints them, CR LF from DOS.
      {"maintained build, instruction space exceeded",
       "Compiling jedi12.r\n\t\tif(range=scan(\n\n"
       "  code utilization: 100%   (1000 / 1000)\n"
       "  ** Error: instruction space exceeded!\n  ** Error: 'main()' not defined!\n"
       "  ** Robot disqualified!\n\n",
       {"** Error: instruction space exceeded!", "** Error: 'main()' not defined!",
        "** Robot disqualified!"}},
      {"DOS engine, a syntax error: the source line and its caret keep their columns",
       "Compiling robot source: broken.r\r\n\r\nmain() { int x; x = ;\r\n"
       "                    ^\r\n** Error ** syntax error\r\n"
       "Code utilization: 0%   (1 / 1000) \r\n\r\nbroken.r could not compile\r\n\r\n",
       {"main() { int x; x = ;", "                    ^", "** Error ** syntax error"}},
      {"the engine's own traces are no verdict",
       "\n**eframe**\n\n** Error ** instruction space exceeded\n\n**reset_comp**\n"
       "Code utilization: 100%   (1000 / 1000) \n\njedi12.r could not compile\n",
       {"** Error ** instruction space exceeded"}},
      {"no verdict: the listing's last lines",
       "Compiling robot source: a.r\nline\n\nCode utilization: 5%\n\na.r compiled without errors\n",
       {"line", "Code utilization: 5%", "a.r compiled without errors"}},
      {"nothing printed", "", {}},
      {"at most six lines, a caret without room left out",
       "** Error 1\n** Error 2\n** Error 3\n** Error 4\n** Error 5\nsrc\n  ^\n** Error 6\n"
       "** Error 7\n",
       {"** Error 1", "** Error 2", "** Error 3", "** Error 4", "** Error 5", "** Error 6"}},
      {"long lines cut, control bytes shown",
       "** Error \x01" + std::string(100, 'x') + "\n",
       {"** Error ?" + std::string(59, 'x') + "..."}},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; since EXPECT_EQ does not stop the loop, the later rows
    // still run.
    SCOPED_TRACE(c.title);
    EXPECT_EQ(compile_words(c.listing), c.words);
  }
}

TEST(TrialRuns, CompileRunListsTheRobotAlone) {
  Tournament t;
  t.seed = 7;
  t.roster[0] = "a.r ";
  // Roster names carry a trailing blank, which must not reach the engine's arguments.
  t.roster[1] = "sub/jedi12.r ";
  t.roster[2] = "c.r ";
  t.robot_count = 3;
  // The index counts from 0, so 1 picks the middle robot, with a neighbour on either side that
  // could slip in by mistake.
  const EngineRun run = compile_run(t, 1, 42);
  EXPECT_EQ(run.args, (Words{"c", "-c", "sub/jedi12.r"}));
  // The environment must come from the tournament's seed, 7, and the number passed in, 42, in that
  // order.
  EXPECT_EQ(run.environment, engine_environment(7, 42));
  EXPECT_TRUE(line_fits(run));
}
