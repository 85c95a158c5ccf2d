#include "tournament/run_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/random.h"
#include "tournament/fatal_stop.h"
#include "tournament/schedule.h"

RunQueue::RunQueue(const ModeProfile& profile_, std::string base_, int width_,
                   EngineRunner& runner_, std::string folder_, std::string latest_)
    : profile(profile_),
      base(std::move(base_)),
      // Runs started ahead need a folder of their own for their captures.
      width(width_ < 1 || folder_.empty() ? 1 : width_),
      runner(runner_),
      folder(std::move(folder_)),
      latest(std::move(latest_)) {}

RunQueue::~RunQueue() {
  if (std::any_of(runs.begin(), runs.end(), [](const StartedRun& r) { return r.under_way; }))
    runner.stop_all();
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
  // The entry holds what its previous run left, as one at a time: a repeat run shuffles that.
  uint8_t* seats = seats_of(t, queue, started.encounter);
  started.seats_before.assign(seats, seats + group);
  started.random_before = random_state();
  shuffle_seats(t, started.encounter, queue.profile);
  started.seats.assign(seats, seats + group);
  started.run = engine_run(queue.base, t, queue.profile, started.encounter);
  started.run.environment =
      engine_environment(t.seed, run_number(t, started.encounter, started.run_index));
  started.capture =
      queue.width > 1 ? queue.folder + "/" + std::to_string(queue.started++) : queue.latest;
  if (!line_fits(started.run)) {
    started.result = -1;
  } else {
    started.result = queue.runner.start(started.run, started.capture, started.handle);
    started.under_way = started.result == 0;
  }
  queue.runs.push_back(std::move(started));
  if (++queue.next_run_index >= t.repetitions) {
    queue.next_run_index = 0;
    ++queue.next_encounter;
  }
}

// Starts runs until the queue is full, the schedule is done, or a run could not be started
// (one at a time, nothing after it would have run).
static void fill(Tournament& t, RunQueue& queue) {
  while (static_cast<int>(queue.runs.size()) < queue.width &&
         queue.next_encounter < t.encounter_count &&
         (queue.runs.empty() || queue.runs.back().result == 0))
    start_next(t, queue);
}

StartedRun take_next_run(Tournament& t, RunQueue& queue) {
  fill(t, queue);
  if (queue.runs.empty()) throw std::logic_error("no engine run left to take");
  while (queue.runs.front().under_way) {
    RunHandle ended = queue.runner.wait_any();
    for (StartedRun& r : queue.runs) {
      if (!r.under_way || r.handle != ended) continue;
      r.under_way = false;
      break;
    }
  }
  StartedRun front = std::move(queue.runs.front());
  queue.runs.pop_front();
  if (front.result != 0) return front;  // nothing after it may start: the tournament stops
  if (queue.width > 1) {
    if (std::rename(front.capture.c_str(), queue.latest.c_str()) != 0) {
      const int error = errno;
      forget_runs_ahead(t, queue);
      std::printf("Errore nel caricamento di %s\n%s\n", queue.latest.c_str(), std::strerror(error));
      abort_tournament(t);
    }
    fill(t, queue);  // one at a time, the next run must wait: it writes latest itself
  }
  return front;
}

uint32_t random_state_taken(const RunQueue& queue) {
  return queue.runs.empty() ? random_state() : queue.runs.front().random_before;
}

void forget_runs_ahead(Tournament& t, RunQueue& queue) {
  if (std::any_of(queue.runs.begin(), queue.runs.end(),
                  [](const StartedRun& r) { return r.under_way; }))
    queue.runner.stop_all();
  while (!queue.runs.empty()) {
    StartedRun& last = queue.runs.back();
    // A capture that cannot be removed here goes with the run folder.
    if (last.result == 0 && queue.width > 1) std::remove(last.capture.c_str());
    std::copy(last.seats_before.begin(), last.seats_before.end(),
              seats_of(t, queue, last.encounter));
    random_seed(last.random_before);
    queue.next_encounter = last.encounter;
    queue.next_run_index = last.run_index;
    queue.runs.pop_back();
  }
}
