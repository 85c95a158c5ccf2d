// Engine runs on workers (-w) give exactly the tournament of one run at a time, a lost worker's
// run goes to another, and a tournament with no worker left is saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "support/save_text.h"

namespace fs = std::filesystem;

namespace {

// The processes at work in the arena (their working folder), zombies aside; with a name, only
// the programs of that name.
std::vector<pid_t> processes_in(const Arena& arena, const std::string& name = "") {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::error_code error;
    if (fs::read_symlink(entry.path() / "cwd", error) != arena.dir()) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string pid, comm, state;
    if (!(stat >> pid >> comm >> state) || state == "Z") continue;
    if (!name.empty() && comm != "(" + name + ")") continue;
    pids.push_back(static_cast<pid_t>(std::atoi(pid.c_str())));
  }
  return pids;
}

// Whether nothing is at work in the arena any more, waiting a while for killed ones to go.
bool nothing_left_in(const Arena& arena) {
  for (int tries = 0; tries < 3000; ++tries) {
    if (processes_in(arena).empty()) return true;
    usleep(1000);
  }
  return false;
}

std::vector<std::string> with(const ModeCase& c, std::vector<std::string> more) {
  std::vector<std::string> args = c.switches;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The processes under pid (its children, theirs, and so on), zombies aside, in the order of
// their numbers.
std::vector<pid_t> descendants_of(pid_t pid) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // every process with its parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string comm, state;
    pid_t id = 0, parent = 0;
    if (stat >> id >> comm >> state >> parent && state != "Z") parents.emplace_back(id, parent);
  }
  std::vector<pid_t> found = {pid};
  for (std::size_t i = 0; i < found.size(); ++i)
    for (const auto& [id, parent] : parents)
      if (parent == found[i]) found.push_back(id);
  found.erase(found.begin());
  std::sort(found.begin(), found.end());
  return found;
}

// Kills the arena's workers with SIGKILL, once the engine has started `after` runs: `all`
// of them over and over until stopped, else one. with_run: one worker with its run under way,
// by SIGTERM to it and every process under it in the order of their numbers, as Slurm ends a
// cancelled job step, the worker going on once its engine has ended.
class WorkerKiller {
 public:
  WorkerKiller(const Arena& arena, std::size_t after, bool all, bool with_run = false)
      : thread_([this, &arena, after, all, with_run] {
          while (!stop_ && arena.engine_runs().size() < after) usleep(500);
          while (!stop_) {
            for (pid_t pid : processes_in(arena, "vorlane-worker")) {
              if (with_run) {
                // Held meanwhile, as a loaded machine may hold it: it sees both ends at once.
                kill(pid, SIGSTOP);
                const std::vector<pid_t> under = descendants_of(pid);
                // Its guard is always there: a run under way adds the engine.
                if (under.size() < 2) {
                  kill(pid, SIGCONT);
                  continue;
                }
                if (kill(pid, SIGTERM) == 0) ++killed_;
                for (pid_t process : under) kill(process, SIGTERM);
                for (int tries = 0; tries < 5000 && descendants_of(pid).size() > 1; ++tries)
                  usleep(1000);
                kill(pid, SIGCONT);
                return;
              }
              if (kill(pid, SIGKILL) == 0) ++killed_;
              if (!all) return;
            }
            usleep(500);
          }
        }) {}
  ~WorkerKiller() { finish(); }
  WorkerKiller(const WorkerKiller&) = delete;
  WorkerKiller& operator=(const WorkerKiller&) = delete;
  // Stops killing; how many were killed.
  int finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return killed_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> killed_{0};
  std::thread thread_;
};

constexpr const char* kLost = "Nessun lavoratore di -w e' rimasto per eseguire il motore: ";

}  // namespace

TEST(Workers, RunsOnWorkersGiveTheTournamentOfOneAtATime) {
  for (const ModeCase& c : kModeCases) {
    for (const char* width : {"-j=8", "-j=1"}) {
      SCOPED_TRACE(std::string(c.title) + ", " + width);
      Arena one, many;
      write_seated_tournament(one, c, "seated\n");
      write_seated_tournament(many, c, "seated\n");
      ASSERT_EQ(run_vorlane(one, with(c, {"-s=9"}), "x").status, 0);
      RunResult run = run_vorlane(many, with(c, {"-s=9", width, "-w=env"}), "x");
      ASSERT_EQ(run.status, 0) << run.out;
      for (const char* file : {"scores.txt", c.log_file, "counter.txt"})
        EXPECT_EQ(alike_part(file, one.read(file)), alike_part(file, many.read(file))) << file;
      auto one_runs = one.engine_runs(), many_runs = many.engine_runs();
      std::sort(one_runs.begin(), one_runs.end());
      std::sort(many_runs.begin(), many_runs.end());
      EXPECT_EQ(one_runs, many_runs);
      EXPECT_TRUE(nothing_left_in(many));
    }
  }
}

