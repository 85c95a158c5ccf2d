#include "engine/local_engine_runner.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_guard.h"

namespace {
// Captures kept open at once: at most a quarter of the open files allowed, so that starts and
// everything else always have room, and no more than 256.
std::size_t most_held() { return std::min<std::size_t>(256, open_file_limit() / 4); }
}  // namespace

LocalEngineRunner::LocalEngineRunner(std::string program, bool errors_to_capture)
    : program_(std::move(program)), errors_to_capture_(errors_to_capture), most_held_(most_held()) {
  // The guard now, while the schedule is not yet built: it keeps our memory as it was.
  guard_engine_runs();
}

LocalEngineRunner::~LocalEngineRunner() { stop_all(); }

// The capture's file kept open, emptied for this run; -1 when it is to be made by name.
static int reused_capture(std::unordered_map<std::string, int>& open_captures,
                          std::size_t most_held, const std::string& capture) {
  auto known = open_captures.find(capture);
  if (known != open_captures.end()) {
    if (empty_capture(known->second)) return known->second;
    close_descriptor(known->second);
    open_captures.erase(known);
  }
  if (open_captures.size() >= most_held) return -1;
  const int fd = make_capture(capture);
  if (fd >= 0) open_captures.emplace(capture, fd);
  return fd;
}

int LocalEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  const int fd = reused_capture(open_captures_, most_held_, capture);
  long pid = start_program(program_, run.args, run.environment, capture, fd, errors_to_capture_);
  if (pid < 0) return static_cast<int>(-pid);
  running_.push_back(pid);
  // A pid used again while an older run of it waits to be taken: that one is read by name.
  auto older =
      std::find_if(held_.begin(), held_.end(), [pid](const auto& h) { return h.first == pid; });
  if (older != held_.end()) {
    *older = held_.back();
    held_.pop_back();
  }
  if (fd >= 0) held_.emplace_back(pid, fd);
  handle = static_cast<RunHandle>(pid);
  return 0;
}

RunHandle LocalEngineRunner::wait_any(uint64_t deadline_ms) {
  if (running_.empty()) throw std::logic_error("wait_any with no engine run under way");
  for (;;) {
    ProgramEnding ended;
    long pid = reap_ended_program(&ended);
    if (pid < 0) {
      // No child is left: ours ended without being seen (SIGCHLD ignored, say), how unknown.
      pid = running_.back();
      running_.pop_back();
      return static_cast<RunHandle>(pid);
    }
    if (pid > 0) {
      auto ours = std::find(running_.begin(), running_.end(), pid);
      if (ours == running_.end()) continue;  // a child that is none of the engine's
      running_.erase(ours);
      // In the order of their ends: of two runs of one pid used again, the older is asked first.
      endings_.emplace_back(pid, ended);
      return static_cast<RunHandle>(pid);
    }
    // The clock is read only here, with nothing ended: a run that ends quickly costs nothing.
    int timeout_ms = -1;
    if (deadline_ms != kNoDeadline) {
      const uint64_t now = monotonic_ms();
      if (now >= deadline_ms) return kNoRunEnded;
      timeout_ms = static_cast<int>(std::min<uint64_t>(deadline_ms - now, INT_MAX));
    }
    try {
      wait_for_program_or_signal(timeout_ms);
    } catch (...) {
      stop_all();
      throw;
    }
  }
}

void LocalEngineRunner::stop_all() {
  stop_programs(running_);
  running_.clear();
  held_.clear();
  endings_.clear();
  for (const auto& [name, fd] : open_captures_) close_descriptor(fd);
  open_captures_.clear();
}

int LocalEngineRunner::take_capture(RunHandle handle) {
  auto held = std::find_if(held_.begin(), held_.end(), [handle](const auto& h) {
    return static_cast<RunHandle>(h.first) == handle;
  });
  if (held == held_.end()) return -1;
  // A descriptor of its own for the reader: the file stays open for the name's next run.
  const int fd = duplicate_descriptor(held->second);
  *held = held_.back();
  held_.pop_back();
  return fd;
}

ProgramEnding LocalEngineRunner::ending(RunHandle handle) {
  auto known = std::find_if(endings_.begin(), endings_.end(), [handle](const auto& e) {
    return static_cast<RunHandle>(e.first) == handle;
  });
  if (known == endings_.end()) return {};
  const ProgramEnding ended = known->second;
  endings_.erase(known);
  return ended;
}
