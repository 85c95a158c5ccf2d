// The standings files list every robot, however many the roster holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// The robot names of a standings table's rows, in rank order, and the number of its rows.
std::vector<std::string> ranked_names(const std::string& table) {
  std::vector<std::string> names;
  std::istringstream lines(table);
  std::string line;
  std::getline(lines, line);  // the header
  std::getline(lines, line);  // the column titles
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string position, name;
    words >> position >> name;
    names.push_back(name);
  }
  return names;
}

}  // namespace

TEST(StandingsRows, ATournamentOf101RobotsListsThemAllInBothFiles) {
  Arena arena;
  std::vector<std::string> names;
  for (int i = 1; i <= 101; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "r%03d.r", i);
    names.push_back(name);
    arena.robot(name, {i == 1 ? 3 : 1});
  }
  // Face to face, every pair with the first robot: 100 encounters.
  arena.write("rob.txt", command_file(1, names, "L=1\nD=update.txt\n"));

  // Title key, then S at the first key check: standings in the update file, then the save.
  RunResult saved = run_vorlane(arena, {"-f"}, "xS");
  ASSERT_EQ(saved.status, 0) << saved.out;
  const std::string update = arena.read("update.txt");
  EXPECT_TRUE(update.starts_with(" Risultati dopo 1 incontri su 100 (1 %):\n")) << update;
  std::vector<std::string> listed = ranked_names(update);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names);

  RunResult resumed = run_vorlane(arena, {"-f"}, "xy");
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  const std::string scores = arena.read("scores.txt");
  EXPECT_TRUE(scores.starts_with(" Risultati finali:\n")) << scores;
  listed = ranked_names(scores);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front(), "r001.r");  // the one that won all its games
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names);
  EXPECT_NE(scores.find("\n101"), std::string::npos);
  EXPECT_EQ(arena.engine_runs().size(), 100u);
}
