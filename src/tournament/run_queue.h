#pragma once
// Engine runs started ahead, in schedule order, and taken back strictly in that order, so that
// a tournament with several runs at once is exactly the one that runs them one at a time.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "tournament/tournament.h"

/// One engine run started ahead (or refused), with what it changed.
struct StartedRun {
  uint32_t encounter = 0;             // encounter of the run
  std::vector<uint8_t> seats_before;  // its seat bytes before this run's shuffle
  std::vector<uint8_t> seats;         // its seat order in this run
  uint32_t random_before = 0;         // the generator's state before the shuffle
  EngineRun run;                      // the command line and its arguments
  std::string capture;                // the file that receives its output
  long pid = 0;                       // the running engine; 0 once it has ended
  int result = 0;                     // start_engine's verdict: 0, -1 too long, or an errno
};

/// The runs under way and where the next one to start lies.
struct RunQueue {
  RunQueue(const ModeProfile& profile, std::string base, int width);
  ~RunQueue();
  RunQueue(const RunQueue&) = delete;
  RunQueue& operator=(const RunQueue&) = delete;

  const ModeProfile& profile;
  const std::string base;       // the engine line's base
  const int width;              // engine runs at once; 1 runs them one at a time into L
  std::string folder;           // private folder of the captures when width > 1
  std::deque<StartedRun> runs;  // started ahead, oldest first
  uint32_t next_encounter = 0;  // the next run to start: its encounter
  int next_run_index = 0;       //   and its index among the encounter's runs
  uint64_t started = 0;         // runs started so far, to name their captures
};

/// Waits for the next run in schedule order (encounter t.current), starting runs ahead
/// meanwhile; puts its seat order back in the schedule and its output in L. Returns its
/// verdict: 0, or what start_engine gives for a run that could not be started.
int take_next_run(Tournament& t, RunQueue& queue, EngineRun& run);
/// Stops the runs started ahead and gives their encounters' seat bytes and the generator the
/// state they had before, so that the tournament can be saved or go on as if they never began.
void forget_runs_ahead(Tournament& t, RunQueue& queue);
