#include "engine/worker_engine_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dosbox_engine_runner.h"
#include "platform/clock.h"
#include "platform/exit.h"
#include "platform/signals.h"
#include "support/scratch.h"

namespace {

// Workers written in sh that speak the protocol for runs without line ends in them: each
// run's capture gets its id, and the worker answers it at once.
const std::string kAnswers =
    "echo ready 1; while read -r kind id rest; do case $kind in "
    "run) echo $id > \"out.$id\"; echo \"done $id\";; stop) echo stopped;; esac; done";

// The worker command of the tests: a script of its own, run as sh -c script with "$@" what the
// runner gives every worker.
std::string command_of(const std::string& script) {
  write_whole("worker.sh", script + "\n");
  return "exec sh ./worker.sh";
}

EngineRun any_run() {
  EngineRun run;
  run.args = {"c", "-m01", "a.r"};
  return run;
}

// Whether a process of that id is there and not a zombie.
bool alive(long pid) {
  std::string stat = read_whole("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Whether it is gone within 5 s: a process killed is gone a moment after the kill.
bool gone_soon(long pid) {
  for (int tries = 0; tries < 5000; ++tries) {
    if (!alive(pid)) return true;
    usleep(1000);
  }
  return false;
}

class WorkerRunner : public SignalStateTest {};

}  // namespace

TEST_F(WorkerRunner, WorkersAreGivenTheWorkerTheFolderAndTheEngine) {
  {
    WorkerEngineRunner runner(command_of("echo \"$@\" > args; " + kAnswers), 1, "the worker",
                              "./the engine");
    RunHandle handle = 0;
    ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    EXPECT_EQ(runner.wait_any(kNoDeadline), handle);
  }
  EXPECT_EQ(read_whole("args"),
            "the worker " + std::filesystem::current_path().string() + " ./the engine\n");
}

TEST_F(WorkerRunner, EveryRunEndsOnceWhateverTheWorkers) {
  for (int workers : {1, 2, 5}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    WorkerEngineRunner runner(command_of(kAnswers), workers, "w");
    std::set<RunHandle> started, ended;
    for (int i = 0; i < 12; ++i) {
      RunHandle handle = 0;
      ASSERT_EQ(runner.start(any_run(), "cap" + std::to_string(i), handle), 0);
      started.insert(handle);
      if (i % 3 == 2) ended.insert(runner.wait_any(kNoDeadline));
    }
    while (ended.size() < started.size()) {
      const RunHandle handle = runner.wait_any(kNoDeadline);
      EXPECT_EQ(ended.count(handle), 0u);
      ended.insert(handle);
    }
    EXPECT_EQ(ended, started);
    for (RunHandle h : started)
      EXPECT_EQ(read_whole("out." + std::to_string(h)), std::to_string(h) + "\n");
  }
}

TEST_F(WorkerRunner, HowEachEngineEndedComesFromItsWorker) {
  struct Case {
    const char* title;
    const char* done;  // what the worker says after the id
    bool signalled;
    int code;
  } cases[] = {
      {"exited 0", " exited 0", false, 0},
      {"exited with a status", " exited 4", false, 4},
      {"killed by a signal", " killed 11", true, 11},
      {"a worker of the first protocol: taken as exited 0", "", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WorkerEngineRunner runner(
        command_of(std::string("echo ready ") + (*c.done ? "2" : "1") +
                   "; while read -r kind id rest; do echo \"done $id" + c.done + "\"; done"),
        1, "w");
    RunHandle handle = 0;
    ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    ASSERT_EQ(runner.wait_any(kNoDeadline), handle);
    const ProgramEnding ending = runner.ending(handle);
    EXPECT_EQ(ending.signalled, c.signalled);
    EXPECT_EQ(ending.code, c.code);
  }
}

TEST_F(WorkerRunner, ARunWhoseWorkerEndsGoesToAnother) {
  struct Case {
    const char* title;
    std::string lost_one;  // what the worker that fails does
  } cases[] = {
      {"it exits", "echo ready 1; read -r line; touch claimed/done; exit 3"},
      {"it is killed", "echo ready 1; read -r line; touch claimed/done; kill -KILL $$"},
      {"it cannot start the engine",
       "echo ready 1; read -r kind id rest; touch claimed/done; echo \"failed $id 2\"; cat"},
      {"it answers out of protocol",
       "echo ready 1; read -r line; touch claimed/done; echo nonsense; cat"},
      {"it answers another run",
       "echo ready 1; read -r kind id rest; touch claimed/done; echo \"done 99\"; cat"},
      {"it speaks another protocol",
       "touch claimed/done; echo ready " + std::to_string(kWorkerProtocol + 1) + "; cat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove_all("claimed");
    // The first worker to make the folder is the one that fails; the other two answer only
    // once it has failed, so that it is the first to be sent a run.
    const std::string script = "if mkdir claimed 2>/dev/null; then " + c.lost_one +
                               "; exit 0; fi; while [ ! -e claimed/done ]; do sleep 0.01; done; " +
                               kAnswers;
    WorkerEngineRunner runner(command_of(script), 3, "w");
    std::set<RunHandle> started, ended;
    for (int i = 0; i < 6; ++i) {
      RunHandle handle = 0;
      ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
      started.insert(handle);
    }
    while (ended.size() < started.size()) ended.insert(runner.wait_any(kNoDeadline));
    EXPECT_EQ(ended, started);
    EXPECT_EQ(runner.worker_pids().size(), 2u);
  }
}

TEST_F(WorkerRunner, WhenNoWorkerIsLeftTheWaitSaysWhy) {
  struct Case {
    const char* title;
    std::string script;
    std::string reason;
    bool dos = false;  // the engine is a DOS program
  } cases[] = {
      {"they exit", "echo ready 1; read -r line; exit 3", "l'ultimo e' terminato con lo stato 3"},
      {"they never start", "exit 127", "l'ultimo e' terminato con lo stato 127"},
      {"they are killed", "echo ready 1; read -r line; kill -KILL $$",
       "l'ultimo e' stato fermato dal segnale 9 (Killed)"},
      {"the engine cannot start", "echo ready 1; read -r kind id rest; echo \"failed $id 2\"; cat",
       "l'ultimo non riesce ad avviare il motore: file o cartella inesistente"},
      {"they speak another protocol", "echo ready " + std::to_string(kWorkerProtocol + 1) + "; cat",
       "l'ultimo parla un'altra versione del protocollo (vorlane-worker di un'altra versione di "
       "VORLANE?)"},
      {"they speak an earlier protocol, which runs no DOS engine", "echo ready 2; cat",
       "l'ultimo e' di una versione precedente, che non esegue il motore DOS (vorlane-worker di "
       "un'altra versione di VORLANE?)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WorkerEngineRunner runner(command_of(c.script), 2, "w", "./c.exe", kWorkerReadySeconds, c.dos);
    RunHandle handle = 0;
    ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    try {
      runner.wait_any(kNoDeadline);
      ADD_FAILURE() << "a run ended";
    } catch (const EngineRunnersLost& lost) {
      EXPECT_EQ(lost.reason, c.reason);
    }
    EXPECT_TRUE(runner.worker_pids().empty());
  }
}

TEST_F(WorkerRunner, AWorkerThatIsNotReadyInTimeIsLost) {
  struct Case {
    const char* title;
    std::string script;
    int runs;           // started, and all awaited
    std::size_t ended;  // of them, ended before no worker was left
    std::size_t kept;   // workers left at the end
  } cases[] = {
      {"none says ready", "exec sleep 300", 2, 0, 0},
      // The one that serves goes after its first run; the other never says ready.
      {"one says it, ends, and the other never does",
       "if mkdir claimed 2>/dev/null; then echo ready 1; read -r kind id rest; "
       "echo \"done $id\"; read -r line; exit 3; fi; exec sleep 300",
       3, 1, 0},
      {"one is ready late, within the bound", "sleep 0.3; " + kAnswers, 3, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::filesystem::remove_all("claimed");
    const uint64_t started = monotonic_ms();
    WorkerEngineRunner runner(command_of(c.script), 2, "w", "./c.exe", 2);
    RunHandle handle = 0;
    for (int i = 0; i < c.runs; ++i) ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    std::size_t ended = 0;
    try {
      while (ended < static_cast<std::size_t>(c.runs)) {
        runner.wait_any(kNoDeadline);
        ++ended;
      }
    } catch (const EngineRunnersLost& lost) {
      EXPECT_EQ(lost.reason, "l'ultimo non si e' detto pronto entro 2 s");
      EXPECT_GE(monotonic_ms() - started, 2000u);
    }
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(runner.worker_pids().size(), c.kept);
  }
}

TEST_F(WorkerRunner, ARunNoWorkerHasTakenIsNotOverdue) {
  WorkerEngineRunner runner(command_of("exec sleep 300"), 1, "w", "./c.exe", 1);
  RunHandle handle = 0;
  ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  // The deadline passes long before the bound: the bound, not the deadline, ends the wait.
  EXPECT_THROW(runner.wait_any(monotonic_ms() + 50), EngineRunnersLost);
}

TEST_F(WorkerRunner, AStopAskedWhileNoWorkerIsReadyEndsTheWaitAtOnce) {
  set_signals_deferred(true);  // a first signal asks for a save once the run under way ends
  {
    WorkerEngineRunner runner(command_of("exec sleep 300"), 2, "w");
    RunHandle handle = 0;
    ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    raise(SIGTERM);
    EXPECT_THROW(runner.wait_any(kNoDeadline), EngineRunnersNotReady);
  }
  forget_stop_request();
  // With a worker ready, the run under way ends first, as one here would.
  WorkerEngineRunner runner(command_of(kAnswers), 1, "w");
  RunHandle handle = 0;
  ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  EXPECT_EQ(runner.wait_any(kNoDeadline), handle);
  ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  raise(SIGTERM);
  EXPECT_EQ(runner.wait_any(kNoDeadline), handle);
}

TEST_F(WorkerRunner, StopAllStopsTheRunsAndKeepsTheWorkers) {
  // Workers that finish the first run at once and no other: they answer stop.
  const std::string slow =
      "echo ready 1; echo >> up; while read -r kind id rest; do case $kind in "
      "stop) echo stopped;; run) echo $id >> taken; [ $id = 1 ] && echo 'done 1';; esac; done";
  WorkerEngineRunner runner(command_of(slow), 2, "w");
  RunHandle handle = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  // Both ready before the first wait, so that it hears them both at once.
  for (int tries = 0; tries < 20000 && read_whole("up").size() < 2; ++tries) usleep(1000);
  EXPECT_EQ(runner.wait_any(kNoDeadline), 1u);
  // Runs 2 and 3 are under way on the two workers; run 4 waits for one of them.
  runner.stop_all();
  EXPECT_EQ(runner.worker_pids().size(), 2u);
  // Run 4 was dropped with the others: the next one goes to a free worker at once.
  ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  for (int tries = 0; tries < 20000 && read_whole("taken").size() < 8; ++tries) usleep(1000);
  std::multiset<std::string> taken;
  std::istringstream ids(read_whole("taken"));
  for (std::string id; ids >> id;) taken.insert(id);
  EXPECT_EQ(taken, (std::multiset<std::string>{"1", "2", "3", "5"}));
}

// A wait with a deadline gives up once it has passed; the run stays on its worker until
// stopped, and the worker is kept.
TEST_F(WorkerRunner, AWaitGivesUpAtItsDeadlineLeavingTheRunUnderWay) {
  const std::string silent =
      "echo ready 1; while read -r kind id rest; do case $kind in "
      "stop) echo stopped;; run) echo $id >> taken;; esac; done";
  WorkerEngineRunner runner(command_of(silent), 1, "w");
  RunHandle handle = 0;
  ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  const uint64_t asked = monotonic_ms() + 100;
  EXPECT_EQ(runner.wait_any(asked), kNoRunEnded);
  EXPECT_GE(monotonic_ms(), asked);
  runner.stop_all();
  EXPECT_EQ(runner.worker_pids().size(), 1u);
  EXPECT_EQ(read_whole("taken"), "1\n");
}

TEST_F(WorkerRunner, NothingOfTheWorkersOutlivesTheRunner) {
  struct Case {
    const char* title;
    std::string script;
  } cases[] = {
      {"a worker that ends with its input", "sleep 300 & echo $! >> left; " + kAnswers},
      {"a worker that does not", "echo ready 1; sleep 300 & echo $! >> left; exec sleep 300"},
      {"a worker that ignores TERM too",
       "trap '' TERM; echo ready 1; sleep 300 & echo $! >> left; while :; do sleep 1; done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    std::remove("left");
    std::vector<long> workers;
    {
      WorkerEngineRunner runner(command_of(c.script), 2, "w");
      workers = runner.worker_pids();
      // Both children there before the end: a worker not yet heard to be ready is ended at once.
      auto lines = [] {
        const std::string text = read_whole("left");
        return std::count(text.begin(), text.end(), '\n');
      };
      for (int tries = 0; tries < 20000 && lines() < 2; ++tries) usleep(1000);
    }
    std::vector<long> left;
    std::istringstream pids(read_whole("left"));
    for (long pid; pids >> pid;) left.push_back(pid);
    EXPECT_EQ(left.size(), 2u);
    for (long pid : workers) EXPECT_FALSE(alive(pid)) << pid;  // reaped
    for (long pid : left) EXPECT_TRUE(gone_soon(pid)) << pid;
  }
}

TEST_F(WorkerRunner, AFatalSignalEndsTheWorkersAndTheWait) {
  WorkerEngineRunner runner(command_of("echo ready 1; while read -r kind id rest; do :; done"), 2,
                            "w");
  RunHandle handle = 0;
  ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
  const std::vector<long> workers = runner.worker_pids();
  raise(SIGQUIT);
  EXPECT_THROW(runner.wait_any(kNoDeadline), Interrupted);
  EXPECT_TRUE(runner.worker_pids().empty());
  for (long pid : workers) EXPECT_FALSE(alive(pid)) << pid;
}

namespace {

// Workers that run a DOS engine in batches as far as the runner can tell: of protocol 4, each
// wanting four runs; they note every run they are sent in "got.PID" and answer none.
const std::string kHolding =
    "echo ready 4; echo want 4; echo >> up; while read -r kind id rest; do case $kind in "
    "run) echo $id >> got.$$;; stop) echo stopped;; esac; done";

// What each worker was sent, in the order it came.
std::vector<std::vector<std::string>> runs_got() {
  std::vector<std::vector<std::string>> got;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (!entry.path().filename().string().starts_with("got.")) continue;
    std::istringstream ids(read_whole(entry.path().string()));
    got.emplace_back();
    for (std::string id; ids >> id;) got.back().push_back(id);
  }
  std::sort(got.begin(), got.end());
  return got;
}

void wait_for_lines(const std::string& name, std::size_t lines) {
  for (int tries = 0; tries < 20000; ++tries) {
    const std::string text = read_whole(name);
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) return;
    usleep(1000);
  }
}

}  // namespace

TEST_F(WorkerRunner, ADosEngineGoesInBatchesToTheWorkersThatTakeThemSharedAmongThem) {
  struct Case {
    const char* title;
    std::string script;
    int runs;
    std::vector<std::vector<std::string>> got;  // by worker, sorted
  } cases[] = {
      // Each its share of the runs, in their order: no worker holds several while another has
      // none; the least busy takes the next.
      {"as many as they want, once shared", kHolding, 6, {{"1", "3", "5"}, {"2", "4", "6"}}},
      {"no more than they want", kHolding, 12, {{"1", "3", "5", "7"}, {"2", "4", "6", "8"}}},
      // A worker of the protocol before runs the DOS engine one run at a time.
      {"one at a time on a worker of the protocol before",
       "echo ready 3; echo >> up; while read -r kind id rest; do echo $id >> got.$$; done",
       6,
       {{"1"}, {"2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename().string().starts_with("got.")) std::filesystem::remove(entry);
    std::remove("up");
    WorkerEngineRunner runner(command_of(c.script), 2, "w", "./c.exe", kWorkerReadySeconds, true);
    EXPECT_EQ(runner.runs_at_once(2), 2 * kMostDosBatchRuns);
    // Both ready before the runs start, so that the first wait hears them both at once.
    wait_for_lines("up", 2);
    RunHandle handle = 0;
    for (int i = 0; i < c.runs; ++i) ASSERT_EQ(runner.start(any_run(), "L", handle), 0);
    EXPECT_EQ(runner.wait_any(monotonic_ms() + 300), kNoRunEnded);
    std::size_t sent = 0;
    for (const auto& runs : c.got) sent += runs.size();
    for (int tries = 0; tries < 5000; ++tries) {
      std::size_t got = 0;
      for (const auto& runs : runs_got()) got += runs.size();
      if (got >= sent) break;
      usleep(1000);
    }
    EXPECT_EQ(runs_got(), c.got);
  }
}

TEST_F(WorkerRunner, ABatchedRunCountsFromItsBeganOrFromTheEndOfTheRunBeforeIt) {
  // One worker that says run 1 began once it has all three, then ends it on "go".
  const std::string script =
      "echo ready 4; echo want 4; read -r l1; read -r l2; read -r l3; echo began 1; "
      "while [ ! -e go ]; do sleep 0.01; done; echo 'done 1 exited 0'; exec cat >/dev/null";
  WorkerEngineRunner runner(command_of(script), 1, "w", "./c.exe", kWorkerReadySeconds, true);
  RunHandle first = 0, second = 0, third = 0;
  ASSERT_EQ(runner.start(any_run(), "L1", first), 0);
  ASSERT_EQ(runner.start(any_run(), "L2", second), 0);
  ASSERT_EQ(runner.start(any_run(), "L3", third), 0);
  const uint64_t before = monotonic_ms();
  EXPECT_EQ(runner.began_ms(first), kNoDeadline);  // no worker has it yet
  // Until the began is heard, the first is counted from when it was sent.
  while (runner.began_ms(first) == kNoDeadline || runner.began_ms(first) < before) {
    ASSERT_LT(monotonic_ms(), before + 20000);
    EXPECT_EQ(runner.wait_any(monotonic_ms() + 10), kNoRunEnded);
  }
  EXPECT_EQ(runner.began_ms(second), kNoDeadline);
  EXPECT_EQ(runner.began_ms(third), kNoDeadline);
  write_whole("go", "");
  EXPECT_EQ(runner.wait_any(kNoDeadline), first);
  const uint64_t ended = monotonic_ms();
  // The second's began may come later: meanwhile it counts from the first's end.
  EXPECT_NE(runner.began_ms(second), kNoDeadline);
  EXPECT_LE(runner.began_ms(second), ended);
  EXPECT_GE(runner.began_ms(second), before);
  EXPECT_EQ(runner.began_ms(third), kNoDeadline);
}
