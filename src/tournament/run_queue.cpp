#include "tournament/run_queue.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/clock.h"
#include "platform/random.h"
#include "tournament/schedule.h"

int default_look_ahead(int width) {
  // Far enough that runs of very uneven length keep every engine busy; a run and its capture
  // file for each place, so the bound holds memory and the working folder small.
  return width <= 1 ? 1 : std::max(4 * width, width + 64);
}

RunQueue::RunQueue(const ModeProfile& profile_, std::string base_, int width_,
                   EngineRunner& runner_, std::string folder_, std::string latest_, int ahead_,
                   uint64_t time_limit_ms_)
    : profile(profile_),
      base(std::move(base_)),
      // Runs started ahead need a folder of their own for their captures.
      width(width_ < 1 || folder_.empty() ? 1 : width_),
      ahead(width == 1 ? 1 : std::max(ahead_ > 0 ? ahead_ : default_look_ahead(width), width)),
      runner(runner_),
      folder(std::move(folder_)),
      latest(std::move(latest_)),
      time_limit_ms(time_limit_ms_) {}

// A capture name no run holds: the one freed last, whose file is there to be emptied, or a new
// one. A name for each run that waits at once, and the run taken last, is all that is ever made
// (one more than the look-ahead at most): with short runs, about as many as the engines, where
// each new name is a file made and removed again.
static std::string capture_for_next(RunQueue& queue) {
  if (queue.free_captures.empty()) {
    queue.free_captures.push_back(queue.captures.size());
    queue.captures.push_back(queue.folder + "/" + std::to_string(queue.captures.size()));
  }
  const std::size_t name = queue.free_captures.back();
  queue.free_captures.pop_back();
  return queue.captures[name];
}

// Gives a capture name back to those no run holds.
static void free_capture(RunQueue& queue, const std::string& capture) {
  for (std::size_t name = 0; name < queue.captures.size(); ++name)
    if (queue.captures[name] == capture) queue.free_captures.push_back(name);
}

// The capture of the run taken last goes where one at a time would have left it.
static void keep_taken_capture(RunQueue& queue) {
  if (queue.taken_capture.empty()) return;
  // When latest cannot be replaced (a folder of that name, say), the capture goes with the
  // working folder.
  std::rename(queue.taken_capture.c_str(), queue.latest.c_str());
  free_capture(queue, queue.taken_capture);
  queue.taken_capture.clear();
}

RunQueue::~RunQueue() {
  // Also with no run left: the runner may keep captures open, which are renamed or removed.
  runner.stop_all();
  keep_taken_capture(*this);
}

static uint8_t* seats_of(Tournament& t, const RunQueue& queue, uint32_t encounter) {
  return t.schedule.data() + static_cast<std::size_t>(encounter) * queue.profile.group_size;
}

// Starts the next run of the schedule: shuffles its seats as a run one at a time would.
static void start_next(Tournament& t, RunQueue& queue) {
  const int group = queue.profile.group_size;
  StartedRun started;
  started.encounter = queue.next_encounter;
  started.run_index = queue.next_run_index;
  started.number = queue.started++;
  // The entry holds what its previous run left, as one at a time: a repeat run shuffles that.
  uint8_t* seats = seats_of(t, queue, started.encounter);
  started.seats_before.assign(seats, seats + group);
  started.random_before = random_state();
  shuffle_seats(t, started.encounter, queue.profile);
  started.seats.assign(seats, seats + group);
  started.run = engine_run(queue.base, t, queue.profile, started.encounter);
  started.run.environment =
      engine_environment(t.seed, run_number(t, started.encounter, started.run_index));
  started.capture = queue.width > 1 ? capture_for_next(queue) : queue.latest;
  if (!run_fits(started.run, queue.runner.runs_dos_engine())) {
    started.result = kRunLineTooLong;
  } else {
    if (queue.time_limit_ms != 0) started.started_ms = monotonic_ms();
    started.result = queue.runner.start(started.run, started.capture, started.handle);
    started.under_way = started.result == kRunStarted;
    if (started.under_way) queue.under_way.emplace_back(started.handle, started.number);
  }
  queue.runs.push_back(std::move(started));
  if (++queue.next_run_index >= t.repetitions) {
    queue.next_run_index = 0;
    ++queue.next_encounter;
  }
}

