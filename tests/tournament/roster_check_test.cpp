#include "tournament/roster_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

/// Every test runs in a fresh scratch directory.
class RosterCheckTest : public ScratchDirTest {};

/// A record whose roster holds these names, each with its one trailing space.
Tournament with_roster(const std::vector<std::string>& names, bool switch_robot = false) {
  Tournament t;
  t.robot_count = static_cast<int16_t>(names.size());
  t.switch_robot_given = switch_robot;
  for (std::size_t i = 0; i < names.size(); ++i) t.roster[i] = names[i] + " ";
  return t;
}

/// Whether this process could read a file that grants nobody the right to read it (root can).
bool reads_past_permissions() {
  write_whole("probe", "x");
  fs::permissions("probe", fs::perms::none);
  std::FILE* file = std::fopen("probe", "rb");
  if (file) std::fclose(file);
  fs::remove("probe");
  return file != nullptr;
}

TEST_F(RosterCheckTest, ListsEveryRobotFileThatCannotBeRead) {
  write_whole("a.r", "robot\n");
  write_whole("b c.r", "robot\n");
  fs::create_directory("rob");
  write_whole("rob/d.r", "robot\n");
  fs::create_symlink("a.r", "link.r");
  fs::create_symlink("nowhere.r", "dangling.r");
  fs::create_directory("dir.r");
  write_whole("empty.r", "");
  write_whole("locked.r", "robot\n");
  fs::permissions("locked.r", fs::perms::none);
  struct Case {
    const char* name;
    std::vector<std::string> roster;
    bool switch_robot;
    std::vector<std::string> unreadable;
  } cases[] = {
      {"all present, one with a path, one with a blank, a link, an empty file",
       {"a.r", "rob/d.r", "b c.r", "link.r", "empty.r"},
       false,
       {}},
      {"one missing", {"a.r", "gone.r", "rob/d.r"}, false, {"gone.r"}},
      {"missing in a folder", {"rob/x.r", "a.r"}, false, {"rob/x.r"}},
      {"a folder's name", {"a.r", "dir.r", "rob"}, false, {"dir.r", "rob"}},
      {"a link to nothing", {"dangling.r", "a.r"}, false, {"dangling.r"}},
      {"the robot of -r missing", {"minus-r.r", "a.r", "rob/d.r"}, true, {"minus-r.r"}},
      {"each once, in roster order", {"z.r", "a.r", "y.r", "z.r", "y.r"}, false, {"z.r", "y.r"}},
      {"only one blank is the entry's own", {"a.r "}, false, {"a.r "}},
      {"no robots", {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unreadable_robots(with_roster(c.roster, c.switch_robot)), c.unreadable);
  }
  if (!reads_past_permissions()) {
    SCOPED_TRACE("a file nobody may read");
    EXPECT_EQ(unreadable_robots(with_roster({"a.r", "locked.r"})),
              std::vector<std::string>{"locked.r"});
  }
}

TEST_F(RosterCheckTest, OnlyTheRobotCountOfTheRosterIsChecked) {
  write_whole("a.r", "robot\n");
  write_whole("b.r", "robot\n");
  Tournament t = with_roster({"a.r", "b.r"});
  t.roster[2] = "gone.r ";  // beyond robot_count: no robot of this tournament
  EXPECT_TRUE(unreadable_robots(t).empty());
}

TEST_F(RosterCheckTest, RefusalStopsWithOneMessageAndLeavesTheFilesAlone) {
  write_whole("a.r", "robot\n");
  write_whole("scores.txt", "earlier results\n");
  write_whole("c.exe", "engine");
  struct Case {
    const char* name;
    std::vector<std::string> roster;
    int status;
    std::string out;
  } cases[] = {
      {"all present", {"a.r", "a.r"}, -1, ""},
      {"two missing",
       {"a.r", "gone.r", "rob/x.r"},
       255,
       "Questi file di robot mancano o non si possono leggere:\n"
       "  gone.r\n"
       "  rob/x.r\n"
       "Il torneo non e' partito e nessun file e' stato cambiato.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t = with_roster(c.roster);
    int status;
    std::string out = run_captured([&] { refuse_unreadable_robots(t); }, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(read_whole("scores.txt"), "earlier results\n");
    // The fatal stop takes only the working copy of the engine.
    EXPECT_EQ(exists("c.exe"), c.status == -1);
  }
}

}  // namespace
