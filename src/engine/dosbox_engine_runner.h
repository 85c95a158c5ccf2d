#pragma once
// The DOS engine (a c.exe with an MZ header) run under DOSBox: batches of engine runs, each in
// one DOSBox, headless, on a configuration of our own kept in a private folder outside the
// tournament's.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_runner.h"
#include "engine/local_engine_runner.h"
#include "record/tournament.h"

/// Most runs in one batch of a DOSBox.
constexpr int kMostDosBatchRuns = 16;

/// Whether the file at path starts as a DOS program does ("MZ", or "ZM").
bool is_dos_program(const char* path);
/// The second of the DOS day (0 to 65535) at which the run numbered run of a tournament of
/// seed starts its DOS clock: the second the native launcher of --seed-per-run gives, less its
/// base, so that consecutive runs differ and the same seed gives the same clocks.
uint32_t dos_clock_second(uint64_t seed, uint64_t run);
/// The lines of a batch file that run the engine once: the DOS clock set from clock_second,
/// then the engine with its arguments as DOS writes them, "< NUL" and its output into output
/// (a DOS path), each line ended by CR LF.
std::string dos_run_lines(const std::vector<std::string>& engine_args, const std::string& output,
                          uint32_t clock_second);
/// The DOSBox arguments that run the batch file batch (a DOS name in the private folder): the
/// tournament folder as C:, run_folder as D: (when not empty), the private folder as E:.
std::vector<std::string> dosbox_arguments(const std::string& private_folder,
                                          const std::string& run_folder, const std::string& batch);

/// Makes DOSBox's private folder under the temporary folder, with the configuration and the
/// clock program; "" with error set when it cannot.
std::string make_dosbox_folder(int& error);
/// One engine run as a batch file holds it.
struct DosRun {
  std::string folder;  // the folder of its capture, D: in its DOSBox; empty for C:
  std::string lines;   // its lines of the batch file (dos_run_lines)
};
/// Sets dos to run writing capture, its DOS clock from its VORLANE_SEED and VORLANE_RUN; false
/// for a capture whose name is no DOS name.
bool dos_run(const EngineRun& run, const std::string& capture, DosRun& dos);
/// Writes the batch file batch (a DOS name) into private_folder: body, the lines of runs whose
/// captures lie in run_folder, after DOS is on C: and before exit; and sets dosbox to the DOSBox
/// run that runs it. False, with errno set, when the file cannot be written.
bool prepare_dosbox_batch(const std::string& private_folder, const std::string& run_folder,
                          const std::string& batch, const std::string& body, EngineRun& dosbox);

/// Runs ./c.exe under DOSBox, several runs in turn in one DOSBox from a batch file, as many
/// DOSBoxes at once as the tournament's runs at once, each a child of ours in a process group
/// of its own; each capture is written by DOS and read by its name.
class DosboxEngineRunner final : public EngineRunner {
 public:
  /// Makes the private folder with the configuration and the clock program; on failure prints
  /// why and stops t (the fatal stop). dosbox is the path of the DOSBox program.
  DosboxEngineRunner(Tournament& t, const std::string& dosbox);
  /// The same with slots DOSBoxes at once, for a worker: a private folder that cannot be made
  /// is told by folder_error.
  DosboxEngineRunner(int slots, const std::string& dosbox);
  /// Stops the runs still under way and removes the private folder.
  ~DosboxEngineRunner() override;
  DosboxEngineRunner(const DosboxEngineRunner&) = delete;
  DosboxEngineRunner& operator=(const DosboxEngineRunner&) = delete;

  /// Holds the run for a batch; returns EINVAL for a capture whose name is no DOS name.
  int start(const EngineRun& run, const std::string& capture, RunHandle& handle) override;
  /// Starts the batches a free DOSBox can take, then waits for a run to end.
  RunHandle wait_any(uint64_t deadline_ms) override;
  void stop_all() override;
  /// -1: DOS writes the capture under its name, read by name.
  int take_capture(RunHandle handle) override;
  /// How DOSBox ended for the last run of a batch and the runs it never finished; an exit
  /// with status 0 for a run after which its batch went on (the engine's own exit status stays
  /// inside DOS).
  ProgramEnding ending(RunHandle handle) override;
  /// For the runs a DOSBox that ended with an error or a signal left unfinished (the last of
  /// its batch among them): that DOSBox's last lines.
  RunnerFailure failure(RunHandle handle) override;
  bool runs_dos_engine() const override { return true; }
  /// Enough runs for a full batch in every DOSBox.
  int runs_at_once(int slots) const override;
  uint64_t began_ms(RunHandle handle) override;
  /// The errno that kept the private folder from being made; 0 once it is there.
  int folder_error() const { return folder_.empty() ? folder_error_ : 0; }
  /// The runs a batch takes when enough of them wait: as many as fill its time once a batch
  /// has been timed.
  std::size_t full_batch_size() const;

 private:
  struct Run {
    DosRun dos;                    // what its batch file holds of it
    uint64_t began = kNoDeadline;  // when its engine began, once its batch has reached it
    ProgramEnding ending;          // once ended
    RunnerFailure failure;         //   and whether its DOSBox failed before it was done
  };
  struct Batch {
    RunHandle dosbox = kNoRunEnded;  // the DOSBox running it; kNoRunEnded: the slot is free
    std::vector<RunHandle> runs;     // its runs in turn
    std::size_t ended = 0;           // how many of them have ended
    uint64_t timed_from_ms = 0;      // when its second run began (its first, with one run)
  };
  std::size_t batch_size() const;
  void launch_waiting();
  void launch(std::size_t slot);
  void end_next_run(std::size_t slot, ProgramEnding ending, uint64_t now);
  void end_batch(RunHandle dosbox);
  void note_finished_runs();

  int folder_error_ = 0;        // why the private folder could not be made (before folder_)
  std::string folder_;          // the private folder: configuration, clock program, DOSBox's home
  LocalEngineRunner local_;     // the DOSBoxes, their own output into the private folder
  std::vector<Batch> batches_;  // one a DOSBox at once
  std::map<RunHandle, Run> runs_;  // the runs held, under way, or ended and not asked about
  std::deque<RunHandle> waiting_;  // held for a batch, oldest first
  std::deque<RunHandle> ended_;    // ended and not yet returned by wait_any, oldest first
  RunHandle last_handle_ = kNoRunEnded;
  uint64_t run_ms_ = 0;  // how long a run took in the last batch measured; 0 before any
};