// Starts runs while an engine is free and the look-ahead has room, until the schedule is done
// or a run could not be started (one at a time, nothing after it would have run).
static void fill(Tournament& t, RunQueue& queue) {
  while (static_cast<int>(queue.under_way.size()) < queue.width &&
         static_cast<int>(queue.runs.size()) < queue.ahead &&
         queue.next_encounter < t.encounter_count &&
         (queue.runs.empty() || queue.runs.back().result == kRunStarted))
    start_next(t, queue);
}

// Notes that the run of handle has ended; its capture waits for its turn.
static void note_ended(RunQueue& queue, RunHandle ended) {
  auto run = std::find_if(queue.under_way.begin(), queue.under_way.end(),
                          [ended](const auto& r) { return r.first == ended; });
  if (run == queue.under_way.end()) return;  // none of ours
  queue.runs[static_cast<std::size_t>(run->second - queue.runs.front().number)].under_way = false;
  *run = queue.under_way.back();
  queue.under_way.pop_back();
}

StartedRun take_next_run(Tournament& t, RunQueue& queue) {
  fill(t, queue);
  if (queue.runs.empty()) throw std::logic_error("no engine run left to take");
  while (queue.runs.front().under_way) {
    const StartedRun& awaited = queue.runs.front();
    // The limit counts from when the run's engine began: a runner may hold runs for their turn,
    // and starts the one awaited at its next wait, which here returns at once.
    uint64_t began = queue.runner.began_ms(awaited.handle);
    if (began == kNoDeadline && queue.time_limit_ms != 0) {
      const RunHandle ended = queue.runner.wait_any(0);
      if (ended != kNoRunEnded) {
        note_ended(queue, ended);
        fill(t, queue);
        continue;
      }
      began = queue.runner.began_ms(awaited.handle);
    }
    const uint64_t deadline = queue.time_limit_ms == 0 || began == kNoDeadline
                                  ? kNoDeadline
                                  : (began == 0 ? awaited.started_ms : began) + queue.time_limit_ms;
    const RunHandle ended = queue.runner.wait_any(deadline);
    if (ended == kNoRunEnded) throw EngineRunOverdue{awaited.seats};
    note_ended(queue, ended);
    fill(t, queue);  // an engine is free: the next run starts while the first is awaited
  }
  StartedRun front = std::move(queue.runs.front());
  queue.runs.pop_front();
  if (front.result == kRunStarted) {
    front.capture_fd = queue.runner.take_capture(front.handle);
    front.failure = queue.runner.failure(front.handle);
    front.ending = queue.runner.ending(front.handle);
  }
  // One at a time the next run must wait: it writes latest itself. Nothing may start after a
  // run that could not be started.
  if (queue.width > 1 && front.result == kRunStarted) {
    if (!queue.taken_capture.empty()) free_capture(queue, queue.taken_capture);
    queue.taken_capture = front.capture;
    fill(t, queue);
  } else if (queue.width > 1) {
    free_capture(queue, front.capture);  // no engine wrote it
  }
  return front;
}

uint32_t random_state_taken(const RunQueue& queue) {
  return queue.runs.empty() ? random_state() : queue.runs.front().random_before;
}

void forget_runs_ahead(Tournament& t, RunQueue& queue) {
  // Also with no run left: the runner may keep captures open, which are renamed or removed.
  queue.runner.stop_all();
  queue.under_way.clear();
  while (!queue.runs.empty()) {
    StartedRun& last = queue.runs.back();
    std::copy(last.seats_before.begin(), last.seats_before.end(),
              seats_of(t, queue, last.encounter));
    random_seed(last.random_before);
    queue.next_encounter = last.encounter;
    queue.next_run_index = last.run_index;
    queue.runs.pop_back();
  }
  keep_taken_capture(queue);
  // The captures of the runs forgotten, and of runs taken before: a capture that cannot be
  // removed here goes with the run folder.
  for (const std::string& capture : queue.captures) std::remove(capture.c_str());
  queue.free_captures.clear();
  for (std::size_t name = queue.captures.size(); name-- > 0;) queue.free_captures.push_back(name);
}
