#pragma once
// Engine runners for tests: the local one driven to the end of one run, and a fake whose runs
// end in the order and with the output the test chooses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_runner.h"

/// Starts program with args through the local runner and waits for it to end: 0, or the errno
/// that kept it from starting. A signal that calls for a fatal stop throws Interrupted.
int run_to_end(const std::string& program, const std::vector<std::string>& args,
               const std::string& capture, const std::vector<std::string>& environment = {});

/// A runner that starts nothing: a run ends when wait_any picks it, and its capture then gets
/// the text the test's engine gives for it.
class FakeEngineRunner final : public EngineRunner {
 public:
  /// One start, in the order of the starts.
  struct Run {
    EngineRun run;
    std::string capture;
    RunHandle handle = 0;
    bool under_way = false;  // started, neither ended nor stopped
    bool stopped = false;    // ended by stop_all
  };

  /// The engine: what a run prints. By default nothing.
  std::function<std::string(const EngineRun&)> engine = [](const EngineRun&) { return ""; };
  /// Which run under way ends next, given their start numbers oldest first (those that never
  /// end left out); returns one of them, or kNoneEnds: none ends before the wait's deadline. By
  /// default the newest: the runs end in the reverse of their order.
  std::function<std::size_t(const std::vector<std::size_t>&)> pick =
      [](const std::vector<std::size_t>& under_way) { return under_way.back(); };
  /// What pick returns when no run ends before the deadline.
  static constexpr std::size_t kNoneEnds = SIZE_MAX;
  /// Starts (by number, from 0) whose run never ends by itself, as a hung engine's: only a stop
  /// ends it. With only those left, the wait's deadline passes (its end is taken for granted).
  /// A wait with no deadline and no run that ends aborts the test: it would wait for ever.
  std::set<std::size_t> never_ending;
  /// The deadline of every wait, in order.
  std::vector<uint64_t> deadlines;
  /// Called with its number (from 0) before each wait, to send a signal, say.
  std::function<void(std::size_t)> before_wait = [](std::size_t) {};
  /// Starts (by number, from 0) that fail, with their errno.
  std::map<std::size_t, int> refused;
  /// How the runs (by start number, from 0) end; an exit with status 0 for the others.
  std::map<std::size_t, ProgramEnding> endings;

  int start(const EngineRun& run, const std::string& capture, RunHandle& handle) override;
  RunHandle wait_any(uint64_t deadline_ms) override;
  void stop_all() override;
  ProgramEnding ending(RunHandle handle) override;

  /// Every start so far, refused ones included.
  const std::vector<Run>& runs() const { return runs_; }
  /// The most runs that were under way at once.
  std::size_t most_under_way() const { return most_under_way_; }
  /// How many runs stop_all ended.
  std::size_t stopped() const;

 private:
  std::vector<Run> runs_;
  std::size_t waits_ = 0;
  std::size_t most_under_way_ = 0;
};

/// An engine whose outcome depends only on the seat: in every match the robot in the first
/// seat wins. Prints each seat's group "seat name wins=W ties=T", the name from its last '/'.
std::string first_seat_wins(const EngineRun& run);
