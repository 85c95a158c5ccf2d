#include "tournament/run_queue.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "platform/random.h"
#include "tournament/schedule.h"

RunQueue::RunQueue(const ModeProfile& profile_, std::string base_, int width_)
    : profile(profile_), base(std::move(base_)), width(width_ < 1 ? 1 : width_) {
  if (width > 1) {
    folder = ".vorlane-runs";
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
  }
}

RunQueue::~RunQueue() {
  for (StartedRun& run : runs)
    if (run.pid > 0) stop_program(run.pid);
  if (!folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
}

static uint8_t* seats_of(Tournament& t, const RunQueue& queue, uint32_t encounter) {
  return t.schedule.data() + static_cast<std::size_t>(encounter) * queue.profile.group_size;
}

// Starts the next run of the schedule: shuffles its seats as a run one at a time would.
static void start_next(Tournament& t, RunQueue& queue) {
  const int group = queue.profile.group_size;
  StartedRun started;
  started.encounter = queue.next_encounter;
  uint8_t* seats = seats_of(t, queue, started.encounter);
  // A repeat run shuffles the seats its encounter's previous run left.
  for (auto r = queue.runs.rbegin(); r != queue.runs.rend(); ++r) {
    if (r->encounter != started.encounter) continue;
    std::copy(r->seats.begin(), r->seats.end(), seats);
    break;
  }
  started.seats_before.assign(seats, seats + group);
  started.random_before = random_state();
  shuffle_seats(t, started.encounter, queue.profile);
  started.seats.assign(seats, seats + group);
  started.run = engine_run(queue.base, t, queue.profile, started.encounter);
  started.capture =
      queue.width > 1 ? queue.folder + "/" + std::to_string(queue.started++) : std::string("L");
  started.result = start_engine(started.run, started.capture, started.pid);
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

int take_next_run(Tournament& t, RunQueue& queue, EngineRun& run) {
  for (;;) {
    std::vector<long> running;
    for (StartedRun& r : queue.runs) {
      if (r.pid > 0 && program_ended(r.pid)) r.pid = 0;
      if (r.pid > 0) running.push_back(r.pid);
    }
    fill(t, queue);
    if (!queue.runs.empty() && queue.runs.front().pid == 0) break;
    wait_for_programs(running);
  }
  StartedRun front = std::move(queue.runs.front());
  queue.runs.pop_front();
  // The results are read under this run's seat order, whatever later runs did to the entry.
  std::copy(front.seats.begin(), front.seats.end(), seats_of(t, queue, front.encounter));
  if (queue.width > 1) {
    if (front.result == 0) std::rename(front.capture.c_str(), "L");
    fill(t, queue);  // one at a time, the next run must wait: it writes L itself
  }
  run = std::move(front.run);
  return front.result;
}

void forget_runs_ahead(Tournament& t, RunQueue& queue) {
  while (!queue.runs.empty()) {
    StartedRun& last = queue.runs.back();
    if (last.pid > 0) stop_program(last.pid);
    if (last.result == 0 && queue.width > 1) std::remove(last.capture.c_str());
    std::copy(last.seats_before.begin(), last.seats_before.end(),
              seats_of(t, queue, last.encounter));
    random_seed(last.random_before);
    queue.next_encounter = last.encounter;
    queue.runs.pop_back();
  }
  queue.next_run_index = 0;
}
