#include "platform/local_engine_runner.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/process.h"

LocalEngineRunner::LocalEngineRunner(std::string program) : program_(std::move(program)) {}

LocalEngineRunner::~LocalEngineRunner() { stop_all(); }

int LocalEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  long pid = start_program(program_, run.args, run.environment, capture);
  if (pid < 0) return static_cast<int>(-pid);
  running_.push_back(pid);
  handle = static_cast<RunHandle>(pid);
  return 0;
}

RunHandle LocalEngineRunner::wait_any() {
  if (running_.empty()) throw std::logic_error("wait_any with no engine run under way");
  for (;;) {
    long pid = reap_ended_program();
    if (pid < 0) {
      // No child is left: ours ended without being seen (SIGCHLD ignored, say).
      pid = running_.back();
      running_.pop_back();
      return static_cast<RunHandle>(pid);
    }
    if (pid > 0) {
      auto ours = std::find(running_.begin(), running_.end(), pid);
      if (ours == running_.end()) continue;  // a child that is none of the engine's
      running_.erase(ours);
      return static_cast<RunHandle>(pid);
    }
    try {
      wait_for_program_or_signal();
    } catch (...) {
      stop_all();
      throw;
    }
  }
}

void LocalEngineRunner::stop_all() {
  for (long pid : running_) stop_program(pid);
  running_.clear();
}
