#include "tournament/autosave.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "platform/clock.h"
#include "tournament/save_file.h"

namespace {

/// Puts back the schedule bytes from first on as they were when it was made, on every way out.
struct SeatsPutBack {
  std::vector<uint8_t>& schedule;
  std::size_t first;
  std::vector<uint8_t> bytes;
  ~SeatsPutBack() { std::copy(bytes.begin(), bytes.end(), schedule.begin() + first); }
};

}  // namespace

AutosaveClock start_autosave_clock(const Tournament& t) {
  AutosaveClock clock;
  clock.interval_ms =
      t.autosave_seconds > 0 ? static_cast<uint64_t>(t.autosave_seconds) * 1000u : 0;
  clock.last_ms = monotonic_ms();
  return clock;
}

bool autosave_due(const AutosaveClock& clock, uint64_t now_ms) {
  return clock.interval_ms != 0 && now_ms - clock.last_ms >= clock.interval_ms;
}

bool write_autosave(Tournament& t, const ModeProfile& profile, const RunQueue& queue) {
  if (queue.runs.empty())
    return write_save_file(t, profile, t.current + 1, random_state_taken(queue));
  // The runs started ahead have shuffled their entries in place; they run from seats of their
  // own, so the entries may hold other bytes while the save is written.
  const std::size_t g = static_cast<std::size_t>(profile.group_size);
  const std::size_t first = queue.runs.front().encounter * g;
  const std::size_t last = (queue.runs.back().encounter + 1u) * g;
  try {
    SeatsPutBack put_back{
        t.schedule, first,
        std::vector<uint8_t>(t.schedule.begin() + first, t.schedule.begin() + last)};
    // Newest first, so that each entry ends with what the earliest of its runs found there.
    for (auto run = queue.runs.rbegin(); run != queue.runs.rend(); ++run)
      std::copy(run->seats_before.begin(), run->seats_before.end(),
                t.schedule.begin() + static_cast<std::ptrdiff_t>(run->encounter * g));
    return write_save_file(t, profile, t.current + 1, random_state_taken(queue));
  } catch (const std::bad_alloc&) {
    return false;  // short of memory for the copy: nothing was changed yet
  }
}

void autosave_if_due(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                     AutosaveClock& clock) {
  if (!autosave_due(clock, monotonic_ms())) return;
  // A failed save waits an interval too: retried after every encounter, a save that fails late
  // (a full disk) would take most of the tournament's time.
  write_autosave(t, profile, queue);
  clock.last_ms = monotonic_ms();
}
