/*
 * Gives tests two ways to run an engine: a real program started once and waited for, and a fake
 * that only keeps records. The fake stores each start in runs_; a later wait_any chooses one still
 * under way, writes its output to the capture file and returns its handle. The start number links
 * the records with the test's own tables of refusals, hung runs and endings.
 */
#include "support/runners.h"

#include <cstdlib>
#include <fstream>

#include "engine/local_engine_runner.h"
#include "platform/exit.h"
#include "platform/signals.h"

int run_to_end(const std::string& program, const std::vector<std::string>& args,
               const std::string& capture, const std::vector<std::string>& environment) {
  LocalEngineRunner runner(program);
  EngineRun run;
  run.args = args;
  run.environment = environment;
  RunHandle handle = 0;
  if (int result = runner.start(run, capture, handle); result != 0) return result;
  runner.wait_any(kNoDeadline);
  return 0;
}

static void write_file(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << text;
}

// A refused start is recorded too, so later starts keep their numbers, but it gets no capture file
// and leaves handle untouched.
int FakeEngineRunner::start(const EngineRun& run, const std::string& capture, RunHandle& handle) {
  const std::size_t number = runs_.size();
  // Handles are start numbers plus one: start 0 has handle 1. ending() takes the one off again.
  Run started{run, capture, number + 1, false, false};
  if (auto refusal = refused.find(number); refusal != refused.end()) {
    runs_.push_back(started);
    return refusal->second;
  }
  write_file(capture, "");  // a new file, as the engine's standard output
  started.under_way = true;
  runs_.push_back(started);
  handle = started.handle;
  // The count can rise only at a start, so measuring it here finds the peak.
  std::size_t now = 0;
  for (const Run& r : runs_) now += r.under_way ? 1 : 0;
  if (now > most_under_way_) most_under_way_ = now;
  return 0;
}

RunHandle FakeEngineRunner::wait_any(uint64_t deadline_ms) {
  // Comes first so that a signal sent by this callback is noticed by the check below in the same
  // wait.
  before_wait(waits_++);
  deadlines.push_back(deadline_ms);
  std::vector<std::size_t> under_way;
  bool any = false;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    // Hung runs count as under way but are not offered to pick.
    any = any || runs_[i].under_way;
    if (runs_[i].under_way && !never_ending.contains(i)) under_way.push_back(i);
  }
  if (!any) std::abort();  // the queue waited with nothing under way
  if (fatal_signal_pending()) {
    stop_all();
    throw Interrupted{};
  }
  // pick is not called with an empty list, as the default takes its last element.
  const std::size_t next = under_way.empty() ? kNoneEnds : pick(under_way);
  if (next == kNoneEnds) {
    if (deadline_ms == kNoDeadline) std::abort();  // the queue would wait for ever
    return kNoRunEnded;
  }
  Run& ended = runs_[next];
  write_file(ended.capture, engine(ended.run));
  ended.under_way = false;
  return ended.handle;
}

void FakeEngineRunner::stop_all() {
  for (Run& r : runs_) {
    if (!r.under_way) continue;
    r.under_way = false;
    r.stopped = true;
  }
}

ProgramEnding FakeEngineRunner::ending(RunHandle handle) {
  auto given = endings.find(static_cast<std::size_t>(handle - 1));
  return given == endings.end() ? ProgramEnding{} : given->second;
}

std::size_t FakeEngineRunner::stopped() const {
  std::size_t count = 0;
  for (const Run& r : runs_) count += r.stopped ? 1 : 0;
  return count;
}

std::string first_seat_wins(const EngineRun& run) {
  // args: "c", "-l200000", "-mNN", then the seated names.
  const int matches = std::atoi(run.args[2].c_str() + 2);
  std::string text = "Match play finished.\n";
  for (std::size_t seat = 3; seat < run.args.size(); ++seat) {
    const std::string& path = run.args[seat];
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    text += std::to_string(seat - 2) + " " + name +
            " wins=" + std::to_string(seat == 3 ? matches : 0) + " ties=0\n";
  }
  return text;
}
