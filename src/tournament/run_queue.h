#pragma once
// Engine runs started ahead, in schedule order, and taken back strictly in that order, so that
// a tournament with several runs at once is exactly the one that runs them one at a time.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "engine/command_line.h"
#include "engine/engine_runner.h"
#include "record/tournament.h"

/// StartedRun::result of a run whose engine started.
constexpr int kRunStarted = 0;
/// StartedRun::result of a run whose line is too long to start; any other value than these two
/// is the errno that kept its engine from starting.
constexpr int kRunLineTooLong = -1;

/// RunQueue's ahead when the queue chooses it: larger than width.
constexpr int kDefaultAhead = 0;

/// One engine run started ahead (or refused), with what it changed.
struct StartedRun {
  uint32_t encounter = 0;             // encounter of the run
  int run_index = 0;                  //   and its index among the encounter's runs
  uint64_t number = 0;                // its place among the runs the queue started, from 0
  std::vector<uint8_t> seats_before;  // its seat bytes before this run's shuffle
  std::vector<uint8_t> seats;         // its seat order in this run
  uint32_t random_before = 0;         // the generator's state before the shuffle
  EngineRun run;                      // the command line, its arguments and environment
  std::string capture;                // the file that receives its output, read when taken
  int capture_fd = -1;                // once taken: the capture open for reading, or -1 (by name)
  ProgramEnding ending;               // once taken: how its engine ended
  RunnerFailure failure;              //   and whether what ran it failed first
  RunHandle handle = 0;               // the runner's name for it
  bool under_way = false;             // started and not yet seen to end
  int result = 0;                     // kRunStarted, kRunLineTooLong, or the errno of the start
  uint64_t started_ms = 0;            // when it started (monotonic_ms), with a time limit
};

/// Thrown by take_next_run when the run it waits for has been under way longer than the
/// queue's time limit (a hung engine). The run is left under way with those started ahead, for
/// forget_runs_ahead to stop.
struct EngineRunOverdue {
  std::vector<uint8_t> seats;  // the overdue run's seat order
};

/// The runs started ahead and where the next one to start lies.
struct RunQueue {
  /// Runs up to width engine runs at once through runner, and starts runs up to `ahead` places
  /// after the one to be taken next, so that a long run does not hold up the others (0: the
  /// default, larger than width). With width > 1 each run writes a capture of its own in folder,
  /// read from there; one at a time every run writes latest itself (folder is then not used).
  /// A run under way longer than time_limit_ms (0: no limit) when its turn comes is overdue.
  RunQueue(const ModeProfile& profile, std::string base, int width, EngineRunner& runner,
           std::string folder, std::string latest, int ahead = kDefaultAhead,
           uint64_t time_limit_ms = 0);
  /// Stops the runs still under way and leaves the capture of the run taken last in latest.
  ~RunQueue();
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  const ModeProfile& profile;
  const std::string base;    // the engine line's base
  const int width;           // engine runs at once; 1 runs them one at a time into latest
  const int ahead;           // most runs started and not yet taken; 1 one at a time
  EngineRunner& runner;      // where the runs start and end
  const std::string folder;  // the captures of runs started ahead, when width > 1
  const std::string latest;  // the capture of the run taken last, one at a time; with width
                             //   > 1 where it goes when the queue stops
  std::vector<std::string> captures;  // with width > 1: the capture names made so far, at most
                                      //   ahead + 1
  std::vector<std::size_t>
      free_captures;            // those of them no run holds, the one freed last at the end
  std::deque<StartedRun> runs;  // started and not yet taken, oldest first
  std::vector<std::pair<RunHandle, uint64_t>> under_way;  // handle and number of each run
                                                          //   under way
  uint32_t next_encounter = 0;                            // the next run to start: its encounter
  int next_run_index = 0;     //   and its index among the encounter's runs
  uint64_t started = 0;       // runs started so far: the number of the next
  std::string taken_capture;  // with width > 1: the capture of the run taken last, if any

  const uint64_t time_limit_ms;  // how long a run may be under way; 0 for ever
};

/// Runs the look-ahead of a queue of width engine runs at once holds by default.
int default_look_ahead(int width);
/// Waits for the next run in schedule order (encounter t.current), starting runs ahead
/// meanwhile, and gives it with its output in its capture; its result is 0, or why it could not
/// be started. Its seats are its own: the schedule entry holds the last started run's, as one
/// at a time would leave it. Its capture stays as it is until the next call. Throws
/// EngineRunOverdue when that run passes the time limit: only the run awaited counts, so that a
/// tournament stops where one at a time would stop it, whatever runs at once.
StartedRun take_next_run(Tournament& t, RunQueue& queue);
/// The generator's state as one run at a time holds it after the runs taken so far: before the
/// oldest run started ahead, or the generator's own with none. What a save taken while runs go
/// on ahead writes, its seats being those runs' seats_before.
uint32_t random_state_taken(const RunQueue& queue);
/// Stops the runs started ahead and gives their encounters' seat bytes and the generator the
/// state they had before, so that the tournament can be saved or go on as if they never began;
/// the capture of the run taken last goes to latest, as one at a time leaves it.
void forget_runs_ahead(Tournament& t, RunQueue& queue);
