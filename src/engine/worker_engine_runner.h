#pragma once
// Engine runs on workers: vorlane-worker programs that VORLANE starts through a command of the
// user's (-w), here or on the nodes of a cluster, and talks to over pipes
// (engine/worker_protocol.h).
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_runner.h"
#include "engine/worker_protocol.h"

/// The worker program installed beside this program (vorlane-worker in the same folder), or ""
/// when there is none that can be run.
std::string find_worker_program();

/// The seconds a worker has by default to say it is ready: a job step of Slurm starts in well
/// under one, a worker program on a slow shared file system in a few.
constexpr int kWorkerReadySeconds = 60;

/// Sends every run to a free worker, one run at a time each (as many as it wants, for a DOS
/// engine on a worker that runs them in batches); a run whose worker ends is sent again to
/// another, and wait_any throws EngineRunnersLost once none is left. A worker that has not
/// said it is ready ready_seconds after its start counts as lost.
class WorkerEngineRunner final : public EngineRunner {
 public:
  /// Starts count workers, each through /bin/sh -c 'command "$@"' with "$@" the worker
  /// program, the current folder and engine (the program the worker runs there), each in a
  /// process group of its own with our standard error. With dos_engine the engine is a DOS
  /// program, which only workers of kOldestDosWorkerProtocol on run.
  WorkerEngineRunner(const std::string& command, int count, const std::string& worker_program,
                     const std::string& engine = "./c.exe", int ready_seconds = kWorkerReadySeconds,
                     bool dos_engine = false);
  /// Stops every worker: their input closed, then TERM and KILL to their process groups for
  /// those still there after a while.
  ~WorkerEngineRunner() override;
  WorkerEngineRunner(const WorkerEngineRunner&) = delete;
  WorkerEngineRunner& operator=(const WorkerEngineRunner&) = delete;

  /// Queues the run for the next free worker; always 0.
  int start(const EngineRun& run, const std::string& capture, RunHandle& handle) override;
  /// Also throws EngineRunnersNotReady when a signal has asked for a stop and no worker has
  /// said it is ready; while none has, the deadline is not looked at (no run is under way).
  RunHandle wait_any(uint64_t deadline_ms) override;
  /// Has every worker stop its run and waits for their answers; the workers stay.
  void stop_all() override;
  ProgramEnding ending(RunHandle handle) override;
  /// What a worker said of the DOSBox that failed under the run, when it did.
  RunnerFailure failure(RunHandle handle) override;
  bool runs_dos_engine() const override { return dos_engine_; }
  /// With a DOS engine, enough runs for a full batch on every worker.
  int runs_at_once(int slots) const override;
  /// When its worker said its engine began, or the run became the oldest its worker holds;
  /// kNoDeadline for a run of a DOS engine that waits for its turn.
  uint64_t began_ms(RunHandle handle) override;

  /// The process ids of the workers still there (the shells that started them).
  std::vector<long> worker_pids() const;

 private:
  enum class State {
    Starting,  // not yet ready
    Serving,   // ready: sent runs up to the most it takes
    Stopping,  // told to stop; waiting for its stopped
  };
  struct Worker {
    long pid = 0;
    int to = -1;        // its standard input
    int from = -1;      // its standard output
    std::string input;  // what it said, not yet taken as answers
    State state = State::Starting;
    uint64_t protocol = 0;       // once ready
    std::deque<RunHandle> runs;  // sent and not yet answered, oldest first
    std::size_t want = 1;        // the runs it would hold at once, when it batches them
    uint64_t front_since = 0;    // when the oldest of its runs became so
    uint64_t ready_by = 0;       // when starting: the monotonic time by which it must be ready
    bool lost = false;   // to be ended: it ended, failed, spoke out of turn or never started
    std::string reason;  // why, when known before its end
  };

  // Takes what a worker said; marks it lost at its end or on an answer out of turn.
  void read_from(Worker& worker);
  void take_answer_of(Worker& worker, const WorkerAnswer& answer);
  // Whether it runs a DOS engine's runs in batches, several sent to it at once.
  bool batches(const Worker& worker) const;
  // Sends waiting runs to the workers with room for them, each its requests in one write.
  void dispatch();
  // Ends the lost workers; their runs go back to the waiting ones.
  void drop_lost();
  // One wait for what the workers say, at most timeout_ms (-1: no bound) and no later than the
  // first ready_by, then acts on it; a worker still starting past its ready_by is lost.
  void wait_round(int timeout_ms);
  void end_every_worker();

  std::string engine_;
  int ready_seconds_;
  bool dos_engine_;
  std::vector<Worker> workers_;
  std::map<RunHandle, std::string> requests_;    // every run under way: its request line
  std::deque<RunHandle> waiting_;                // runs on no worker yet, oldest first
  std::deque<RunHandle> ended_;                  // ended runs not yet returned by wait_any
  std::map<RunHandle, ProgramEnding> endings_;   // how ended runs ended, until asked
  std::map<RunHandle, RunnerFailure> failures_;  // the DOSBoxes that failed under runs, until asked
  std::map<RunHandle, uint64_t> began_;          // runs under way whose worker said they began:
                                                 //   when that was heard
  RunHandle next_handle_ = 1;
  std::string last_loss_;  // why the last worker to go went
};