TEST(Workers, ASaveWithRunsOnWorkersResumesWithoutThemToTheSameEnd) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    Arena one, many;
    // Engines that take a while, so that runs are under way on the workers at the S.
    write_seated_tournament(one, c, "seated\nsleep 10\n");
    write_seated_tournament(many, c, "seated\nsleep 10\n");
    // The title key, three keys that force updates, then S after the fourth encounter.
    ASSERT_EQ(run_vorlane(one, with(c, {"-s=4"}), "xabcS").status, 0);
    RunResult saved = run_vorlane(many, with(c, {"-s=4", "-j=8", "-w=env"}), "xabcS");
    ASSERT_EQ(saved.status, 0) << saved.out;
    EXPECT_TRUE(nothing_left_in(many));
    for (const char* file : {c.save_file, c.log_file, "counter.txt", "upd.txt"})
      EXPECT_EQ(alike_part(file, one.read(file)), alike_part(file, many.read(file))) << file;
    // Resumed one at a time without -w: the same end.
    ASSERT_EQ(run_vorlane(one, c.switches, "xy").status, 0);
    ASSERT_EQ(run_vorlane(many, c.switches, "xy").status, 0);
    for (const char* file : {"scores.txt", c.log_file, "counter.txt"})
      EXPECT_EQ(alike_part(file, one.read(file)), alike_part(file, many.read(file))) << file;
  }
}

TEST(Workers, QuitOnWorkersEndsAsOneAtATime) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    Arena one, many;
    write_seated_tournament(one, c, "seated\n");
    write_seated_tournament(many, c, "seated\nsleep 10\n");
    // The title key, a key that forces an update, then Q after the second encounter.
    ASSERT_EQ(run_vorlane(one, with(c, {"-s=6"}), "xaQ").status, 0);
    RunResult run = run_vorlane(many, with(c, {"-s=6", "-j=8", "-w=env"}), "xaQ");
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* file : {"scores.txt", c.log_file, "counter.txt"})
      EXPECT_EQ(alike_part(file, one.read(file)), alike_part(file, many.read(file))) << file;
    EXPECT_TRUE(nothing_left_in(many));
  }
}

TEST(Workers, ASignalStopsTheWorkersWithTheTournament) {
  struct Signal {
    int number;
    int status;
    bool saved;
  } signals[] = {{SIGINT, 0, true}, {SIGTERM, 0, true}, {SIGQUIT, 255, false}};
  for (const Signal& s : signals) {
    SCOPED_TRACE(strsignal(s.number));
    Arena arena;
    // Runs long enough for the signal to come half-way: 35 of 200 ms on 4 workers.
    write_seated_tournament(arena, kModeCases[0], "sleep 200\n");
    PtyResult run = run_vorlane_pty(
        arena, {"-j=4", "-w=env"},
        {{"Premi un tasto", "x"}, {"shareware", "", 0, 300}, {"", "", s.number, 0}});
    EXPECT_EQ(run.status, s.status) << run.out;
    EXPECT_TRUE(run.mode_restored);
    EXPECT_EQ(arena.exists("incontri.dat"), s.saved);
    EXPECT_FALSE(arena.exists("c.exe"));
    EXPECT_TRUE(nothing_left_in(arena));
  }
}

// A worker lost half-way loses nothing: its run goes to another worker. Ended together with its
// engine, it is lost with its run, the engine's end by that signal no flawed run.
TEST(Workers, AWorkerKilledHalfWayChangesNothing) {
  const struct {
    const char* title;
    bool with_run;
  } kills[] = {{"SIGKILL", false}, {"with its run, as Slurm ends a cancelled step", true}};
  for (const ModeCase& c : kModeCases) {
    for (const auto& k : kills) {
      SCOPED_TRACE(std::string(c.title) + ", " + k.title);
      Arena one, many;
      // The engine's pause changes no result: one at a time goes without it.
      write_seated_tournament(one, c, "seated\n");
      write_seated_tournament(many, c, "seated\nsleep 20\n");
      ASSERT_EQ(run_vorlane(one, with(c, {"-s=3"}), "x").status, 0);
      WorkerKiller killer(many, 10, false, k.with_run);
      RunResult run = run_vorlane(many, with(c, {"-s=3", "-j=4", "-w=env"}), "x");
      EXPECT_EQ(killer.finish(), 1);
      ASSERT_EQ(run.status, 0) << run.out;
      for (const char* file : {"scores.txt", c.log_file, "counter.txt"})
        EXPECT_EQ(alike_part(file, one.read(file)), alike_part(file, many.read(file))) << file;
      EXPECT_TRUE(nothing_left_in(many));
    }
  }
}

