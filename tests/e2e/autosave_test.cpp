// Autosave across whole runs of vorlane: what it must not change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace {

/// Seven robots, 35 encounters of runs of 40 ms at least: longer than an autosave of a
/// second, with a log; or eight, 70 encounters.
void lay_out(const Arena& arena, bool eight = false) {
  std::vector<std::string> names = {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r", "g.r"};
  if (eight) names.push_back("h.r");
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

// The pid of a vorlane in the arena (its working folder) whose parent is parent: by default the
// one this test started, not one of its own children; 0 when there is none yet.
pid_t vorlane_in(const Arena& arena, pid_t parent = getpid()) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path() / "cwd", error) != arena.dir()) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    pid_t its_parent = 0;
    if (stat >> pid >> comm >> state >> its_parent && comm == "(vorlane)" && its_parent == parent)
      return static_cast<pid_t>(std::stoi(pid));
  }
  return 0;
}

// Waits (until give_up) for the vorlane this test started in the arena and makes its save's
// temporary a pipe with no reader, named in pipe; its pid, 0 when that could not be done.
pid_t piped_save_of_vorlane_in(const Arena& arena, std::chrono::steady_clock::time_point give_up,
                               std::string& pipe) {
  pid_t pid = 0;
  while (pid == 0 && std::chrono::steady_clock::now() < give_up) pid = vorlane_in(arena);
  pipe = arena.path("incontri.dat.tmp" + std::to_string(pid));
  return pid != 0 && mkfifo(pipe.c_str(), 0666) == 0 ? pid : 0;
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
    for (const char* file :
         {"scores.txt", "scores.csv", "scores.html", "scores-pairs.csv", "torneo.log"}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(without_clock(with.read(file)), without_clock(without.read(file)));
    }
  }
}

TEST(Autosave, TheEnginesGoOnWhileTheSaveCannotBeWrittenYet) {
  // The temporary of the save is a pipe with no reader: writing the save waits until the test
  // reads it, which it does only once every engine run is made, or after a long while.
  Arena with, without;
  lay_out(with);
  lay_out(without);
  const RunResult off = run_vorlane(without, {"-s=3", "-a=0"});
  ASSERT_EQ(off.status, 0) << off.out;
  const std::size_t runs = without.engine_runs().size();
  std::size_t runs_before_the_save = 0;
  std::string save;
  std::thread reader([&] {
    using std::chrono::steady_clock;
    const auto give_up = steady_clock::now() + std::chrono::seconds(10);
    // The first autosave is due a second after the encounters begin.
    std::string pipe;
    if (piped_save_of_vorlane_in(with, give_up, pipe) == 0) return;
    while (with.engine_runs().size() < runs && steady_clock::now() < give_up) usleep(2000);
    runs_before_the_save = with.engine_runs().size();
    const int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    struct pollfd readable = {fd, POLLIN, 0};
    char block[4096];
    for (ssize_t n; fd >= 0 && poll(&readable, 1, 10000) > 0 && (n = read(fd, block, 4096)) > 0;)
      save.append(block, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
  });
  const RunResult on = run_vorlane(with, {"-s=3", "-a=1"});
  reader.join();
  EXPECT_EQ(on.status, 0);
  EXPECT_EQ(runs_before_the_save, runs);
  // The whole save went into the pipe, its check line last; the finish removes what is left.
  EXPECT_TRUE(save.starts_with("7") && save.find("\nK=") != std::string::npos) << save;
  EXPECT_EQ(on.out, off.out);
  EXPECT_EQ(files_in(with), files_in(without));
  EXPECT_EQ(with.read("scores.txt"), without.read("scores.txt"));
}

TEST(Autosave, ASecondSignalStopsAStuckAutosaveAndTheSignalsOwnSaveIsWritten) {
  // The autosave's child waits for ever in the open of its temporary, a pipe with no reader
  // whose name is then taken away; the first signal's save waits for it, the second stops it.
  // Eight robots: the tournament lasts well beyond the autosave.
  Arena with, without;
  lay_out(with, true);
  lay_out(without, true);
  const RunResult off = run_vorlane(without, {"-s=3", "-a=0"});
  ASSERT_EQ(off.status, 0) << off.out;
  bool signalled = false, waiting = false;  // waiting: for the autosave, after the first
  std::thread signaller([&] {
    using std::chrono::steady_clock;
    const auto give_up = steady_clock::now() + std::chrono::seconds(10);
    std::string pipe;
    const pid_t pid = piped_save_of_vorlane_in(with, give_up, pipe);
    if (pid == 0) return;
    // The autosave's child, a second after the encounters begin: the child of vorlane that is
    // still vorlane a while later (an engine's start is one only until its exec).
    for (pid_t child = 0; steady_clock::now() < give_up; usleep(2000)) {
      if ((child = vorlane_in(with, pid)) == 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (vorlane_in(with, pid) == child) break;
    }
    unlink(pipe.c_str());
    kill(pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the run under way ends
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, comm, state;
    waiting = stat >> number >> comm >> state && state != "Z";
    kill(pid, SIGTERM);
    signalled = true;
  });
  const RunResult on = run_vorlane(with, {"-s=3", "-a=1"});
  signaller.join();
  ASSERT_TRUE(signalled);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(on.status, 0) << on.out;
  EXPECT_NE(on.out.find("Situazione salvata nel file  INCONTRI.DAT"), std::string::npos) << on.out;
  std::set<std::string> files = files_in(with);
  EXPECT_EQ(files.erase("incontri.dat"), 1u);
  // The save is whole: the tournament resumed from it ends as the one never stopped.
  const RunResult resumed = run_vorlane(with, {"-a=0"}, "xy");
  ASSERT_EQ(resumed.status, 0) << resumed.out;
  EXPECT_EQ(with.read("scores.txt"), without.read("scores.txt"));
  EXPECT_EQ(files_in(with), files_in(without));
}
