#include "platform/local_engine_runner.h"

#include <sys/resource.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/files.h"
#include "platform/process.h"

namespace {
// Captures kept open at once: at most a quarter of the open files allowed, so that starts and
// everything else always have room, and no more than 256.
std::size_t most_held() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
  if (files.rlim_cur == RLIM_INFINITY) return 256;
  return std::min<std::size_t>(256, static_cast<std::size_t>(files.rlim_cur / 4));
}
}  // namespace

LocalEngineRunner::LocalEngineRunner(std::string program)
    : program_(std::move(program)), most_held_(most_held()) {}

LocalEngineRunner::~LocalEngineRunner() { stop_all(); }

int LocalEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  int kept = -1;
  long pid = start_program(program_, run.args, run.environment, capture,
                           held_.size() < most_held_ ? &kept : nullptr);
  if (pid < 0) return static_cast<int>(-pid);
  running_.push_back(pid);
  // A pid used again while an older run of it waits to be taken: that one is read by name.
  if (int older = take_capture(static_cast<RunHandle>(pid)); older >= 0) close_descriptor(older);
  if (kept >= 0) held_.emplace_back(pid, kept);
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
  for (const auto& [pid, fd] : held_) close_descriptor(fd);
  held_.clear();
}

int LocalEngineRunner::take_capture(RunHandle handle) {
  auto held = std::find_if(held_.begin(), held_.end(), [handle](const auto& h) {
    return static_cast<RunHandle>(h.first) == handle;
  });
  if (held == held_.end()) return -1;
  const int fd = held->second;
  *held = held_.back();
  held_.pop_back();
  return fd;
}
