#pragma once
// The engine runs of this machine: each one a child process of ours.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/engine_runner.h"

/// Runs the engine program here, as a child in a process group of its own.
class LocalEngineRunner final : public EngineRunner {
 public:
  /// Runs program for every run (the working copy ./c.exe in a tournament); with
  /// errors_to_capture its standard error goes to the capture too.
  explicit LocalEngineRunner(std::string program = "./c.exe", bool errors_to_capture = false);
  /// Stops the runs still under way.
  ~LocalEngineRunner() override;
  LocalEngineRunner(const LocalEngineRunner&) = delete;
  LocalEngineRunner& operator=(const LocalEngineRunner&) = delete;

  int start(const EngineRun& run, const std::string& capture, RunHandle& handle) override;
  RunHandle wait_any(uint64_t deadline_ms) override;
  /// Stops the runs under way and closes every capture kept open: their files may then be
  /// removed or renamed.
  void stop_all() override;
  int take_capture(RunHandle handle) override;
  ProgramEnding ending(RunHandle handle) override;

 private:
  std::string program_;
  bool errors_to_capture_;
  std::vector<long> running_;  // pids of the runs under way, not yet reaped
  // Each capture name's file, made at its first run and emptied for the next ones: making a
  // file anew costs every run more than its engine's start.
  std::unordered_map<std::string, int> open_captures_;
  // The runs not yet taken whose capture is one of those: pid and descriptor.
  std::vector<std::pair<long, int>> held_;
  std::size_t most_held_;  // how many captures may be open at once, from the limit of open files
  // How the runs returned by wait_any and not yet asked about ended, by pid, oldest first.
  std::vector<std::pair<long, ProgramEnding>> endings_;
};
