#pragma once
// The DOS engine (a c.exe with an MZ header) run under DOSBox: one DOSBox per engine run,
// headless, on a configuration of our own kept in a private folder outside the tournament's.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_runner.h"
#include "engine/local_engine_runner.h"
#include "record/tournament.h"

/// Whether the file at path starts as a DOS program does ("MZ", or "ZM").
bool is_dos_program(const char* path);
/// The second of the DOS day (0 to 65535) at which the run numbered run of a tournament of
/// seed starts its DOS clock: the second the native launcher of --seed-per-run gives, less its
/// base, so that consecutive runs differ and the same seed gives the same clocks.
uint32_t dos_clock_second(uint64_t seed, uint64_t run);
/// The DOSBox arguments of one run: the tournament folder as C:, the capture's folder as D:
/// (when it has one), the private folder as E:, the DOS clock set from clock_second, then
/// the engine with its arguments as DOS writes them, "< NUL" and its output into the capture.
std::vector<std::string> dosbox_arguments(const std::string& private_folder,
                                          const std::vector<std::string>& engine_args,
                                          const std::string& capture, uint32_t clock_second);

/// Runs ./c.exe under DOSBox, one DOSBox at a time per run, each a child of ours in a process
/// group of its own; each capture is written by DOS and read by its name.
class DosboxEngineRunner final : public EngineRunner {
 public:
  /// Makes the private folder with the configuration and the clock program; on failure prints
  /// why and stops t (the fatal stop). dosbox is the path of the DOSBox program.
  DosboxEngineRunner(Tournament& t, const std::string& dosbox);
  /// Stops the runs still under way and removes the private folder.
  ~DosboxEngineRunner() override;
  DosboxEngineRunner(const DosboxEngineRunner&) = delete;
  DosboxEngineRunner& operator=(const DosboxEngineRunner&) = delete;

  /// Returns EINVAL for a capture whose name is no DOS name.
  int start(const EngineRun& run, const std::string& capture, RunHandle& handle) override;
  RunHandle wait_any(uint64_t deadline_ms) override;
  void stop_all() override;
  /// -1: DOS writes the capture under its name, read by name.
  int take_capture(RunHandle handle) override;
  /// How DOSBox ended (the engine's own exit status stays inside DOS).
  ProgramEnding ending(RunHandle handle) override;
  bool runs_dos_engine() const override { return true; }

 private:
  int folder_error_ = 0;     // why the private folder could not be made (before folder_)
  std::string folder_;       // the private folder: configuration, clock program, DOSBox's home
  LocalEngineRunner local_;  // the DOSBox processes, their own output into the private folder
};
