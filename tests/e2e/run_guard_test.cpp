// Every process of every engine run ends with vorlane, however vorlane ends, and leaves nothing
// of libfaketime's in /dev/shm: an engine whose runs leave a process behind that would write
// into the folder later, stopped by Q, S, a fatal stop, the time limit and SIGKILL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Every run starts a process that starts another and would write late.txt once that ends; runs
// after the first hang until stopped; the first ends (by the stand-in) once four of those
// processes are up, so that Q or S come with three runs in flight. Every process writes its
// number in pids.txt. A sleep that fails at once (under libfaketime, on objects a killed process
// of its number left) is started again. The stand-in runs without libfaketime, which a sanitized
// build's runtime refuses.
const char kEngineScript[] = R"SH(#!/bin/sh
echo "$$" >>pids.txt
sh -c 'echo "$$" >>pids.txt; echo up >>up.txt
  until sleep 300 & echo "$!" >>pids.txt; wait "$!"; do :; done
  echo late >>late.txt' &
if [ "${VORLANE_RUN:-0}" != 0 ]; then
  sleep 300 & echo "$!" >>pids.txt; wait; exit 0
fi
n=0
while [ "$n" -lt 1000 ] && [ "$(cat up.txt 2>/dev/null | wc -l)" -lt 4 ]; do
  sleep 0.01; n=$((n + 1))
done
LD_PRELOAD= "$STANDIN" "$@"
)SH";

const std::vector<std::string> kNames = {"a.r", "b.r", "c.r", "d.r", "e.r"};

