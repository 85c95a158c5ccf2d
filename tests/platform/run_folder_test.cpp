#include "platform/run_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

class RunFolder : public ScratchDirTest {};

// Makes a folder as a killed VORLANE leaves it: the marker and some captures.
void leftover(const std::string& name) {
  fs::create_directory(name);
  write_whole(name + "/made-by-vorlane", "x");
  write_whole(name + "/0", "capture");
  write_whole(name + "/17", "capture");
}

}  // namespace

TEST_F(RunFolder, IsNewMarkedAndUniqueEveryTime) {
  int error = -1;
  const std::string first = create_run_folder(error);
  EXPECT_EQ(error, 0);
  const std::string second = create_run_folder(error);
  EXPECT_NE(first, second);
  for (const std::string& name : {first, second}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(name.starts_with(".vorlane-runs."));
    EXPECT_EQ(name.size(), std::string(".vorlane-runs.").size() + 6);
    EXPECT_TRUE(fs::is_directory(name));
    EXPECT_TRUE(fs::is_regular_file(name + "/made-by-vorlane"));
  }
  // A folder or file of the old fixed name, or of any other name, is never in the way.
  fs::create_directory(".vorlane-runs");
  write_whole(".vorlane-runs/keep", "mine");
  EXPECT_FALSE(create_run_folder(error).empty());
  EXPECT_EQ(read_whole(".vorlane-runs/keep"), "mine");
}

TEST_F(RunFolder, ThatCannotBeMadeGivesTheReason) {
  // A current directory that has been removed holds nothing new, even for root.
  const fs::path here = fs::current_path();
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(here / "gone");
  int error = 0;
  const std::string name = create_run_folder(error);
  fs::current_path(here);
  EXPECT_EQ(name, "");
  EXPECT_EQ(error, ENOENT);
}

TEST_F(RunFolder, RemovesOnlyWhatWePutThere) {
  struct Case {
    const char* title;
    std::set<std::string> others;  // not ours: they stay, and so does the folder
  } cases[] = {
      {"only ours", {}},
      {"a file of the user", {"notes.txt"}},
      {"a numbered folder", {"12/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    int error = 0;
    const std::string name = create_run_folder(error);
    write_whole(name + "/0", "capture");
    write_whole(name + "/123", "capture");
    for (const std::string& other : c.others) {
      if (other.ends_with("/"))
        fs::create_directory(name + "/" + other);
      else
        write_whole(name + "/" + other, "mine");
    }
    remove_run_folder(name);
    if (c.others.empty()) {
      EXPECT_FALSE(exists(name));
      continue;
    }
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(name))
      left.insert(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
    EXPECT_EQ(left, c.others);
  }
}

TEST_F(RunFolder, LeftoversOfAKilledRunAreRemovedAndNothingElse) {
  leftover(".vorlane-runs.Ab12xY");
  leftover(".vorlane-runs.QQQQQQ");
  write_whole(".vorlane-runs.QQQQQQ/mine", "a file of the user");
  fs::create_directory(".vorlane-runs.noMark");  // made, killed before its marker: ours
  fs::create_directory(".vorlane-runs.filled");  // no marker and something in it: not ours
  write_whole(".vorlane-runs.filled/0", "a file of the user");
  fs::create_directory(".vorlane-runs");  // the old fixed name: may be the user's
  leftover(".vorlane-runs.toolong1");     // not the name we give
  write_whole(".vorlane-runs.plain1", "a file");
  fs::create_directory("other");
  fs::create_symlink("other", ".vorlane-runs.link12");
  write_whole("other/made-by-vorlane", "x");
  remove_stale_run_folders();
  EXPECT_EQ(directory_entries(),
            (std::set<std::string>{".vorlane-runs.QQQQQQ", ".vorlane-runs.filled", ".vorlane-runs",
                                   ".vorlane-runs.toolong1", ".vorlane-runs.plain1", "other",
                                   ".vorlane-runs.link12"}));
  EXPECT_EQ(read_whole(".vorlane-runs.QQQQQQ/mine"), "a file of the user");
  EXPECT_FALSE(exists(".vorlane-runs.QQQQQQ/0"));
  EXPECT_TRUE(exists("other/made-by-vorlane"));
}
