#include "tournament/earlier_results.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

class EarlierResults : public ScratchDirTest {};

const std::map<std::string, std::string> kResults = {{"scores.txt", " Risultati finali:\n"},
                                                     {"scores.html", "<html>"},
                                                     {"scores.csv", "pos,robot\n"},
                                                     {"scores-pairs.html", "<html> pairs"},
                                                     {"scores-pairs.csv", "robot,avversario\n"}};

/// Every file of the folder and its content.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = read_whole(entry.path().string());
  return files;
}

/// Sets a file's time of last writing to that calendar second.
void written_at(const std::string& name, std::time_t seconds) {
  fs::last_write_time(
      name, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(seconds)));
}

TEST_F(EarlierResults, MovedWholeIntoAFolderOfTheirOwnNamedForTheirEnd) {
  struct Case {
    const char* name;
    LogMode log;         // the new tournament's
    bool log_moved;      // the old log goes with the results
    bool folder_taken;   // a folder (or file) of the name is already there
    std::string folder;  // where they go
  } cases[] = {
      {"the results, no log", LogMode::Off, false, false, "risultati-2027-01-03-213005"},
      {"a new log replaces the old: it goes too", LogMode::New, true, false,
       "risultati-2027-01-03-213005"},
      {"a folder of that name: the next", LogMode::Off, false, true,
       "risultati-2027-01-03-213005-2"},
  };
  setenv("TZ", "UTC", 1);
  tzset();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const fs::directory_entry& entry : fs::directory_iterator("."))
      fs::remove_all(entry.path());
    std::map<std::string, std::string> results = kResults;
    for (const auto& [name, content] : results) write_whole(name, content);
    write_whole("torneo.log", "old log\n");
    write_whole("rob.txt", "4 10 a b c d\n");
    written_at("scores.txt", 1799011805);  // 2027-01-03 21:30:05 UTC
    if (c.folder_taken) fs::create_directory("risultati-2027-01-03-213005");
    if (c.log_moved) results["torneo.log"] = "old log\n";
    Tournament t;
    t.log_mode = c.log;
    int status = 0;
    const std::string out =
        run_captured([&] { put_away_earlier_results(t, kFourRobotMode); }, status);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(out, "I risultati del torneo precedente sono nella cartella " + c.folder + "\n");
    EXPECT_EQ(files_in(c.folder), results);
    for (const auto& [name, content] : results) EXPECT_FALSE(fs::exists(name)) << name;
    EXPECT_EQ(fs::exists("torneo.log"), !c.log_moved);
    EXPECT_TRUE(fs::exists("rob.txt"));
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(EarlierResults, NothingToPutAwayNoFolderNoLine) {
  write_whole("torneo.log", "a log the new tournament appends to\n");
  fs::create_directory("scores.txt");  // no file of results
  Tournament t;
  t.log_mode = LogMode::Append;
  int status = 0;
  EXPECT_EQ(run_captured([&] { put_away_earlier_results(t, kFourRobotMode); }, status), "");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_directory("scores.txt"));
}

TEST_F(EarlierResults, AFolderThatCannotTakeThemStopsWithEverythingInPlace) {
  for (const auto& [name, content] : kResults) write_whole(name, content);
  write_whole("c.exe", "engine");
  chmod(".", 0555);
  // root writes in a read-only folder: an immutable one it cannot.
  const bool blocked = access(".", W_OK) != 0 || std::system("chattr +i . 2>/dev/null") == 0;
  if (!blocked) {
    chmod(".", 0755);
    GTEST_SKIP() << "no way here to make a folder that takes no new name";
  }
  Tournament t;
  int status = 0;
  const std::string out =
      run_captured([&] { put_away_earlier_results(t, kFourRobotMode); }, status);
  std::system("chattr -i . 2>/dev/null");
  chmod(".", 0755);
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(
      out.starts_with("I risultati del torneo precedente non si possono spostare nella "
                      "cartella risultati-"))
      << out;
  EXPECT_TRUE(out.ends_with("): il nuovo torneo non parte e nessun file e' stato cancellato\n"))
      << out;
  std::map<std::string, std::string> left = kResults;
  left.erase("c.exe");
  std::map<std::string, std::string> now = files_in(".");
  now.erase("c.exe");
  EXPECT_EQ(now, left);
}

}  // namespace

namespace {

TEST_F(EarlierResults, AnUnfinishedTournamentsLivePageIsRemovedNotPutAway) {
  write_whole("scores.html", "<html> in corso");
  write_whole("scores.csv", "pos,robot\n");
  write_whole("torneo.log", "log\n");
  Tournament t;
  t.log_mode = LogMode::New;
  int status = 0;
  EXPECT_EQ(run_captured([&] { put_away_earlier_results(t, kFourRobotMode); }, status), "");
  EXPECT_FALSE(fs::exists("scores.html"));
  EXPECT_FALSE(fs::exists("scores.csv"));
  EXPECT_TRUE(fs::exists("torneo.log"));  // the new log replaces it, as ever
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

}  // namespace
