#include "tournament/autosave.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "results/screen.h"
#include "tournament/save_file.h"

namespace {

// The next autosave begins no sooner than this many times the last one's length after its
// beginning, so that one is under way at most a tenth of the time, however large the save file.
constexpr uint64_t kSpacing = 10;

int slow_writer_ms = 0;      // tests: the wait of each autosave's child before it writes
bool without_child = false;  // tests: no child is had

/// Puts back the schedule bytes from first on as they were when it was made, on every way out.
struct SeatsPutBack {
  std::vector<uint8_t>& schedule;
  std::size_t first;
  std::vector<uint8_t> bytes;
  ~SeatsPutBack() { std::copy(bytes.begin(), bytes.end(), schedule.begin() + first); }
};

// Runs save with the entries of the runs started ahead holding the seats one run at a time
// would still give them, put back afterwards: the runs shuffled their entries in place, and run
// from seats of their own meanwhile. False, nothing changed, when short of memory for that.
bool with_seats_of_one_at_a_time(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                                 const std::function<bool()>& save) {
  if (queue.runs.empty()) return save();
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
    return save();
  } catch (const std::bad_alloc&) {
    return false;  // short of memory for the copy: nothing was changed yet
  }
}

// Why the save file could not be written, as the progress line tells it.
std::string save_failure_reason(const char* save_file) {
  std::string name = save_file;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (no_space_left(save_file)) return "disco pieno, " + name + " non scritto";
  return name + " non scritto";
}

// The autosave begun at clock.last_ms has been seen ended at now_ms; failure is why it failed, or
// empty. Its outcome is kept, and a failed one told on the progress line until one is written.
// Only a written one sets the spacing: a failed one may have ended long before it was seen, and
// its length tells nothing of the next.
void note_end(AutosaveClock& clock, uint64_t now_ms, bool written, std::string failure = {}) {
  if (!written && failure.empty()) failure = save_failure_reason(clock.save_file);
  clock.failure = written ? std::string() : std::move(failure);
  show_progress_warning(clock.failure.empty() ? "" : autosave_failure_warning(clock.failure));
  clock.writer = 0;
  clock.spacing_ms = written ? kSpacing * (now_ms - std::min(now_ms, clock.last_ms)) : 0;
}

AutosaveState state_of(ForkedWork work) {
  return work == ForkedWork::Succeeded ? AutosaveState::Written : AutosaveState::Failed;
}

}  // namespace

AutosaveClock start_autosave_clock(const Tournament& t) {
  AutosaveClock clock;
  clock.interval_ms =
      t.autosave_seconds > 0 ? static_cast<uint64_t>(t.autosave_seconds) * 1000u : 0;
  clock.last_ms = monotonic_ms();
  return clock;
}

bool autosave_due(const AutosaveClock& clock, uint64_t now_ms) {
  return clock.interval_ms != 0 && clock.writer == 0 &&
         now_ms - clock.last_ms >= std::max(clock.interval_ms, clock.spacing_ms);
}

std::string autosave_failure_warning(const std::string& reason) {
  return "autosalvataggio non riuscito: " + reason;
}

bool start_autosave(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                    AutosaveClock& clock) {
  clock.last_ms = monotonic_ms();
  clock.save_file = profile.save_file;
  const uint32_t first_left = t.current + 1;
  const uint32_t generator = random_state_taken(queue);
  long long log_length = -1;
  // Flushed and synced here, so that the child's copy of the log holds nothing it could write.
  bool written = match_log_length(t, log_length);
  std::string failure = written ? "" : "lunghezza del log non nota";
  long writer = 0;
  if (written) {
    written = with_seats_of_one_at_a_time(t, profile, queue, [&] {
      if (!without_child)
        writer = start_forked_work([&] {
          if (slow_writer_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(slow_writer_ms));
          return write_save_file_with_log_length(t, profile, first_left, generator, log_length);
        });
      // No child to be had (memory short, too many processes): written here, the runs waiting.
      return writer > 0 ||
             write_save_file_with_log_length(t, profile, first_left, generator, log_length);
    });
  }
  if (writer > 0) {
    clock.writer = writer;
    return true;
  }
  note_end(clock, monotonic_ms(), written, std::move(failure));
  return written;
}

AutosaveState autosave_state(AutosaveClock& clock, uint64_t now_ms) {
  if (clock.writer == 0) return AutosaveState::None;
  const ForkedWork work = forked_work_state(clock.writer);
  if (work == ForkedWork::Running) return AutosaveState::UnderWay;
  note_end(clock, now_ms, work == ForkedWork::Succeeded);
  return state_of(work);
}

AutosaveState finish_autosave(AutosaveClock& clock, const ModeProfile& profile) {
  if (clock.writer == 0) return AutosaveState::None;
  const ForkedWork work = wait_for_forked_work(clock.writer);
  note_end(clock, monotonic_ms(), work == ForkedWork::Succeeded);
  // A child stopped in the middle leaves its temporary; one that failed by itself has removed
  // it, and what stood in its way is no file of ours.
  if (work == ForkedWork::Failed) remove_if_regular_file(temporary_name(profile.save_file));
  return state_of(work);
}

void autosave_if_due(Tournament& t, const ModeProfile& profile, const RunQueue& queue,
                     AutosaveClock& clock) {
  const uint64_t now = monotonic_ms();
  if (autosave_state(clock, now) == AutosaveState::UnderWay) return;
  // A failed save waits an interval too: retried after every encounter, a save that fails late
  // (a full disk) would take most of the tournament's time.
  if (autosave_due(clock, now)) start_autosave(t, profile, queue, clock);
}

AutosaveWriterEnd::~AutosaveWriterEnd() { finish_autosave(clock, profile); }

void slow_autosave_writer_for_tests(int ms) { slow_writer_ms = ms; }

void autosave_without_child_for_tests(bool without) { without_child = without; }
