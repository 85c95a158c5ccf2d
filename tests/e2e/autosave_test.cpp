// Autosave across whole runs of vorlane: what it must not change.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

/// Seven robots, 35 encounters of runs of 40 ms at least: longer than an autosave of a
/// second, with a log.
void lay_out(const Arena& arena) {
  const std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r", "g.r"};
  int strength = 0;
  for (const std::string& name : names) arena.robot(name, {strength++ % 3, 1}, "sleep 40\n");
  arena.write("rob.txt", command_file(2, names, "T\n"));
}

std::set<std::string> files_in(const Arena& arena) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(arena.dir()))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

TEST(Autosave, NeitherOffNorOnChangesTheFilesOrTheOutputOfAFinishedTournament) {
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::vector<std::string> reference_args;  // the same tournament without autosave
  } cases[] = {
      {"the default interval", {"-s=3"}, {"-s=3", "-a=0"}},
      {"every second", {"-s=3", "-a=1"}, {"-s=3", "-a=0"}},
      {"every second, in upper case", {"-s=3", "-A=1"}, {"-s=3", "-a=0"}},
      {"every second, three runs at once", {"-s=3", "-a=1", "-j=3"}, {"-s=3", "-a=0", "-j=3"}},
      {"every second, three runs at once on workers",
       {"-s=3", "-a=1", "-j=3", "-w=env"},
       {"-s=3", "-a=0", "-j=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Arena with, without;
    lay_out(with);
    lay_out(without);
    const RunResult off = run_vorlane(without, c.reference_args);
    const RunResult on = run_vorlane(with, c.args);
    ASSERT_EQ(off.status, 0) << off.out;
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(on.out, off.out);
    EXPECT_EQ(files_in(with), files_in(without));  // no save file left by the finish
    EXPECT_FALSE(with.exists("incontri.dat"));
    for (const char* file : {"scores.txt", "scores.csv", "scores.html", "torneo.log"}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(with.read(file), without.read(file));
    }
  }
}
