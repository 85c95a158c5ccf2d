#pragma once
// The seam where engine runs start and end: the local engine behind it in the program, a fake
// in the tests, and any other place that can run the engine.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/command_line.h"
#include "platform/process.h"

/// Names one started run until it has been returned by wait_any.
using RunHandle = uint64_t;
/// What wait_any returns when its deadline has passed with no run ended: no run's handle.
constexpr RunHandle kNoRunEnded = 0;
/// A deadline of wait_any that never comes.
constexpr uint64_t kNoDeadline = UINT64_MAX;

/// Thrown by wait_any when nothing is left that can run the engine (every worker has ended):
/// the runs under way are forgotten; reason says why, in Italian.
struct EngineRunnersLost {
  std::string reason;
};

/// Thrown by wait_any when a stop has been asked (a first signal, which waits for the run under
/// way) while no run can end, nothing that runs the engine having started yet (no worker of
/// -w has said it is ready): the caller saves and stops without waiting for one.
struct EngineRunnersNotReady {};

/// How the program that ran a run's engine failed (a DOSBox that ended with an error before the
/// run was seen to end), when it did.
struct RunnerFailure {
  bool failed = false;
  std::vector<std::string> last_lines;  // what it wrote last, one line each
};

/// Starts engine runs and tells which has ended; the run queue is its only user.
class EngineRunner {
 public:
  virtual ~EngineRunner() = default;
  /// Starts run with its standard output going to the file capture, empty, and sets handle.
  /// Returns 0 once started, or the errno that kept it from starting. The runner may keep the
  /// file open for the next run of that name until stop_all: it is not to be removed or
  /// renamed meanwhile.
  virtual int start(const EngineRun& run, const std::string& capture, RunHandle& handle) = 0;
  /// Waits until one run under way has ended, its capture complete, and returns its handle;
  /// kNoRunEnded once deadline_ms (on monotonic_ms's clock, or kNoDeadline) has passed with
  /// none ended, the runs left as they are. Only called with a run under way. When the signals
  /// call for a fatal stop, stops every run and throws Interrupted; when nothing is left that
  /// can run them, throws EngineRunnersLost; when a stop is asked and none of them can
  /// start, EngineRunnersNotReady.
  virtual RunHandle wait_any(uint64_t deadline_ms) = 0;
  /// Stops every run under way; none of them is returned by wait_any afterwards. Their
  /// captures, and those of runs ended before, may then be removed or renamed.
  virtual void stop_all() = 0;
  /// The capture of a run that wait_any has returned, open for reading from its start, for the
  /// caller to close; -1 (the default) when it is to be opened by its name. Asked once a run.
  virtual int take_capture(RunHandle) { return -1; }
  /// How the engine of a run that wait_any has returned ended; an exit with status 0 when the
  /// runner cannot tell (the default). Asked once a run.
  virtual ProgramEnding ending(RunHandle) { return {}; }
  /// Whether the program that ran the engine of a run that wait_any has returned failed before
  /// the run was seen to end, and its last lines; none (the default) when the engine ran on
  /// its own. Asked once a run, before ending.
  virtual RunnerFailure failure(RunHandle) { return {}; }
  /// Whether its runs are of the DOS engine under an emulator, whose default time limit is
  /// longer (run_time_limit).
  virtual bool runs_dos_engine() const { return false; }
  /// How many runs may be under way at once with slots engines running at once: more than
  /// slots where one program runs several runs in turn.
  virtual int runs_at_once(int slots) const { return slots; }
  /// When the run of handle, under way, began on monotonic_ms's clock; kNoDeadline while it
  /// waits for its turn; 0 (the default) when it began as it started.
  virtual uint64_t began_ms(RunHandle) { return 0; }
};