// Lays out the robots and the engine above behind a launcher, under libfaketime when asked.
void lay_out(const Arena& arena, bool faketime, const std::string& robot_lines,
             const std::vector<std::string>& names = kNames) {
  for (std::size_t i = 0; i < names.size(); ++i)
    arena.robot(names[i], {static_cast<int>(i)}, robot_lines);
  arena.write("rob.txt", command_file(1, names));
  arena.write("engine.sh", kEngineScript);
  fs::permissions(arena.path("engine.sh"), fs::perms::owner_all);
  std::string command = std::string("'") + MAKE_LAUNCHER + "' --quiet " +
                        (faketime ? "--seed-per-run " : "") + "'" + arena.path("engine.sh") +
                        "' '" + arena.dir() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// Starts vorlane in the arena with these bytes as its standard input and its output thrown away.
pid_t start_vorlane(const Arena& arena, const std::vector<std::string>& args,
                    const std::string& input) {
  arena.write("keys.in", input);
  pid_t pid = fork();
  if (pid == 0) {
    int in = open(arena.path("keys.in").c_str(), O_RDONLY);
    int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || chdir(arena.dir().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(null, 1);
    setenv("STANDIN", STANDIN_ENGINE_BIN, 1);
    std::vector<char*> argv = {const_cast<char*>(VORLANE_BIN)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VORLANE_BIN, argv.data());
    _exit(127);
  }
  return pid;
}

int lines_of(const Arena& arena, const std::string& name) {
  const std::string text = arena.read(name);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The processes other than zombies that work in the folder.
std::vector<std::string> processes_in(const std::string& dir) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    if (fs::read_symlink(entry.path() / "cwd", ignored) != dir) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, name, state;
    if (stat >> pid >> name >> state && state != "Z") found.push_back(pid + " " + name);
  }
  return found;
}

// Waits up to three seconds for no process to work in the folder; what is still there.
std::vector<std::string> left_in(const std::string& dir) {
  std::vector<std::string> left;
  for (int tries = 0; tries < 300; ++tries) {
    left = processes_in(dir);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return left;
}

// libfaketime's objects in /dev/shm named after the processes in pids.txt.
std::vector<std::string> clock_objects_of(const Arena& arena) {
  std::vector<std::string> found;
  std::istringstream pids(arena.read("pids.txt"));
  for (std::string pid; pids >> pid;)
    for (const std::string& name : {"faketime_shm_" + pid, "sem.faketime_sem_" + pid})
      if (fs::exists("/dev/shm/" + name)) found.push_back(name);
  return found;
}

// Kills what a failing case left in the folder, so that nothing of it outlives the test.
void kill_left(const Arena& arena) {
  for (const std::string& process : processes_in(arena.dir())) kill(std::stoi(process), SIGKILL);
  left_in(arena.dir());
  for (const std::string& name : clock_objects_of(arena)) fs::remove("/dev/shm/" + name);
}

using Names = std::vector<std::string>;

struct Ending {
  const char* title;
  std::vector<std::string> switches;
  std::string keys;         // standard input: the title screen's key, then those of the loop
  int signal = 0;           // sent once four processes are up, when not 0
  int status = 0;           // vorlane's exit status (128 + a signal that killed it)
  std::string robot_lines;  // for the stand-in, in every robot
  bool to_workers = false;  // the signal goes to the workers instead of vorlane
};

const std::vector<Ending> kEndings = {
    {"Q with runs in flight", {"-j=4"}, "xQ", 0, 0, ""},
    {"S with runs in flight", {"-j=4"}, "xS", 0, 0, ""},
    {"a fatal stop: Ctrl-\\", {"-j=4"}, "x", SIGQUIT, 255, ""},
    {"a fatal stop: an engine's output without scores", {"-j=4"}, "x", 0, 255, "garbage\n"},
    {"the time limit", {"-j=4", "-e=1"}, "x", 0, 255, ""},
    {"SIGKILL", {"-j=4"}, "x", SIGKILL, 128 + SIGKILL, ""},
    {"SIGKILL, the runs on workers", {"-j=4", "-w=env"}, "x", SIGKILL, 128 + SIGKILL, ""},
    {"SIGKILL of every worker", {"-j=4", "-w=env"}, "x", SIGKILL, 255, "", true},
};

void run_endings(bool faketime) {
  for (const Ending& e : kEndings) {
    SCOPED_TRACE(e.title);
    Arena arena;
    lay_out(arena, faketime, e.robot_lines);
    // -n: the signals go once four of the tournament's runs are up, not the trial's.
    std::vector<std::string> switches = e.switches;
    switches.push_back("-n");
    const pid_t vorlane = start_vorlane(arena, switches, e.keys);
    if (e.signal != 0) {
      for (int tries = 0; tries < 1000 && lines_of(arena, "up.txt") < 4; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_GE(lines_of(arena, "up.txt"), 4);
      if (!e.to_workers) kill(vorlane, e.signal);
      for (const std::string& process : e.to_workers ? processes_in(arena.dir()) : Names{})
        if (process.ends_with(" (vorlane-worker)")) kill(std::stoi(process), e.signal);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(vorlane, &wait_status, 0), vorlane);
    const int status =
        WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    EXPECT_EQ(status, e.status);
    EXPECT_GE(lines_of(arena, "up.txt"), 4);
    const std::vector<std::string> left = left_in(arena.dir());
    EXPECT_TRUE(left.empty()) << "still working in the folder: " << testing::PrintToString(left);
    EXPECT_FALSE(arena.exists("late.txt"));
    if (faketime) {
      const std::vector<std::string> objects = clock_objects_of(arena);
      EXPECT_TRUE(objects.empty()) << "left in /dev/shm: " << testing::PrintToString(objects);
    }
    kill_left(arena);
  }
}

}  // namespace

TEST(RunGuard, EveryProcessOfEveryRunEndsWithVorlane) { run_endings(false); }

TEST(RunGuard, NothingOfLibfaketimeStaysInDevShm) {
  if (installed_libfaketime().empty())
    GTEST_SKIP() << "libfaketime is not installed (apt-get install libfaketime)";
  run_endings(true);
}

// The pids of the guards working in the folder.
std::vector<std::string> guards_in(const std::string& dir) {
  std::vector<std::string> guards;
  for (const std::string& process : processes_in(dir))
    if (process.ends_with(" (vorlane-guard)")) guards.push_back(process);
  return guards;
}

// A guard killed by someone while runs are in flight is made again at once, with those runs on
// its list: no run starts that would make it, and yet a SIGKILL of vorlane then ends them all.
TEST(RunGuard, AGuardKilledWithRunsInFlightIsMadeAgainAtOnce) {
  Arena arena;
  // 35 groups: the first run ends, and 15 hang until stopped.
  lay_out(arena, false, "", {"a.r", "b.r", "c.r", "d.r", "e.r", "f.r", "g.r"});
  const pid_t vorlane = start_vorlane(arena, {"-j=15", "-n"}, "x");
  for (int tries = 0; tries < 1000 && lines_of(arena, "up.txt") < 16; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(lines_of(arena, "up.txt"), 16);
  const std::vector<std::string> killed = guards_in(arena.dir());
  ASSERT_EQ(killed.size(), 1u);
  kill(std::stoi(killed[0]), SIGKILL);
  std::vector<std::string> guards;
  for (int tries = 0; tries < 1000; ++tries) {
    guards = guards_in(arena.dir());
    if (guards.size() == 1 && guards != killed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(guards.size(), 1u) << testing::PrintToString(guards);
  EXPECT_NE(guards, killed);
  kill(vorlane, SIGKILL);
  int wait_status = 0;
  ASSERT_EQ(waitpid(vorlane, &wait_status, 0), vorlane);
  EXPECT_TRUE(WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == SIGKILL);
  const std::vector<std::string> left = left_in(arena.dir());
  EXPECT_TRUE(left.empty()) << "still working in the folder: " << testing::PrintToString(left);
  EXPECT_FALSE(arena.exists("late.txt"));
  kill_left(arena);
}

// A guard killed with vorlane cannot clear its runs' objects: the next start clears those of
// ended processes of ours, and leaves a live process's alone.
TEST(RunGuard, TheNextStartClearsTheObjectsOfEndedProcesses) {
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string live = std::to_string(getpid());
  const std::vector<std::string> stale = {"faketime_shm_" + std::to_string(ended),
                                          "sem.faketime_sem_" + std::to_string(ended)};
  const std::vector<std::string> kept = {"faketime_shm_" + live, "sem.faketime_sem_" + live};
  for (const auto& names : {stale, kept})
    for (const std::string& name : names) std::ofstream("/dev/shm/" + name) << "x";
  Arena arena;
  for (const std::string& name : kNames) arena.robot(name, {1});
  arena.write("rob.txt", command_file(1, kNames));
  EXPECT_EQ(run_vorlane(arena, {}, "x").status, 0);
  // The guard clears them as it starts, and has ended once nothing works in the folder.
  EXPECT_TRUE(left_in(arena.dir()).empty());
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists("/dev/shm/" + name)) << name;
  for (const std::string& name : kept) {
    EXPECT_TRUE(fs::exists("/dev/shm/" + name)) << name;
    fs::remove("/dev/shm/" + name);
  }
}