TEST(Workers, WithNoWorkerLeftTheTournamentIsSavedAndResumesToTheSameEnd) {
  struct Lost {
    const char* title;
    const char* command;
    std::size_t after;  // engine runs before every worker is killed; 0: none is killed
    const char* reason;
    const char* ready = "-p=60";  // the time a worker has to say it is ready
  } losses[] = {
      {"every worker killed half-way", "-w=env", 6, "l'ultimo e' terminato con lo stato 137."},
      {"a command that fails at once", "-w=false", 0, "l'ultimo e' terminato con lo stato 1."},
      // As a job step that is never made: the worker never starts.
      {"workers that never say they are ready", "-w=sleep 1000 #", 0,
       "l'ultimo non si e' detto pronto entro 1 s.", "-p=1"},
  };
  for (const ModeCase& c : kModeCases) {
    for (const Lost& lost : losses) {
      SCOPED_TRACE(std::string(c.title) + ", " + lost.title);
      // Results that follow the robots whatever their seats: the resumed tournament shuffles
      // its seats anew, and must still end with the scores of one that never stopped.
      Arena one, many;
      write_seated_tournament(one, c, "");
      write_seated_tournament(many, c, "sleep 20\n");
      ASSERT_EQ(run_vorlane(one, with(c, {"-s=5"}), "x").status, 0);
      std::unique_ptr<WorkerKiller> killer;
      if (lost.after > 0) killer = std::make_unique<WorkerKiller>(many, lost.after, true);
      RunResult run = run_vorlane(many, with(c, {"-s=5", "-j=4", lost.command, lost.ready}), "x");
      const int killed = killer ? killer->finish() : 0;
      EXPECT_EQ(run.status, 255);
      EXPECT_NE(run.out.find(std::string(kLost) + lost.reason), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("salvata nel file  " +
                             std::string(c.save_file[0] == 'f' ? "F2F.DAT" : "INCONTRI.DAT")),
                std::string::npos)
          << run.out;
      EXPECT_EQ(killed > 0, lost.after > 0);
      EXPECT_FALSE(many.exists("c.exe"));
      EXPECT_TRUE(nothing_left_in(many));
      RunResult resumed = run_vorlane(many, with(c, {"-j=4"}), "xy");
      ASSERT_EQ(resumed.status, 0) << resumed.out;
      EXPECT_EQ(one.read("scores.txt"), many.read("scores.txt"));
    }
  }
}

TEST(Workers, ASignalWhileNoWorkerIsReadySavesAtOnce) {
  for (const ModeCase& c : kModeCases) {
    SCOPED_TRACE(c.title);
    Arena one, many;
    write_seated_tournament(one, c, "");
    write_seated_tournament(many, c, "");
    ASSERT_EQ(run_vorlane(one, with(c, {"-s=8"}), "x").status, 0);
    // Workers that never start, and the whole minute they have to: the signal does not wait.
    // -n: the trial runs would wait that minute before the encounters.
    PtyResult run =
        run_vorlane_pty(many, with(c, {"-s=8", "-j=4", "-w=sleep 1000 #", "-n"}),
                        {{"Premi un tasto", "x"}, {"shareware", "", 0, 100}, {"", "", SIGTERM, 0}});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Situazione salvata nel file"), std::string::npos) << run.out;
    EXPECT_TRUE(run.mode_restored);
    EXPECT_FALSE(many.exists("c.exe"));
    EXPECT_TRUE(nothing_left_in(many));
    RunResult resumed = run_vorlane(many, c.switches, "xy");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(one.read("scores.txt"), many.read("scores.txt"));
  }
}

TEST(Workers, WithoutTheWorkerProgramNothingStarts) {
  Arena arena;
  arena.robot("a.r", {1});
  arena.robot("b.r", {1});
  arena.write("rob.txt", command_file(1, {"a.r", "b.r"}));
  // vorlane alone in a folder, no vorlane-worker beside it.
  const std::string alone = arena.dir() + "-bin";
  fs::create_directory(alone);
  fs::copy_file(VORLANE_BIN, alone + "/vorlane");
  const std::string command = "cd '" + arena.dir() + "' && '" + alone +
                              "/vorlane' -j=2 -w=env </dev/null >out.txt; echo $? > status.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  fs::remove_all(alone);
  EXPECT_EQ(arena.read("status.txt"), "255\n");
  EXPECT_EQ(arena.read("out.txt"),
            "Manca il programma vorlane-worker accanto a vorlane: -w non puo' avviare i "
            "lavoratori\n");
  EXPECT_FALSE(arena.exists("c.exe"));
  EXPECT_TRUE(arena.engine_runs().empty());
}
